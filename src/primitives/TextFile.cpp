#include "primitives/TextFile.h"

#include "primitives/Errors.h"
#include "primitives/FileStream.h"
#include "primitives/Fingerprint.h"

#include <QStringDecoder>
#include <QStringEncoder>

int wellFormedLength(const uchar *p, const uchar *end)
{
    const uchar b = p[0];
    const qsizetype avail = end - p;
    auto cont = [&](int i, uchar lo = 0x80, uchar hi = 0xBF) {
        return i < avail && p[i] >= lo && p[i] <= hi;
    };
    if (b < 0x80)
        return 1;
    if (b >= 0xC2 && b <= 0xDF)
        return cont(1) ? 2 : 0;
    if (b >= 0xE0 && b <= 0xEF) {
        const uchar lo = b == 0xE0 ? 0xA0 : 0x80;
        const uchar hi = b == 0xED ? 0x9F : 0xBF;
        return cont(1, lo, hi) && cont(2) ? 3 : 0;
    }
    if (b >= 0xF0 && b <= 0xF4) {
        const uchar lo = b == 0xF0 ? 0x90 : 0x80;
        const uchar hi = b == 0xF4 ? 0x8F : 0xBF;
        return cont(1, lo, hi) && cont(2) && cont(3) ? 4 : 0;
    }
    return 0;
}

qsizetype utf8Tail(const char *data, qsizetype size)
{
    const auto *begin = reinterpret_cast<const uchar *>(data);
    const uchar *end = begin + size;
    for (const uchar *p = end; p != begin;) {
        --p;
        if (const int len = wellFormedLength(p, end))
            return end - (p + len);
    }
    return 0;
}

namespace {

// Length of the longest prefix of the bytes that is well-formed UTF-8; whether a byte above
// 0x7F is in it goes to nonAscii.
qsizetype wellFormedPrefix(const char *data, qsizetype size, bool &nonAscii)
{
    const auto *begin = reinterpret_cast<const uchar *>(data);
    const uchar *p = begin, *const end = begin + size;
    while (p < end) {
        if (*p < 0x80) { // ASCII, eight bytes at a time
            for (quint64 word; end - p >= 8; p += 8) {
                std::memcpy(&word, p, 8);
                if (word & 0x8080808080808080u)
                    break;
            }
            while (p < end && *p < 0x80)
                ++p;
            continue;
        }
        const int length = wellFormedLength(p, end);
        if (length == 0)
            break;
        nonAscii = true;
        p += length;
    }
    return p - begin;
}

enum class Utf8Kind
{
    Ascii,
    Utf8, // well-formed, with a byte above 0x7F
    Neither
};

// What the bytes of first and those of stream from its position to its end are together;
// the stream's position is kept.
Utf8Kind classifyRest(FileStream &stream, QByteArrayView first)
{
    const qint64 back = stream.position();
    const qint64 rest = stream.size() - back;
    constexpr qsizetype Chunk = 1 << 20;
    QByteArray bytes(qMin<qint64>(rest, Chunk) + 4, Qt::Uninitialized);
    bool nonAscii = false;
    qsizetype carried = 0; // a character cut by a chunk's end, moved to the front
    auto check = [&](const char *data, qsizetype size, bool last) {
        const qsizetype good = wellFormedPrefix(data, size, nonAscii);
        carried = size - good;
        if (carried > 0 && (last || carried > 3))
            return false;
        if (carried > 0)
            std::memmove(bytes.data(), data + good, size_t(carried));
        return true;
    };
    bool ok = check(first.data(), first.size(), rest <= 0);
    for (qint64 done = 0; ok && done < rest;) {
        const qint64 n = stream.read(bytes.data() + carried, qMin<qint64>(rest - done, Chunk));
        if (n <= 0)
            throw Errors::readError();
        done += n;
        ok = check(bytes.constData(), carried + n, done == rest);
    }
    stream.setPosition(back);
    return !ok ? Utf8Kind::Neither : nonAscii ? Utf8Kind::Utf8 : Utf8Kind::Ascii;
}

} // namespace

