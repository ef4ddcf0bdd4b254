#include "TovraCore/NoteFileImport.h"

#include <QtCore/QStringDecoder>

namespace tovra::NoteFileImport {

QString decode(const QByteArray &bytes)
{
    if (bytes.startsWith("\xff\xfe"))
        return QStringDecoder(QStringDecoder::Utf16LE).decode(bytes.mid(2));
    if (bytes.startsWith("\xfe\xff"))
        return QStringDecoder(QStringDecoder::Utf16BE).decode(bytes.mid(2));
    const QByteArray body = bytes.startsWith("\xef\xbb\xbf") ? bytes.mid(3) : bytes;
    const QString text = QString::fromUtf8(body);
    qsizetype replacements = 0;
    for (const QChar c : text)
        if (c.unicode() == 0xFFFD)
            ++replacements;
    // Replacement characters that were in the bytes already are counted too: a file full of
    // them reads the same either way.
    if (replacements * 1000 <= bytes.size())
        return text;
    return QString::fromLatin1(bytes);
}

} // namespace tovra::NoteFileImport
