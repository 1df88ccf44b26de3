#include "model/MemoText.h"

#include "model/LineBreaks.h"

#include "primitives/Errors.h"
#include "primitives/LineBytes.h"

#include <limits>
#include <type_traits>

MemoText::MemoText() = default;

void MemoText::clear()
{
    m_lines.clear();
    m_endsWithBreak = true;
}

qsizetype MemoText::addLine(QStringView line)
{
    // The line goes on an empty last line or after the last one: the store adds it whole.
    const AddedLine added = addedLine(line, m_endsWithBreak);
    m_lines.append(added.shown);
    m_endsWithBreak = added.breakAfter;
    const qsizetype index = m_lines.count().get() - 1;
    settle(); // a line cut to nothing at its NUL
    return index;
}

qsizetype MemoText::addLine(QStringView prefix, QStringView line, QStringView suffix)
{
    // The usual case: after a break, a line of no NUL goes on the last line and a break
    // follows; the store takes its three parts, most often in one step into a Latin-1 chunk.
    if (m_endsWithBreak && !holdsNul(prefix) && !holdsNul(line) && !holdsNul(suffix)) {
        m_lines.append(prefix, line, suffix);
        return m_lines.count().get() - 1;
    }
    QString decorated;
    decorated.reserve(prefix.size() + line.size() + suffix.size());
    decorated.append(prefix).append(line).append(suffix);
    return addLine(decorated);
}

qsizetype MemoText::addOwnLine(QStringView prefix, QStringView line, QStringView suffix)
{
    // A NUL or a long line: the memo's own (an undecorated one without a copy).
    return prefix.isEmpty() && suffix.isEmpty() ? addLine(line) : addLine(prefix, line, suffix);
}

QStringList MemoText::lines(qsizetype first, LineCount count, qsizetype maxLength,
                            std::exception_ptr *failure) const
{
    QStringList lines = m_lines.lines(LineIndex(first), count, maxLength, failure);
    if (m_endsWithBreak && lines.size() < count.get() && first <= m_lines.count().get() &&
        first + count.get() > m_lines.count().get())
        lines << QString();
    return lines;
}

void MemoText::storeBreakLine()
{
    if (m_endsWithBreak) {
        m_lines.append(u"");
        m_endsWithBreak = false;
    }
}

void MemoText::settle()
{
    const LineCount stored = m_lines.count();
    if (stored.get() == 0) {
        m_endsWithBreak = true;
    } else if (!m_endsWithBreak && m_lines.lineLength(LineIndex(stored.get() - 1)).get() == 0) {
        m_lines.remove(LineIndex(stored.get() - 1), LineCount(1));
        m_endsWithBreak = true;
    }
}

QString MemoText::text() const
{
    QString text;
    text.reserve(characterCount() + 2);
    for (qsizetype i = 0; i < lineCount().get(); ++i) {
        if (i)
            text += u"\r\n";
        text += line(i);
    }
    return text;
}

void MemoText::setText(QStringView text)
{
    m_lines.clear();
    m_endsWithBreak = false;
    LineBreaks breaks; // one piece: each stretch is a whole line
    breaks.feed(
        text, [this](QStringView line) { m_lines.append(line); }, [] {});
    settle();
}

namespace {

// Where the lines of a whole-file load start in the file: a piece of decoded text at a
// time, the offsets of its characters found from its bytes' offset.
class LoadPosition : public SourcePosition
{
  public:
    qint64 lineNumber() const override { return m_line; }
    qint64 lineStartOffset() const override
    {
        return m_lineIndex < 0 ? m_carriedStart : offsetIn(m_lineIndex);
    }
    TextEncoding encoding() const override { return m_encoding; }

