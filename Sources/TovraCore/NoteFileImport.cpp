#include "TovraCore/NoteFileImport.h"

#include "TovraPlatform/TextDecoding.h"

namespace tovra::NoteFileImport {

QString decode(const QByteArray &bytes)
{
    const QString text = TextDecoding::file(bytes, TextDecoding::Utf16::accepted);
    if (TextDecoding::startsWithUtf16Mark(bytes))
        return text;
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
