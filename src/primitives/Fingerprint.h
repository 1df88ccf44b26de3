#pragma once

#include <QByteArrayView>
#include <QtGlobal>

#include <memory>
#include <vector>

// A 128-bit fingerprint of a run of bytes (XXH3-128), keyed by a secret drawn at random once
// for each run of the program: whatever the bytes, two different runs share a fingerprint with
// a chance of about 2^-128, since no input can be made to collide under a key it cannot know.
// Fingerprints are comparable within one process only.
struct Fingerprint
{
    quint64 low = 0, high = 0;
};

Fingerprint FingerprintOf(QByteArrayView bytes);

// What one read of a file took, as keyed digests of its bytes a span at a time, so that a
// later read can tell the first span where the file no longer holds those bytes (another
// program rewrote it in place). Fed the file's bytes in order from its start, in pieces of
// any size.
class ContentDigest
{
  public:
    static constexpr qint64 SpanBytes = 64 * 1024;

    ContentDigest();
    ~ContentDigest();
    ContentDigest(ContentDigest &&) noexcept;
    ContentDigest &operator=(ContentDigest &&) noexcept;

    void record(QByteArrayView bytes);
    void finish(); // the file has ended: its last part span is recorded
    qint64 size() const { return m_size; }
    // Whether bytes, the whole span from offset spanStart (a multiple of SpanBytes, or the
    // last span up to size()), are the bytes recorded there.
    bool matches(qint64 spanStart, QByteArrayView bytes) const;

  private:
    struct State;
    std::unique_ptr<State> m_state; // the span being recorded
    std::vector<quint64> m_spans;
    qint64 m_size = 0;
};
