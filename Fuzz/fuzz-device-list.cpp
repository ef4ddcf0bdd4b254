// The sealing readers of outside bytes; the first byte picks one: device-list and confirmation
// texts (signed here with a fixed key, so that mutations of a seed get past the signature to
// the canonical-form check), their transport objects, published keys, the account service's
// key listings and look-up answers, the pins document, and base64url keys.
#include "FuzzSupport.h"

#include "TovraAuth/Account/AccountTypes.h"
#include "TovraAuth/Sealing/SealingKeyEncoding.h"
#include "TovraAuth/Sealing/SealingKeys.h"
#include "TovraAuth/Sealing/SealingLabels.h"
#include "TovraAuth/Sealing/SealingPins.h"
#include "TovraCrypto/P256.h"
#include "TovraFoundation/JSONValue.h"

using namespace tovra;

namespace {

// The seeds' signer (the RFC 6979 P-256 example key): a test key, never a product key.
const P256SigningPrivateKey &fuzzKey()
{
    static const P256SigningPrivateKey key = P256SigningPrivateKey::fromRaw(
        QByteArray::fromHex("c9afa9d845ba75166b5c215767b1d6934e50c3db36e89b127b8a622b120f6721"));
    return key;
}

QByteArray signedBy(std::string_view label, const QByteArray &text)
{
    return fuzzKey().signature(SealingLabels::bytes(label) + '\0' + text);
}

std::optional<JSONValue> listJSON(const QByteArray &input)
{
    try {
        return JSONValue::decode(input, 192);
    } catch (const JSONError &) {
        return std::nullopt;
    } catch (const TooDeeplyNested &) {
        return std::nullopt;
    }
}

void checkList(const SealingDeviceList &list)
{
    FUZZ_CHECK(list.keys().size() <= std::size_t(SealingDeviceList::maxKeys));
    FUZZ_CHECK(list.signature().size() == 64 && list.signer().size() == 65);
    FUZZ_CHECK(SealingDeviceList::fromTransport(list.transport()) == list);
    FUZZ_CHECK((list.seq() == 1) == list.prev().isEmpty());
    for (const auto &key : list.keys())
        FUZZ_CHECK(key.name == AccountProfile::clean(key.name) && !key.confirmation);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    if (size == 0)
        return 0;
    const QByteArray input = fuzz::bytes(data + 1, size - 1);
    const QStringList requested = {QStringLiteral("ana@example.org"), QStringLiteral("bob@example.org")};
    switch (data[0] % 8) {
    case 0:
        try {
            const SealingDeviceList list(input, signedBy(SealingLabels::deviceList, input));
            FUZZ_CHECK(list.text() == input);
            checkList(list);
        } catch (const SealingListProblem &) {
        }
        break;
    case 1:
        try {
            const SealingListConfirmation c(input, signedBy(SealingLabels::confirmation, input));
            FUZZ_CHECK(c.text() == input && c.hash().size() == 32 && c.seq() >= 1);
            FUZZ_CHECK(SealingListConfirmation::fromTransport(c.transport()) == c);
        } catch (const SealingListProblem &) {
        }
        break;
    case 2:
        if (const auto json = listJSON(input)) {
            if (const auto list = SealingDeviceList::fromTransport(*json))
                checkList(*list);
            if (const auto c = SealingListConfirmation::fromTransport(*json))
                FUZZ_CHECK(SealingListConfirmation::fromTransport(c->transport()) == c);
        }
        break;
    case 3:
        if (const auto json = listJSON(input))
            if (const auto key = PublishedSealingKey::fromJSON(*json)) {
                FUZZ_CHECK(SealingKeyEncoding::data(key->id)->size() == 16);
                FUZZ_CHECK(key->agreement.size() == 65 && key->signing.size() == 65);
                FUZZ_CHECK(key->name == AccountProfile::clean(key->name));
            }
        break;
    case 4:
        try {
            for (const auto &key : SealingKeyAnswers::keys(input))
                FUZZ_CHECK(key.sameKeys(key) && key.signing.size() == 65);
        } catch (const AccountError &e) {
            FUZZ_CHECK(e.kind() == AccountError::Kind::badResponse);
        }
        break;
    case 5:
        try {
            for (const auto &person : SealingKeyAnswers::people(input, requested)) {
                FUZZ_CHECK(requested.contains(person.email) && !person.lists.empty());
                for (std::size_t i = 0; i < person.lists.size(); ++i) {
                    FUZZ_CHECK(person.lists[i].account() == person.email);
                    FUZZ_CHECK(i == 0 || person.lists[i].seq() > person.lists[i - 1].seq());
                }
                if (person.confirmations)
                    for (const auto &c : *person.confirmations)
                        FUZZ_CHECK(c.account() == person.email);
            }
        } catch (const AccountError &e) {
            FUZZ_CHECK(e.kind() == AccountError::Kind::badResponse);
        }
        break;
    case 6:
        if (const auto record = SealingPins::Record::decode(input)) {
            // Times may round on the way through the stored form; the pins themselves stay.
            const auto again = SealingPins::Record::decode(record->encoded());
            FUZZ_CHECK(again && again->contacts.size() == record->contacts.size() && again->own.size() == record->own.size());
        }
        break;
    case 7: {
        const QString text = QString::fromUtf8(input);
        if (const auto bytes = SealingKeyEncoding::data(text))
            FUZZ_CHECK(!bytes->isEmpty() && SealingKeyEncoding::base64URL(*bytes) == text);
        if (const auto point = SealingKeyEncoding::point(text))
            FUZZ_CHECK(point->size() == 65 && point->at(0) == 4);
        break;
    }
    }
    return 0;
}
