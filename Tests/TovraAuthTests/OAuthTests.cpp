/*
 * Pins the sign-in path to exact strings and error kinds, from the PKCE pair and authorize URL
 * through the redirect's code to the token request and its answer. Tables keep input and expected
 * outcome side by side. Failures come as two exception types, OAuthError for the sign-in itself
 * and CalendarSyncError for HTTP verdicts, so the type caught matters as much as the value.
 * Nothing here opens a connection: token requests go to a recording transport or a relay defined
 * in the test.
 */
#include "TovraAuth/OAuth/HTTPChecks.h"
#include "TovraAuth/OAuth/OAuth.h"
#include "TovraAuth/OAuth/PKCE.h"
#include "TovraCalendarModel/Calendar.h"
#include "TovraTransport/HTTPTransport.h"

#include <gtest/gtest.h>

#include <functional>
#include <variant>

namespace tovra {
namespace {

using K = CalendarSyncError::Kind;

// The published vector ties the challenge to the RFC. Generated verifiers have no expected value,
// so length, alphabet and difference are checked instead.
TEST(PKCE, StandardVectorAndShapes)
{
    // RFC 7636, Appendix B.
    EXPECT_EQ(PKCE::challenge(QStringLiteral("dBjftJeZ4CVP-mB92K27uhbUJU1p1r_wW1gFWFOEjXk")),
              QStringLiteral("E9Melhoa2OwvFrEMTJguCHaoeK1t8URWbuGJSstw-cM"));
    EXPECT_EQ(PKCE::base64URL({}), QString());
    // 0xfb splits into 111110 and 11, which zero fill makes 48: digits 62 and 48. Plain base64
    // would write +w==, the URL form writes -w without padding.
    EXPECT_EQ(PKCE::base64URL(QByteArray(1, '\xfb')), QStringLiteral("-w"));
    EXPECT_EQ(PKCE::base64URL(QByteArray("\xff\xff", 2)), QStringLiteral("__8"));
    const QString a = PKCE::verifier();
    const QString b = PKCE::verifier();
    EXPECT_EQ(a.size(), 64);
    EXPECT_NE(a, b);
    EXPECT_FALSE(a.contains(QLatin1Char('+')) || a.contains(QLatin1Char('/')) || a.contains(QLatin1Char('=')));
    // SHA-256 gives 256 bits, which at 6 bits a character take 43 characters without padding,
    // whatever the verifier's length.
    EXPECT_EQ(PKCE::challenge(a).size(), 43);
}

// The scheme is the client ID turned round: 123-abc moves from before the Google suffix to the end
// of com.googleusercontent.apps. An ID whose own part is empty or holds a dot, an underscore or a
// non-ASCII letter gives no redirect.
TEST(OAuthAppRedirect, GoogleClientIDs)
{
    const struct {
        const char *id;
        const char *scheme; // null: none
    } rows[] = {
        {"123-abc.apps.googleusercontent.com", "com.googleusercontent.apps.123-abc"},
        {"a.b.apps.googleusercontent.com", nullptr},
        {"a_b.apps.googleusercontent.com", nullptr},
        {"\xc3\xa9t\xc3\xa9.apps.googleusercontent.com", nullptr},
        {".apps.googleusercontent.com", nullptr},
        {"client-from-elsewhere", nullptr},
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(row.id);
        const auto r = OAuthAppRedirect::google(QString::fromUtf8(row.id));
        if (!row.scheme) {
            EXPECT_FALSE(r);
            continue;
        }
        ASSERT_TRUE(r);
        EXPECT_EQ(r->scheme, QLatin1String(row.scheme));
        EXPECT_EQ(r->uri, QLatin1String(row.scheme) + QStringLiteral(":/oauth2redirect"));
    }
}

// The stored expiry counts seconds from Unix time 978307200, so 978307210 is written as 10.
// Changing that base would misdate tokens already stored.
TEST(OAuthTokens, JSONForm)
{
    OAuthTokens bare{QStringLiteral("a"), std::nullopt, Instant(978307200 + 10), std::nullopt};
    EXPECT_EQ(bare.toJSON(), QByteArray(R"({"accessToken":"a","expiresAt":10})"));
    OAuthTokens full{QStringLiteral("a"), QStringLiteral("r"), Instant(978307200 + 10.5), QStringLiteral("me")};
    EXPECT_EQ(OAuthTokens::fromJSON(full.toJSON()), full);
    EXPECT_FALSE(OAuthTokens::fromJSON(R"({"accessToken":"a"})"));
    EXPECT_FALSE(OAuthTokens::fromJSON("not json"));
}

TEST(OAuthConfig, Equality)
{
    OAuthConfig a;
    a.clientID = QStringLiteral("c");
    OAuthConfig b = a;
    b.extra[QStringLiteral("prompt")] = QStringLiteral("consent");
    EXPECT_NE(a, b);
    struct Relay : TokenRelay {
        QByteArray post(const std::map<QString, QString> &) override { return {}; }
    };
    auto relay = std::make_shared<Relay>();
    a.tokenRelay = relay;
    OAuthConfig c = a;
    EXPECT_EQ(a, c);
    // This relay behaves like the first but is another object, and relays are compared by
    // identity.
    c.tokenRelay = std::make_shared<Relay>();
    EXPECT_NE(a, c);
}

// Fixed items come first and extras follow in key order, access_type before prompt although prompt
// is listed first. The query already in authorizeURL, old=1, is replaced.
TEST(OAuthAuthorize, ItemsInOrder)
{
    OAuthConfig config;
    config.authorizeURL = QUrl(QStringLiteral("https://id.example/authorize?old=1"));
    config.clientID = QStringLiteral("client");
    config.scopes = QStringLiteral("files.read offline");
    config.extra = {{QStringLiteral("prompt"), QStringLiteral("consent")}, {QStringLiteral("access_type"), QStringLiteral("offline")}};
    config.usesPKCE = false;
    EXPECT_EQ(OAuth::authorizeURL(config, QStringLiteral("http://127.0.0.1:5/"), QStringLiteral("st"), QStringLiteral("ch")).toEncoded(),
              "https://id.example/authorize?client_id=client&response_type=code&redirect_uri=http%3A%2F%2F127.0.0.1%3A5%2F"
              "&scope=files.read%20offline&state=st&access_type=offline&prompt=consent");
    config.usesPKCE = true;
    // An extra that repeats a fixed name is appended, not merged: state=st keeps its place and
    // state=again ends the query.
    config.extra = {{QStringLiteral("state"), QStringLiteral("again")}};
    EXPECT_EQ(OAuth::authorizeURL(config, QStringLiteral("r"), QStringLiteral("st"), QStringLiteral("a+b/c")).toEncoded(),
              "https://id.example/authorize?client_id=client&response_type=code&redirect_uri=r&scope=files.read%20offline"
              "&state=st&code_challenge=a%2Bb%2Fc&code_challenge_method=S256&state=again");
}

// The rows fix the order of checks: state, then error, then code. A wrong state with access_denied
// is a stateMismatch, and a right state with both code and error is denied. A later matching state
// doesn't make up for a wrong one before it.
TEST(OAuthRedirect, CodeRows)
{
    using E = OAuthError::Kind;
    const struct {
        const char *target;
        std::variant<const char *, E> result;
    } rows[] = {
        {"/?code=abc&state=s1", "abc"},
        {"/?state=s1&code=a%2Bb", "a+b"},
        {"/?code=abc", E::stateMismatch},
        {"/?state=other&state=s1&code=abc", E::stateMismatch},
        {"/?state=s1", E::badResponse},
        {"/?state=s1&code=", E::badResponse},
        {"/?state=wrong&error=access_denied", E::stateMismatch},
        {"/?state=s1&error=access_denied&error_description=no", E::denied},
        {"/?state=s1&error=invalid_client&error_description=AADSTS65001%3A+consent", E::adminConsentRequired},
        {"/?state=s1&code=c&error=access_denied", E::denied},
        {"/ bad target?state=s1&code=x", E::badResponse},
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(row.target);
        try {
            const QString code = OAuth::code(QString::fromLatin1(row.target), QStringLiteral("s1"));
            // The assertion leaves the test before std::get could throw bad_variant_access on a
            // row that expects an error.
            ASSERT_TRUE(std::holds_alternative<const char *>(row.result)) << "got code " << code.toStdString();
            EXPECT_EQ(code, QLatin1String(std::get<const char *>(row.result)));
        } catch (const OAuthError &e) {
            ASSERT_TRUE(std::holds_alternative<E>(row.result)) << "got error " << int(e.kind());
            EXPECT_EQ(e.kind(), std::get<E>(row.result));
        }
    }
    try {
        OAuth::code(QStringLiteral("/?state=s1&error=access_denied"), QStringLiteral("s1"));
    } catch (const OAuthError &e) {
        EXPECT_EQ(e, OAuthError::denied(QStringLiteral("access_denied")));
    }
    EXPECT_EQ(OAuth::code(QUrl(QStringLiteral("com.example.app:/oauth2redirect?state=s1&code=z")), QStringLiteral("s1")),
              QStringLiteral("z"));
}

// Fields come out in key order. A space becomes %20 and a literal plus %2B, which keeps the two
// apart for the receiver.
TEST(OAuthForm, Encoding)
{
    EXPECT_EQ(OAuth::form({{QStringLiteral("b"), QStringLiteral("x y")}, {QStringLiteral("a"), QStringLiteral("1+1")}}),
              "a=1%2B1&b=x%20y");
    // The four unreserved marks stay as they are, while U+00E9 goes through UTF-8 and so takes two
    // escapes, %C3%A9.
    EXPECT_EQ(OAuth::form({{QStringLiteral("v"), QStringLiteral("-._~\xe9/=&")}}), "v=-._~%C3%A9%2F%3D%26");
    EXPECT_EQ(OAuth::form({}), QByteArray());
}

// Lifetimes lose 60 seconds and have a floor of 60: 3600 gives 3540, while 100 would give 40 and
// is raised to 60. A missing expires_in counts as 3600. Refresh token and account fall back to the
// previous tokens, so a refresh that doesn't repeat them loses nothing.
TEST(OAuthTokenAnswer, ReadingRows)
{
    const Instant now(1000);
    const OAuthTokens previous{QStringLiteral("old"), QStringLiteral("old-refresh"), Instant(0), QStringLiteral("old@example.org")};
    // Joins three dotted segments like a JWT, with the payload base64url-encoded in the middle. An
    // unreadable payload leaves the old account in place instead of failing the sign-in.
    auto idToken = [](const QByteArray &payload) {
        return QByteArray("h.") + PKCE::base64URL(payload).toLatin1() + ".s";
    };
    const struct {
        const char *name;
        QByteArray json;
        double lifetime;
        const char *refresh;
        const char *account;
    } rows[] = {
        {"3600", R"({"access_token":"a","expires_in":3600})", 3540, "old-refresh", "old@example.org"},
        {"100", R"({"access_token":"a","expires_in":100})", 60, "old-refresh", "old@example.org"},
        {"0", R"({"access_token":"a","expires_in":0})", 60, "old-refresh", "old@example.org"},
        {"negative", R"({"access_token":"a","expires_in":-5})", 60, "old-refresh", "old@example.org"},
        {"quoted", R"({"access_token":"a","expires_in":"3600"})", 3540, "old-refresh", "old@example.org"},
        {"absent", R"({"access_token":"a"})", 3540, "old-refresh", "old@example.org"},
        {"rotated", R"({"access_token":"a","refresh_token":"new"})", 3540, "new", "old@example.org"},
        {"email wins", R"({"access_token":"a","id_token":")" + idToken(R"({"email":"e@x","preferred_username":"p"})") + "\"}",
         3540, "old-refresh", "e@x"},
        {"username", R"({"access_token":"a","id_token":")" + idToken(R"({"preferred_username":"p"})") + "\"}", 3540,
         "old-refresh", "p"},
        {"nameless", R"({"access_token":"a","id_token":")" + idToken(R"({"sub":"1"})") + "\"}", 3540, "old-refresh",
         "old@example.org"},
        {"one segment", R"({"access_token":"a","id_token":"abc"})", 3540, "old-refresh", "old@example.org"},
        {"not base64", R"({"access_token":"a","id_token":"h.!!!.s"})", 3540, "old-refresh", "old@example.org"},
        {"not JSON", R"({"access_token":"a","id_token":")" + idToken("nope") + "\"}", 3540, "old-refresh", "old@example.org"},
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(row.name);
        const OAuthTokens t = OAuth::tokens(row.json, now, previous);
        EXPECT_EQ(t.accessToken, QStringLiteral("a"));
        EXPECT_EQ(t.expiresAt, now.adding(row.lifetime));
        EXPECT_EQ(t.refreshToken, QString::fromLatin1(row.refresh));
        EXPECT_EQ(t.account, QString::fromLatin1(row.account));
    }
    const OAuthTokens first = OAuth::tokens(R"({"access_token":"a"})", now, std::nullopt);
    EXPECT_FALSE(first.refreshToken);
    EXPECT_FALSE(first.account);
    const QByteArray deep = QByteArray(200, '[') + QByteArray(200, ']');
    for (const QByteArray &bad : {QByteArray("{}"), QByteArray(R"({"access_token":5})"), QByteArray("nope"), deep}) {
        try {
            OAuth::tokens(bad, now, previous);
            ADD_FAILURE() << bad.left(20).toStdString();
        } catch (const OAuthError &e) {
            EXPECT_EQ(e.kind(), OAuthError::Kind::badResponse);
        }
    }
}

