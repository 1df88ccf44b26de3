#pragma once

#include "primitives/FileStream.h"
#include "primitives/Fingerprint.h"
#include "primitives/LineBytes.h"
#include "primitives/MixedLines.h"
#include "primitives/SourceFile.h"
#include "primitives/TextFile.h"

#include <QByteArray>
#include <QString>
#include <QStringDecoder>
#include <functional>
#include <utility>
#include <vector>

// Reads a text file line by line in the encoding its byte-order mark names; without one, each
// line that is well-formed UTF-8 as UTF-8 and any other line in the system code page
// (Utf8WithoutBom), or every line in the code page when the caller says so. Lines end at LF,
// CR LF or a lone CR. The file is decoded in blocks of 4096 bytes, so a decoding error (a
// file with a UTF-8 mark that is not UTF-8) surfaces once the reader reaches its block.
class LineReader : public SourcePosition
{
  public:
    // withoutBom: how a file without a mark is read, Utf8WithoutBom or SystemCodePage.
    explicit LineReader(const QString &fileName,
                        TextEncoding withoutBom = TextEncoding::Utf8WithoutBom); // open error
    explicit LineReader(FileStream::StandardInput);
    ~LineReader() override;
    LineReader(const LineReader &) = delete;
    LineReader &operator=(const LineReader &) = delete;

    bool EndOfStream();
    QString ReadLine();
    // The same without a copy: a view into the reader's queue, valid until the next call
    // of EndOfStream or ReadLine.
    QStringView ReadLineView();
    // The next part of the current line: its rest when that fits in maxChars characters
    // (lineEnded is then true and the break is taken), else its next maxChars characters
    // or one fewer, so that no surrogate pair is cut (lineEnded false). A line of any length
    // is read this way in memory of the order of maxChars. A view valid until the next call.
    QStringView ReadLinePart(qsizetype maxChars, bool &lineEnded);
    void close();
    // Called while a line is being read, after each WhileReadingBytes of it past the first
    // (a caller keeps its window responsive through a line of a gigabyte).
    void setWhileReading(std::function<void()> hook) { m_whileReading = std::move(hook); }
    static constexpr qint64 WhileReadingBytes = 4 << 20;
    // Reads only what an earlier read of the same file took, as loaded records it: each
    // span is compared with it before any line of it is returned, and the lines before the
    // first span that differs (or the end, where the file is longer or shorter) are returned,
    // then the next read throws the changed-file error naming the line the change is in.
    void checkAgainst(const ContentDigest *loaded);
    TextEncoding encoding() const override { return m_encoding; }
    // Where in the file the line last returned whole by ReadLineView or ReadLinePart starts
    // (its byte offset), or -1 when it came in parts.
    qint64 lineStartOffset() const override;
    // Lines returned whole or ended so far: the number of the line last returned, from 1.
    qint64 lineNumber() const override { return m_linesRead; }
    // Bytes of the file taken into the queue so far (for progress reports).
    qint64 bytesTaken() const { return m_stream.position() - (m_bufferEnd - m_bufferPos); }
    // Lines of a file without a mark that were not UTF-8 and were read in the code page.
    qint64 codePageLines() const { return m_mixed.codePageLines(); }

    static constexpr qsizetype BlockSize = 4096;

  private:
    void fill();
    void allocateBuffer();
    qsizetype takeBlock(const char *&block); // bytes of the next block, at most BlockSize
    // Of checkAgainst: the bytes a block of n bytes at the buffer's position may hand out,
    // after the spans it reaches into are compared; fewer where the file changed.
    qsizetype checkedBytes(qsizetype n);
    [[noreturn]] void throwChanged() const;
    // Decodes a block; the bytes at its end given back to be read with the next one.
    qsizetype decodeBlock(const char *data, qsizetype size, qint64 offset, bool last);
    // Where in the queue the line its last characters belong to starts.
    qsizetype lastLineStart() const;
    // Byte offset in the file of the character at index of the queue; -1 when not known.
    qint64 offsetOf(qsizetype index) const;

    FileStream m_stream;
    QByteArray m_buffer; // stream read buffer
    qsizetype m_bufferPos = 0;
    qsizetype m_bufferEnd = 0;
    bool m_fileEnded = false;
    qint64 m_sizeAtOpen = 0;   // a regular file that ends before it has been shortened
    qint64 m_bufferOffset = 0; // where the buffer's first byte lies in the file

    TextEncoding m_encoding;
    QStringDecoder m_utf8;
    MixedLineDecoder m_mixed;
    bool m_bomPending = true;
    bool m_endOfData = false;

    QString m_queue;         // decoded characters from m_head on
    qsizetype m_head = 0;    // first character not yet returned
    qsizetype m_scanned = 0; // characters after m_head known to hold no CR or LF
    // Where each stretch decoded one way into the queue starts: a block, or the lines of a
    // block that were read in the code page and those after them (a stretch's bytes decode
    // to its characters and no others).
    struct Stretch
    {
        qsizetype index; // of its first character in the queue
        qint64 offset;   // of its first byte in the file; -1 when not known
        LineBytes::Width width;
    };
    std::vector<Stretch> m_blocks;
    const Stretch &stretchAt(qsizetype index) const;
    qsizetype m_lineStart = -1; // queue index of the line last returned whole
    bool m_inParts = false;     // a line is being returned in parts
    qint64 m_linesRead = 0;
    const ContentDigest *m_loaded = nullptr; // of checkAgainst
    qint64 m_checkedEnd = 0;                 // bytes from the start compared with it
    bool m_changed = false;                  // the file no longer holds them from there on
    // The breaks of the queue, found 64 characters at a time; made again when it changes.
    Scan::Breaks<char16_t> m_breaks{nullptr, 0};
    bool m_breaksStale = true;
    std::function<void()> m_whileReading;
};
