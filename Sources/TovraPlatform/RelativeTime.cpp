/*
 * Turns a signed number of seconds into a localized phrase: the size picks the unit, the sign
 * picks past or future, and ICU words the result. An ICU failure gives an empty string.
 */
#include "TovraPlatform/RelativeTime.h"

#include <unicode/ureldatefmt.h>

#include <array>
#include <cmath>
#include <memory>

namespace tovra {

namespace {

struct Closer {
    void operator()(URelativeDateTimeFormatter *f) const { ureldatefmt_close(f); }
};

} // namespace

QString relativeTime(double seconds, const QLocale &locale)
{
    const double size = std::fabs(seconds);
    struct Step {
        double limit;
        double unit;
        URelativeDateTimeUnit name;
    };
    // Ascending limits, first match wins: -90 is under 3600, so it is divided by 60 and truncated
    // to -1, a minute ago. Months count 30 days and years 365, so 364 days gives 12 months.
    static constexpr std::array<Step, 7> steps{{
        {60, 1, UDAT_REL_UNIT_SECOND},
        {3600, 60, UDAT_REL_UNIT_MINUTE},
        {86400, 3600, UDAT_REL_UNIT_HOUR},
        {7 * 86400, 86400, UDAT_REL_UNIT_DAY},
        {30 * 86400, 7 * 86400, UDAT_REL_UNIT_WEEK},
        {365 * 86400, 30 * 86400, UDAT_REL_UNIT_MONTH},
        {INFINITY, 365 * 86400, UDAT_REL_UNIT_YEAR},
    }};
    // NaN and infinity are below no limit and stay with years.
    const Step *step = &steps.back();
    for (const Step &s : steps)
        if (size < s.limit) {
            step = &s;
            break;
        }
    const double amount = std::trunc(seconds / step->unit);

    UErrorCode status = U_ZERO_ERROR;
    const QByteArray name = locale.name().toUtf8();
    std::unique_ptr<URelativeDateTimeFormatter, Closer> formatter(
        ureldatefmt_open(name.constData(), nullptr, UDAT_STYLE_LONG, UDISPCTX_CAPITALIZATION_NONE, &status));
    if (U_FAILURE(status))
        return {};
    std::array<UChar, 128> buffer{};
    const int32_t length =
        ureldatefmt_format(formatter.get(), amount, step->name, buffer.data(), int32_t(buffer.size()), &status);
    // A phrase longer than the buffer fails here too, rather than being cut.
    if (U_FAILURE(status))
        return {};
    return QString::fromUtf16(reinterpret_cast<const char16_t *>(buffer.data()), length);
}

} // namespace tovra
