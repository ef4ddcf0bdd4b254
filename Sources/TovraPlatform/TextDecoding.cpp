#include "TovraPlatform/TextDecoding.h"

#include <QtCore/QStringDecoder>

namespace tovra::TextDecoding {

namespace {

bool startsWithUtf8Mark(QByteArrayView bytes) { return bytes.startsWith("\xef\xbb\xbf"); }

} // namespace

QString utf8(QByteArrayView bytes)
{
    // QString::fromUtf8 drops a mark at the start of its input; the decoder told to convert it keeps it.
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless | QStringDecoder::Flag::ConvertInitialBom);
    return decoder.decode(bytes);
}

bool startsWithUtf16Mark(QByteArrayView bytes) { return bytes.startsWith("\xff\xfe") || bytes.startsWith("\xfe\xff"); }

QString file(QByteArrayView bytes, Utf16 utf16)
{
    if (utf16 == Utf16::accepted && startsWithUtf16Mark(bytes)) {
        const auto encoding = uchar(bytes[0]) == 0xFF ? QStringDecoder::Utf16LE : QStringDecoder::Utf16BE;
        QStringDecoder decoder(encoding, QStringDecoder::Flag::Stateless | QStringDecoder::Flag::ConvertInitialBom);
        return decoder.decode(bytes.sliced(2));
    }
    return utf8(startsWithUtf8Mark(bytes) ? bytes.sliced(3) : bytes);
}

} // namespace tovra::TextDecoding
