/*
 * Decodes bytes without a byte-order mark into text, each line as UTF-8 when it is well-formed and
 * otherwise in the system code page. append tries the whole block as UTF-8 first and falls back to
 * appendByLine, which splits it at CR and LF. m_lineInCodePage carries the current line's decoding
 * over to the next block, and the Mark callback reports where each differently decoded stretch
 * begins.
 */
#include "primitives/MixedLines.h"

#include "primitives/Scan.h"
#include "primitives/TextFile.h"

// The Stateless flag makes each call decode its bytes alone, so a failed call leaves nothing
// behind for the next. ConvertInitialBom keeps a leading mark as a character instead of dropping
// it.
MixedLineDecoder::MixedLineDecoder()
    : m_utf8(QStringDecoder::Utf8,
             QStringDecoder::Flag::Stateless | QStringDecoder::Flag::ConvertInitialBom)
{
}

bool MixedLineDecoder::appendUtf8(QString &text, QByteArrayView bytes)
{
    const qsizetype old = text.size();
    // A UTF-8 byte never yields more than one UTF-16 unit, so bytes.size() characters is enough
    // room; the text is shrunk to what was decoded afterwards.
    text.resize(old + bytes.size());
    // ASCII, most text, is its own UTF-8: widened many bytes at a time. (The decoder keeps
    // nothing from one call to the next.)
    if (Scan::widenAscii(reinterpret_cast<char16_t *>(text.data() + old), bytes.data(),
                         bytes.size()))
        return true;
    QChar *end = m_utf8.appendToBuffer(text.data() + old, bytes);
    // On an ill-formed sequence the text is cut back to its old size, so the caller can decode the
    // same bytes another way.
    if (m_utf8.hasError()) {
        m_utf8.resetState();
        text.resize(old);
        return false;
    }
    text.resize(end - text.constData());
    return true;
}

qsizetype MixedLineDecoder::append(QString &text, const std::function<qsizetype()> &lineStart,
                                   QByteArrayView bytes, bool last, const Mark &mark)
{
    const qsizetype old = text.size();
    // A line already found not to be UTF-8 stays in the code page, so such a block goes line by
    // line.
    if (!m_lineInCodePage && appendUtf8(text, bytes)) {
        mark(old, 0, false); // the common case: one call for the whole block
        return 0;
    }
    return appendByLine(text, lineStart, bytes, last, mark);
}

qsizetype MixedLineDecoder::appendByLine(QString &text, const std::function<qsizetype()> &lineStart,
                                         QByteArrayView bytes, bool last, const Mark &mark)
{
    const char *data = bytes.data();
    const qsizetype n = bytes.size();
    int kind = -1; // of the last stretch marked: 0 UTF-8, 1 code page
    // Marks only a change of kind, so consecutive UTF-8 lines form one stretch.
    auto stretch = [&](qsizetype index, qint64 at, bool codePage) {
        if (kind != int(codePage))
            mark(index, at, codePage);
        kind = int(codePage);
    };
    Scan::Breaks<char> breaks(data, n);
    for (qsizetype from = 0;;) {
        const qsizetype to = breaks.next(from);
        const bool ends = to < n;
        QByteArrayView segment(data + from, to - from);
        const qsizetype index = text.size();
        if (!m_lineInCodePage && appendUtf8(text, segment)) {
            stretch(index, from, false);
        } else {
            QByteArray joined; // the line's earlier characters, decoded again with it
            qsizetype start = index;
            qint64 at = from;
            if (!m_lineInCodePage) {
                ++m_codePageLines;
                // With from 0 the line began in earlier bytes. For example, with 5 bytes already
                // decoded for it and a break at 3, the joined segment holds 8 bytes and at becomes
                // -5. kind is reset so the re-decoded start is marked anew.
                if (const qsizetype begun = from == 0 ? lineStart() : index; begun < index) {
                    joined = QStringView(text).sliced(begun).toUtf8(); // their own bytes
                    joined.append(segment);
                    segment = joined;
                    start = begun;
                    at = -qint64(segment.size() - to);
                    text.resize(begun);
                    kind = -1;
                }
            }
            m_lineInCodePage = true;
            // Only a segment that neither ends a line nor ends the file can stop inside a
            // character; its tail goes back to be read with the next block.
            const qsizetype kept =
                ends || last ? 0 : systemCodePageTail(segment.data(), segment.size());
            text.append(decodeSystemCodePage(segment.first(segment.size() - kept)));
            stretch(start, at, true);
            if (kept > 0)
                return kept; // the last bytes: nothing after them
        }
        if (!ends)
            return 0;
        text.append(QChar(char16_t(uchar(data[to])))); // CR or LF, one byte in either
        // The break starts a new line, which is tried as UTF-8 again.
        m_lineInCodePage = false;
        from = to + 1;
    }
}

QString decodeMixedLines(QByteArrayView bytes)
{
    MixedLineDecoder decoder;
    QString text;
    decoder.append(
        text, [] { return qsizetype(0); }, bytes, true, [](qsizetype, qint64, bool) {});
    return text;
}

QString codePageLinesMessage(qint64 lines)
{
    return QStringLiteral("%1 %2 not UTF-8 and %3 read as %4")
        .arg(lines)
        .arg(lines == 1 ? QStringLiteral("line was") : QStringLiteral("lines were"))
        .arg(lines == 1 ? QStringLiteral("was") : QStringLiteral("were"))
        .arg(systemCodePageName());
}
