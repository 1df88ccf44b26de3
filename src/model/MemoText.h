#pragma once

#include "model/LineStore.h"
#include "primitives/Fingerprint.h"
#include "primitives/TextFile.h"

#include <memory>
#include <optional>
#include <utility>

// The text of a memo apart from its widget: lines separated by CR LF (always at least one
// line), the rules by which a line is added and a whole text is set, loaded and saved in
// the encoding of the last load, and the mapping between positions and character offsets.
//
// Its lines are a line store's, but for an empty last line: a text that ends with a break
// (or is empty) keeps that line here, so that the store takes whole lines only and a line
// added after a break is a plain append.
class MemoText
{
  public:
    // The memo's add-a-line rule: after an empty text or one ending with a line break, the
    // line goes on the last line and a break follows it; otherwise a break comes first, and
    // one more follows an empty line. The line is taken up to its first NUL, and a line cut
    // there gets no break after it.
    struct AddedLine
    {
        QStringView shown;
        bool breakBefore;
        bool breakAfter;
    };
    static AddedLine addedLine(QStringView line, bool lastLineEmpty)
    {
        const QStringView shown = upToNul(line);
        return {shown, !lastLineEmpty,
                breakAfterLine(lastLineEmpty, shown.size() != line.size(), line.isEmpty())};
    }
    // The same rule for a line added in parts: whether a break follows it.
    static bool breakAfterLine(bool lastLineEmpty, bool cutAtNul, bool lineEmpty)
    {
        return !cutAtNul && (lastLineEmpty || lineEmpty);
    }

    struct Position
    {
        qsizetype line = 0;
        qsizetype column = 0;
        auto operator<=>(const Position &) const = default;
    };

    MemoText();

    LineCount lineCount() const { return m_lines.count() + LineCount(m_endsWithBreak ? 1 : 0); }
    // The lines but an empty last one (whose line is not stored).
    const LineStore &storedLines() const { return m_lines; }
    // The cache limits of its lines (LineStore), kept for the lines of later loads.
    void setCacheLimits(int chunks, qsizetype bytes)
    {
        m_cacheLimits = {chunks, bytes};
        m_lines.setCacheLimits(chunks, bytes);
    }
    QString line(qsizetype index) const
    {
        return isBreakLine(index) ? QString() : m_lines.line(LineIndex(index));
    }
    QString line(qsizetype index, qsizetype maxLength) const
    {
        return isBreakLine(index) ? QString() : m_lines.line(LineIndex(index), maxLength);
    }
    qsizetype lineLength(qsizetype index) const
    {
        return isBreakLine(index) ? 0 : m_lines.lineLength(LineIndex(index)).get();
    }
    QStringList lines(qsizetype first, LineCount count, qsizetype maxLength,
                      std::exception_ptr *failure = nullptr) const;

    void clear();
    // Adds a line at the end: after an empty text or one ending with CR LF the line and
    // CR LF; otherwise CR LF and the line, and one more CR LF for an empty line. The piece
    // added is taken up to its first NUL. Returns the index of the line that holds it.
    qsizetype addLine(QStringView line);
    // The same for the line prefix + line + suffix, without joining them first.
    qsizetype addLine(QStringView prefix, QStringView line, QStringView suffix);
    // addLine(prefix, line, suffix) for a line that reader has just read whole from file:
    // the lines of a file added one after the other are kept as references to its bytes
    // (LineStore).
    // Inline: it runs once a line of a file of millions.
    // A line without a file is the memo's own (addLine).
    qsizetype addSourceLine(QStringView prefix, const SourceLine &source, QStringView suffix)
    {
        const QStringView line = source.text;
        const qsizetype size = prefix.size() + line.size() + suffix.size();
        if (m_endsWithBreak && source.file && size <= LineStore::ChunkChars / 2 &&
            m_lines.appendFromSource(prefix, line, suffix,
                                     fileLine(m_lines, source.file, source.position, size)))
            return m_lines.count().get() - 1;
        return addOwnLine(prefix, line, suffix);
    }
    // The whole text, lines separated by CR LF.
    QString text() const;
    // Replaces the text; line breaks (CR LF, CR, LF) separate lines, a NUL ends it.
    void setText(QStringView text);
    // Whole-file text load, block by block: the encoding of the file is recorded (also
    // when its decoding fails), and a failed load leaves the text as it was.
    void loadFromFile(const QString &fileName);
    // Whole-file text save in the encoding of the last load, else the system code page.
    void saveToFile(const QString &fileName) const;
    TextEncoding encoding() const { return m_encoding; }
    // The bytes the last whole-file load read, to compare a later read of the file with;
    // null before a load and after a failed one.
    const ContentDigest *loadedBytes() const { return m_loadedBytes.get(); }

    Position endPosition() const
    {
        const qsizetype last = lineCount().get() - 1;
        return {last, lineLength(last)};
    }
    Position clamp(Position p) const;
    Position positionBefore(Position p) const; // one character back, across line breaks
    Position positionAfter(Position p) const;
    // Offsets into text(), where every line but the last is followed by CR LF.
    qsizetype offsetOf(Position position) const;
    Position positionAt(qsizetype offset) const;
    qsizetype characterCount() const;
    QString textBetween(Position from, Position to) const;

    // Removes the text between two positions (from before to).
    void remove(Position from, Position to);
    // Inserts text (its line breaks separate lines) at a position; where it ends.
    Position insert(Position at, QStringView text);

  private:
    // addSourceLine's line that does not refer to the file.
    qsizetype addOwnLine(QStringView prefix, QStringView line, QStringView suffix);
    // Where the line of size characters that position has just handed out lies in file, for
    // lines: its start is measured only when lines will start a chunk with it (it may cost a
    // pass over the line).
    static LineStore::FileLine fileLine(const LineStore &lines,
                                        const std::shared_ptr<const SourceFile> &file,
                                        const SourcePosition &position, qsizetype size)
    {
        return {file, position.lineNumber(), position.encoding(),
                lines.startsChunk(size) ? position.lineStartOffset() : -1};
    }
    // The empty last line after a break, which the store does not hold.
    bool isBreakLine(qsizetype index) const
    {
        return m_endsWithBreak && index == m_lines.count().get();
    }
    // Before an edit that reaches the last line: the store holds it too.
    void storeBreakLine();
    // After an edit: an empty last line leaves the store again (and an empty store means
    // the empty text, one empty line).
    void settle();

    LineStore m_lines;
    bool m_endsWithBreak = true; // the text is empty or ends with a line break
    TextEncoding m_encoding = TextEncoding::None;
    std::shared_ptr<const ContentDigest> m_loadedBytes;
    std::optional<std::pair<int, qsizetype>> m_cacheLimits;
};
