#include "TovraCore/NoteFileImport.h"

#include "TovraPlatform/TextDecoding.h"

#include <QtCore/QStringDecoder>

namespace tovra::NoteFileImport {

namespace {

QString repairedUtf8(QByteArrayView body) { return TextDecoding::utf8(body); }

QString decodedUtf16(QByteArrayView bytes)
{
    const bool little = uchar(bytes[0]) == 0xFF;
    QByteArrayView body = bytes.sliced(2);
    if (body.size() % 2 != 0)
        body.chop(1);
    // A leading surrogate cut off at the very end is dropped rather than shown as a replacement.
    if (body.size() > 1) {
        const uchar high = uchar(little ? body[body.size() - 1] : body[body.size() - 2]);
        if (high >= 0xD8 && high <= 0xDB)
            body.chop(2);
    }
    QStringDecoder decoder(little ? QStringDecoder::Utf16LE : QStringDecoder::Utf16BE,
                           QStringDecoder::Flag::Stateless | QStringDecoder::Flag::ConvertInitialBom);
    const QString text = decoder.decode(body);
    if (decoder.hasError())
        return repairedUtf8(body);
    return text;
}

} // namespace

QString decode(const QByteArray &bytes)
{
    if (TextDecoding::startsWithUtf16Mark(bytes))
        return decodedUtf16(bytes);
    QByteArrayView body = bytes;
    if (body.startsWith("\xEF\xBB\xBF"))
        body = body.sliced(3);
    QStringDecoder strict(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless | QStringDecoder::Flag::ConvertInitialBom);
    const QString text = strict.decode(body);
    if (!strict.hasError())
        return text;
    const QString repaired = repairedUtf8(body);
    qsizetype replacements = 0;
    for (const QChar c : repaired)
        if (c.unicode() == 0xFFFD)
            ++replacements;
    // Up to one replacement per 1000 bytes is a damaged UTF-8 file; more is another encoding.
    if (body.size() >= replacements * 1000)
        return repaired;
    return QString::fromLatin1(body);
}

} // namespace tovra::NoteFileImport
