#pragma once

#include "primitives/Scan.h"
#include "primitives/TextFile.h"

#include <QByteArrayView>
#include <QString>

// How decoded lines map back to the bytes of the file they came from, and how those bytes
// decode again. The line reader, the whole-file load and a line store's chunk that refers
// to a file all go through here, so that they agree on which bytes a line took.
namespace LineBytes {

// How the characters of a stretch decoded one way stand for its bytes.
enum class Width : quint8
{
    OneByte,  // a byte a character: a single-byte code page, or Latin-1 bytes taken as they are
    TwoBytes, // UTF-16
    Utf8,     // one to three bytes a character, four a surrogate pair
    Unknown   // a code page of several bytes to some characters: no offset is known
};

// The width of a stretch decoded in encoding; readInCodePage for a line of a file without a
// mark that was not UTF-8 and was read in the system code page. Where the stretch's sizes
// are given (its characters and its bytes), a code page of several bytes a character that
// took one byte each in it is OneByte there.
Width widthOf(TextEncoding encoding, bool readInCodePage = false, qsizetype chars = -1,
              qint64 bytes = -1);

// The bytes that the n characters from chars took in a stretch of that width; -1 when not
// known.
inline qint64 bytesOf(Width width, const char16_t *chars, qsizetype n)
{
    switch (width) {
    case Width::OneByte:
        return n;
    case Width::TwoBytes:
        return 2 * qint64(n);
    case Width::Utf8: // most text is ASCII: a byte a character, found many at a time
        return Scan::allAtMost(chars, n, 0x7F) ? n : utf8Length(chars, n);
    default:
        return -1;
    }
}

// Decodes the bytes of whole lines (from a line's start to a line's end or the file's) as
// the reader and the load decoded them in encoding; false when they do not decode.
bool decode(QByteArrayView bytes, TextEncoding encoding, QString &text);

} // namespace LineBytes
