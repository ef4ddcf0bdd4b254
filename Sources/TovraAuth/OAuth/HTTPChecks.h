// What an HTTP answer of an OAuth provider or a calendar API means, as CalendarSyncError and
// OAuthError values. Pure; any thread.
#pragma once

#include <QtCore/QByteArray>
#include <QtCore/QString>

#include <optional>

namespace tovra {

struct HTTPAnswer;

// Returns for 2xx; throws CalendarSyncError: 401 unauthorized, 403 by its body (rate-limit
// reasons in its first 4096 bytes, else unauthorized), 410 resyncRequired, 429 and 503
// rateLimited with the Retry-After wait, other 5xx transient("server <status>"), anything else
// invalidResponse.
void checkHTTP(const HTTPAnswer &answer);

namespace HTTPChecks {
// The wait of a Retry-After value: its decimal number, 60 when absent or not a number,
// limited to 1 ... 3600 seconds.
double retryAfter(const std::optional<QByteArray> &value);
} // namespace HTTPChecks

namespace MicrosoftConsent {
// Whether "AADSTS" followed by one of the administrator-consent numbers occurs in the text.
bool required(const QString &text);
// The same over the first 16384 bytes of a body.
bool required(const QByteArray &body);
} // namespace MicrosoftConsent

} // namespace tovra
