#include "TovraPlatform/LanguageNames.h"

#include <unicode/uloc.h>

#include <array>

namespace tovra {

QString languageName(QLocale::Language language, const QLocale &locale)
{
    const QString code = QLocale::languageToCode(language);
    if (code.isEmpty())
        return QLocale::languageToString(language);
    // Qt's C locale names things in English.
    const QByteArray in = locale.language() == QLocale::C ? QByteArrayLiteral("en_US") : locale.name().toUtf8();
    std::array<UChar, 128> out{};
    UErrorCode status = U_ZERO_ERROR;
    const int32_t written =
        uloc_getDisplayLanguage(code.toUtf8().constData(), in.constData(), out.data(), int32_t(out.size()), &status);
    // A locale without a name for the language gives its code back, with this warning.
    if (U_FAILURE(status) || status == U_USING_DEFAULT_WARNING || written <= 0)
        return code;
    return QString::fromUtf16(reinterpret_cast<const char16_t *>(out.data()), written);
}

} // namespace tovra