// A granted b makes up for the missing c because coveringScopes lists it; once that set is
// cleared, the same grant fails. Order and doubled spaces don't matter.
TEST(OAuthScopes, Grants)
{
    OAuthConfig config;
    config.requiredScopes = {QStringLiteral("a"), QStringLiteral("c")};
    config.coveringScopes = {QStringLiteral("b")};
    EXPECT_TRUE(OAuth::grants(QStringLiteral("a  b"), config));
    EXPECT_TRUE(OAuth::grants(QStringLiteral("c a"), config));
    config.coveringScopes.clear();
    EXPECT_FALSE(OAuth::grants(QStringLiteral("a  b"), config));
    // An answer without a readable scope passes, since OAuth lets a server leave scope out when it
    // granted what was asked. A scope that is present but too small is refused.
    EXPECT_TRUE(OAuth::grantsRequiredScopes("not json", config));
    EXPECT_TRUE(OAuth::grantsRequiredScopes(R"({"access_token":"x"})", config));
    EXPECT_FALSE(OAuth::grantsRequiredScopes(R"({"scope":"a"})", config));
    config.requiredScopes.clear();
    EXPECT_TRUE(OAuth::grants(QString(), config));
}

HTTPAnswer answer(int status, QByteArray body = {}, std::optional<QByteArray> retryAfter = std::nullopt)
{
    HTTPAnswer a;
    a.response.status = status;
    a.body = std::move(body);
    if (retryAfter)
        a.response.headers.append({"retry-after", *retryAfter});
    return a;
}

