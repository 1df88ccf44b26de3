#pragma once

#include <QByteArrayView>
#include <QString>
#include <QStringDecoder>
#include <functional>

// Decodes the bytes of a file without a byte-order mark line by line: a line that is
// well-formed UTF-8 as UTF-8, any other line in the system code page, that line alone (lines
// end at CR and LF, which are the same byte in both). A block without an ill-formed sequence
// is decoded in one call; only a block that holds one is taken apart at its line ends.
class MixedLineDecoder
{
  public:
    // Where a stretch of characters decoded one way starts: its index in the text, the
    // offset of its first byte from the start of the bytes just handed (negative when the
    // stretch starts in earlier bytes, decoded again) and whether it is in the code page.
    // Every earlier stretch that starts at or after index is no longer valid.
    using Mark = std::function<void(qsizetype index, qint64 byteOffset, bool codePage)>;

    MixedLineDecoder();

    // Appends the characters of bytes to text. The bytes go on from where the bytes of the
    // last call ended; text ends with the characters of the line they go on, which start at
    // lineStart() (text's size when the bytes start a line; asked only when needed). A line found
    // not to be UTF-8 only here has its earlier characters decoded again in the code page. The
    // bytes that end a character of the code page which is still to come (a double-byte code page)
    // are given back: their number is returned, none when last (the file's last bytes).
    qsizetype append(QString &text, const std::function<qsizetype()> &lineStart,
                     QByteArrayView bytes, bool last, const Mark &mark);

    // Lines read in the code page so far.
    qint64 codePageLines() const { return m_codePageLines; }

  private:
    qsizetype appendByLine(QString &text, const std::function<qsizetype()> &lineStart,
                           QByteArrayView bytes, bool last, const Mark &mark);
    bool appendUtf8(QString &text, QByteArrayView bytes);

    QStringDecoder m_utf8;
    bool m_lineInCodePage = false; // the line the last bytes ended in
    qint64 m_codePageLines = 0;
};

// Lines decoded as MixedLineDecoder decodes them, from bytes that start a line and end the
// file or a line.
QString decodeMixedLines(QByteArrayView bytes);

// The message that says how many lines were read in the code page ("12 lines were not
// UTF-8 and were read as Windows-1252").
QString codePageLinesMessage(qint64 lines);
