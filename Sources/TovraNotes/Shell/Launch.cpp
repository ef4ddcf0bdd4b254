/*
 * Decides what the windowed application shows first and builds the library model behind it.
 * start() finishes any pending change of encryption, then returns `resuming` when the high-risk
 * mode has files in the data folder, or goes on to opened(), which gives a lock when there is a
 * vault and otherwise opens the plain database. A resuming launch continues with repairHighRisk()
 * and resumedHighRisk(), a lock with unlocked(), a gate with unlockedHighRisk(). The models come
 * from makeModel(), which wires the services and publishes the result in AppEnvironment. Two
 * process-wide values, the tests' secret store and the application mark, must be set before the
 * steps that read them.
 */
#include "TovraNotes/Shell/Launch.h"

#include "TovraPlatform/SystemTpm.h"
#include "TovraCore/FeatureFlags.h"
#include "TovraSecurityMode/DeviceBinding.h"
#include "TovraSecurityMode/TpmKeysLock.h"
#include "TovraPlatform/SerialQueue.h"

#include "TovraText/PrivateTyping.h"
#include "TovraPlatform/PrivateScratch.h"
#include "TovraNotes/Library/AppEnvironment.h"
#include "TovraNotes/Library/AppModel.h"
#include "TovraNotes/Shell/DataLocation.h"
#include "TovraNotes/Shell/DesktopPrompter.h"
#include "TovraNotes/Shell/LaunchRole.h"
#include "TovraNotes/Shell/LaunchServices.h"
#include "TovraNotes/Services/LibraryServices.h"
#include "TovraNotes/Services/StorageService.h"
#include "TovraNotes/Tasks/UserNotificationClient.h"
#include "TovraNotes/Services/KeychainDeviceKeyStore.h"
#include "TovraNotes/Services/Vault.h"
#include "TovraNotes/Library/VaultSession.h"
#include "TovraNotes/Support/Settings.h"
#include "TovraAuth/Keychain/DocumentMarkKey.h"
#include "TovraNotes/Library/HighRiskMode.h"
#include "TovraNotes/Library/HighRiskPrivacy.h"
#include "TovraNotes/Library/HighRiskLaunch.h"
#include "TovraAuth/Keychain/CalendarKeychain.h"
#include "TovraAuth/Keychain/KeychainNames.h"
#include "TovraAuth/Keychain/TokenVault.h"
#include "TovraSecurityMode/KeychainSecretStore.h"
#include "TovraText/AppPasteboard.h"
#include "TovraAuth/Keychain/KeychainStore.h"
#include "TovraLocation/GeoClueFixer.h"
#include "TovraLocation/LocationClock.h"
#include "TovraLocation/NoteLocator.h"
#include "TovraLocation/PlaceNameCache.h"
#include "TovraLocation/WebPlaceNamer.h"
#include "TovraTransport/CurlTransport.h"
#include "TovraPlatform/Log.h"
#include "TovraPlatform/SleepWatcher.h"
#include "TovraStore/NoteStore.h"
#include "TovraStore/StoreError.h"
#include "TovraStore/WorkerPerformer.h"
#include "TovraVault/VaultStore.h"
#include "TovraPlatform/SelfTest.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QDir>
#include <QtCore/QFileInfo>
#include <QtCore/QLocale>
#include <QtCore/QSettings>
#include <QtDBus/QDBusConnection>
#include <QtGui/QClipboard>
#include <QtGui/QGuiApplication>

#include <atomic>
#include <typeinfo>

