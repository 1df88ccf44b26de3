#pragma once

#include <QtGlobal>

#include <compare>
#include <type_traits>

// The numbers a line store's interface deals in, each a type of its own so that one is never
// passed for another: the index of a line (from 0), a number of lines (how far apart two
// indexes are), a number of characters (UTF-16 units: a length, or an offset counted from a
// start) and a number of bytes of a file's text. Each is made from a plain number on purpose
// (LineIndex(5)), gives it back with get(), and compares with its own kind only. An index
// moves on or back by a number of lines and two indexes differ by one; a number of lines
// adds to and takes from its own kind; characters and bytes move by plain numbers.
template <typename Kind, typename Step = qsizetype> class StoreNumber
{
    // What it moves by and what two differ by: Step, or its own kind where Step is void.
    using By = std::conditional_t<std::is_void_v<Step>, StoreNumber, Step>;

  public:
    constexpr StoreNumber() = default;
    constexpr explicit StoreNumber(qsizetype value) : m_value(value) {}
    constexpr qsizetype get() const { return m_value; }
    constexpr auto operator<=>(const StoreNumber &) const = default;
    // n places on or back.
    constexpr StoreNumber operator+(By n) const { return StoreNumber(m_value + plain(n)); }
    constexpr StoreNumber operator-(By n) const { return StoreNumber(m_value - plain(n)); }
    // How far apart two are.
    constexpr By operator-(StoreNumber other) const requires(!std::is_void_v<Step>)
    {
        return By(m_value - other.m_value);
    }

  private:
    static constexpr qsizetype plain(qsizetype n) { return n; }
    template <typename Other> static constexpr qsizetype plain(Other n) { return n.get(); }

    qsizetype m_value = 0;
};

using LineCount = StoreNumber<struct LineCountKind, void>;
using LineIndex = StoreNumber<struct LineIndexKind, LineCount>;
using CharCount = StoreNumber<struct CharCountKind>;
using ByteCount = StoreNumber<struct ByteCountKind>;
