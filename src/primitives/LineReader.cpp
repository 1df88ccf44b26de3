#include "primitives/LineReader.h"

#include "primitives/Errors.h"

#include <algorithm>
#include <cstring>
#include <limits>

namespace {

constexpr qsizetype StreamBufferSize = 256 * 1024;

} // namespace

LineReader::LineReader(const QString &fileName, TextEncoding withoutBom)
    : m_stream(fileName, FileMode::OpenReadDenyWrite), m_encoding(withoutBom),
      m_utf8(QStringDecoder::Utf8,
             QStringDecoder::Flag::Stateless | QStringDecoder::Flag::ConvertInitialBom)
{
    m_sizeAtOpen = m_stream.size();
    allocateBuffer();
}

LineReader::LineReader(FileStream::StandardInput input)
    : m_stream(input), m_encoding(TextEncoding::Utf8WithoutBom),
      m_utf8(QStringDecoder::Utf8,
             QStringDecoder::Flag::Stateless | QStringDecoder::Flag::ConvertInitialBom)
{
    m_buffer.resize(StreamBufferSize);
}

void LineReader::allocateBuffer()
{
    // A small file needs no more buffer than it holds.
    m_buffer.resize(qBound<qint64>(BlockSize, m_sizeAtOpen + BlockSize, StreamBufferSize));
}

LineReader::~LineReader()
{
    close();
}

void LineReader::close()
{
    m_stream.close();
}

void LineReader::checkAgainst(const ContentDigest *loaded)
{
    m_loaded = loaded;
    // Room for a block and the whole spans it reaches into.
    if (loaded)
        m_buffer.resize(qMax(m_buffer.size(), StreamBufferSize));
}

qsizetype LineReader::takeBlock(const char *&block)
{
    block = m_buffer.constData() + m_bufferPos;
    if (m_changed)
        return 0; // the lines before the change are all there is
    qsizetype wanted = BlockSize;
    if (m_loaded) {
        // The spans the next block reaches into are compared whole before it is handed out.
        const qint64 at = m_bufferOffset + m_bufferPos;
        const qint64 reach = qMin(at + BlockSize, m_loaded->size());
        if (reach > m_checkedEnd) {
            const qint64 span = ContentDigest::SpanBytes;
            wanted = qsizetype(qMin((reach + span - 1) / span * span, m_loaded->size()) - at);
            wanted = qMax(wanted, BlockSize);
        }
    }
    if (m_bufferEnd - m_bufferPos < wanted && !m_fileEnded) {
        const qsizetype kept = m_bufferEnd - m_bufferPos;
        m_bufferOffset += m_bufferPos;
        std::memmove(m_buffer.data(), m_buffer.constData() + m_bufferPos, size_t(kept));
        m_bufferPos = 0;
        m_bufferEnd = kept;
        while (m_bufferEnd < m_buffer.size()) {
            const qint64 n =
                m_stream.read(m_buffer.data() + m_bufferEnd, m_buffer.size() - m_bufferEnd);
            if (n < 0)
                throw Errors::readError();
            if (n == 0) {
                // Fewer bytes than the file held at the open: another program shortened it.
                if (m_sizeAtOpen > 0 && m_stream.position() < m_sizeAtOpen)
                    throw Errors::readError();
                m_fileEnded = true;
                break;
            }
            m_bufferEnd += n;
        }
    }
    block = m_buffer.constData() + m_bufferPos;
    qsizetype n = qMin(BlockSize, m_bufferEnd - m_bufferPos);
    if (m_loaded)
        n = checkedBytes(n);
    m_bufferPos += n;
    return n;
}

qsizetype LineReader::checkedBytes(qsizetype n)
{
    const qint64 at = m_bufferOffset + m_bufferPos;
    const qint64 buffered = m_bufferOffset + m_bufferEnd;
    const qint64 loadedSize = m_loaded->size();
    // Past the block's end, or to the loaded size once the file has ended (n is then 0).
    while (m_checkedEnd < at + n || (n == 0 && m_checkedEnd < loadedSize)) {
        const qint64 spanEnd = qMin(m_checkedEnd + ContentDigest::SpanBytes, loadedSize);
        // Bytes past what was loaded, fewer than it, or others.
        if (m_checkedEnd >= loadedSize || spanEnd > buffered ||
            !m_loaded->matches(
                m_checkedEnd, QByteArrayView(m_buffer.constData() + (m_checkedEnd - m_bufferOffset),
                                             spanEnd - m_checkedEnd))) {
            m_changed = true;
            return qsizetype(m_checkedEnd - at);
        }
        m_checkedEnd = spanEnd;
    }
    return n;
}

