/*
 * Checks how the storage choice is read from disk, written back, set aside and described to the
 * user. The first two tests drive a StorageConfigurationStore over a temporary folder: load sorts
 * what it finds into never configured, configured or invalid with a reason, save has to give a
 * file that load turns back into an equal value, and setAside moves the current file out of load's
 * way. The last test needs no disk and pins the rule for what counts as the same destination, the
 * location texts, and the label and attention flag of sync states. Within a test the steps build
 * on the file left by the step before, so their order matters.
 */
#include "TovraSync/StorageConfiguration.h"

#include <gtest/gtest.h>

#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QTemporaryDir>

namespace tovra {
namespace {

// Replaces the whole file, since opening a QFile with WriteOnly alone truncates it. The QFile is
// closed when it leaves scope, so the bytes are on disk for a load that follows. A failed
// ASSERT_TRUE returns from this helper only, and the calling test goes on.
void writeFile(const QString &path, const QByteArray &bytes)
{
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(bytes);
}

TEST(StorageConfigurationTest, LoadOutcomes)
{
    QTemporaryDir dir;
    const StorageConfigurationStore store(dir.path());
    // The folder exists but holds no settings file yet, which has to count as never configured and
    // not as invalid.
    EXPECT_EQ(store.load().kind, StorageSetupState::Kind::neverConfigured);
    const QString damaged = QStringLiteral("The storage settings are damaged.");
    struct Case {
        const char *name;
        const char *json;
        QString reason; // empty: configured
    };
    const Case cases[] = {
        {"only kind", R"({"configurationVersion":1,"primary":{"kind":"dropbox"},"configuredAt":"2026-01-02T03:04:05Z"})", {}},
        {"older version", R"({"configurationVersion":0,"primary":{"kind":"local"},"configuredAt":"2026-01-02T03:04:05Z"})", {}},
        {"newer", R"({"configurationVersion":2,"primary":{"kind":"local"},"configuredAt":"2026-01-02T03:04:05Z"})",
         QStringLiteral("The storage settings were written by a newer version of TovraNotes.")},
        {"no version", R"({"primary":{"kind":"local"},"configuredAt":"2026-01-02T03:04:05Z"})", damaged},
        {"unknown kind", R"({"configurationVersion":1,"primary":{"kind":"ftp"},"configuredAt":"2026-01-02T03:04:05Z"})", damaged},
        {"fraction", R"({"configurationVersion":1,"primary":{"kind":"local"},"configuredAt":"2026-01-02T03:04:05.5Z"})", damaged},
        {"unknown phase",
         R"({"configurationVersion":1,"primary":{"kind":"local"},"configuredAt":"2026-01-02T03:04:05Z","migration":)"
         R"({"id":"m","from":{"kind":"local"},"to":{"kind":"box"},"phase":"done","startedAt":"2026-01-02T03:04:05Z",)"
         R"("itemsDone":0,"itemsTotal":0}})",
         damaged},
        {"not JSON", "{", damaged},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // All the cases share one path, so each one overwrites the document of the case before,
        // and a shorter document leaves no tail of a longer one.
        writeFile(store.url(), c.json);
        const StorageSetupState state = store.load();
        if (c.reason.isEmpty()) {
            EXPECT_EQ(state.kind, StorageSetupState::Kind::configured);
        } else {
            EXPECT_EQ(state.kind, StorageSetupState::Kind::invalid);
            EXPECT_EQ(state.reason, c.reason);
        }
    }
    // What is on disk now is the last case's text, so a case added after "not JSON" changes the
    // bytes expected here.
    QFile file(store.url());
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_EQ(file.readAll(), QByteArray("{")) << "a damaged file is left as it is";
}

TEST(StorageConfigurationTest, SaveRoundTripAndSetAside)
{
    QTemporaryDir dir;
    // Neither "new" nor "folder" exists yet, so the first save has to create both levels.
    const StorageConfigurationStore store(dir.filePath(QStringLiteral("new/folder")));
    ProviderConfiguration box{StorageProviderKind::box, ProviderAccount{QStringLiteral("Ann"), QStringLiteral("7")},
                              QStringLiteral("Notes"), QStringLiteral("cred"), std::nullopt};
    // Both times carry a fraction of 0.9 seconds. The fraction has to go when the value is made:
    // load refuses a time such as 03:04:05.5Z, and a fraction lost only while writing would make
    // the loaded value differ from this one.
    const StorageConfiguration configuration = StorageConfiguration::make(
        box, ProviderConfiguration{StorageProviderKind::folder, std::nullopt, QStringLiteral("/x"), std::nullopt, std::nullopt},
        MigrationState::make(QStringLiteral("m1"), box, ProviderConfiguration::local(), MigrationState::Phase::copying,
                             Instant(1767268800.9), 3, 9, QStringLiteral("why")),
        Instant(1767268800.9));
    EXPECT_EQ(configuration.configuredAt, Instant(1767268800)) << "12:00:00.900 is kept as 12:00:00";
    store.save(configuration);
    const StorageSetupState loaded = store.load();
    ASSERT_EQ(loaded.kind, StorageSetupState::Kind::configured);
    EXPECT_EQ(*loaded.configuration, configuration);
    QFile file(store.url());
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QByteArray first = file.readAll();
    file.close();
    // Saves over an existing file this time. The bytes must depend on the value alone, not on the
    // moment of saving or on an unstable key order.
    store.save(configuration);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_EQ(file.readAll(), first) << "equal values, equal bytes";
    file.close();

    store.setAside();
    EXPECT_EQ(store.load().kind, StorageSetupState::Kind::neverConfigured);
    store.setAside(); // no file: nothing happens
    // storage.previous.json is already there from the first set-aside, so the next one has to
    // replace an existing file.
    store.save(StorageConfiguration::make(ProviderConfiguration::local(), std::nullopt, std::nullopt, Instant(0)));
    store.setAside();
    QFile previous(dir.filePath(QStringLiteral("new/folder/storage.previous.json")));
    ASSERT_TRUE(previous.open(QIODevice::ReadOnly));
    EXPECT_TRUE(previous.readAll().contains("\"local\"")) << "only the latest earlier file is kept";
}

TEST(StorageConfigurationTest, DestinationsDescriptionsAndLabels)
{
    // The account is left out when no ID is given, and its other field is the same "n" throughout,
    // so two results can differ only in kind, account ID, root and credential.
    auto config = [](StorageProviderKind kind, std::optional<QString> accountID, std::optional<QString> root,
                     std::optional<QString> credential = std::nullopt) {
        return ProviderConfiguration{kind,
                                     accountID ? std::optional(ProviderAccount{QStringLiteral("n"), accountID}) : std::nullopt,
                                     root, credential, std::nullopt};
    };
    const StorageConfiguration c = StorageConfiguration::make(
        config(StorageProviderKind::dropbox, QStringLiteral("1"), std::nullopt), std::nullopt, std::nullopt, Instant(0));
    EXPECT_FALSE(c.isSameDestination(config(StorageProviderKind::dropbox, QStringLiteral("2"), std::nullopt)));
    EXPECT_TRUE(c.isSameDestination(config(StorageProviderKind::dropbox, QStringLiteral("1"), QString())));
    // The credential takes no part in the comparison, so a renewed one doesn't look like a move to
    // another place.
    EXPECT_TRUE(c.isSameDestination(config(StorageProviderKind::dropbox, QStringLiteral("1"), std::nullopt, QStringLiteral("c"))));

    // The text depends on the kind: Dropbox puts the app folder in front of the root, while iCloud
    // gives a fixed text and ignores both the account "x" and the root "y".
    EXPECT_EQ(config(StorageProviderKind::dropbox, std::nullopt, QStringLiteral("Notes")).locationDescription(),
              QStringLiteral("Apps \u203A TovraNotes \u203A Notes"));
    EXPECT_EQ(config(StorageProviderKind::box, std::nullopt, QString()).locationDescription(), QStringLiteral("TovraNotes"));
    EXPECT_EQ(config(StorageProviderKind::iCloud, QStringLiteral("x"), QStringLiteral("y")).locationDescription(),
              QStringLiteral("TovraNotes (private to your Apple Account)"));

    struct Case {
        SyncState state;
        QString label;
        bool attention;
    };
    // The counts pin the wording: 1 takes the singular, 0 takes the plural when changes are
    // pending, and 0 drops the count altogether when offline. The error's own text "x" stays out
    // of its label.
    const Case cases[] = {
        {SyncState::of(SyncState::Kind::localOnly), QStringLiteral("On this computer"), false},
        {SyncState::counted(SyncState::Kind::pendingChanges, 1), QStringLiteral("1 change waiting"), false},
        {SyncState::counted(SyncState::Kind::pendingChanges, 0), QStringLiteral("0 changes waiting"), false},
        {SyncState::counted(SyncState::Kind::offline, 0), QStringLiteral("Offline"), false},
        {SyncState::counted(SyncState::Kind::offline, 1), QStringLiteral("Offline \u2014 1 change waiting to sync"), false},
        {SyncState::counted(SyncState::Kind::offline, 3), QStringLiteral("Offline \u2014 3 changes waiting to sync"), false},
        {SyncState::counted(SyncState::Kind::conflict, 12), QStringLiteral("12 conflicts to review"), true},
        {SyncState::error(QStringLiteral("x")), QStringLiteral("Sync problem"), true},
        {SyncState::of(SyncState::Kind::syncing), QStringLiteral("Syncing\u2026"), false},
        {SyncState::of(SyncState::Kind::authenticationRequired), QStringLiteral("Sign in again to sync"), true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.label.toStdString());
        EXPECT_EQ(c.state.label(), c.label);
        EXPECT_EQ(c.state.needsAttention(), c.attention);
    }
}

} // namespace
} // namespace tovra
