// The application's one model of the user's TovraNotes account: who is signed in, whether the
// sign-in gate stands in front of the library at launch, signing in (through the browser) and
// out, deleting the account, the shared settings that follow the account and the library
// location kept with it. Every action keeps its progress flag and user text here rather than
// failing to its caller; each observed value has its own signal, sent only on a real change.
// Main thread.
#pragma once

#include "TovraAuth/Account/AccountGate.h"
#include "TovraAuth/Account/AccountTypes.h"
#include "TovraAuth/AccountSettings/LibraryLocation.h"
#include "TovraAuth/Sealing/SafetyNumber.h"
#include "TovraAuth/Sealing/SealingKeyPublisher.h"
#include "TovraFoundation/Clock.h"
#include "TovraNotes/Library/LaunchOutcome.h"
#include "TovraSettings/SettingEntry.h"

#include <QtCore/QFuture>
#include <QtCore/QObject>
#include <QtCore/QPointer>
#include <QtCore/QPromise>
#include <QtCore/QUuid>

#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <optional>

namespace tovra {

class AccountBrowser;
class AccountClient;
class SealingDirectory;
struct SealingDevice;
struct SealedLookup;
struct SealedSenderLookup;
class AccountSettingsCopy;
class AccountSettingsSync;
class AccountHost;
class Settings;
class SettingsCopyStore;
class SettingsPushTimer;
class SettingsSync;

// The label of a location: the provider's name, then " › " and the path when it has one.
QString libraryTitle(const LibraryLocation &location);
// "iCloud", "Dropbox", "Microsoft OneDrive", "Box".
QString providerName(LibraryLocation::Provider provider);

// The question about the library's location put to the user.
struct LibraryQuestion {
    enum class Kind { differ, offer };
    Kind kind = Kind::offer;
    LibraryLocation device;  // differ
    LibraryLocation account;

    static LibraryQuestion differ(LibraryLocation d, LibraryLocation a) { return {Kind::differ, std::move(d), std::move(a)}; }
    static LibraryQuestion offer(LibraryLocation a) { return {Kind::offer, {}, std::move(a)}; }
    friend bool operator==(const LibraryQuestion &, const LibraryQuestion &) = default;
};

// A request to open the account's library; each has its own id.
struct AccountLibraryRequest {
    QUuid id;
    LibraryLocation library;
    friend bool operator==(const AccountLibraryRequest &, const AccountLibraryRequest &) = default;
};

class AccountService : public QObject {
    Q_OBJECT
public:
    struct Gate {
        enum class Kind { deciding, showing, passed };
        Kind kind = Kind::deciding;
        bool required = false; // showing: there is no library to open without the account

        static Gate deciding() { return {}; }
        static Gate showing(bool required) { return {Kind::showing, required}; }
        static Gate passed() { return {Kind::passed, false}; }
        friend bool operator==(const Gate &, const Gate &) = default;
    };

    static constexpr double activationRefreshAge = 600; // seconds
    static inline const QString askedAtLaunchKey = QStringLiteral("account.askedAtLaunch");
    static inline const QString declinedLibraryKey = QStringLiteral("account.declinedLibrary");
    static inline const QString settingsKey = QStringLiteral("account.settings");
    static inline const QString signedOutNotice =
        QStringLiteral("You were signed out of your TovraNotes account. Sign in again in Settings › Account.");
    static inline const QString unavailableText =
        QStringLiteral("Accounts aren't available in this version of TovraNotes.");

    struct Parts {
        std::shared_ptr<AccountClient> client;
        // "account.askedAtLaunch", "account.declinedLibrary" and this computer's settings; not
        // owned, outlives the service.
        Settings *defaults = nullptr;
        std::shared_ptr<SettingsCopyStore> settingsCopy; // the account's copy ("account.settings")
        std::unique_ptr<SettingsPushTimer> pushTimer;    // none: a QTimer
        std::shared_ptr<AccountBrowser> browser;
        bool selfTest = false;
        Clock clock = &Instant::now;
        // This computer's sealing setup; none: sealed notes are unavailable.
        std::shared_ptr<const SealingDevice> sealing;
        // How long signing out waits for this computer to leave the device list.
        std::chrono::milliseconds leaveWait{5000};
        // The stored sign-in is read on a thread of its own (the keyring answers over the bus),
        // not while constructing; the launch decision waits for it.
        bool profileAside = false;
    };

    explicit AccountService(Parts parts, QObject *parent = nullptr);
    ~AccountService() override;

