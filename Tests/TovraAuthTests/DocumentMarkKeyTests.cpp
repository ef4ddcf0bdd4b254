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

TEST(DocumentMarkKey, MadeOnceThenReadBack)
{
    auto state = std::make_shared<MemoryKeychain::State>();
    KeychainStore first(std::make_unique<MemoryKeychain>(state));
    const QByteArray made = DocumentMarkKey::load(first, 5s);
    ASSERT_EQ(made.size(), 32);
    EXPECT_EQ(state->items.at({markService, markAccount}), made);

    // A later launch (a fresh process cache) reads the same key and makes none.
    KeychainStore later(std::make_unique<MemoryKeychain>(state));
    state->calls.clear();
    EXPECT_EQ(DocumentMarkKey::load(later, 5s), made);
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
        KeychainStore keychain(std::make_unique<MemoryKeychain>(state));
        EXPECT_TRUE(DocumentMarkKey::load(keychain, 5s).isEmpty()) << c.name;
    }
}

// A keyring that answers only when the test lets it.
class GatedKeychain final : public KeychainBackend {
public:
    struct Gate {
        std::mutex mutex;
        std::condition_variable opened;
        bool open = false;
    };
    explicit GatedKeychain(std::shared_ptr<Gate> gate) : m_gate(std::move(gate)) {}
    KeychainRead read(const QString &, const QString &, bool) override
    {
        std::unique_lock lock(m_gate->mutex);
        m_gate->opened.wait(lock, [this] { return m_gate->open; });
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
    // Never destroyed, as the process's shared store isn't: the late reader may still be on
    // its way out when the process ends.
    static KeychainStore *hung = new KeychainStore(std::make_unique<GatedKeychain>(gate));
    EXPECT_TRUE(DocumentMarkKey::load(*hung, 50ms).isEmpty());

    {
        std::lock_guard lock(gate->mutex);
        gate->open = true;
    }
    gate->opened.notify_all();
    EXPECT_FALSE(hung->load(markAccount, markService).has_value());
}

} // namespace
} // namespace tovra
