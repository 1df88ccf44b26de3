#include "primitives/Scan.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

// Each loop below holds its two twins: the vector one (SSE2, sixteen bytes at a time) and
// the plain one, the same result a unit at a time. Both are built where SSE2 is; Scan.h
// says which one the program calls.
namespace Scan {

#if defined(__SSE2__)
namespace {
__m128i load(const void *p)
{
    return _mm_loadu_si128(static_cast<const __m128i *>(p));
}
// A mask bit for each byte of v (two for each character of wide text) equal to one of
// those of a or b.
unsigned equalBits8(__m128i v, __m128i a, __m128i b)
{
    return unsigned(_mm_movemask_epi8(_mm_or_si128(_mm_cmpeq_epi8(v, a), _mm_cmpeq_epi8(v, b))));
}
// Sixteen characters as sixteen bytes, saturated: a character under U+0080 keeps its value,
// every other one becomes 0x7F or 0x80 (so none of NUL, the controls, '"' or "@").
__m128i bytes16(const char16_t *p)
{
    return _mm_packs_epi16(load(p), load(p + 8));
}
// The control characters and spaces (U+0001 to U+0020) among eight characters, two mask
// bits each.
unsigned controlBits(const char16_t *p)
{
    const __m128i t = _mm_sub_epi16(load(p), _mm_set1_epi16(1)); // NUL wraps round to 0xFFFF
    return unsigned(_mm_movemask_epi8(
        _mm_cmpeq_epi16(_mm_subs_epu16(t, _mm_set1_epi16(31)), _mm_setzero_si128())));
}
// The same among sixteen characters, a mask bit each.
unsigned controlBits16(const char16_t *p)
{
    const __m128i t = _mm_sub_epi8(bytes16(p), _mm_set1_epi8(1)); // NUL wraps round to 0xFF
    return unsigned(_mm_movemask_epi8(
        _mm_cmpeq_epi8(_mm_subs_epu8(t, _mm_set1_epi8(31)), _mm_setzero_si128())));
}
} // namespace
#endif

static bool isBreak(char16_t c)
{
    return c == u'\n' || c == u'\r';
}
static bool isControl(char16_t c)
{
    return c >= 1 && c <= 32;
}

template <Twin twin> quint64 breakMarks(const char *p)
{
    quint64 bits = 0;
#if defined(__SSE2__)
    if constexpr (twin == Twin::Vector) {
        const __m128i lf = _mm_set1_epi8('\n'), cr = _mm_set1_epi8('\r');
        for (int k = 0; k < 4; ++k)
            bits |= quint64(equalBits8(load(p + 16 * k), lf, cr)) << (16 * k);
        return bits;
    }
#endif
    for (int i = 0; i < 64; ++i)
        bits |= quint64(isBreak(uchar(p[i]))) << i;
    return bits;
}

template <Twin twin> quint64 breakMarks(const char16_t *p)
{
    quint64 bits = 0;
#if defined(__SSE2__)
    if constexpr (twin == Twin::Vector) {
        const __m128i lf = _mm_set1_epi8('\n'), cr = _mm_set1_epi8('\r');
        for (int k = 0; k < 4; ++k) // 16 characters to 16 bits
            bits |= quint64(equalBits8(bytes16(p + 16 * k), lf, cr)) << (16 * k);
        return bits;
    }
#endif
    for (int i = 0; i < 64; ++i)
        bits |= quint64(isBreak(p[i])) << i;
    return bits;
}

template <Twin twin>
qsizetype nextCandidate(const char *text, qsizetype from, qsizetype end, const uchar first[2],
                        const uchar last[2], qsizetype gap)
{
    qsizetype i = from;
#if defined(__SSE2__)
    if constexpr (twin == Twin::Vector) {
        const __m128i first0 = _mm_set1_epi8(char(first[0])),
                      first1 = _mm_set1_epi8(char(first[1]));
        const __m128i last0 = _mm_set1_epi8(char(last[0])), last1 = _mm_set1_epi8(char(last[1]));
        for (; i + 16 <= end; i += 16)
            if (const unsigned mask = equalBits8(load(text + i), first0, first1) &
                                      equalBits8(load(text + i + gap), last0, last1))
                return i + std::countr_zero(mask);
    }
#endif
    for (; i < end; ++i) {
        const uchar a = uchar(text[i]), b = uchar(text[i + gap]);
        if ((a == first[0] || a == first[1]) && (b == last[0] || b == last[1]))
            return i;
    }
    return end;
}

template <Twin twin> AtMarks atMarks(const char16_t *s, qsizetype n)
{
    AtMarks marks{n, -1, -1, false};
    qsizetype i = 0;
#if defined(__SSE2__)
    if constexpr (twin == Twin::Vector) {
        // Sixteen characters at a time, a mask bit each; only a block holding a NUL, "@" or
        // '"' is looked into. The characters of the last block that the one before has
        // seen are shifted out. True once a NUL ends the text.
        auto look = [&](qsizetype at, unsigned nulBits, unsigned atBits, unsigned quoteBits) {
            const unsigned before = nulBits ? (1u << std::countr_zero(nulBits)) - 1 : ~0u;
            if (const unsigned ats = atBits & before) {
                if (marks.firstAt < 0)
                    marks.firstAt = at + std::countr_zero(ats);
                marks.lastAt = at + (31 - std::countl_zero(ats));
            }
            if (quoteBits & before)
                marks.hasQuote = true;
            if (!nulBits)
                return false;
            marks.length = at + std::countr_zero(nulBits);
            return true;
        };
        auto block = [&](qsizetype at, const char16_t *p, int seen) {
            const __m128i v = bytes16(p);
            const __m128i nul = _mm_cmpeq_epi8(v, _mm_setzero_si128()),
                          ats = _mm_cmpeq_epi8(v, _mm_set1_epi8('@')),
                          quotes = _mm_cmpeq_epi8(v, _mm_set1_epi8('"'));
            auto bits = [&](__m128i m) { return unsigned(_mm_movemask_epi8(m)) >> seen; };
            if (!bits(_mm_or_si128(nul, _mm_or_si128(ats, quotes))))
                return false;
            return look(at, bits(nul), bits(ats), bits(quotes));
        };
        for (; i + 16 <= n; i += 16)
            if (block(i, s + i, 0))
                return marks;
        if (i < n && n >= 16) {
            block(i, s + n - 16, int(16 - (n - i)));
            return marks;
        }
    }
#endif
    for (; i < n; ++i) {
        const char16_t c = s[i];
        if (c == 0) {
            marks.length = i;
            return marks;
        }
        if (c == u'@') {
            if (marks.firstAt < 0)
                marks.firstAt = i;
            marks.lastAt = i;
        } else if (c == u'"')
            marks.hasQuote = true;
    }
    return marks;
}

template <Twin twin> qsizetype nextControl(const char16_t *s, qsizetype from, qsizetype n)
{
    qsizetype i = from;
#if defined(__SSE2__)
    if constexpr (twin == Twin::Vector) {
        for (; i + 16 <= n; i += 16)
            if (const unsigned bits = controlBits16(s + i))
                return i + std::countr_zero(bits);
        if (i < n && n >= 16) { // the rest as the end of a block that overlaps the one before
            const unsigned bits = controlBits16(s + n - 16) >> (16 - (n - i));
            return bits ? i + std::countr_zero(bits) : n;
        }
        for (; i + 8 <= n; i += 8)
            if (const unsigned bits = controlBits(s + i))
                return i + (std::countr_zero(bits) >> 1);
        if (i < n && n >= 8) { // the rest as the end of a block that overlaps the one before
            const qsizetype back = 8 - (n - i);
            const unsigned bits = controlBits(s + n - 8) >> (2 * back);
            return bits ? i + (std::countr_zero(bits) >> 1) : n;
        }
    }
#endif
    while (i < n && !isControl(s[i]))
        ++i;
    return i;
}

template <Twin twin>
qsizetype afterPreviousControl(const char16_t *s, qsizetype before, qsizetype n)
{
    qsizetype i = before;
#if defined(__SSE2__)
    if constexpr (twin == Twin::Vector) {
        for (; i >= 16; i -= 16)
            if (const unsigned bits = controlBits16(s + i - 16))
                return i - 16 + (31 - std::countl_zero(bits)) + 1;
        if (i > 0 && n >= 16) { // the first characters as a block that overlaps the next
            const unsigned bits = controlBits16(s) & ((1u << i) - 1);
            return bits ? (31 - std::countl_zero(bits)) + 1 : 0;
        }
        for (; i >= 8; i -= 8)
            if (const unsigned bits = controlBits(s + i - 8))
                return i - 8 + ((31 - std::countl_zero(bits)) >> 1) + 1;
        if (i > 0 && n >= 8) { // the first characters as a block that overlaps the next
            const unsigned bits = controlBits(s) & ((1u << (2 * i)) - 1);
            return bits ? ((31 - std::countl_zero(bits)) >> 1) + 1 : 0;
        }
    }
#else
    Q_UNUSED(n);
#endif
    while (i > 0 && !isControl(s[i - 1]))
        --i;
    return i;
}

template <Twin twin> qsizetype countOf(const char *p, qsizetype n, char c)
{
    qsizetype count = 0, i = 0;
#if defined(__SSE2__)
    if constexpr (twin == Twin::Vector) {
        const __m128i wanted = _mm_set1_epi8(c);
        while (n - i >= 16) {
            // Each byte of sums counts its column's matches over at most 255 blocks; the
            // sum of absolute differences then adds them up, eight bytes a half.
            __m128i sums = _mm_setzero_si128();
            const qsizetype end = i + 16 * qMin<qsizetype>((n - i) / 16, 255);
            for (; i < end; i += 16)
                sums = _mm_sub_epi8(sums, _mm_cmpeq_epi8(load(p + i), wanted));
            const __m128i halves = _mm_sad_epu8(sums, _mm_setzero_si128());
            count += _mm_cvtsi128_si32(halves) + _mm_extract_epi16(halves, 4);
        }
    }
#endif
    for (; i < n; ++i)
        count += p[i] == c;
    return count;
}

template <Twin twin> bool allAtMost(const char *p, qsizetype n, char16_t widest)
{
    if (widest >= 0xFF)
        return true;
    Q_ASSERT(widest == 0x7F);
    qsizetype i = 0;
#if defined(__SSE2__)
    if constexpr (twin == Twin::Vector) { // a byte above 0x7F has its top bit set
        for (; n - i >= 64; i += 64) {
            const __m128i any = _mm_or_si128(_mm_or_si128(load(p + i), load(p + i + 16)),
                                             _mm_or_si128(load(p + i + 32), load(p + i + 48)));
            if (_mm_movemask_epi8(any) != 0)
                return false;
        }
        for (; n - i >= 16; i += 16)
            if (_mm_movemask_epi8(load(p + i)) != 0)
                return false;
    }
#endif
    for (; i < n; ++i)
        if (uchar(p[i]) > widest)
            return false;
    return true;
}

template <Twin twin> bool widenAscii(char16_t *out, const char *in, qsizetype n)
{
    qsizetype i = 0;
#if defined(__SSE2__)
    if constexpr (twin == Twin::Vector) {
        const __m128i zero = _mm_setzero_si128();
        for (; n - i >= 16; i += 16) {
            const __m128i v = load(in + i);
            if (_mm_movemask_epi8(v) != 0) // a byte above 0x7F has its top bit set
                return false;
            _mm_storeu_si128(reinterpret_cast<__m128i *>(out + i), _mm_unpacklo_epi8(v, zero));
            _mm_storeu_si128(reinterpret_cast<__m128i *>(out + i + 8), _mm_unpackhi_epi8(v, zero));
        }
    }
#endif
    for (; i < n; ++i) {
        if (uchar(in[i]) > 0x7F)
            return false;
        out[i] = char16_t(uchar(in[i]));
    }
    return true;
}

template <Twin twin> bool allAtMost(const char16_t *p, qsizetype n, char16_t widest)
{
    qsizetype i = 0;
#if defined(__SSE2__)
    if constexpr (twin == Twin::Vector) {
        // The bits above widest (0x7F or 0xFF), none set in any character.
        const __m128i above = _mm_set1_epi16(short(~widest));
        for (; n - i >= 32; i += 32) {
            const __m128i any = _mm_or_si128(_mm_or_si128(load(p + i), load(p + i + 8)),
                                             _mm_or_si128(load(p + i + 16), load(p + i + 24)));
            if (_mm_movemask_epi8(
                    _mm_cmpeq_epi16(_mm_and_si128(any, above), _mm_setzero_si128())) != 0xFFFF)
                return false;
        }
        for (; n - i >= 8; i += 8)
            if (_mm_movemask_epi8(_mm_cmpeq_epi16(_mm_and_si128(load(p + i), above),
                                                  _mm_setzero_si128())) != 0xFFFF)
                return false;
    }
#endif
    for (; i < n; ++i)
        if (p[i] > widest)
            return false;
    return true;
}

template <Narrow kind, Twin twin> bool narrowLong(char *out, const char16_t *in, qsizetype n)
{
#if defined(__SSE2__)
    if constexpr (twin == Twin::Vector) {
        // Sixteen characters at a time (n is more than 16), the last sixteen overlapping the
        // ones before.
        const __m128i high = _mm_set1_epi16(short(kind == Narrow::Ascii ? 0xFF80 : 0xFF00));
        const __m128i zero = _mm_setzero_si128();
        for (qsizetype i = 0;; i += 16) {
            i = qMin(i, n - 16);
            const __m128i a = load(in + i), b = load(in + i + 8);
            __m128i refused = _mm_and_si128(_mm_or_si128(a, b), high);
            if constexpr (kind == Narrow::Latin1NoNul)
                refused = _mm_or_si128(
                    refused, _mm_or_si128(_mm_cmpeq_epi16(a, zero), _mm_cmpeq_epi16(b, zero)));
            if (_mm_movemask_epi8(_mm_cmpeq_epi8(refused, zero)) != 0xFFFF)
                return false;
            _mm_storeu_si128(reinterpret_cast<__m128i *>(out + i), _mm_packus_epi16(a, b));
            if (i == n - 16)
                return true;
        }
    }
#endif
    const char16_t widest = kind == Narrow::Ascii ? 0x7F : 0xFF;
    for (qsizetype i = 0; i < n; ++i) {
        if (in[i] > widest || (kind == Narrow::Latin1NoNul && in[i] == 0))
            return false;
        out[i] = char(in[i]);
    }
    return true;
}

#define QUORVANE_SCAN_TWIN(twin)                                                                   \
    template quint64 breakMarks<twin>(const char *);                                               \
    template quint64 breakMarks<twin>(const char16_t *);                                           \
    template qsizetype nextCandidate<twin>(const char *, qsizetype, qsizetype, const uchar[2],     \
                                           const uchar[2], qsizetype);                             \
    template AtMarks atMarks<twin>(const char16_t *, qsizetype);                                   \
    template qsizetype nextControl<twin>(const char16_t *, qsizetype, qsizetype);                  \
    template qsizetype afterPreviousControl<twin>(const char16_t *, qsizetype, qsizetype);         \
    template qsizetype countOf<twin>(const char *, qsizetype, char);                               \
    template bool allAtMost<twin>(const char *, qsizetype, char16_t);                              \
    template bool widenAscii<twin>(char16_t *, const char *, qsizetype);                           \
    template bool allAtMost<twin>(const char16_t *, qsizetype, char16_t);                          \
    template bool narrowLong<Narrow::Ascii, twin>(char *, const char16_t *, qsizetype);            \
    template bool narrowLong<Narrow::Latin1, twin>(char *, const char16_t *, qsizetype);           \
    template bool narrowLong<Narrow::Latin1NoNul, twin>(char *, const char16_t *, qsizetype);
QUORVANE_SCAN_TWIN(Twin::Plain)
#if defined(__SSE2__)
QUORVANE_SCAN_TWIN(Twin::Vector)
#endif

} // namespace Scan
