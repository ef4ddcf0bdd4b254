// The account service's sealing keys and device lists for tests: every account's published
// keys (with their confirmations), its chain of lists and when each device joined, shared by
// the FakeAccountService of each account so that one account can look up another. A list
// that doesn't follow the newest one answers 409. Strict like the rest of the fake: a request
// off the expected shape gets 400 "fake: <why>". Thread-safe.
#pragma once

#include "LoopbackHttpServer.h"

#include "TovraAuth/Sealing/SealingDeviceList.h"
#include "TovraFoundation/JSONValue.h"

#include <QtCore/QString>

#include <cstdint>
#include <map>
#include <mutex>
#include <optional>
#include <vector>

namespace tovra {

class FakeSealingDirectory {
public:
    using Reply = LoopbackHttpServer::Reply;

    // The service's clock for "created" and join times (ms); the real time when unset.
    void setNow(std::int64_t ms);

    // The calls, for the account `email` (normalised) named `name`.
    Reply keys(const QString &email);
    Reply putKey(const QString &email, const QString &id, const QByteArray &body);
    Reply removeKey(const QString &email, const QString &id);
    Reply putList(const QString &email, const QByteArray &body);
    Reply lookUp(const QByteArray &body);
    void setName(const QString &email, const QString &name);

    // Test hooks: the chain as stored, a chain swapped in, a join time changed.
    std::vector<SealingDeviceList> lists(const QString &email) const;
    void replaceLists(const QString &email, std::vector<SealingDeviceList> lists);
    void setJoined(const QString &email, const QString &id, std::int64_t ms);
    int publishedCount(const QString &email) const;

private:
    struct Key {
        QString id;
        JSONValue object; // as the listing sends it
    };
    struct Account {
        QString name;
        std::vector<Key> keys;
        std::vector<SealingDeviceList> lists;
        std::map<QString, std::int64_t> joined;
    };
    std::int64_t now() const;

    mutable std::mutex m_mutex;
    std::optional<std::int64_t> m_now;
    std::map<QString, Account> m_accounts;
};

} // namespace tovra