TextEncoding textFileEncoding(const QString &fileName)
{
    FileStream stream(fileName, FileMode::OpenReadDenyWrite);
    char head[3] = {};
    const qint64 n = stream.read(head, 3);
    TextEncoding encoding = TextEncoding::SystemCodePage;
    if (detectBom(QByteArrayView(head, qMax<qint64>(n, 0)), encoding) > 0)
        return encoding;
    stream.setPosition(0);
    return classifyRest(stream, {}) == Utf8Kind::Utf8 ? TextEncoding::Utf8WithoutBom
                                                      : TextEncoding::SystemCodePage;
}

qsizetype detectBom(QByteArrayView bytes, TextEncoding &encoding)
{
    if (bytes.startsWith("\xEF\xBB\xBF")) {
        encoding = TextEncoding::Utf8;
        return 3;
    }
    if (bytes.startsWith("\xFF\xFE")) {
        encoding = TextEncoding::Utf16LE;
        return 2;
    }
    if (bytes.startsWith("\xFE\xFF")) {
        encoding = TextEncoding::Utf16BE;
        return 2;
    }
    return 0;
}

void decodeUtf16(const char *bytes, qsizetype units, bool littleEndian, char16_t *out)
{
    const auto *in = reinterpret_cast<const uchar *>(bytes);
    if (littleEndian) {
        for (qsizetype i = 0; i < units; ++i)
            out[i] = char16_t(in[2 * i] | (in[2 * i + 1] << 8));
    } else {
        for (qsizetype i = 0; i < units; ++i)
            out[i] = char16_t((in[2 * i] << 8) | in[2 * i + 1]);
    }
}

void loadTextFile(const QString &fileName, TextEncoding &recorded,
                  const std::function<void(QStringView)> &take)
{
    loadTextFile(fileName, recorded, take, {});
}

void loadTextFile(const QString &fileName, TextEncoding &recorded,
                  const std::function<void(QStringView)> &take,
                  const std::function<void(QLatin1StringView)> &takeLatin1)
{
    loadTextFile(fileName, recorded, take, takeLatin1, {});
}

void loadTextFile(const QString &fileName, TextEncoding &recorded,
                  const std::function<void(QStringView)> &take,
                  const std::function<void(QLatin1StringView)> &takeLatin1,
                  const std::function<void(qint64, qint64)> &pieceAt, ContentDigest *digest)
{
    FileStream stream(fileName, FileMode::OpenReadDenyWrite);
    const qint64 size = stream.size() - stream.position();
    constexpr qint64 BlockSize = 1 << 20;
    QByteArray bytes(qMin(size, BlockSize) + 4, Qt::Uninitialized);
    QString text;
    QStringDecoder utf8(QStringDecoder::Utf8,
                        QStringDecoder::Flag::Stateless | QStringDecoder::Flag::ConvertInitialBom);
    TextEncoding encoding = TextEncoding::SystemCodePage;
    // Without a mark the text is the code page's until a block holds a byte above 0x7F; the
    // file is then UTF-8 when all of it from there on is.
    bool undecided = false;
    qsizetype carried = 0; // bytes of a character split by the block's end, kept at the front
    qint64 done = 0;
    while (done < size || (done == 0 && size == 0)) {
        const qint64 want = qMin(size - done, BlockSize);
        for (qint64 got = 0; got < want;) {
            const qint64 n = stream.read(bytes.data() + carried + got, want - got); // 0 or -1
            if (n <= 0)
                throw Errors::readError();
            got += n;
        }
        if (digest)
            digest->record(QByteArrayView(bytes.constData() + carried, want));
        const bool first = done == 0;
        const qint64 bytesAt = done - carried; // where the buffer's first byte lies
        done += want;
        const bool last = done == size;
        const char *data = bytes.constData();
        qsizetype length = carried + want;
        if (first) {
            const qsizetype bom = detectBom(QByteArrayView(data, length), encoding);
            undecided = bom == 0;
            recorded = encoding;
            data += bom;
            length -= bom;
            if (last && length == 1 &&
                (encoding == TextEncoding::Utf16LE || encoding == TextEncoding::Utf16BE))
                throw Errors::encodingError(); // one single byte cannot be UTF-16
        }
        const qint64 dataAt = bytesAt + (data - bytes.constData());
        if (undecided && !Scan::isAscii(QLatin1StringView(data, length))) {
            undecided = false;
            if (classifyRest(stream, QByteArrayView(data, length)) == Utf8Kind::Utf8)
                recorded = encoding = TextEncoding::Utf8WithoutBom;
        }
        qsizetype keep = 0;  // bytes held back for the next block
        bool handed = false; // as bytes, to takeLatin1
        switch (encoding) {
        case TextEncoding::Utf8:
        case TextEncoding::Utf8WithoutBom:
            keep = last ? 0 : utf8Tail(data, length);
            if (keep > 3)
                keep = 0; // no character is that long: the block cannot be decoded
            text = utf8.decode(QByteArrayView(data, length - keep));
            if (utf8.hasError())
                throw Errors::encodingError();
            break;
        case TextEncoding::Utf16LE:
        case TextEncoding::Utf16BE:
            keep = length % 2; // at the end of the file: a lone last byte, ignored
            text.resize(length / 2);
            decodeUtf16(data, text.size(), encoding == TextEncoding::Utf16LE,
                        reinterpret_cast<char16_t *>(text.data()));
            break;
        default:
            if (takeLatin1 && decodesAsLatin1(QByteArrayView(data, length))) {
                if (pieceAt)
                    pieceAt(dataAt, length);
                takeLatin1(QLatin1StringView(data, length));
                handed = true;
            } else {
                text = decodeSystemCodePage(QByteArrayView(data, length));
            }
        }
        if (!handed) {
            if (pieceAt)
                pieceAt(dataAt, length - keep);
            take(text);
        }
        if (last)
            break;
        std::memmove(bytes.data(), data + length - keep, size_t(keep));
        carried = keep;
    }
    if (digest)
        digest->finish();
    stream.close();
}

