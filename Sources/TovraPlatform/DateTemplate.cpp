#include "TovraPlatform/DateTemplate.h"

#include <QtCore/QDateTime>
#include <QtCore/QTimeZone>

#include <unicode/udat.h>
#include <unicode/udatpg.h>

#include <array>
#include <map>
#include <memory>

namespace tovra {

namespace {

struct GeneratorCloser {
    void operator()(UDateTimePatternGenerator *g) const { udatpg_close(g); }
};

struct FormatCloser {
    void operator()(UDateFormat *f) const { udat_close(f); }
};

using Format = std::unique_ptr<UDateFormat, FormatCloser>;

// The formatter of a locale and a template, written in GMT; null when the locale's data can't be read.
Format makeFormat(const QByteArray &name, QStringView skeleton)
{
    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<UDateTimePatternGenerator, GeneratorCloser> generator(udatpg_open(name.constData(), &status));
    if (U_FAILURE(status))
        return nullptr;
    std::array<UChar, 64> pattern{};
    const int32_t length = udatpg_getBestPattern(generator.get(), reinterpret_cast<const UChar *>(skeleton.utf16()),
                                                 int32_t(skeleton.size()), pattern.data(), int32_t(pattern.size()),
                                                 &status);
    if (U_FAILURE(status))
        return nullptr;
    static constexpr std::array<UChar, 3> gmt{u'G', u'M', u'T'};
    Format format(udat_open(UDAT_PATTERN, UDAT_PATTERN, name.constData(), gmt.data(), int32_t(gmt.size()),
                            pattern.data(), length, &status));
    return U_FAILURE(status) ? nullptr : std::move(format);
}

} // namespace

std::optional<QString> dateFromTemplate(QDate date, const QLocale &locale, QStringView skeleton)
{
    // Qt's C locale writes English; every date of the application is Gregorian.
    const QByteArray name = (locale.language() == QLocale::C ? QByteArrayLiteral("en_US") : locale.name().toUtf8())
        + QByteArrayLiteral("@calendar=gregorian");
    // Lists and rows write many dates: a formatter is made once per locale and template, per
    // thread (one is not to be shared between threads).
    thread_local std::map<std::pair<QByteArray, QString>, Format> formats;
    auto [it, made] = formats.try_emplace({name, skeleton.toString()});
    if (made)
        it->second = makeFormat(name, skeleton);
    if (!it->second)
        return std::nullopt;
    // Noon of the day in GMT, written in GMT: the day never shifts with this computer's zone.
    const UDate at = UDate(QDateTime(date, QTime(12, 0), QTimeZone::utc()).toMSecsSinceEpoch());
    std::array<UChar, 128> out{};
    UErrorCode status = U_ZERO_ERROR;
    const int32_t written = udat_format(it->second.get(), at, out.data(), int32_t(out.size()), nullptr, &status);
    if (U_FAILURE(status))
        return std::nullopt;
    return QString::fromUtf16(reinterpret_cast<const char16_t *>(out.data()), written);
}

} // namespace tovra
