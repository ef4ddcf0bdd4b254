#include "TovraPlatform/Translator.h"

#include <cld2/public/compact_lang_det.h>

namespace tovra::LanguageRecognizer {

std::optional<QLocale::Language> language(const QString &text)
{
    const QByteArray utf8 = text.toUtf8();
    bool reliable = false;
    int validPrefix = 0;
    const CLD2::Language found =
        CLD2::DetectLanguageCheckUTF8(utf8.constData(), int(utf8.size()), true, &reliable, &validPrefix);
    if (!reliable || found == CLD2::UNKNOWN_LANGUAGE)
        return std::nullopt;
    const QLocale::Language language = QLocale::codeToLanguage(QString::fromLatin1(CLD2::LanguageCode(found)));
    return language == QLocale::AnyLanguage ? std::nullopt : std::optional(language);
}

} // namespace tovra::LanguageRecognizer
