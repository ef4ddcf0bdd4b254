// seal-kill-child <library folder> <stop at>: syncs the encrypted library of the folder
// ("library.sqlite3", "vault/") with its folder place ("place/") as the sync service does,
// sealing the readable repository there, and SIGKILLs itself instead of call number `stop at`
// to the place (0: never). Prints "calls: N" when it finishes. The root key comes on stdin.
#include "PoolAtExit.h"

#include "TovraCrypto/VaultKeys.h"
#include "TovraPlatform/Continuation.h"
#include "TovraStore/NoteStore.h"
#include "TovraStore/NoteStoreSync.h"
#include "TovraStore/NoteStoreWorkingCopies.h"
#include "TovraSync/FolderStorageProvider.h"
#include "TovraSync/SyncEngine.h"
#include "TovraVault/EncryptedSyncProvider.h"
#include "TovraVault/EncryptingStorageProvider.h"
#include "TovraVault/ItemLedger.h"
#include "TovraVault/VaultStore.h"

#include <QtCore/QCoreApplication>

#include <atomic>
#include <csignal>
#include <iostream>
#include <string>

using namespace tovra;

namespace {

// Passes calls on to the wrapped provider and counts the four that read, write, list or ask for
// changes. kind() and validate() go through uncounted, so they don't shift the numbers.
class StoppingPlace final : public StorageProvider {
public:
    StoppingPlace(std::shared_ptr<StorageProvider> inner, int stopAt) : m_inner(std::move(inner)), m_stopAt(stopAt) {}
    int calls() const { return m_calls; }
    StorageProviderKind kind() const override { return m_inner->kind(); }
    ProviderAccount validate() override { return m_inner->validate(); }
    // The comma runs step() first and then returns the inner call's result, so a stop comes before
    // the place is touched.
    std::optional<RemoteFile> read(const QString &path) override { return step(), m_inner->read(path); }
    RemoteRevision write(const QString &path, const QByteArray &data, const WriteCondition &condition) override
    {
        step();
        return m_inner->write(path, data, condition);
    }
    std::vector<RemoteEntry> list(const QString &prefix) override { return step(), m_inner->list(prefix); }
    RemoteChanges changes(const std::optional<QString> &cursor) override { return step(), m_inner->changes(cursor); }

private:
    void step()
    {
        // Counts from 1: with a `stopAt` of 3 two calls reach the place and the third never does.
        // 0 matches no call.
        if (++m_calls == m_stopAt)
            ::raise(SIGKILL);
    }
    std::shared_ptr<StorageProvider> m_inner;
    const int m_stopAt;
    std::atomic<int> m_calls{0};
};

} // namespace

int main(int argc, char **argv)
{
    test::printStackOnCrash();
    test::setUpOpenSslBeforeThePools();
    QCoreApplication app(argc, argv);
    if (argc != 3) {
        std::cerr << "usage: seal-kill-child <library folder> <stop at>\n";
        return 2;
    }
    const QString folder = QString::fromLocal8Bit(argv[1]);
    std::string hex;
    std::getline(std::cin, hex);
    const VaultDirectory directory(folder + QStringLiteral("/vault"));
    const VaultManifest manifest = VaultManifest::decode(VaultFiles::read(directory.manifest()));
    // The manifest is read first because the keys are made from it together with the root, one hex
    // line on standard input.
    const VaultKeys keys = VaultKeys::fromDeviceStore(QByteArray::fromHex(QByteArray::fromStdString(hex)), manifest);
    auto vault = std::make_shared<VaultStore>(directory, keys, manifest);
    auto store = NoteStore::open(folder + QStringLiteral("/library.sqlite3"));
    // Shared, because the sealing provider works through it while main() still needs its count at
    // the end.
    auto place = std::make_shared<StoppingPlace>(std::make_shared<FolderStorageProvider>(folder + QStringLiteral("/place")),
                                                 std::atoi(argv[2]));
    // The ledger, the lambda and the sync adapters only borrow the store. It is declared before
    // `sealed`, so it is destroyed after it.
    NoteStore *s = store.get();
    // Asks the store each time it is called instead of keeping one early answer, so it reflects
    // what the store holds at that moment.
    auto sealed = std::make_shared<EncryptingStorageProvider>(place, vault, std::make_shared<StoreItemLedger>(*s), [s] {
        EncryptingStorageProvider::Known known;
        known.items = resultOf(s->sync().allSyncKeys());
        known.blobs = resultOf(s->workingCopies().resourceHashes());
        return known;
    });
    // The engine talks to the encrypted provider, that one to the sealing provider, and only that
    // one to the counted place. The numbers are therefore calls on the folder, not steps of the
    // engine.
    SyncEngine(std::make_shared<NoteStoreSyncStore>(*s), std::make_shared<EncryptedSyncProvider>(sealed, *s),
               QStringLiteral("primary"), SyncEngine::Mode::bidirectional, QStringLiteral("child"))
        .syncSynchronously();
    // Reached only by a run that wasn't killed. "calls: 40" tells the caller that stops 1 to 40
    // each fell on a call in this run.
    std::cout << "calls: " << place->calls() << std::endl;
    test::waitForThePools();
    return 0;
}