namespace tovra {

LaunchOutcome Launch::outcome() const
{
    LaunchOutcome outcome;
    switch (m_state) {
    case State::ready:
        outcome.kind = LaunchOutcome::Kind::ready;
        break;
    case State::locked:
        outcome.kind = LaunchOutcome::Kind::locked;
        break;
    case State::secured:
        outcome.kind = LaunchOutcome::Kind::secured;
        break;
    case State::failed:
        outcome.kind = LaunchOutcome::Kind::failed;
        break;
    case State::resuming:
        outcome.kind = LaunchOutcome::Kind::resuming;
        break;
    }
    // Null unless the state is ready. The outcome doesn't share ownership, so a `shared_ptr` to
    // the model has to be held for as long as the outcome is used.
    outcome.model = m_model.get();
    return outcome;
}

Launch Launch::ready(std::shared_ptr<AppModel> model)
{
    // This and the other factories start from a default Launch, whose state is failed, and fill in
    // just the state and the one member that goes with it. The other pointers stay null, which the
    // window relies on when it picks a screen.
    Launch launch;
    launch.m_state = State::ready;
    launch.m_model = std::move(model);
    return launch;
}

Launch Launch::locked(std::shared_ptr<VaultLock> lock)
{
    Launch launch;
    launch.m_state = State::locked;
    launch.m_lock = std::move(lock);
    return launch;
}

Launch Launch::failed(QString message)
{
    Launch launch;
    launch.m_state = State::failed;
    launch.m_message = std::move(message);
    return launch;
}

Launch Launch::resuming()
{
    Launch launch;
    launch.m_state = State::resuming;
    return launch;
}

Launch Launch::secured(std::shared_ptr<HighRiskGate> gate)
{
    Launch launch;
    launch.m_state = State::secured;
    launch.m_gate = std::move(gate);
    return launch;
}

QString Launch::highRiskPinsFile()
{
    // The pins go beside the application's own settings file, under a fixed name: settings in
    // "/home/u/.config/x/y.conf" put them in "/home/u/.config/x/app.tovranotes.hrsm.conf".
    const QString folder = QFileInfo(QSettings().fileName()).absolutePath();
    return folder + QStringLiteral("/app.tovranotes.hrsm.conf");
}

namespace {

std::shared_ptr<SecretStore> g_highRiskSecrets; // a test's, main thread only

std::shared_ptr<SecretStore> highRiskSecrets()
{
    // A test's store wins for as long as it is set. Otherwise each call makes a new object over
    // the same keyring service name, so nothing is shared between callers except what the keyring
    // holds.
    if (g_highRiskSecrets)
        return g_highRiskSecrets;
    return std::make_shared<KeychainSecretStore>(KeychainNames::service(QStringLiteral("app.tovranotes.hrsm")));
}

} // namespace

HighRiskLaunch::Environment Launch::highRiskEnvironment()
{
    HighRiskLaunch::Environment environment;
    environment.secrets = highRiskSecrets();
    environment.pinsFile = Launch::highRiskPinsFile();
    environment.tokens = {std::make_shared<KeychainVault>(KeychainNames::service(QStringLiteral("app.tovranotes.storage"))),
                          std::make_shared<KeychainVault>(CalendarKeychain::service())};
    // The gate builds its model through this function, so a high-risk library gets `highRisk` true
    // without the gate having to know the flag.
    environment.makeModel = [](std::unique_ptr<NoteStore> store) { return Launch::makeModel(std::move(store), true); };
    return environment;
}

QFuture<HighRiskLaunch::Repaired> Launch::repairHighRisk(const QString &data)
{
    // The environment is built here and again in resumedHighRisk(). Only `repaired` carries over
    // between the two steps, so a test's secret store has to stay set across both.
    return repairHighRisk(data, highRiskEnvironment());
}

QFuture<HighRiskLaunch::Repaired> Launch::repairHighRisk(const QString &data, const HighRiskLaunch::Environment &environment)
{
    return HighRiskLaunch::repairAlone(data, environment);
}

Launch Launch::resumedHighRisk(const QString &data, HighRiskLaunch::Repaired repaired)
{
    return resumedHighRisk(data, highRiskEnvironment(), std::move(repaired));
}

Launch Launch::resumedHighRisk(const QString &data, const HighRiskLaunch::Environment &environment,
                               HighRiskLaunch::Repaired repaired)
{
    const HighRiskLaunch::Resumed resumed = HighRiskLaunch::gateOf(data, environment, std::move(repaired));
    // The failure has to be looked at before the gate. A failed resume may have no gate either,
    // and would then be taken for a mode that isn't in force and open the plain library.
    if (resumed.failure)
        return failed(*resumed.failure);
    if (!resumed.gate)
        return opened(std::nullopt);
    // Past this point the mode is in force. The clipboard, the readable leftovers and the entries
    // in the ordinary settings are dealt with before the gate is returned, so they are done by the
    // time a window can show it.
    HighRiskPrivacy::begin();
    AppPasteboard::clear();
    ReadableLeftovers::system().remove(data);
    QSettings standard;
    HighRisk::forgetPins(standard);
    HighRisk::hideLibraryLocation(standard, QStringLiteral("account.settings"));
    return secured(resumed.gate);
}

Launch Launch::unlockedHighRisk(std::shared_ptr<AppModel> model, const std::optional<QString> &failure)
{
    // A null model is what marks the failure; `failure` supplies only its text, and the general
    // sentence stands in when there is none. With a model present, `failure` is ignored.
    if (!model)
        return failed(failure.value_or(QStringLiteral("TovraNotes couldn't open the unlocked library. Nothing was changed.")));
    return ready(std::move(model));
}

Launch Launch::start()
{
    // Unset and empty both count as missing here. The check comes before the folder is claimed, so
    // a self-test without its own folder never gets as far as claiming the one DataLocation would
    // give.
    if (SelfTest::isRunning() && qEnvironmentVariableIsEmpty("TOVRANOTES_DATA_DIR"))
        return failed(QStringLiteral("Refusing to self-test without TOVRANOTES_DATA_DIR."));
    // A self-test seeds, encrypts and quits its library: never one it didn't make.
    if (SelfTest::isRunning()
        && !SelfTest::claimDataFolder(qEnvironmentVariable("TOVRANOTES_SELF_TEST"), DataLocation::directory()))
        return failed(QStringLiteral("Self-test needs an empty data folder."));

    // What an ended or crashed copy left in the scratch folders: decrypted pages, print jobs, imports.
    PrivateScratch::sweep();
    const QString dir = DataLocation::directory();
    // Another copy of the application making a TPM key holds the lock there.
    TpmKeysLock::setFolder(dir);
    // The TPM is looked for from now on, off the window thread.
    SystemTpm::instance().lookSoon();
    // This has to come before opened() looks for a vault: finishing or rolling back a change of
    // encryption settles whether the library on disk is encrypted, and so whether the launch locks
    // or opens the plain database.
    const MigrationOutcome outcome = finishEncryptionWork(dir, DataLocation::databasePath(), ReadableLeftovers::system().urls(dir));
    // The mode's repairs reclaim leftover TPM keys when they are done; without the mode's files
    // that is all there is to do for them, on a thread of its own (it waits on the keyring and the TPM).
    if (HighRisk::hasFiles(dir))
        return resuming();
    // The secret store is looked up here, on the main thread, because the test override may be
    // read only there. The task holds its own `shared_ptr`, so the store lives until the work is
    // done.
    if (DeviceBinding::keysHandledHere())
        SharedPool::postAlone([secrets = highRiskSecrets()] { HighRiskLaunch::reclaimKeys(secrets); });
    // An empty text, as for an outcome of `nothing`, becomes no notice at all, so opened() can't
    // put up a blank one.
    const QString notice = outcome.notice();
    return opened(notice.isEmpty() ? std::nullopt : std::optional<QString>(notice));
}

Launch Launch::opened(const std::optional<QString> &notice)
{
    // A labs switch whose feature is gone would otherwise stay in the settings for good.
    {
        // The braces end this QSettings object before the launch goes on; its destructor writes
        // out changes still pending.
        QSettings standard;
        FeatureFlags::forgetRetired(standard);
    }
    const QString dir = DataLocation::directory();
    // The vault is checked before the database path is touched. When there is one, the plain store
    // is not opened here at all, and the notice travels with the lock.
    if (hasVault(dir))
        return locked(std::make_shared<VaultLock>(
            VaultDirectory::inside(dir), std::make_shared<QSettings>(),
            std::make_shared<KeychainDeviceKeyStore>(std::make_shared<PolkitOwnerCheck>(QDBusConnection::systemBus())),
            std::make_shared<PinSettings>(), notice));

    const QString path = DataLocation::databasePath();
    try {
        // A keyring slower than this costs only the quick reread of documents the store checked before.
        StoreOpenOptions options;
        options.documentMarkKey = DocumentMarkKey::load(KeychainStore::sharedOwner(), std::chrono::milliseconds(1500));
        // Building the model is inside the `try` as well, so an exception from it becomes a failed
        // launch just like one from opening the store. The lambda is the store's clock.
        auto model = makeModel(NoteStore::open(path, [] { return Instant::now(); }, options), false);
        if (notice)
            model->presentation().setNotice(*notice);
        return ready(std::move(model));
    } catch (const StoreError &error) {
        // The two kinds the user can act on get their own text. `arg` fills the lowest marker
        // first, so a database at 9 opened by a build that supports 7 reads "database v9, this
        // version supports v7".
        if (error.kind() == StoreError::Kind::schemaTooNew)
            return failed(QStringLiteral("Your notes were saved by a newer version of TovraNotes (database v%1, "
                                         "this version supports v%2). Update TovraNotes to open them. Nothing was "
                                         "changed.")
                              .arg(error.found())
                              .arg(error.supported()));
        if (error.kind() == StoreError::Kind::alreadyOpen)
            return failed(QStringLiteral("These notes are open in another copy of TovraNotes. Quit it first; two "
                                         "copies writing the same notes could lose changes."));
        // Other kinds fall through to the general message at the end. The log gets the kind alone;
        // the path appears only in the text shown to the user.
        qCCritical(logApp, "Store failed to open: %s", kindName(error.kind()));
    } catch (const std::exception &error) {
        // `std::exception` is polymorphic, so `typeid` names the type actually thrown. The
        // exception's own text isn't logged.
        qCCritical(logApp, "Store failed to open: %s", typeid(error).name());
    }
    return failed(QStringLiteral("TovraNotes couldn't open its database at %1. Nothing was changed.").arg(path));
}

namespace {
std::atomic<bool> g_applicationProcess = false;
} // namespace

void Launch::markApplicationProcess()
{
    // Mark the process before building a model: makeModel() reads this once, when it chooses the
    // locator and the job performer, and a later mark doesn't change a model that exists. The flag
    // is atomic, so it can be read from any thread.
    g_applicationProcess = true;
}

bool Launch::isApplicationProcess()
{
    return g_applicationProcess;
}

namespace {
// GeoClue on the system bus for positions, tagged with the source the library's other readers
// know for a computer's own fix ("mac"); names from the device's place-name server, none
// when the setting is empty or not a usable server.
std::shared_ptr<const NoteLocator> makeLocator()
{
    // The fixer and the locator get the same clock object, so both measure time alike.
    auto clock = std::make_shared<SystemLocationClock>();
    auto fixer = std::make_shared<GeoClueFixer>(QDBusConnection::systemBus(), clock);
    std::shared_ptr<PlaceNaming> namer;
    // Without a usable server `namer` stays null and the locator is built with positions only; no
    // transport is created.
    if (const std::optional<QUrl> server = WebPlaceNamer::usableServer(Settings().placeNameServer())) {
        namer = std::make_shared<PlaceNameCache>(std::make_shared<WebPlaceNamer>(
            std::make_shared<CurlTransport>(),
            WebPlaceNamer::Options{*server, WebPlaceNamer::acceptLanguage(QLocale()), std::chrono::seconds(1), 10}));
    }
    return std::make_shared<const NoteLocator>(fixer, namer, QStringLiteral("mac"), std::chrono::seconds(5), clock);
}

// Alerts are taken back before the computer sleeps; a wake or a jump of the clock plans again.
void watchSleep(AppModel &model, UserNotificationClient *desktop)
{
    // The model is the watcher's parent, so the watcher and its connections go with it. That is
    // what lets the connections below hold plain pointers into the model.
    auto *watcher = new SleepWatcher(QDBusConnection::systemBus(), &model);
    ReminderScheduler *reminders = &model.reminders();
    QObject::connect(watcher, &SleepWatcher::willSleep, reminders, &ReminderScheduler::willSleep);
    QObject::connect(watcher, &SleepWatcher::didWake, reminders, &ReminderScheduler::didWake);
    // Null from the start when the model has the in-app client, and null again once the desktop
    // client is destroyed. The lambda therefore tests it on every jump of the clock.
    QPointer<UserNotificationClient> client(desktop);
    QObject::connect(watcher, &SleepWatcher::clockJumped, reminders, [reminders, tasks = &model.tasks(), client] {
        // After a jump, the desktop side is rearmed and the tasks are told of the new time first;
        // the reminders plan last, when both are up to date.
        if (client)
            client->desktop().rearm();
        tasks->clockChanged();
        reminders->didWake();
    });
}
} // namespace

std::shared_ptr<AppModel> Launch::makeModel(std::unique_ptr<NoteStore> store, bool highRisk)
{
    const bool selfTest = SelfTest::isRunning();
    std::unique_ptr<NotificationClient> notifications;
    // A self-test and a high-risk library both get the in-app client, so neither sends alerts
    // through UserNotificationClient. An ordinary library in an unmarked process still gets the
    // desktop client.
    if (!selfTest && !highRisk)
        notifications = std::make_unique<UserNotificationClient>();
    else
        notifications = std::make_unique<InAppNotificationClient>();

    std::optional<StorageConfigurationStore> configuration;
    // For a high-risk library the optional stays empty, so the storage service is given no
    // configuration store for the data folder.
    if (!highRisk)
        configuration.emplace(DataLocation::directory());
    auto storage = std::make_unique<StorageService>(configuration);
    // A self-test has nobody to answer the storage question, so local storage is chosen for it. A
    // failure is only logged, and the model is still built.
    if (selfTest && storage->needsSetup()) {
        try {
            storage->chooseLocal();
        } catch (const std::runtime_error &error) {
            qCWarning(logApp, "Couldn't keep the self-test's notes here: %s", error.what());
        }
    }

    // The model gets a plain pointer while `notifications` still owns the client, so a throwing
    // constructor doesn't leak it. Only once the model exists is the client released and made its
    // child; from then on the model deletes it.
    auto model = std::make_shared<AppModel>(std::move(store), notifications.get(), std::move(storage));
    NotificationClient *client = notifications.release();
    client->setParent(model.get());
    // The scheduler belongs to the model, so this link back can't be set any earlier.
    client->scheduler = &model->reminders();
    watchSleep(*model, qobject_cast<UserNotificationClient *>(client));
    // The cast fails in a process that has only a QCoreApplication. The model then gets no
    // clipboard, and asking for one without a GUI application wouldn't work.
    if (auto *gui = qobject_cast<QGuiApplication *>(QCoreApplication::instance())) {
        model->resources().pasteboard = gui->clipboard();
        // The notes, the location service and the task controller share this one adapter.
        auto pasteboard = std::make_shared<ClipboardPasteboard>(gui->clipboard());
        model->notes().setPasteboard(pasteboard);
        model->location().setPasteboard(pasteboard);
        model->taskController().setPasteboard(pasteboard);
    }
    // Only the application itself asks the desktop for its position and a server for names.
    if (isApplicationProcess())
        model->location().setLocator(makeLocator());
    model->presentation().readableCopies().setPrompter(std::make_shared<DialogPrompter>());
    if (isApplicationProcess())
        model->setJobPerformer(std::make_shared<WorkerPerformer>(
            QStringLiteral("/proc/self/exe"), QStringList{QString::fromLatin1(JobWorker::argument)},
            std::uint64_t(2147483648ULL), std::chrono::seconds(300), std::chrono::seconds(60)));
    // Published last, so whoever fetches the model from AppEnvironment finds it fully wired. The
    // pointer is a plain one; the returned `shared_ptr` is what keeps the model alive.
    AppEnvironment::setModel(model.get());
    return model;
}

Launch Launch::unlocked(const VaultLock &lock, UnlockedLibrary unlocked)
{
    std::shared_ptr<AppModel> model;
    try {
        // This takes the store out of `unlocked.opened`. The session below is built from what is
        // left there and mustn't expect the store in it.
        model = makeModel(std::move(unlocked.opened.store), false);
    } catch (const std::exception &error) {
        qCCritical(logVault, "The unlocked library's model failed: %s", typeid(error).name());
        return failed(QStringLiteral("TovraNotes couldn't open the unlocked library. Nothing was changed."));
    }
    auto session = std::make_unique<VaultSession>(unlocked.vault, unlocked.opened, lock.defaults(), lock.deviceKeys(),
                                                  false);
    // Ownership of the session moves to the model two lines on. This pointer stays valid after
    // that, because the model holds the session.
    VaultSession *started = session.get();
    session->setModel(model.get());
    model->setVault(std::move(session));
    EncryptedLibrary::setActive();
    // Input methods stop predicting and learning, and no selection reaches the desktop's.
    PrivateTyping::start();
    if (model->storage().needsSetup()) {
        try {
            model->storage().chooseLocal();
        } catch (const std::runtime_error &error) {
            // The storage choice is asked for again in the main window.
            qCWarning(logVault, "Couldn't keep the unlocked library's notes here: %s", error.what());
        }
    }
    // The session starts only after it knows its model, the model owns it and the storage choice
    // has been tried. Its warning is read afterwards, so one raised while starting is shown too.
    started->start();
    if (started->warning())
        model->presentation().setErrorMessage(*started->warning());
    return ready(std::move(model));
}

void Launch::setHighRiskSecrets(std::shared_ptr<SecretStore> secrets)
{
    // Affects only environments built from now on; one that already exists keeps the store it was
    // given.
    g_highRiskSecrets = std::move(secrets);
}

} // namespace tovra