void LineReader::throwChanged() const
{
    throw Errors::changedSinceLoad(m_stream.fileName(), m_linesRead + 1);
}

void LineReader::fill()
{
    const char *block = nullptr;
    qsizetype size = takeBlock(block);
    const bool gotBytes = size > 0;
    if (!gotBytes)
        m_endOfData = true;
    if (m_bomPending) {
        m_bomPending = false;
        const qsizetype bom = detectBom(QByteArrayView(block, size), m_encoding);
        block += bom;
        size -= bom;
    }
    if (gotBytes && isUtf8(m_encoding)) {
        qsizetype tail = utf8Tail(block, size);
        // Without a mark more than a character's bytes after the last one are no UTF-8 at
        // all: they are decoded now (the line is then read in the code page).
        if (m_encoding == TextEncoding::Utf8WithoutBom && tail > 3)
            tail = 0;
        size -= tail;
        m_bufferPos -= tail;
    }
    // The file's last bytes: nothing is given back to wait for more.
    const bool last = m_fileEnded && m_bufferPos == m_bufferEnd;
    m_bufferPos -= decodeBlock(block, size, m_bufferOffset + (block - m_buffer.constData()), last);
}

qsizetype LineReader::lastLineStart() const
{
    const auto *chars = reinterpret_cast<const char16_t *>(m_queue.constData());
    qsizetype i = m_queue.size();
    while (i > m_head && chars[i - 1] != u'\n' && chars[i - 1] != u'\r')
        --i;
    return i;
}

qsizetype LineReader::decodeBlock(const char *data, qsizetype size, qint64 offset, bool last)
{
    if (size == 0)
        return 0;
    // Drop what was returned already before the queue grows (the line last returned with
    // it: its start is no longer known).
    m_lineStart = -1;
    if (m_head == m_queue.size()) {
        m_queue.resize(0);
        m_head = 0;
        m_blocks.clear();
    } else if (m_head > 65536 && m_head * 2 > m_queue.size()) {
        // The stretches from the head on: the head's own offset, then those after it.
        const Stretch &head = stretchAt(m_head);
        std::vector<Stretch> kept{{0, offsetOf(m_head), head.width}};
        for (const Stretch &b : m_blocks)
            if (b.index > m_head)
                kept.push_back({b.index - m_head, b.offset, b.width});
        m_blocks = std::move(kept);
        // Moved to the front of the same block: removing from the front would leave the
        // room there, and the next growth would copy the queue into a new block.
        QChar *chars = m_queue.data();
        std::memmove(chars, chars + m_head, size_t(m_queue.size() - m_head) * sizeof(QChar));
        m_queue.resize(m_queue.size() - m_head);
        m_head = 0;
    }
    m_breaksStale = true; // the queue changes
    const qsizetype old = m_queue.size();
    if (old + size > (1 << 20) && m_queue.capacity() < old + size) {
        // A huge line that outgrows the queue grows it at most to what the rest of the
        // file can decode to, so that it does not cost twice its size.
        const qsizetype grown = qMax(2 * m_queue.capacity(), old + size + BlockSize);
        if (m_sizeAtOpen > 0) {
            const qint64 rest = m_stream.size() - m_stream.position() + (m_bufferEnd - m_bufferPos);
            m_queue.reserve(qMin(grown, old + size + qMax<qint64>(rest, 0)));
        } else {
            m_queue.reserve(grown); // a stream of unknown length
        }
    }
    switch (m_encoding) {
    case TextEncoding::Utf8WithoutBom:
        return m_mixed.append(
            m_queue, [this] { return lastLineStart(); }, QByteArrayView(data, size), last,
            [&](qsizetype index, qint64 at, bool codePage) {
                // A stretch decoded again starts at index: those from there on are gone.
                while (!m_blocks.empty() && m_blocks.back().index >= index)
                    m_blocks.pop_back();
                m_scanned = qMin(m_scanned, qMax<qsizetype>(index - m_head, 0));
                m_blocks.push_back({index, offset + at, LineBytes::widthOf(m_encoding, codePage)});
            });
    case TextEncoding::SystemCodePage: {
        const qsizetype kept = last ? 0 : systemCodePageTail(data, size);
        m_blocks.push_back({old, offset, LineBytes::widthOf(m_encoding)});
        m_queue.append(decodeSystemCodePage(QByteArrayView(data, size - kept)));
        return kept;
    }
    case TextEncoding::Utf8: {
        m_blocks.push_back({old, offset, LineBytes::Width::Utf8});
        m_queue.resize(old + size);
        QChar *end = m_utf8.appendToBuffer(m_queue.data() + old, QByteArrayView(data, size));
        if (m_utf8.hasError()) {
            m_queue.resize(old);
            throw Errors::encodingError();
        }
        m_queue.resize(end - m_queue.constData());
        return 0;
    }
    default: {
        if (size == 1)
            throw Errors::encodingError();
        m_blocks.push_back({old, offset, LineBytes::Width::TwoBytes});
        const qsizetype chars = size / 2;
        m_queue.resize(old + chars);
        decodeUtf16(data, chars, m_encoding == TextEncoding::Utf16LE,
                    reinterpret_cast<char16_t *>(m_queue.data()) + old);
        return 0;
    }
    }
}

