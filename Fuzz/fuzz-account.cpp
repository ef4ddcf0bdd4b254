// The account service's readers of outside bytes; the first byte picks one: profile objects,
// token answers, settings documents (and a stored local copy), library locations, sign-in
// callback addresses.
#include "FuzzSupport.h"

#include "TovraAuth/Account/AccountClient.h"
#include "TovraAuth/AccountSettings/AccountSettings.h"
#include "TovraAuth/AccountSettings/LibraryLocation.h"
#include "TovraFoundation/JSONValue.h"
#include "TovraPlatform/Unicode.h"

using namespace tovra;

namespace {

std::optional<JSONValue> parsed(const QByteArray &input)
{
    try {
        return JSONValue::decode(input, 192);
    } catch (const AppError &) {
        return std::nullopt;
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    if (size == 0)
        return 0;
    const QByteArray input = fuzz::bytes(data + 1, size - 1);
    switch (data[0] % 5) {
    case 0:
        if (const auto json = parsed(input)) {
            if (const auto profile = AccountProfile::fromJSON(*json)) {
                FUZZ_CHECK(!profile->id.isEmpty() && Unicode::graphemeCount(profile->id) <= 256);
                FUZZ_CHECK(Unicode::graphemeCount(profile->displayName) <= 200);
                FUZZ_CHECK(Unicode::withoutControlOrFormat(profile->email) == profile->email);
            }
        }
        break;
    case 1:
        if (const auto json = parsed(input)) {
            try {
                const AccountCredentials c = AccountClient::credentials(*json, std::nullopt, Instant(1000));
                FUZZ_CHECK(!c.accessToken.isEmpty() && !c.refreshToken.isEmpty());
                FUZZ_CHECK(c.expiresAt >= Instant(1060) && c.expiresAt <= Instant(1000 + 86400));
                FUZZ_CHECK(AccountCredentials::fromJSON(c.toJSON()) == c);
            } catch (const AccountError &e) {
                FUZZ_CHECK(e.kind() == AccountError::Kind::badResponse);
            }
        }
        break;
    case 2:
        if (const auto json = parsed(input)) {
            const SettingsDocument document = AccountSettings::document(*json);
            for (const auto &[key, entry] : document)
                FUZZ_CHECK(AccountSettings::isKey(key) && entry.updated >= 0);
            FUZZ_CHECK(AccountSettings::document(AccountSettings::json(document)) == document);
            FUZZ_CHECK(AccountSettings::merge(document, document) == document);
        }
        (void)AccountCredentials::fromJSON(input);
        break;
    case 3:
        if (const auto json = parsed(input)) {
            if (const auto location = LibraryLocation::fromJSON(*json)) {
                FUZZ_CHECK(!location->path || (LibraryLocation::isSafePath(*location->path) && !location->path->isEmpty()));
                FUZZ_CHECK(LibraryLocation::fromJSON(location->json()) == location);
                FUZZ_CHECK(location->isSameLibrary(*location));
            }
        }
        break;
    case 4:
        try {
            const QString code = AccountClient::code(QUrl::fromEncoded(input), QStringLiteral("state"));
            FUZZ_CHECK(!code.isEmpty());
        } catch (const AccountError &e) {
            FUZZ_CHECK(e.kind() != AccountError::Kind::refused || Unicode::graphemeCount(e.text()) <= 64);
        }
        break;
    }
    return 0;
}
