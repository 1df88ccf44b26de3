#include "model/SourceRun.h"

#include "primitives/Scan.h"

namespace {
// A chunk refers to at most this many bytes of a file. Its lines are whole, so a chunk of a
// million characters takes at most 3 MiB of UTF-8 and its line breaks: a guard.
constexpr qint64 MaxStretchBytes = 16 << 20;
} // namespace

void SourceRun::start(StoreChunk *chunk, TextEncoding encoding, qint64 begin, QStringView prefix,
                      QStringView suffix)
{
    m_chunk = chunk;
    m_encoding = encoding;
    m_begin = begin;
    m_prefix = prefix.toString();
    m_suffix = suffix.toString();
    m_prefixAt = prefix.data();
    m_suffixAt = suffix.data();
    m_narrow = Scan::isLatin1(prefix) && Scan::isLatin1(suffix);
    m_narrowPrefix = m_narrow ? m_prefix.toLatin1() : QByteArray();
    m_narrowSuffix = m_narrow ? m_suffix.toLatin1() : QByteArray();
}

std::optional<SourceStretch> SourceRun::stretchUpTo(qint64 end) const
{
    std::shared_ptr<const SourceFile> file = m_file.lock();
    // A stretch longer than a chunk's whole lines can take means the bytes are not its lines.
    if (!file || !m_chunk || end <= m_begin || end - m_begin > MaxStretchBytes)
        return std::nullopt;
    return SourceStretch{std::move(file),     m_encoding, m_begin, end,
                         m_chunk->checksum(), m_prefix,   m_suffix};
}
