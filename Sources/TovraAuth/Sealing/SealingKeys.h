// The account service's sealing-key calls (AccountClient::sealingKeys and the four after it)
// and the readers of their answers. Everything the service sends is checked here entry by
// entry: a key or person that fails a check is left out, only a malformed envelope fails the
// call. The readers are pure and run on any thread; the calls run on the client's workers.
#pragma once

#include "TovraAuth/Sealing/SealingDeviceList.h"

#include <QtCore/QStringList>

#include <map>
#include <optional>
#include <vector>

namespace tovra {

// One person as the look-up returns them.
struct SealingContact {
    QString email; // normalised
    QString name;  // cleaned
    std::vector<SealingDeviceList> lists; // at least one, all of this address, seq rising
    std::map<QString, Instant> joined;    // key id → when that device joined the newest list
    std::optional<std::vector<SealingListConfirmation>> confirmations;

    const std::vector<PublishedSealingKey> &keys() const { return lists.back().keys(); }
    friend bool operator==(const SealingContact &, const SealingContact &) = default;
};

namespace SealingKeyAnswers {

inline constexpr int maxLookUp = 20;

// Throws the AccountError of a status outside 200-299: 401 refused("unauthorized"), 409
// conflict, 429 refused("rate_limited"), other 4xx refused("bad_request"), 5xx unreachable,
// anything else badResponse.
void checkStatus(int status);
// {"keys": [...]}: the keys that read, in order. Throws AccountError::badResponse.
std::vector<PublishedSealingKey> keys(const QByteArray &body);
// {"people": [...]}: the people that read and were asked for, in order. Throws badResponse.
std::vector<SealingContact> people(const QByteArray &body, const QStringList &requested);
std::optional<SealingContact> person(const JSONValue &json, const QStringList &requested);
// The addresses to send: normalised, first occurrences, sorted by their bytes. Throws
// refused("malformed_address") or, past maxLookUp, refused("too_many_addresses").
QStringList lookUpAddresses(const QStringList &emails);
// {"emails": [...], "since": {...}} with only the entries of `since` for those addresses.
QByteArray lookUpBody(const QStringList &addresses, const std::map<QString, std::int64_t> &since);
// The key upload: {"agreement", "confirmation"?, "name", "signing"}.
QByteArray keyUploadBody(const QByteArray &agreement, const QByteArray &signing, const QString &name,
                         const std::optional<SealingListConfirmation> &confirmation);

} // namespace SealingKeyAnswers

void PrintTo(const SealingContact &contact, std::ostream *os);

} // namespace tovra
