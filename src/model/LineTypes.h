#pragma once

#include <QtGlobal>

#include <compare>

// The numbers a line store's interface deals in, each a type of its own so that one is never
// passed for another: the index of a line (from 0), a number of characters (UTF-16 units: a
// length, or an offset counted from a start) and a number of bytes of a file's text. Each is
// made from a plain number on purpose (LineIndex(5)), gives it back with get(), and adds and
// compares with its own kind only. A count of lines stays a plain number.
template <typename Kind> class StoreNumber
{
  public:
    constexpr StoreNumber() = default;
    constexpr explicit StoreNumber(qsizetype value) : m_value(value) {}
    constexpr qsizetype get() const { return m_value; }
    constexpr auto operator<=>(const StoreNumber &) const = default;
    // n places on or back.
    constexpr StoreNumber operator+(qsizetype n) const { return StoreNumber(m_value + n); }
    constexpr StoreNumber operator-(qsizetype n) const { return StoreNumber(m_value - n); }
    // How far apart two are.
    constexpr qsizetype operator-(StoreNumber other) const { return m_value - other.m_value; }

  private:
    qsizetype m_value = 0;
};

using LineIndex = StoreNumber<struct LineIndexKind>;
using CharCount = StoreNumber<struct CharCountKind>;
using ByteCount = StoreNumber<struct ByteCountKind>;
