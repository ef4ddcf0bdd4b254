// The OAuth readers of outside input; the first byte picks one: redirect targets, token
// answers, ID tokens, stored token JSON, Retry-After values, a loopback listener's first read.
#include "FuzzSupport.h"

#include "TovraAuth/OAuth/HTTPChecks.h"
#include "TovraAuth/OAuth/OAuth.h"

#include <QtCore/QString>

#include <algorithm>
#include <cmath>

using namespace tovra;

namespace {
// Times move between two references on the way, so they are compared only roughly.
bool sameTokens(const std::optional<OAuthTokens> &a, const OAuthTokens &b)
{
    return a && a->accessToken == b.accessToken && a->refreshToken == b.refreshToken && a->account == b.account
           && std::abs(a->expiresAt.secondsSince1970 - b.expiresAt.secondsSince1970) <= 1e-6 * std::max(1.0, std::abs(b.expiresAt.secondsSince1970));
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    if (size == 0)
        return 0;
    const QByteArray input = fuzz::bytes(data + 1, size - 1);
    switch (data[0] % 6) {
    case 0:
        try {
            const QString code = OAuth::code(QString::fromUtf8(input), QStringLiteral("state"));
            FUZZ_CHECK(!code.isEmpty());
        } catch (const OAuthError &) {
        }
        break;
    case 1:
        try {
            const OAuthTokens t = OAuth::tokens(input, Instant(1000), std::nullopt);
            FUZZ_CHECK(t.expiresAt >= Instant(1060));
            FUZZ_CHECK(sameTokens(OAuthTokens::fromJSON(t.toJSON()), t));
        } catch (const OAuthError &e) {
            FUZZ_CHECK(e.kind() == OAuthError::Kind::badResponse);
        }
        break;
    case 2:
        if (const auto name = OAuth::accountName(QString::fromUtf8(input)))
            FUZZ_CHECK(!name->isNull());
        break;
    case 3:
        if (const auto t = OAuthTokens::fromJSON(input))
            FUZZ_CHECK(sameTokens(OAuthTokens::fromJSON(t->toJSON()), *t));
        break;
    case 4: {
        const double wait = HTTPChecks::retryAfter(input);
        FUZZ_CHECK(wait >= 1 && wait <= 3600);
        break;
    }
    case 5: {
        const OAuth::RedirectRequest r = OAuth::redirectRequest(input);
        FUZZ_CHECK(!r.redirect || r.target.startsWith(QLatin1String("/?")));
        break;
    }
    }
    return 0;
}