bool LineReader::EndOfStream()
{
    if (m_head == m_queue.size() && !m_endOfData)
        fill();
    if (m_changed && m_endOfData && m_head == m_queue.size())
        throwChanged(); // the next line is where the file changed
    return m_endOfData && m_head == m_queue.size();
}

QStringView LineReader::ReadLineView()
{
    bool lineEnded = false;
    return ReadLinePart(std::numeric_limits<qsizetype>::max(), lineEnded);
}

QStringView LineReader::ReadLinePart(qsizetype maxChars, bool &lineEnded)
{
    lineEnded = true;
    for (qint64 fills = 1;; ++fills) {
        const auto *chars = reinterpret_cast<const char16_t *>(m_queue.constData()) + m_head;
        const qsizetype available = m_queue.size() - m_head;
        if (m_breaksStale) {
            m_breaks = Scan::Breaks(reinterpret_cast<const char16_t *>(m_queue.constData()),
                                    m_queue.size());
            m_breaksStale = false;
        }
        const qsizetype i = m_breaks.next(m_head + m_scanned) - m_head;
        // A break is taken only when the character after it is in the queue or the
        // data has ended; otherwise the queue is filled first.
        const bool breakFound = i < available && (i + 1 < available || m_endOfData);
        const bool ends = breakFound || (i == available && m_endOfData);
        if (i > maxChars || (i == maxChars && !ends)) {
            // A part of a long line: none of it is a break.
            qsizetype n = maxChars;
            if (n > 1 && QChar::isHighSurrogate(chars[n - 1]))
                --n;
            m_head += n;
            m_scanned = i - n;
            lineEnded = false;
            m_inParts = true;
            return QStringView(chars, n);
        }
        if (ends) {
            if (!breakFound && m_changed)
                throwChanged(); // its end is not what was loaded
            qsizetype taken = i;
            if (breakFound)
                taken += (chars[i] == u'\r' && i + 1 < available && chars[i + 1] == u'\n') ? 2 : 1;
            m_lineStart = m_inParts ? -1 : m_head;
            m_inParts = false;
            ++m_linesRead;
            m_head += taken;
            m_scanned = 0;
            return QStringView(chars, i); // valid until the next fill
        }
        m_scanned = i;
        if (m_whileReading && fills % (WhileReadingBytes / BlockSize) == 0)
            m_whileReading();
        fill();
    }
}

const LineReader::Stretch &LineReader::stretchAt(qsizetype index) const
{
    // The last stretch that starts at or before index.
    auto block = std::upper_bound(m_blocks.begin(), m_blocks.end(), index,
                                  [](qsizetype i, const Stretch &b) { return i < b.index; });
    Q_ASSERT(block != m_blocks.begin());
    return *(block - 1);
}

qint64 LineReader::offsetOf(qsizetype index) const
{
    if (m_blocks.empty() || index < m_blocks.front().index)
        return -1; // nothing decoded yet: a file of a mark alone
    const Stretch &block = stretchAt(index);
    const qint64 bytes = LineBytes::bytesOf(
        block.width, reinterpret_cast<const char16_t *>(m_queue.constData()) + block.index,
        index - block.index);
    return block.offset < 0 || bytes < 0 ? -1 : block.offset + bytes;
}

qint64 LineReader::lineStartOffset() const
{
    return m_lineStart < 0 ? -1 : offsetOf(m_lineStart);
}

QString LineReader::ReadLine()
{
    return ReadLineView().toString();
}
