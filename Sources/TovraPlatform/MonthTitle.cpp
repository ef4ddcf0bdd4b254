#include "TovraPlatform/MonthTitle.h"

#include <QtCore/QDateTime>
#include <QtCore/QTimeZone>

#include <unicode/udat.h>
#include <unicode/udatpg.h>

#include <array>
#include <memory>

namespace tovra {

namespace {

struct GeneratorCloser {
    void operator()(UDateTimePatternGenerator *g) const { udatpg_close(g); }
};

struct FormatCloser {
    void operator()(UDateFormat *f) const { udat_close(f); }
};

QString fallback(int year, int month, const QLocale &locale)
{
    return locale.standaloneMonthName(month, QLocale::LongFormat) + QLatin1Char(' ') + QString::number(year);
}

} // namespace

QString monthTitle(int year, int month, const QLocale &locale)
{
    // Qt's C locale writes English; the month grid beside the title is Gregorian in every locale.
    const QByteArray name = (locale.language() == QLocale::C ? QByteArrayLiteral("en_US") : locale.name().toUtf8())
        + QByteArrayLiteral("@calendar=gregorian");
    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<UDateTimePatternGenerator, GeneratorCloser> generator(udatpg_open(name.constData(), &status));
    if (U_FAILURE(status))
        return fallback(year, month, locale);
    static constexpr std::array<UChar, 5> skeleton{u'y', u'M', u'M', u'M', u'M'};
    std::array<UChar, 64> pattern{};
    const int32_t length = udatpg_getBestPattern(generator.get(), skeleton.data(), int32_t(skeleton.size()),
                                                 pattern.data(), int32_t(pattern.size()), &status);
    if (U_FAILURE(status))
        return fallback(year, month, locale);
    // The first of the month at 00:00 GMT, written in GMT: the title never shifts with this computer's zone.
    static constexpr std::array<UChar, 3> gmt{u'G', u'M', u'T'};
    std::unique_ptr<UDateFormat, FormatCloser> format(udat_open(UDAT_PATTERN, UDAT_PATTERN, name.constData(),
                                                                gmt.data(), int32_t(gmt.size()), pattern.data(),
                                                                length, &status));
    if (U_FAILURE(status))
        return fallback(year, month, locale);
    const UDate at = UDate(QDateTime(QDate(year, month, 1), QTime(0, 0), QTimeZone::utc()).toMSecsSinceEpoch());
    std::array<UChar, 128> out{};
    const int32_t written = udat_format(format.get(), at, out.data(), int32_t(out.size()), nullptr, &status);
    if (U_FAILURE(status))
        return fallback(year, month, locale);
    return QString::fromUtf16(reinterpret_cast<const char16_t *>(out.data()), written);
}

} // namespace tovra