void saveTextFile(const QString &fileName, QStringView text, TextEncoding encoding)
{
    saveTextFile(fileName, encoding, [&](const TextWriter &write) { write(text); });
}

namespace {

// Encodes pieces of text into a buffer that is written out whenever it holds a megabyte.
class EncodingWriter : public TextWriter
{
  public:
    EncodingWriter(const ByteSink &sink, TextEncoding encoding)
        : m_sink(sink), m_encoding(encoding), m_little(encoding == TextEncoding::Utf16LE)
    {
        switch (encoding) {
        case TextEncoding::Utf8:
            m_buffer.append("\xEF\xBB\xBF");
            break;
        case TextEncoding::Utf8WithoutBom:
            break;
        case TextEncoding::Utf16LE:
        case TextEncoding::Utf16BE:
            m_buffer.append(m_little ? "\xFF\xFE" : "\xFE\xFF");
            break;
        default:
            m_buffer.append(systemCodePageBom());
            break;
        }
    }

    void operator()(QStringView piece) const override
    {
        if (piece.isEmpty())
            return;
        if (!m_heldHigh.isNull()) { // the pair of a surrogate that ended the last piece
            const char16_t pair[2] = {m_heldHigh.unicode(), piece.front().unicode()};
            m_heldHigh = QChar();
            const bool paired = QChar::isLowSurrogate(pair[1]);
            encode(QStringView(pair, paired ? 2 : 1));
            if (paired)
                piece = piece.sliced(1);
        }
        if (!piece.isEmpty() && piece.back().isHighSurrogate()) {
            m_heldHigh = piece.back();
            piece.chop(1);
        }
        encode(piece);
    }

