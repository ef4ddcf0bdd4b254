/*
 * Turns HTTP statuses and bodies into the errors that callers act on: sign in again, wait, resync,
 * retry or give up. checkHTTP tests the specific statuses before the general 5xx range, so 503
 * becomes a rate limit and not a transient error.
 */
#include "TovraAuth/OAuth/HTTPChecks.h"

#include "TovraCalendarModel/Calendar.h"
#include "TovraTransport/HTTPTransport.h"

#include <cmath>

namespace tovra {

double HTTPChecks::retryAfter(const std::optional<QByteArray> &value)
{
    return HTTPResponse::retryAfter(value);
}

void checkHTTP(const HTTPAnswer &answer)
{
    const int status = answer.response.status;
    if (status >= 200 && status <= 299)
        return;
    if (status == 401)
        throw CalendarSyncError::of(CalendarSyncError::Kind::unauthorized);
    if (status == 403) {
        const QString text = QString::fromUtf8(answer.body.left(4096));
        // Matching is case-sensitive, so the first name doesn't cover the second, whose
        // "RateLimit" has a capital R. These two wait 60 seconds; the quota reasons below wait an
        // hour.
        if (text.contains(QLatin1String("rateLimitExceeded")) || text.contains(QLatin1String("userRateLimitExceeded")))
            throw CalendarSyncError::rateLimited(60);
        for (const char *reason : {"dailyLimitExceeded", "quotaExceeded", "usageLimits", "limitExceeded"}) {
            if (text.contains(QLatin1String(reason)))
                throw CalendarSyncError::rateLimited(3600);
        }
        throw CalendarSyncError::of(CalendarSyncError::Kind::unauthorized);
    }
    if (status == 410)
        throw CalendarSyncError::of(CalendarSyncError::Kind::resyncRequired);
    if (status == 429 || status == 503)
        throw CalendarSyncError::rateLimited(HTTPChecks::retryAfter(answer.response.header("Retry-After")));
    if (status >= 500 && status <= 599)
        throw CalendarSyncError::transient(QStringLiteral("server ") + QString::number(status));
    throw CalendarSyncError::of(CalendarSyncError::Kind::invalidResponse);
}

bool MicrosoftConsent::required(const QString &text)
{
    static const QLatin1String prefix("AADSTS");
    // An occurrence that doesn't qualify isn't the end: the search resumes one character further
    // on, so a later code is still found.
    for (qsizetype at = text.indexOf(prefix); at >= 0; at = text.indexOf(prefix, at + 1)) {
        qsizetype end = at + prefix.size();
        while (end < text.size() && text[end] >= QLatin1Char('0') && text[end] <= QLatin1Char('9'))
            ++end;
        const qsizetype digits = end - at - prefix.size();
        // Up to 18 digits always fit into a qint64, so the conversion below can't overflow.
        if (digits == 0 || digits > 18)
            continue;
        // The whole run of digits is compared, not a beginning of it: "AADSTS650010" doesn't count
        // as 65001.
        const qint64 number = text.mid(at + prefix.size(), digits).toLongLong();
        if (number == 65001 || number == 90094 || number == 90095 || number == 900941)
            return true;
    }
    return false;
}

bool MicrosoftConsent::required(const QByteArray &body)
{
    return required(QString::fromUtf8(body.left(16384)));
}

} // namespace tovra
