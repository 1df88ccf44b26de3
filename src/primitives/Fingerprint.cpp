#include "primitives/Fingerprint.h"

#include <QRandomGenerator>

#define XXH_INLINE_ALL // the hash compiled here, nothing to link
#include <xxhash.h>

namespace {

// The key: XXH3's own secret size of bytes from the system's source of randomness.
struct Secret
{
    alignas(64) quint32 words[XXH3_SECRET_DEFAULT_SIZE / 4];
    Secret() { QRandomGenerator::system()->fillRange(words); }
};

const Secret &secret()
{
    static const Secret key;
    return key;
}

} // namespace

Fingerprint FingerprintOf(QByteArrayView bytes)
{
    static const Secret &key = secret();
    const XXH128_hash_t h =
        XXH3_128bits_withSecret(bytes.data(), size_t(bytes.size()), key.words, sizeof key.words);
    return {h.low64, h.high64};
}

struct ContentDigest::State
{
    XXH3_state_t hash;
    qint64 taken = 0; // bytes of the span being recorded
};

namespace {

quint64 spanDigest(QByteArrayView bytes)
{
    static const Secret &key = secret();
    return XXH3_64bits_withSecret(bytes.data(), size_t(bytes.size()), key.words, sizeof key.words);
}

} // namespace

ContentDigest::ContentDigest() : m_state(std::make_unique<State>())
{
    XXH3_64bits_reset_withSecret(&m_state->hash, secret().words, sizeof secret().words);
}

ContentDigest::~ContentDigest() = default;
ContentDigest::ContentDigest(ContentDigest &&) noexcept = default;
ContentDigest &ContentDigest::operator=(ContentDigest &&) noexcept = default;

void ContentDigest::record(QByteArrayView bytes)
{
    State &s = *m_state;
    while (!bytes.isEmpty()) {
        const qsizetype n = qsizetype(qMin<qint64>(bytes.size(), SpanBytes - s.taken));
        XXH3_64bits_update(&s.hash, bytes.data(), size_t(n));
        s.taken += n;
        m_size += n;
        bytes = bytes.sliced(n);
        if (s.taken == SpanBytes) {
            m_spans.push_back(XXH3_64bits_digest(&s.hash));
            XXH3_64bits_reset_withSecret(&s.hash, secret().words, sizeof secret().words);
            s.taken = 0;
        }
    }
}

void ContentDigest::finish()
{
    if (m_state->taken > 0) {
        m_spans.push_back(XXH3_64bits_digest(&m_state->hash));
        m_state->taken = 0;
    }
}

bool ContentDigest::matches(qint64 spanStart, QByteArrayView bytes) const
{
    const qint64 k = spanStart / SpanBytes;
    return spanStart % SpanBytes == 0 && k < qint64(m_spans.size()) &&
           bytes.size() == qMin(SpanBytes, m_size - spanStart) &&
           spanDigest(bytes) == m_spans[size_t(k)];
}