// Retry-After is held between 1 and 3600 seconds: 7200 becomes 3600, 0 becomes 1, 2.5 stays. A
// missing header or an HTTP date gives 60. For 403 the body decides between a short wait, a long
// one and unauthorized. The last row's reason ends at byte 4103, too late to be noticed.
TEST(CheckHTTP, Verdicts)
{
    using Outcome = std::optional<CalendarSyncError>;
    const Outcome accepted;
    const struct {
        const char *name;
        HTTPAnswer answer;
        Outcome verdict;
    } rows[] = {
        {"204", answer(204), accepted},
        {"304", answer(304), CalendarSyncError::of(K::invalidResponse)},
        {"404", answer(404), CalendarSyncError::of(K::invalidResponse)},
        {"409", answer(409), CalendarSyncError::of(K::invalidResponse)},
        {"401", answer(401), CalendarSyncError::of(K::unauthorized)},
        {"410", answer(410), CalendarSyncError::of(K::resyncRequired)},
        {"502", answer(502), CalendarSyncError::transient("server 502")},
        {"503", answer(503), CalendarSyncError::rateLimited(60)},
        {"429 120", answer(429, {}, "120"), CalendarSyncError::rateLimited(120)},
        {"429 7200", answer(429, {}, "7200"), CalendarSyncError::rateLimited(3600)},
        {"429 0", answer(429, {}, "0"), CalendarSyncError::rateLimited(1)},
        {"429 2.5", answer(429, {}, "2.5"), CalendarSyncError::rateLimited(2.5)},
        {"429 date", answer(429, {}, "Wed, 21 Oct 2015 07:28:00 GMT"), CalendarSyncError::rateLimited(60)},
        {"429 nan", answer(429, {}, "nan"), CalendarSyncError::rateLimited(1)},
        {"429 none", answer(429), CalendarSyncError::rateLimited(60)},
        {"403 user rate", answer(403, "reason userRateLimitExceeded"), CalendarSyncError::rateLimited(60)},
        {"403 daily", answer(403, "dailyLimitExceeded"), CalendarSyncError::rateLimited(3600)},
        {"403 other", answer(403, "forbidden"), CalendarSyncError::of(K::unauthorized)},
        {"403 late reason", answer(403, QByteArray(4090, ' ') + "quotaExceeded"), CalendarSyncError::of(K::unauthorized)},
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(row.name);
        try {
            checkHTTP(row.answer);
            // Reached when checkHTTP returned normally, which is right just for rows with an empty
            // verdict.
            EXPECT_FALSE(row.verdict);
        } catch (const CalendarSyncError &e) {
            ASSERT_TRUE(row.verdict);
            EXPECT_EQ(e, *row.verdict);
        }
    }
}

