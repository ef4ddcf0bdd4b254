/*
 * Builds the sealing-key requests of the account client and turns the answers into checked values.
 * A call makes its request with sealingRequest, sends it through authorized() and looks at the
 * status before it touches the body, so that an error status is reported as itself and not as an
 * unreadable answer. Reading is strict about the envelope and lenient about the entries: a missing
 * array throws, a bad entry is dropped. The look-up also hands its normalised addresses on to the
 * reader, which uses them to discard people who were not asked for. Nothing here keeps state
 * between calls.
 */
#include "TovraAuth/Sealing/SealingKeys.h"
#include "TovraPlatform/Continuation.h"

#include "TovraAuth/Account/AccountClient.h"
#include "TovraAuth/Account/AccountTypes.h"
#include "TovraAuth/Sealing/SealingKeyEncoding.h"
#include "TovraCore/PlainEmail.h"
#include "TovraFoundation/JSONValue.h"

#include <QtCore/QPromise>

#include <algorithm>
#include <ostream>

namespace tovra {

namespace {

const QByteArray sealingJSONType = "application/json";

HTTPRequest sealingRequest(const QByteArray &method, const QUrl &url, QByteArray body = {})
{
    HTTPRequest request(method, url);
    request.timeout = AccountClient::requestTimeout;
    request.setHeader("Accept", sealingJSONType);
    // Tests for null, not for empty: the default argument is a null QByteArray, so GET and DELETE
    // go out without body or content type, while a body that is present but has no bytes would
    // still be declared as JSON.
    if (!body.isNull()) {
        request.setHeader("Content-Type", sealingJSONType);
        request.body = std::move(body);
    }
    return request;
}

// Folds both ways decoding can fail into badResponse, so callers of the readers have a single
// error type to handle.
JSONValue answerOf(const QByteArray &body)
{
    try {
        return JSONValue::decode(body, 192);
    } catch (const JSONError &) {
        throw AccountError::badResponse();
    } catch (const TooDeeplyNested &) {
        throw AccountError::badResponse();
    }
}

template <typename T>
QFuture<T> ready(T value)
{
    QPromise<T> promise;
    promise.start();
    promise.addResult(std::move(value));
    // Without finish() the promise's destructor would cancel the future, and the caller would
    // never see the result.
    promise.finish();
    return promise.future();
}

// Lets an error found before anything is sent reach the caller through the future, the same way as
// one that the service's answer causes.
template <typename T>
QFuture<T> failed(const AccountError &error)
{
    QPromise<T> promise;
    promise.start();
    promise.setException(std::make_exception_ptr(error));
    promise.finish();
    return promise.future();
}

} // namespace

// The order of the tests matters: 401, 409 and 429 must come before the 4xx range that would
// swallow them. For example 404 becomes "bad_request", 503 unreachable, and 304 passes every test
// and ends as badResponse.
void SealingKeyAnswers::checkStatus(int status)
{
    if (status >= 200 && status <= 299)
        return;
    if (status == 401)
        throw AccountError::refused(QStringLiteral("unauthorized"));
    if (status == 409)
        throw AccountError::conflict();
    if (status == 429)
        throw AccountError::refused(QStringLiteral("rate_limited"));
    if (status >= 400 && status <= 499)
        throw AccountError::refused(QStringLiteral("bad_request"));
    if (status >= 500)
        throw AccountError::unreachable();
    throw AccountError::badResponse();
}

std::vector<PublishedSealingKey> SealingKeyAnswers::keys(const QByteArray &body)
{
    // Must stay alive for the whole function, because `list` points into it.
    const JSONValue answer = answerOf(body);
    const JSONValue *list = answer.find(QStringLiteral("keys"));
    if (!list || !list->arrayValue())
        throw AccountError::badResponse();
    std::vector<PublishedSealingKey> keys;
    for (const JSONValue &entry : *list->arrayValue())
        if (auto key = PublishedSealingKey::fromJSON(entry))
            keys.push_back(std::move(*key));
    return keys;
}

// Returns nothing as soon as the address or a device list fails, so a contact is never half
// verified. The parts that only add detail (join times, confirmations, name) cannot cost the
// person their entry.
std::optional<SealingContact> SealingKeyAnswers::person(const JSONValue &json, const QStringList &requested)
{
    const JSONValue *email = json.find(QStringLiteral("email"));
    if (!email || !email->isString())
        return std::nullopt;
    // The comparison works only if `requested` is already normalised, as lookUpAddresses returns
    // it; a raw address in that list might not match its own answer.
    const auto address = PlainEmail::normalized(*email->stringValue());
    if (!address || !requested.contains(*address))
        return std::nullopt;
    const JSONValue *lists = json.find(QStringLiteral("lists"));
    // An empty array is turned away here because both the join times below and
    // SealingContact::keys() call back(), which needs at least one list.
    if (!lists || !lists->arrayValue() || lists->arrayValue()->empty())
        return std::nullopt;
    SealingContact contact;
    contact.email = *address;
    for (const JSONValue &entry : *lists->arrayValue()) {
        auto list = SealingDeviceList::fromTransport(entry);
        // One bad list rejects the person, not just that list. The sequence numbers must rise
        // strictly: 3, 5, 5 fails at the third entry. Gaps such as 3, 5 pass here; whether
        // versions follow each other without a gap is judged later by
        // SealingDeviceChange::compare.
        if (!list || list->account() != *address
            || (!contact.lists.empty() && list->seq() <= contact.lists.back().seq()))
            return std::nullopt;
        contact.lists.push_back(std::move(*list));
    }
    // Join times are taken from the raw JSON of the last entry, which the loop above has shown to
    // be the newest list. A value that is no integer, or is negative, just leaves that device
    // without a time.
    if (const JSONValue *joined = lists->arrayValue()->back().find(QStringLiteral("joined"));
        joined && joined->objectValue())
        for (const auto &[id, value] : *joined->objectValue())
            if (const auto ms = value.integerValue(); ms && *ms >= 0)
                contact.joined[id] = Instant::fromMillis(*ms);
    if (const JSONValue *confirmations = json.find(QStringLiteral("confirmations"));
        confirmations && confirmations->arrayValue()) {
        // Set before the entries are read, so that an array with no usable entry gives an empty
        // vector and stays distinct from a missing member, which leaves the optional unset.
        contact.confirmations.emplace();
        for (const JSONValue &entry : *confirmations->arrayValue())
            if (auto c = SealingListConfirmation::fromTransport(entry); c && c->account() == *address)
                contact.confirmations->push_back(std::move(*c));
    }
    const JSONValue *name = json.find(QStringLiteral("name"));
    // A missing name, or one of another type, goes through clean() as a null string and does not
    // reject the person.
    contact.name = AccountProfile::clean(name && name->isString() ? *name->stringValue() : QString());
    return contact;
}

std::vector<SealingContact> SealingKeyAnswers::people(const QByteArray &body, const QStringList &requested)
{
    const JSONValue answer = answerOf(body);
    const JSONValue *list = answer.find(QStringLiteral("people"));
    if (!list || !list->arrayValue())
        throw AccountError::badResponse();
    std::vector<SealingContact> people;
    for (const JSONValue &entry : *list->arrayValue())
        if (auto contact = person(entry, requested))
            people.push_back(std::move(*contact));
    return people;
}

// All or nothing: one address that cannot be normalised refuses the whole look-up instead of being
// skipped silently.
QStringList SealingKeyAnswers::lookUpAddresses(const QStringList &emails)
{
    QStringList addresses;
    for (const QString &email : emails) {
        const auto address = PlainEmail::normalized(email);
        if (!address)
            throw AccountError::refused(QStringLiteral("malformed_address"));
        if (!addresses.contains(*address))
            addresses.append(*address);
    }
    // Sorts by UTF-8 bytes because QString's own order goes by UTF-16 units and differs beyond the
    // basic plane: U+FF5E sorts before U+1F600 here, but after it with QString's operator<.
    std::sort(addresses.begin(), addresses.end(),
              [](const QString &a, const QString &b) { return a.toUtf8() < b.toUtf8(); });
    // Counted after duplicates are gone: 25 inputs that name 20 different addresses pass, 21
    // different ones are refused.
    if (addresses.size() > maxLookUp)
        throw AccountError::refused(QStringLiteral("too_many_addresses"));
    return addresses;
}

QByteArray SealingKeyAnswers::lookUpBody(const QStringList &addresses, const std::map<QString, std::int64_t> &since)
{
    JSONValue::Array emails;
    JSONValue::Object kept;
    for (const QString &address : addresses) {
        emails.push_back(JSONValue(address));
        // `since` is searched with the normalised address, so its keys must be in that form too;
        // an entry under another spelling is left out of the request.
        if (const auto seq = since.find(address); seq != since.end())
            kept.insert_or_assign(address, JSONValue(static_cast<long long>(seq->second)));
    }
    JSONValue::Object body;
    body.insert_or_assign(QStringLiteral("emails"), JSONValue(std::move(emails)));
    // With nothing known about these addresses the member is omitted, not sent as an empty object.
    if (!kept.empty())
        body.insert_or_assign(QStringLiteral("since"), JSONValue(std::move(kept)));
    return JSONValue(std::move(body)).encoded();
}

QByteArray SealingKeyAnswers::keyUploadBody(const QByteArray &agreement, const QByteArray &signing,
                                            const QString &name,
                                            const std::optional<SealingListConfirmation> &confirmation)
{
    JSONValue::Object body;
    body.insert_or_assign(QStringLiteral("agreement"), JSONValue(SealingKeyEncoding::base64URL(agreement)));
    body.insert_or_assign(QStringLiteral("signing"), JSONValue(SealingKeyEncoding::base64URL(signing)));
    body.insert_or_assign(QStringLiteral("name"), JSONValue(name));
    // The member is left out altogether when there is no confirmation; no null is sent in its
    // place.
    if (confirmation)
        body.insert_or_assign(QStringLiteral("confirmation"), confirmation->transport());
    return JSONValue(std::move(body)).encoded();
}

void PrintTo(const SealingContact &contact, std::ostream *os)
{
    *os << "SealingContact(" << contact.email.toStdString() << ", " << contact.lists.size() << " lists)";
}

// ---------------------------------------------------------------- the calls

QFuture<std::vector<PublishedSealingKey>> AccountClient::sealingKeys()
{
    return tovra::then(authorized(sealingRequest("GET", m_server.sealingKeys())), [](const HTTPAnswer &answer) {
        SealingKeyAnswers::checkStatus(answer.response.status);
        return SealingKeyAnswers::keys(answer.body);
    });
}

QFuture<void> AccountClient::publishSealingKey(const QString &id, const QByteArray &agreement,
                                               const QByteArray &signing, const QString &name,
                                               const std::optional<SealingListConfirmation> &confirmation)
{
    const QByteArray body = SealingKeyAnswers::keyUploadBody(agreement, signing, name, confirmation);
    return tovra::then(authorized(sealingRequest("PUT", m_server.sealingKey(id), body)), [](const HTTPAnswer &answer) {
        SealingKeyAnswers::checkStatus(answer.response.status);
    });
}

QFuture<void> AccountClient::removeSealingKey(const QString &id)
{
    return tovra::then(authorized(sealingRequest("DELETE", m_server.sealingKey(id))), [](const HTTPAnswer &answer) {
        // A key the service no longer has counts as removed.
        if (answer.response.status != 404)
            SealingKeyAnswers::checkStatus(answer.response.status);
    });
}

// A 409 answer arrives as AccountError::conflict, which lets the caller tell a clash from a plain
// refusal.
QFuture<void> AccountClient::putSealingDeviceList(const SealingDeviceList &list)
{
    return tovra::then(authorized(sealingRequest("PUT", m_server.sealingDeviceList(), list.transport().encoded())), [](const HTTPAnswer &answer) { SealingKeyAnswers::checkStatus(answer.response.status); });
}

QFuture<std::vector<SealingContact>> AccountClient::lookUpSealingKeys(const QStringList &emails,
                                                                      const std::map<QString, std::int64_t> &since)
{
    QStringList addresses;
    // lookUpAddresses throws at once, in the caller's own stack. Catching it here means that
    // callers have to watch the future alone.
    try {
        addresses = SealingKeyAnswers::lookUpAddresses(emails);
    } catch (const AccountError &error) {
        return failed<std::vector<SealingContact>>(error);
    }
    // With no address to ask about, the answer is known to be empty and no request is made.
    if (addresses.isEmpty())
        return ready(std::vector<SealingContact>());
    const QByteArray body = SealingKeyAnswers::lookUpBody(addresses, since);
    // The addresses are captured by value because the answer can arrive after this function has
    // returned. They are also exactly the spellings that were sent, which is what people() has to
    // match against.
    return tovra::then(authorized(sealingRequest("POST", m_server.sealingKeyLookup(), body)), [addresses](const HTTPAnswer &answer) {
            SealingKeyAnswers::checkStatus(answer.response.status);
            return SealingKeyAnswers::people(answer.body, addresses);
        });
}

} // namespace tovra