    // The application's: the build's (or TOVRANOTES_ACCOUNT_URL's) server, the keyring vault
    // (an empty memory vault under TOVRANOTES_SELF_TEST), curl, the application's settings and
    // the desktop browser; refreshes when the application becomes active.
    static std::unique_ptr<AccountService> forApp(Settings &defaults, QObject *parent = nullptr);

    AccountClient &client() const { return *m_client; }
    AccountSettingsSync &settings() const { return *m_settings; }
    SettingsSync &settingsSync() const { return *m_settingsSync; }
    AccountBrowser &browser() const { return *m_browser; }
    bool selfTest() const { return m_selfTest; }
    // The build names an account service; without one there is no gate and nothing probes.
    bool available() const;

    // Observed values.
    const Gate &gate() const { return m_gate; }
    const std::optional<AccountProfile> &profile() const { return m_profile; }
    const std::optional<AccountReachability> &reachability() const { return m_reachability; }
    bool signingIn() const { return m_signingIn; }
    const std::optional<QString> &signInError() const { return m_signInError; }
    bool signInFailed() const { return m_signInFailed; }
    bool deletingAccount() const { return m_deletingAccount; }
    const std::optional<QString> &deleteError() const { return m_deleteError; }
    bool signingOutEverywhere() const { return m_signingOutEverywhere; }
    const std::optional<QString> &signOutEverywhereError() const { return m_signOutEverywhereError; }
    const AccountLibrary &accountLibrary() const { return m_accountLibrary; }
    bool highRisk() const { return m_highRisk; }
    const std::optional<LibraryQuestion> &libraryQuestion() const { return m_libraryQuestion; }
    const std::optional<AccountLibraryRequest> &openingLibrary() const { return m_openingLibrary; }
    // This computer's sealing setup; none in a self-test.
    const std::shared_ptr<const SealingDevice> &sealing() const { return m_sealing; }
    bool hasSealing() const { return m_sealing != nullptr; }
    // Publishes this computer's key and checks the own list; none without a sealing setup.
    SealingKeyPublisher *sealingPublisher() const { return m_publisher.get(); }
    // Other people's devices; none without a sealing setup. The same for the service's life.
    SealingDirectory *sealingDirectory() const { return m_directory.get(); }
    // This account's plain address and the keys of its last checked list; none while signed
    // out or before a check brought a list.
    std::optional<SafetyNumber::Party> ownSealingDevices() const;
    // The safety number with a person whose list is pinned here; none otherwise.
    QFuture<std::optional<QString>> safetyNumber(const QString &email);
    // A recipient's devices; never fails (a failure is a sentence in the answer).
    QFuture<SealedLookup> lookUpSealedRecipient(const QString &email, bool refresh);
    // The sender a received note names; unavailable when signed out or without a setup.
    QFuture<SealedSenderLookup> sealedSender(const QString &email, const QString &keyID);
    // The open library; none before one is attached or after it closed.
    AccountHost *host() const;
    bool started() const { return m_started; }
    bool connected() const { return m_connected; }
    // A refresh runs.
    bool refreshing() const { return m_connecting; }

    // --- Gate ---
    // The launch decision, once the launch state is known; acts on the gate only while deciding.
    QFuture<void> decide(const LaunchOutcome &launch);
    void show(AccountGate::Decision decision);
    QFuture<void> checkReachability();
    bool canContinueOffline() const;
    bool canSignInLater() const;
    void signInLater();
    void continueOffline();

    // --- Account syncing ---
    void start();
    void refresh();
    // The application became active: refreshes when the last settings fetch is old enough.
    void activated();

    // --- Signing in and out ---
    // Starts a sign-in; its ticket (0 when one runs already or when signed in) lets the
    // starter cancel it. Finishes when the sign-in has.
    int signIn(bool createAccount);
    // Cancels the running sign-in only when it is the ticket's.
    void cancelSignIn(int ticket);
    QFuture<void> signInFinished() const { return m_signInDone; }
    QFuture<void> signOut();
    // The same, with the ticket that lets the starter cut it short (tickets are shared with the
    // sign-in's, so one never names the other's run).
    QFuture<void> signOut(int &ticket);
    // Stops the ticket's sign-out waiting for the sealing key's withdrawal and the service's
    // answer: it signs out here at once and those two go on in the background. Takes effect on
    // the next turn of the event loop, so a widget on its way out may call it.
    void cancelSignOut(int ticket);
    QFuture<bool> deleteAccount();
    QFuture<bool> signOutEverywhere();
    static QString message(const std::exception &error);
    static QString deleteMessage(const std::exception &error);
    static QString signOutEverywhereMessage(const std::exception &error);

