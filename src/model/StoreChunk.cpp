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
    return (isWide ? 2 * wide.capacity() : narrow.capacity()) + 4 * qsizetype(ends.capacity());
}

QString StoreChunk::text(int from, int n) const
{
    return isWide ? wide.mid(from, n) : QString::fromLatin1(narrow.constData() + from, n);
}

void StoreChunk::insertText(int at, QStringView s)
{
    if (s.isEmpty())
        return;
    if (!isWide && !Scan::isLatin1(s)) {
        wide = QString::fromLatin1(narrow);
        narrow = QByteArray();
        isWide = true;
    }
    if (isWide) {
        wide.insert(at, s);
        return;
    }
    const qsizetype old = narrow.size();
    narrow.resize(old + s.size());
    char *data = narrow.data();
    if (at < old)
        std::memmove(data + at + s.size(), data + at, size_t(old - at));
    const char16_t *in = s.utf16();
    for (qsizetype i = 0; i < s.size(); ++i)
        data[at + i] = char(in[i]);
}

void StoreChunk::removeText(int at, int n)
{
    if (isWide)
        wide.remove(at, n);
    else
        narrow.remove(at, n);
}

std::unique_ptr<StoreChunk> StoreChunk::splitOff(int line)
{
    const int cut = start(line);
    auto tail = std::make_unique<StoreChunk>();
    tail->isWide = isWide;
    tail->lastUse = lastUse;
    if (isWide) {
        tail->wide = wide.mid(cut);
        wide.truncate(cut);
        wide.squeeze();
    } else {
        tail->narrow = narrow.mid(cut);
        narrow.truncate(cut);
        narrow.squeeze();
    }
    for (size_t i = size_t(line); i < ends.size(); ++i)
        tail->ends.push_back(ends[i] - cut);
    ends.resize(size_t(line));
    return tail;
}

void StoreChunk::appendLines(QStringView text, const std::vector<int> &lineEnds)
{
    const int base = int(size());
    insertText(base, text);
    for (const int end : lineEnds)
        ends.push_back(base + end);
}

int StoreChunk::replaceLine(int k, QStringView line)
{
    const int from = start(k);
    const int oldLength = ends[size_t(k)] - from;
    removeText(from, oldLength);
    insertText(from, line);
    const int delta = int(line.size()) - oldLength;
    for (size_t i = size_t(k); i < ends.size(); ++i)
        ends[i] += delta;
    return delta;
}

int StoreChunk::removeLines(int k, int n)
{
    const int from = start(k);
    const int removed = ends[size_t(k + n - 1)] - from;
    removeText(from, removed);
    ends.erase(ends.begin() + k, ends.begin() + k + n);
    for (size_t i = size_t(k); i < ends.size(); ++i)
        ends[i] -= removed;
    return removed;
}
