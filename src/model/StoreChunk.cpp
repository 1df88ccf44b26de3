// A chunk's own changes: each leaves its copy in the spill file out of date.
#include "model/StoreChunk.h"

#include "primitives/Errors.h"

#include <cstring>
#include <limits>

void StoreChunk::checkFits(qsizetype chunkSize, qsizetype more)
{
    if (more > std::numeric_limits<int>::max() - chunkSize)
        throw Errors::memoCapacityError();
}

qsizetype StoreChunk::memoryBytes() const
{
    return (m_isWide ? 2 * m_wide.capacity() : m_narrow.capacity()) +
           4 * qsizetype(m_ends.capacity());
}

QString StoreChunk::text(int from, int n) const
{
    return m_isWide ? m_wide.mid(from, n) : QString::fromLatin1(m_narrow.constData() + from, n);
}

std::unique_ptr<StoreChunk> StoreChunk::spilledLine(qint64 at, bool isWide, int length)
{
    auto chunk = std::make_unique<StoreChunk>();
    chunk->m_isWide = isWide;
    chunk->m_resident = false;
    chunk->m_spillCopy = at;
    chunk->m_spilledLines = 1;
    chunk->m_spilledChars = length;
    return chunk;
}

void StoreChunk::insertText(int at, QStringView s)
{
    changed();
    if (s.isEmpty())
        return;
    if (!m_isWide && !Scan::isLatin1(s)) {
        m_wide = QString::fromLatin1(m_narrow);
        m_narrow = QByteArray();
        m_isWide = true;
    }
    if (m_isWide) {
        m_wide.insert(at, s);
        return;
    }
    const qsizetype old = m_narrow.size();
    m_narrow.resize(old + s.size());
    char *data = m_narrow.data();
    if (at < old)
        std::memmove(data + at + s.size(), data + at, size_t(old - at));
    const char16_t *in = s.utf16();
    for (qsizetype i = 0; i < s.size(); ++i)
        data[at + i] = char(in[i]);
}

void StoreChunk::removeText(int at, int n)
{
    changed();
    if (m_isWide)
        m_wide.remove(at, n);
    else
        m_narrow.remove(at, n);
}

std::unique_ptr<StoreChunk> StoreChunk::splitOff(int line)
{
    changed();
    const int cut = start(line);
    auto tail = std::make_unique<StoreChunk>();
    tail->m_isWide = m_isWide;
    tail->m_lastUse = m_lastUse;
    if (m_isWide) {
        tail->m_wide = m_wide.mid(cut);
        m_wide.truncate(cut);
        m_wide.squeeze();
    } else {
        tail->m_narrow = m_narrow.mid(cut);
        m_narrow.truncate(cut);
        m_narrow.squeeze();
    }
    for (size_t i = size_t(line); i < m_ends.size(); ++i)
        tail->m_ends.push_back(m_ends[i] - cut);
    m_ends.resize(size_t(line));
    return tail;
}

void StoreChunk::appendLines(QStringView text, const std::vector<int> &lineEnds)
{
    changed();
    const int base = int(size());
    insertText(base, text);
    for (const int end : lineEnds)
        m_ends.push_back(base + end);
}

int StoreChunk::replaceLine(int k, QStringView line)
{
    changed();
    const int from = start(k);
    const int oldLength = m_ends[size_t(k)] - from;
    removeText(from, oldLength);
    insertText(from, line);
    const int delta = int(line.size()) - oldLength;
    for (size_t i = size_t(k); i < m_ends.size(); ++i)
        m_ends[i] += delta;
    return delta;
}

int StoreChunk::removeLines(int k, int n)
{
    changed();
    const int from = start(k);
    const int removed = m_ends[size_t(k + n - 1)] - from;
    removeText(from, removed);
    m_ends.erase(m_ends.begin() + k, m_ends.begin() + k + n);
    for (size_t i = size_t(k); i < m_ends.size(); ++i)
        m_ends[i] -= removed;
    return removed;
}
