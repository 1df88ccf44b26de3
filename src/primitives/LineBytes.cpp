#include "primitives/LineBytes.h"

#include "primitives/MixedLines.h"

#include <QStringDecoder>

namespace LineBytes {

Width widthOf(TextEncoding encoding, bool readInCodePage, qsizetype chars, qint64 bytes)
{
    if (encoding == TextEncoding::Utf16LE || encoding == TextEncoding::Utf16BE)
        return Width::TwoBytes;
    if (isUtf8(encoding) && !readInCodePage)
        return Width::Utf8;
    return systemCodePageIsSingleByte() || (chars >= 0 && chars == bytes) ? Width::OneByte
                                                                          : Width::Unknown;
}

bool decode(QByteArrayView bytes, TextEncoding encoding, QString &text)
{
    switch (encoding) {
    case TextEncoding::Utf8: {
        QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless |
                                                      QStringDecoder::Flag::ConvertInitialBom);
        text = utf8.decode(bytes);
        return !utf8.hasError();
    }
    case TextEncoding::Utf8WithoutBom: // line by line, as the reader decoded them
        text = decodeMixedLines(bytes);
        return true;
    case TextEncoding::Utf16LE:
    case TextEncoding::Utf16BE:
        if (bytes.size() % 2)
            return false;
        text.resize(bytes.size() / 2);
        decodeUtf16(bytes.data(), text.size(), encoding == TextEncoding::Utf16LE,
                    reinterpret_cast<char16_t *>(text.data()));
        return true;
    default:
        text = decodeSystemCodePage(bytes);
        return true;
    }
}

} // namespace LineBytes
