// Devices with their own account client, pins and sealing key publisher over the fake
// account service, and a clock the test moves (the service's too).
#pragma once

#include "AccountTestSupport.h"
#include "SealingTestSupport.h"

#include "TovraAuth/Sealing/SealingKeyPublisher.h"
#include "TovraAuth/Sealing/SealingPins.h"

#include <memory>
#include <vector>

namespace tovra::test {

// In seconds, the unit that SealingWorld::advance takes.
inline constexpr double hour = 3600;

// One device of an account. `client` and `publisher` stay null until SealingWorld::add fills them,
// so check() can only be called on a Mac made there.
struct SealingMac {
    SealingMac(const QString &deviceName, char idByte) : keys(deviceName, idByte), name(deviceName) {}

    SealingDevice keys;
    // Kept apart from the name in `keys`: the publisher reads this one at each call, so a test can
    // rename the Mac afterwards.
    QString name;
    std::shared_ptr<MemoryAccountVault> vault = std::make_shared<MemoryAccountVault>();
    std::shared_ptr<AccountClient> client;
    std::shared_ptr<SealingPins> pins = std::make_shared<SealingPins>(std::make_shared<MemorySealingPinStorage>());
    std::unique_ptr<SealingKeyPublisher> publisher;

    SealingKeyPublisher::DeviceKey deviceKey() const { return {keys.id, keys.key().agreement, keys.signer()}; }
    // The entry with the current name and no times, unlike keys.key(), which carries a creation
    // time by default.
    PublishedSealingKey published() const { return {keys.id, keys.key().agreement, keys.signer(), name, {}, {}}; }
    SealingKeyPublisher::Check check() { return take(publisher->ensurePublishedAndChecked()); }
};

struct SealingWorld {
    AccountWorld world;
    // Held by pointer so that a Mac keeps its address when the vector grows; the publisher's
    // callbacks and the references returned by add() rely on that.
    std::vector<std::unique_ptr<SealingMac>> macs;

    SealingWorld() { world.service.sealing().setNow(std::int64_t(AccountWorld::start * 1000)); }
    // Another account of the same service: its own profile, sharing the sealing directory.
    SealingWorld(const QString &id, const QString &displayName, const QString &address,
                 const std::shared_ptr<FakeSealingDirectory> &shared)
        : m_email(address)
    {
        world.service.setProfile(JSONValue(JSONValue::Object{{QStringLiteral("id"), JSONValue(id)},
                                                             {QStringLiteral("displayName"), JSONValue(displayName)},
                                                             {QStringLiteral("email"), JSONValue(address)}}));
        world.service.shareSealing(shared);
        // Sets the shared directory's clock to the start time, so create the second world before
        // advancing the first.
        shared->setNow(std::int64_t(AccountWorld::start * 1000));
    }

    Instant now() const { return Instant(world.now.load()); }
    // Moves the clients' clock and the service's together; the service counts in milliseconds.
    void advance(double seconds)
    {
        world.now = world.now.load() + seconds;
        world.service.sealing().setNow(now().millis());
    }
    QString email() const { return m_email; }
    QString m_email = QStringLiteral("test@example.org");

    // Signs the client in before the publisher is built on it. The callbacks capture this world,
    // so it must stay in place and outlive its Macs' use.
    SealingMac &add(const QString &name, char idByte)
    {
        auto mac = std::make_unique<SealingMac>(name, idByte);
        mac->client = std::make_shared<AccountClient>(AccountApp::mac, AccountServer(modelBase()), mac->vault,
                                                      world.transport, [this] { return now(); });
        const AccountClient::SignIn s = mac->client->beginSignIn(false);
        take(mac->client->finishSignIn(s, world.browse(s.url)));
        SealingMac *raw = mac.get();
        mac->publisher = std::make_unique<SealingKeyPublisher>(
            mac->client, [raw] { return raw->name; }, mac->pins, [this] { return now(); },
            [raw] { return raw->deviceKey(); }, raw->keys.sign());
        macs.push_back(std::move(mac));
        return *macs.back();
    }

    std::vector<SealingDeviceList> lists() { return world.service.sealing().lists(email()); }
    std::vector<PublishedSealingKey> publishedKeys(SealingMac &mac) { return take(mac.client->sealingKeys()); }
    // Looks for the entry of `of` among the keys that `mac` gets from the service; empty if it is
    // not listed.
    std::optional<PublishedSealingKey> publishedEntry(SealingMac &mac, const SealingMac &of)
    {
        for (const auto &k : publishedKeys(mac))
            if (k.id == of.keys.id)
                return k;
        return std::nullopt;
    }
};

} // namespace tovra::test