    // A piece of bytes at offset, decoded to chars; false when its characters do not stand
    // one for one or two for one for its bytes, or as UTF-8 (a code page of several bytes to
    // a character): no offset is known from then on.
    bool startPiece(TextEncoding encoding, qint64 at, qint64 bytes, const void *chars,
                    qsizetype size, bool wide)
    {
        m_encoding = encoding;
        m_pieceAt = at;
        m_width = wide ? LineBytes::widthOf(encoding, false, size, bytes)
                       : LineBytes::Width::OneByte; // Latin-1 bytes as they are
        m_chars = static_cast<const char16_t *>(chars);
        m_anchor = 0;
        m_anchorBytes = 0;
        m_known = m_known && m_width != LineBytes::Width::Unknown;
        return m_known;
    }
    // Lines were taken whole, at once.
    void linesTaken(qint64 lines) { m_line += lines; }
    // A line ends that started at index of this piece, or in an earlier one.
    void lineEnds(qsizetype index, bool startedBefore)
    {
        ++m_line;
        m_lineIndex = startedBefore ? -1 : index;
    }
    // A line starts at index of this piece and goes on in the next.
    void lineGoesOn(qsizetype index) { m_carriedStart = offsetIn(index); }

  private:
    qint64 offsetIn(qsizetype index) const
    {
        // Lines go forward: the bytes from the last line's start on are added.
        m_anchorBytes += LineBytes::bytesOf(m_width, m_chars + m_anchor, index - m_anchor);
        m_anchor = index;
        return m_pieceAt + m_anchorBytes;
    }

    TextEncoding m_encoding = TextEncoding::None;
    qint64 m_pieceAt = 0;
    LineBytes::Width m_width = LineBytes::Width::OneByte;
    const char16_t *m_chars = nullptr;
    mutable qsizetype m_anchor = 0;
    mutable qint64 m_anchorBytes = 0;
    bool m_known = true;
    qint64 m_line = 0;
    qsizetype m_lineIndex = -1;
    qint64 m_carriedStart = -1;
};

} // namespace

void MemoText::loadFromFile(const QString &fileName)
{
    // The lines are gathered in a store of their own as the file is decoded, so that a
    // failed load leaves the text as it was. They refer to the file where it can be opened
    // once more and their offsets are known.
    m_loadedBytes.reset();
    auto loaded = std::make_shared<ContentDigest>();
    LineStore lines;
    if (m_cacheLimits)
        lines.setCacheLimits(m_cacheLimits->first, m_cacheLimits->second);
    LineBreaks breaks;
    QString partial; // the start of a line that goes on in the next piece
    const std::shared_ptr<const SourceFile> file = SourceFile::open(fileName);
    LoadPosition position;
    qint64 pieceAt = 0, pieceBytes = 0;
    // A piece of text, decoded (QStringView) or Latin-1 bytes as they are (QLatin1StringView).
    auto take = [&](auto decoded) {
        constexpr bool wide = std::is_same_v<decltype(decoded), QStringView>;
        const bool known = position.startPiece(m_encoding, pieceAt, pieceBytes, decoded.data(),
                                               decoded.size(), wide);
        auto add = [&](auto line) {
            if (!(file && known && line.size() <= LineStore::ChunkChars / 2 &&
                  lines.appendFromSource({}, line, {},
                                         fileLine(lines, file, position, line.size()))))
                lines.append(line);
        };
        decltype(decoded) piece; // the stretch of the piece before the next break
        breaks.feed(
            decoded, [&](decltype(decoded) stretch) { piece = stretch; },
            [&] {
                position.lineEnds(piece.data() - decoded.data(), !partial.isEmpty());
                if (partial.isEmpty()) {
                    add(piece);
                } else {
                    partial += piece;
                    add(QStringView(partial));
                    partial.clear();
                }
            },
            [&](decltype(decoded) rest) {
                // Latin-1 lines that go on a chunk of the file's lines, at once.
                qint64 taken = 0;
                qsizetype took = 0;
                if constexpr (!wide)
                    if (file && known && partial.isEmpty())
                        took = lines
                                   .appendLinesFromSource(rest, file.get(),
                                                          position.lineNumber() + 1, taken)
                                   .get();
                position.linesTaken(taken);
                return took;
            });
        if (partial.isEmpty() && known && piece.data()) // (none after a NUL)
            position.lineGoesOn(piece.data() - decoded.data());
        partial += piece;
        if (partial.size() > std::numeric_limits<int>::max())
            throw Errors::memoCapacityError(); // a line longer than the memo holds
    };
    loadTextFile(
        fileName, m_encoding, [&](QStringView decoded) { take(decoded); },
        [&](QLatin1StringView bytes) { take(bytes); },
        [&](qint64 at, qint64 bytes) {
            pieceAt = at;
            pieceBytes = bytes;
        },
        loaded.get());
    // The text after the last break is its last line; none: the text ends with a break.
    if (!partial.isEmpty())
        lines.append(partial);
    m_lines = std::move(lines);
    m_endsWithBreak = partial.isEmpty();
    m_loadedBytes = std::move(loaded);
}