    // --- Sealing key and device list (AccountServiceSealing.cpp) ---
    // Without a setup or a profile every operation here does nothing.
    // Publishes this computer's key and checks the own list in the background, unless a run
    // goes on already.
    void publishSealingKey();
    // Finishes when the running publication has (at once when none runs).
    QFuture<void> sealingPublication() const;
    bool publishingSealingKey() const { return m_publishing != nullptr; }
    // The last successful run's result; kept until the next success or sign-out.
    const std::optional<SealingKeyPublisher::Check> &sealingCheck() const { return m_sealingCheck; }
    bool heldBackSeen() const { return m_heldBackSeen; }
    // What the screens show of the last check.
    std::vector<PublishedSealingKey> pendingSealingKeys() const;
    std::optional<SealingDeviceList> replacedSealingList() const;
    // The devices of the list this computer followed, while the service holds no list at all
    // for the account: none can approve another until a device starts a new list.
    std::optional<std::vector<PublishedSealingKey>> lostSealingList() const;
    std::optional<SealingKeyPublisher::ChangeElsewhere> sealingChangeElsewhere() const;
    bool sealingListHeldBack() const;
    void markHeldBackSeen();
    bool isThisDevice(const PublishedSealingKey &key) const;
    // Whether this computer's sealing key is kept in its TPM, as its record says (where a new one
    // would be kept while there is none); nothing until read. Never waits: the keyring is read on
    // the pool, and thisSealingKeyChanged tells when the answer lands.
    std::optional<bool> thisSealingKeyInTpm() const;
    // This computer's key id and whether it is kept in the TPM, as one read found them.
    struct ThisSealingKey {
        std::optional<QString> id;
        std::optional<bool> inTpm;
    };
    // The user's decisions on the list; a failure shows in the main window's alert. Each is
    // followed by a publication run, which the future waits for.
    QFuture<void> approveSealingKey(const PublishedSealingKey &key);
    QFuture<void> removeSealingDevice(const PublishedSealingKey &key);
    QFuture<void> startNewSealingList();
    QFuture<void> acknowledgeSealingChange();
    QFuture<void> rejectSealingChange();
    QFuture<void> acknowledgeSealingList();
    QString changedListMessage(const SealingKeyPublisher::ChangeElsewhere &change) const;
    bool changeRemovedThisDevice(const SealingKeyPublisher::ChangeElsewhere &change) const;
    static QString pendingSealingKeyMessage(const PublishedSealingKey &key);
    static QString replacedListMessage(const SealingDeviceList &list);
    static inline const QString lostListTitle = QStringLiteral("Your Device List Was Lost");
    static QString lostListMessage(const std::vector<PublishedSealingKey> &keys);
    static inline const QString sealingRetryText = QStringLiteral(" Try again in Settings › Account.");

    // --- Library location ---
    void attach(AccountHost &host);
    QFuture<void> reviewLibrary();
    std::optional<DeviceLibrary> deviceLibrary() const;
    std::optional<LibraryLocation> declinedLibrary() const;
    void declineAccountsLibrary();
    // The answers of the library prompts.
    void keepThisLibrary();
    void openAccountsLibrary();
    void decideLater();
    void setOpeningLibrary(std::optional<AccountLibraryRequest> request);
    // What the library row shows: the account's location, unless it isn't known or the library
    // is one of the high-risk mode's.
    std::optional<LibraryLocation> shownLibrary() const;

signals:
    void gateChanged();
    void profileChanged();
    void reachabilityChanged();
    void signingInChanged();
    void signInErrorChanged();
    void signInFailedChanged();
    void deletingAccountChanged();
    void deleteErrorChanged();
    void signingOutEverywhereChanged();
    void signOutEverywhereErrorChanged();
    void accountLibraryChanged();
    void highRiskChanged();
    void libraryQuestionChanged();
    void openingLibraryChanged();
    void sealingCheckChanged();
    void thisSealingKeyChanged();
    void heldBackSeenChanged();

private:
    // Stores silently when equal; else stores and tells.
    template <typename T>
    void assign(T &field, T value, void (AccountService::*changed)())
    {
        if (field == value)
            return;
        field = std::move(value);
        emit(this->*changed)();
    }
    void setGate(Gate gate) { assign(m_gate, gate, &AccountService::gateChanged); }
    void setProfile(std::optional<AccountProfile> profile) { assign(m_profile, std::move(profile), &AccountService::profileChanged); }
    void setAccountLibrary(AccountLibrary library) { assign(m_accountLibrary, std::move(library), &AccountService::accountLibraryChanged); }
    void setLibraryQuestion(std::optional<LibraryQuestion> q) { assign(m_libraryQuestion, std::move(q), &AccountService::libraryQuestionChanged); }
    bool askedAtLaunch() const;
    void setAskedAtLaunch(bool asked);
    void removeDefault(const QString &key);
    void mergeFromAccount(const SettingsDocument &document);
    void forgetSignIn();
    void signedOutByService();
    void readProfileAside();
        void endSignIn(std::exception_ptr failure);
    QFuture<bool> accountCall(QFuture<void> (AccountClient::*call)(), bool AccountService::*running,
                              void (AccountService::*runningChanged)(), std::optional<QString> AccountService::*error,
                              void (AccountService::*errorChanged)(), QString (*text)(const std::exception &),
                              const char *done, const char *failed, bool leaveSealingList);
    QFuture<void> changeSealingList(const QString &failure, std::function<QFuture<void>(SealingKeyPublisher &)> change);
    QFuture<void> acceptSealingList(std::optional<SealingDeviceList> list);
    // Takes this computer off the list at sign-out, waiting at most leaveWait.
    QFuture<void> unpublishSealingKey();
    void stopPublishing();
    std::optional<QString> thisSealingKeyID() const;
    // Reads both on the pool unless a read runs; never waits.
    void readThisSealingKey() const;
    // Keeps what a read found; tells when it changed.
    void keepThisSealingKey(const ThisSealingKey &key);
    void compare(const DeviceLibrary &device);
    void runReview();
    void observeStorage();