// A consent code in the body outranks the HTTP verdict: AADSTS65001 becomes an OAuthError, while
// an AADSTS number that isn't about consent stays a plain unauthorized.
TEST(TokenAnswer, ConsentAndRefusals)
{
    EXPECT_EQ(OAuth::tokenAnswer(answer(200, "body")), QByteArray("body"));
    EXPECT_THROW(OAuth::tokenAnswer(answer(400, "AADSTS65001: consent")), OAuthError);
    try {
        OAuth::tokenAnswer(answer(400, "AADSTS12345"));
        ADD_FAILURE();
    } catch (const CalendarSyncError &e) {
        EXPECT_EQ(e, CalendarSyncError::of(K::unauthorized));
    }
    try {
        OAuth::tokenAnswer(answer(403, "rateLimitExceeded"));
        ADD_FAILURE();
    } catch (const CalendarSyncError &e) {
        EXPECT_EQ(e, CalendarSyncError::rateLimited(60));
    }
}

// The digits after AADSTS are read as one number, so 650011 doesn't match 65001 by its first five
// digits. The marker is case-sensitive, the search goes on past a code that doesn't match, and a
// number too long for an integer is false rather than wrapped.
TEST(MicrosoftConsent, Codes)
{
    const struct {
        const char *text;
        bool required;
    } rows[] = {
        {"AADSTS900941", true},       {"AADSTS650011", false},     {"AADSTS90095: more", true},
        {"AADSTS 65001", false},      {"aadsts65001", false},      {"AADSTS12 then AADSTS90094", true},
        {"AADSTS", false},            {"AADSTS99999999999999999999999", false},
    };
    for (const auto &row : rows)
        EXPECT_EQ(MicrosoftConsent::required(QString::fromLatin1(row.text)), row.required) << row.text;
    // The code ends at byte 16391 and isn't found, so the byte overload searches just the start of
    // a body.
    EXPECT_FALSE(MicrosoftConsent::required(QByteArray(16380, ' ') + "AADSTS65001"));
}