void MemoText::saveToFile(const QString &fileName) const
{
    m_lines.letGoOf(fileName);
    saveTextFile(fileName, m_encoding,
                 [this](const TextWriter &write) { m_lines.write(write, m_endsWithBreak); });
}

MemoText::Position MemoText::clamp(Position p) const
{
    p.line = qBound<qsizetype>(0, p.line, lineCount().get() - 1);
    p.column = qBound<qsizetype>(0, p.column, lineLength(p.line));
    return p;
}

MemoText::Position MemoText::positionBefore(Position p) const
{
    if (p.column > 0)
        return {p.line, p.column - 1};
    return p.line > 0 ? Position{p.line - 1, lineLength(p.line - 1)} : p;
}

MemoText::Position MemoText::positionAfter(Position p) const
{
    if (p.column < lineLength(p.line))
        return {p.line, p.column + 1};
    return p.line + 1 < lineCount().get() ? Position{p.line + 1, 0} : p;
}

qsizetype MemoText::offsetOf(Position position) const
{
    const Position p = clamp(position);
    return m_lines.charactersBefore(LineIndex(p.line)).get() + 2 * p.line + p.column;
}

MemoText::Position MemoText::positionAt(qsizetype offset) const
{
    // Past the stored lines and their breaks: the empty last line.
    const qsizetype stored = m_lines.count().get();
    const LineIndex line = m_endsWithBreak && offset >= m_lines.characterCount().get() + 2 * stored
                               ? LineIndex(stored)
                               : m_lines.lineAtOffset(CharCount(qMax<qsizetype>(0, offset)), 2);
    return clamp({line.get(), offset - (m_lines.charactersBefore(line).get() + 2 * line.get())});
}

qsizetype MemoText::characterCount() const
{
    return m_lines.characterCount().get() + 2 * (lineCount().get() - 1);
}

QString MemoText::textBetween(Position from, Position to) const
{
    if (from.line == to.line)
        return line(from.line).sliced(from.column, to.column - from.column);
    QString text = line(from.line).sliced(from.column);
    for (qsizetype i = from.line + 1; i < to.line; ++i)
        text += QStringLiteral("\r\n") + line(i);
    return text + QStringLiteral("\r\n") + line(to.line).first(to.column);
}

void MemoText::remove(Position from, Position to)
{
    if (from == to)
        return;
    if (to.line >= m_lines.count().get())
        storeBreakLine();
    const QString joined = line(from.line).first(from.column) + line(to.line).sliced(to.column);
    m_lines.replace(LineIndex(from.line), joined);
    if (to.line > from.line)
        m_lines.remove(LineIndex(from.line + 1), LineCount(to.line - from.line));
    settle();
}

MemoText::Position MemoText::insert(Position at, QStringView text)
{
    QStringList parts;
    LineBreaks breaks;
    breaks.feed(
        text, [&](QStringView line) { parts << line.toString(); }, [] {});
    if (at.line >= m_lines.count().get())
        storeBreakLine();
    const QString current = line(at.line);
    const QString head = current.first(at.column);
    const QString tail = current.sliced(at.column);
    if (parts.size() == 1) {
        m_lines.replace(LineIndex(at.line), head + parts[0] + tail);
        settle();
        return {at.line, at.column + parts[0].size()};
    }
    m_lines.replace(LineIndex(at.line), head + parts[0]);
    QStringList added = parts.mid(1);
    added.last() += tail;
    m_lines.insertLines(LineIndex(at.line + 1), added);
    settle();
    return {at.line + parts.size() - 1, parts.last().size()};
}