    std::shared_ptr<AccountClient> m_client;
    Settings *m_defaults; // Not owned.
    std::unique_ptr<AccountSettingsSync> m_settings;
    std::unique_ptr<SettingsSync> m_settingsSync;
    std::unique_ptr<AccountSettingsCopy> m_settingsCopy;
    std::shared_ptr<AccountBrowser> m_browser;
    const bool m_selfTest;
    const Clock m_clock;

    Gate m_gate;
    std::optional<AccountProfile> m_profile;
    // While the stored sign-in is read aside: nothing decides or signs in before it is known.
    bool m_readingProfile = false;
    QFuture<void> m_profileRead;
    std::optional<AccountReachability> m_reachability;
    bool m_signingIn = false;
    std::optional<QString> m_signInError;
    bool m_signInFailed = false;
    bool m_deletingAccount = false;
    std::optional<QString> m_deleteError;
    bool m_signingOutEverywhere = false;
    std::optional<QString> m_signOutEverywhereError;
    AccountLibrary m_accountLibrary;
    bool m_highRisk = false;
    std::optional<LibraryQuestion> m_libraryQuestion;
    std::optional<AccountLibraryRequest> m_openingLibrary;
    QPointer<AccountHost> m_host;

    bool m_started = false;
    bool m_connected = false;
    std::optional<Instant> m_lastConnect;
    bool m_connecting = false;
    int m_refreshes = 0;
    // Raised by forgetSignIn(): work of an earlier sign-in finds it changed and drops its result.
    int m_signInGeneration = 0;
    int m_tickets = 0;
    int m_signInTicket = 0; // the running sign-in's
    std::map<int, std::function<void()>> m_signOuts; // what cuts each running sign-out short
    QFuture<void> m_signInDone;
    std::optional<DeviceLibrary> m_lastDevice;
    std::shared_ptr<QPromise<void>> m_reviewing;
    bool m_reviewAgain = false;
    QMetaObject::Connection m_storageWatch[3];
    std::shared_ptr<const SealingDevice> m_sealing;
    std::unique_ptr<SealingDirectory> m_directory;
    std::shared_ptr<SealingKeyPublisher> m_publisher;
    const std::chrono::milliseconds m_leaveWait;
    std::shared_ptr<QPromise<void>> m_publishing; // the running publication
    int m_publishGeneration = 0; // raised when a run's result no longer counts
    std::optional<SealingKeyPublisher::Check> m_sealingCheck;
    std::optional<SealingDeviceList> m_acknowledgedList; // in memory only, until quit
    bool m_heldBackSeen = false;
    // This computer's key id and where it is kept, once read: the screens ask per row, and the
    // keyring and the TPM are never asked on the window thread.
    std::optional<QString> m_sealingKeyID;
    std::optional<bool> m_sealingKeyInTpm;
    mutable bool m_readingSealingKey = false;
};

} // namespace tovra
