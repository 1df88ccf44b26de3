#pragma once

#include <QByteArrayView>
#include <QtGlobal>

// A 128-bit fingerprint of a run of bytes (XXH3-128), keyed by a secret drawn at random once
// for each run of the program: whatever the bytes, two different runs share a fingerprint with
// a chance of about 2^-128, since no input can be made to collide under a key it cannot know.
// Fingerprints are comparable within one process only.
struct Fingerprint
{
    quint64 low = 0, high = 0;
};

Fingerprint FingerprintOf(QByteArrayView bytes);