// One config is changed step by step, so the order matters: the secret set for the second request
// is still there when the relay takes over.
TEST(OAuthTokenRequests, SecretsAndRelay)
{
    struct Recorder : HTTPTransport {
        HTTPRequest last;
        HTTPAnswer send(const HTTPRequest &request) override
        {
            last = request;
            HTTPAnswer a;
            a.response.status = 200;
            a.body = R"({"access_token":"t"})";
            return a;
        }
    } transport;
    // Its token differs from the transport's, so the returned body tells which path was taken.
    struct Relay : TokenRelay {
        std::map<QString, QString> fields;
        QByteArray post(const std::map<QString, QString> &f) override
        {
            fields = f;
            return R"({"access_token":"relayed"})";
        }
    };
    OAuthConfig config;
    config.tokenURL = QUrl(QStringLiteral("https://id.example/token"));
    config.clientID = QStringLiteral("c");
    config.clientSecret = QString();
    OAuth::requestTokens({{QStringLiteral("grant_type"), QStringLiteral("x")}}, config, transport);
    EXPECT_EQ(transport.last.body, "grant_type=x");
    EXPECT_EQ(transport.last.method, "POST");
    EXPECT_EQ(transport.last.timeout, 30);
    EXPECT_EQ(transport.last.headers, HTTPHeaders({{"Content-Type", "application/x-www-form-urlencoded"}}));
    config.clientSecret = QStringLiteral("s");
    OAuth::requestTokens({{QStringLiteral("grant_type"), QStringLiteral("x")}}, config, transport);
    EXPECT_EQ(transport.last.body, "client_secret=s&grant_type=x");
    auto relay = std::make_shared<Relay>();
    config.tokenRelay = relay;
    EXPECT_EQ(OAuth::requestTokens({{QStringLiteral("grant_type"), QStringLiteral("x")}}, config, transport),
              QByteArray(R"({"access_token":"relayed"})"));
    // The config still holds the secret s, but the fields handed to the relay leave it out.
    EXPECT_EQ(relay->fields.count(QStringLiteral("client_secret")), 0u);
}

} // namespace
} // namespace tovra