    void operator()(QLatin1StringView piece) const override
    {
        if (!m_heldHigh.isNull()) {
            encode(QStringView(&m_heldHigh, 1)); // a lone surrogate
            m_heldHigh = QChar();
        }
        const qsizetype old = m_buffer.size();
        const auto *in = reinterpret_cast<const uchar *>(piece.data());
        const qsizetype n = piece.size();
        switch (m_encoding) {
        case TextEncoding::Utf8:
        case TextEncoding::Utf8WithoutBom: {
            m_buffer.resize(old + 2 * n);
            char *out = m_buffer.data() + old;
            for (qsizetype i = 0; i < n; ++i) {
                const uchar b = in[i];
                if (b < 0x80) {
                    *out++ = char(b);
                } else {
                    *out++ = char(0xC0 | (b >> 6));
                    *out++ = char(0x80 | (b & 0x3F));
                }
            }
            m_buffer.resize(out - m_buffer.constData());
            break;
        }
        case TextEncoding::Utf16LE:
        case TextEncoding::Utf16BE: {
            m_buffer.resize(old + 2 * n);
            char *out = m_buffer.data() + old;
            for (qsizetype i = 0; i < n; ++i) {
                *out++ = char(m_little ? in[i] : 0);
                *out++ = char(m_little ? 0 : in[i]);
            }
            break;
        }
        default:
            appendSystemCodePage(m_buffer, piece);
        }
        flushWhenFull();
    }

    TextEncoding encoding() const override
    {
        return m_encoding == TextEncoding::None ? TextEncoding::SystemCodePage : m_encoding;
    }

    void encodedBytes(QByteArrayView bytes) const override
    {
        if (!m_heldHigh.isNull()) {
            encode(QStringView(&m_heldHigh, 1)); // a lone surrogate
            m_heldHigh = QChar();
        }
        m_buffer.append(bytes);
        flushWhenFull();
    }

    void systemCodePageBytes(QByteArrayView bytes) const override
    {
        if (encoding() == TextEncoding::SystemCodePage)
            encodedBytes(bytes);
        else
            (*this)(decodeSystemCodePage(bytes));
    }

    // Writes what is left; a surrogate still held back is written alone.
    void finish()
    {
        if (!m_heldHigh.isNull())
            encode(QStringView(&m_heldHigh, 1));
        m_heldHigh = QChar();
        flush();
    }

  private:
    static constexpr qsizetype FlushSize = 1 << 20;

    void encode(QStringView piece) const
    {
        const qsizetype old = m_buffer.size();
        switch (m_encoding) {
        case TextEncoding::Utf8:
        case TextEncoding::Utf8WithoutBom: {
            // Stateless: a lone surrogate becomes the replacement character at once.
            QStringEncoder utf8(QStringEncoder::Utf8, QStringEncoder::Flag::Stateless);
            m_buffer.resize(old + utf8.requiredSpace(piece.size()));
            char *end = utf8.appendToBuffer(m_buffer.data() + old, piece);
            m_buffer.resize(end - m_buffer.constData());
            break;
        }
        case TextEncoding::Utf16LE:
        case TextEncoding::Utf16BE: {
            m_buffer.resize(old + 2 * piece.size());
            char *out = m_buffer.data() + old;
            for (const QChar c : piece) {
                const char16_t u = c.unicode();
                *out++ = char(m_little ? u & 0xFF : u >> 8);
                *out++ = char(m_little ? u >> 8 : u & 0xFF);
            }
            break;
        }
        default:
            appendSystemCodePage(m_buffer, piece);
        }
        flushWhenFull();
    }

    void flushWhenFull() const
    {
        if (m_buffer.size() >= FlushSize)
            flush();
    }

    void flush() const
    {
        m_sink(m_buffer.constData(), m_buffer.size());
        m_buffer.resize(0); // keeps the capacity
    }

    const ByteSink &m_sink;
    const TextEncoding m_encoding;
    const bool m_little;
    mutable QByteArray m_buffer;
    mutable QChar m_heldHigh; // a high surrogate that ended a piece, waiting for its pair
};

} // namespace

void writeText(const ByteSink &sink, TextEncoding encoding,
               const std::function<void(const TextWriter &)> &produce)
{
    EncodingWriter writer(sink, encoding);
    try {
        produce(writer);
    } catch (...) {
        // What was produced before the failure is whole (a failure comes between two
        // writes): it is handed on, then the failure goes on.
        try {
            writer.finish();
        } catch (...) {
        }
        throw;
    }
    writer.finish();
}

void saveTextFile(const QString &fileName, TextEncoding encoding,
                  const std::function<void(const TextWriter &)> &produce, const QStringList &inputs)
{
    FileReplacement file(fileName, inputs);
    writeText([&](const char *data, qint64 size) { file.write(data, size); }, encoding, produce);
    file.commit();
}
