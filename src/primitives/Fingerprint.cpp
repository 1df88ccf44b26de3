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
