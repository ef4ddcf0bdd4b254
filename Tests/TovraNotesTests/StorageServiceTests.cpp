#include "PrivateBus.h"
#include "TestSupport.h"

#include "TovraNotes/Library/AppModel.h"
#include "TovraNotes/Library/NoteItem.h"
#include "TovraNotes/Services/StorageService.h"
#include "TovraPlatform/PowerSaving.h"
#include "TovraStore/NoteStore.h"
#include "TovraStore/NoteStoreNotes.h"
#include "TovraSync/FolderStorageProvider.h"

#include <QtCore/QTemporaryDir>
#include <QtDBus/QDBusMessage>

using namespace tovra;
using namespace tovra::test;

namespace {

// Timers that never fire: the test asks for every sync itself.
class StillSyncTimers final : public SyncTimers {
public:
    Instant now() const override { return Instant::now(); }
    std::unique_ptr<SyncTimer> every(double, std::function<void()>) override { return std::make_unique<SyncTimer>(); }
    std::unique_ptr<SyncTimer> after(double, std::function<void()>) override { return std::make_unique<SyncTimer>(); }
};

// One application model whose library syncs with a folder place shared with another.
struct SyncedModel {
    SyncedModel(const QString &placeRoot)
    {
        const StorageConfigurationStore configurations(data.path());
        ProviderConfiguration primary;
        primary.kind = StorageProviderKind::dropbox;
        primary.credentialID = QStringLiteral("dropbox.test");
        configurations.save(StorageConfiguration::make(primary, std::nullopt, std::nullopt, Instant(1.7e9)));
        auto storage = std::make_unique<StorageService>(configurations, std::make_unique<StillSyncTimers>());
        auto place = std::make_shared<FolderStorageProvider>(placeRoot, StorageProviderKind::dropbox);
        storage->providerOverride = [place](const ProviderConfiguration &) { return place; };
        model = std::make_shared<AppModel>(tickingStore(library), nullptr, std::move(storage));
        await(model->load());
        model->storage().start(&model->syncHost());
        await(model->storage().syncNow(true));
    }
    void sync() { await(model->storage().syncNow(true)); }
    bool lists(const QString &title)
    {
        for (const NoteItemPtr &item : model->noteList().items())
            if (item->title() == title)
                return true;
        return false;
    }
    int reloads(const QString &id)
    {
        const auto &reloads = model->saving().editorReloads();
        const auto it = reloads.find(id);
        return it == reloads.end() ? 0 : it->second;
    }

    QTemporaryDir data;
    QTemporaryDir library;
    std::shared_ptr<AppModel> model;
};

TEST(SyncedModels, ChangesReachTheOtherListAndOpenEditor)
{
    QTemporaryDir place;
    SyncedModel a(place.path());
    SyncedModel b(place.path());

    const QString id = a.model->store().notes().createNote(std::nullopt, QStringLiteral("From A")).result().id;
    a.sync();
    b.sync();
    EXPECT_TRUE(b.lists(QStringLiteral("From A"))) << "B's list shows the note";

    // B has the note open without typing of its own: its editor reloads.
    NoteAutosaver *saver = b.model->saving().acquireAutosaver(id);
    a.model->store().notes().updateTitle(id, QStringLiteral("Edited on A")).waitForFinished();
    a.sync();
    b.sync();
    EXPECT_EQ(b.reloads(id), 1);
    EXPECT_TRUE(b.lists(QStringLiteral("Edited on A")));

    // Typing that arrives during a run (the run saved what was there before it) is not reloaded
    // over: it merges with the new version at its save.
    saver->titleChanged(QStringLiteral("Typed on B"));
    SyncReport report;
    report.pulled = 1;
    report.changedNotes = {id};
    await(b.model->syncHost().syncBrought(report));
    EXPECT_EQ(b.reloads(id), 1) << "no reload over unsaved typing";
    EXPECT_EQ(saver->pendingTitle(), QStringLiteral("Typed on B"));
    b.model->saving().releaseAutosaver(id);
    EXPECT_EQ(b.model->storage().state().kind, SyncState::Kind::synced);
}

// power-profiles-daemon's object on a private bus.
class FakePowerProfiles : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "net.hadess.PowerProfiles")
    Q_PROPERTY(QString ActiveProfile READ activeProfile)
public:
    QString activeProfile() const { return profile; }
    QString profile = QStringLiteral("power-saver");
};

class PowerSavingBus : public PrivateBusFixture {};

TEST_F(PowerSavingBus, FollowsThePowerSaverProfile)
{
    EXPECT_FALSE(PowerSaving(connection(QStringLiteral("client"))).active()) << "without the daemon: false";

    QDBusConnection server = connection(QStringLiteral("server"));
    auto *profiles = new FakePowerProfiles;
    served.push_back(profiles);
    ASSERT_TRUE(server.registerObject(QStringLiteral("/net/hadess/PowerProfiles"), profiles,
                                      QDBusConnection::ExportAllProperties));
    ASSERT_TRUE(server.registerService(QStringLiteral("net.hadess.PowerProfiles")));
    profiles->moveToThread(&serverThread);

    PowerSaving power(connection(QStringLiteral("client")));
    EXPECT_TRUE(power.active());
    QDBusMessage changed = QDBusMessage::createSignal(QStringLiteral("/net/hadess/PowerProfiles"),
                                                      QStringLiteral("org.freedesktop.DBus.Properties"),
                                                      QStringLiteral("PropertiesChanged"));
    changed << QStringLiteral("net.hadess.PowerProfiles")
            << QVariantMap{{QStringLiteral("ActiveProfile"), QStringLiteral("balanced")}} << QStringList();
    ASSERT_TRUE(server.send(changed));
    awaitUntil([&] { return !power.active(); });
}

} // namespace

#include "StorageServiceTests.moc"
