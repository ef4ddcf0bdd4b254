#include "MemoryKeychain.h"

#include "TovraAuth/Keychain/DocumentMarkKey.h"
#include "TovraAuth/Keychain/KeychainNames.h"
#include "TovraAuth/Keychain/KeychainStore.h"

#include <condition_variable>

#include <gtest/gtest.h>

namespace tovra {
namespace {

using namespace std::chrono_literals;

const QString markService = KeychainNames::service(QStringLiteral("app.tovranotes.document-marks"));
const QString markAccount = QStringLiteral("library");

std::shared_ptr<KeychainStore> storeOver(const std::shared_ptr<MemoryKeychain::State> &state)
{
    return std::make_shared<KeychainStore>(std::make_unique<MemoryKeychain>(state));
}

TEST(DocumentMarkKey, MadeOnceThenReadBack)
{
    auto state = std::make_shared<MemoryKeychain::State>();
    const QByteArray made = DocumentMarkKey::load(storeOver(state), 5s);
    ASSERT_EQ(made.size(), 32);
    EXPECT_EQ(state->items.at({markService, markAccount}), made);

    // A later launch (a fresh process cache) reads the same key and makes none.
    state->calls.clear();
    EXPECT_EQ(DocumentMarkKey::load(storeOver(state), 5s), made);
    EXPECT_EQ(state->calls, QStringList{QStringLiteral("read")});
}

TEST(DocumentMarkKey, NoKeyWhenTheKeyringCantGiveOne)
{
    struct Case {
        const char *name;
        void (*arrange)(MemoryKeychain::State &);
    };
    const Case cases[] = {
        {"save refused", [](MemoryKeychain::State &s) { s.saveStatus = KeychainStatus::notAvailable; }},
        {"stored item of another size",
         [](MemoryKeychain::State &s) { s.items[{markService, markAccount}] = QByteArray(16, 'x'); }},
    };
    for (const Case &c : cases) {
        auto state = std::make_shared<MemoryKeychain::State>();
        c.arrange(*state);
        EXPECT_TRUE(DocumentMarkKey::load(storeOver(state), 5s).isEmpty()) << c.name;
    }
}

// A keyring that answers only when the test lets it.
class GatedKeychain final : public KeychainBackend {
public:
    struct Gate {
        std::mutex mutex;
        std::condition_variable opened;
        bool open = false;
        bool gone = false; // the keyring (and so its store) was destroyed
    };
    explicit GatedKeychain(std::shared_ptr<Gate> gate) : m_gate(std::move(gate)) {}
    ~GatedKeychain() override
    {
        {
            std::lock_guard lock(m_gate->mutex);
            m_gate->gone = true;
        }
        m_gate->opened.notify_all();
    }
    KeychainRead read(const QString &, const QString &, bool) override
    {
        // The gate outlives this keyring: the wait mustn't read it through `this`.
        Gate &gate = *m_gate;
        std::unique_lock lock(gate.mutex);
        gate.opened.wait(lock, [&gate] { return gate.open; });
        return KeychainRead::refused();
    }
    int save(const QByteArray &, const QString &, const QString &) override { return KeychainStatus::notAvailable; }
    int update(const QByteArray &, const QString &, const QString &) override { return KeychainStatus::notAvailable; }
    int remove(const QString &, const QString &) override { return 0; }
    std::optional<QStringList> accounts(const QString &) override { return std::nullopt; }

private:
    std::shared_ptr<Gate> m_gate;
};

TEST(DocumentMarkKey, AHungKeyringHoldsTheCallerOnlyUntilTheLimit)
{
    auto gate = std::make_shared<GatedKeychain::Gate>();
    auto hung = std::make_shared<KeychainStore>(std::make_unique<GatedKeychain>(gate));
    EXPECT_TRUE(DocumentMarkKey::load(hung, 50ms).isEmpty());

    {
        std::lock_guard lock(gate->mutex);
        gate->open = true;
    }
    gate->opened.notify_all();
    EXPECT_FALSE(hung->load(markAccount, markService).has_value());
}

// The process's store goes at exit, maybe while a read slower than the limit is still in the
// keyring: that read goes on with the store it holds, which goes when the read is done.
TEST(DocumentMarkKey, AReadStillInTheKeyringAtTheEndOutlivesTheProcesssStore)
{
    auto gate = std::make_shared<GatedKeychain::Gate>();
    auto store = std::make_shared<KeychainStore>(std::make_unique<GatedKeychain>(gate));
    EXPECT_TRUE(DocumentMarkKey::load(store, 50ms).isEmpty());
    store.reset();
    {
        std::lock_guard lock(gate->mutex);
        EXPECT_FALSE(gate->gone) << "the store went while its read was still in the keyring";
        gate->open = true;
    }
    gate->opened.notify_all();
    // The refused read is asked again, a new key is made and its save refused: all on the held store.
    std::unique_lock lock(gate->mutex);
    gate->opened.wait(lock, [&] { return gate->gone; });
}

} // namespace
} // namespace tovra
