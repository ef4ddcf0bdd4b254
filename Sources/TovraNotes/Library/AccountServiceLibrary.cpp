// The library location kept with the account: this computer's storage choice compared with the
// account's "library" entry, the account told or the user asked.
#include "TovraNotes/Library/AccountService.h"

#include "TovraAuth/AccountSettings/AccountSettingsSync.h"
#include "TovraNotes/Library/AccountHost.h"
#include "TovraNotes/Library/SettingsSync.h"
#include "TovraNotes/Support/Settings.h"
#include "TovraNotes/Support/TaskFutures.h"
#include "TovraPlatform/Continuation.h"
#include "TovraStore/NoteStore.h"
#include "TovraStore/StoreError.h"

#include <QtCore/QSettings>

namespace tovra {

namespace {

// Gives the account's name for a storage place. A kind the account has no provider for yields
// none, and deviceLibrary() then reports a library kept on this computer only: dropbox maps to
// Provider::dropbox, while folder falls through to nullopt.
std::optional<LibraryLocation::Provider> provider(StorageProviderKind kind)
{
    switch (kind) {
    case StorageProviderKind::dropbox:
        return LibraryLocation::Provider::dropbox;
    case StorageProviderKind::oneDrive:
        return LibraryLocation::Provider::oneDrive;
    case StorageProviderKind::box:
        return LibraryLocation::Provider::box;
    case StorageProviderKind::iCloud:
        return LibraryLocation::Provider::iCloud;
    case StorageProviderKind::local:
    case StorageProviderKind::quandelCloud:
    case StorageProviderKind::folder:
        break;
    }
    return std::nullopt;
}

using tasks_internal::readyFuture;

} // namespace

AccountHost *AccountService::host() const
{
    return m_host.data();
}

// Settings syncing is attached before the same-host test, so attaching the open library again
// still repeats that step, for instance once high-risk mode no longer holds it back. The rest runs
// once for each change of host.
void AccountService::attach(AccountHost &host)
{
    if (!m_selfTest && !m_highRisk && !host.highRisk()) {
        m_settingsSync->start();
        host.attachSettings(*m_settingsSync);
    }
    // Stopping here keeps a repeated attach from renewing the storage watches and asking for
    // another review.
    if (m_host == &host)
        return;
    m_host = &host;
    // Box's token exchange goes through the account service, signed in or not yet.
    host.storage().useAccount(m_client);
    observeStorage();
    reviewLibrary();
}

void AccountService::observeStorage()
{
    // The watches of the previous host go first; otherwise its storage service would go on
    // triggering reviews of a library that is no longer attached.
    for (auto &watch : m_storageWatch)
        disconnect(watch);
    if (!m_host)
        return;
    // Every storage choice and every sync that ends reviews the location; queued, so a review
    // never runs inside the storage service's own change.
    StorageService &storage = m_host->storage();
    const auto review = [this] { reviewLibrary(); };
    m_storageWatch[0] = connect(&storage, &SyncService::needsSetupChanged, this, review, Qt::QueuedConnection);
    m_storageWatch[1] = connect(&storage, &SyncService::stateChanged, this, review, Qt::QueuedConnection);
    m_storageWatch[2] = connect(&storage, &SyncService::syncingChanged, this, review, Qt::QueuedConnection);
}

// None means the location can't be told at present, and runReview() then compares nothing. That
// differs from notChosen and thisDeviceOnly, which are answers and do get compared.
std::optional<DeviceLibrary> AccountService::deviceLibrary() const
{
    if (!m_host)
        return std::nullopt;
    const auto &configurations = m_host->storage().configurationStore();
    // Without a configuration file the library is kept here.
    if (!configurations)
        return DeviceLibrary::thisDeviceOnly();
    const StorageSetupState setup = configurations->load();
    switch (setup.kind) {
    case StorageSetupState::Kind::invalid:
        return std::nullopt;
    case StorageSetupState::Kind::neverConfigured:
        return DeviceLibrary::notChosen();
    case StorageSetupState::Kind::configured:
        break;
    }
    const StorageConfiguration &configuration = *setup.configuration;
    // A move between places under way can't be told yet; a failed one counts as the old place.
    if (configuration.migration && configuration.migration->phase != MigrationState::Phase::failed)
        return std::nullopt;
    const auto stored = provider(configuration.primary.kind);
    if (!stored)
        return DeviceLibrary::thisDeviceOnly();
    // The repository identifier stays empty here because it lies in the note store and needs an
    // asynchronous read; runReview() fills it in.
    return DeviceLibrary::stored(
        LibraryLocation(*stored, configuration.primary.storageRoot, std::nullopt, m_host->encrypted()));
}

std::optional<LibraryLocation> AccountService::declinedLibrary() const
{
    const QByteArray data = m_defaults->backing().value(declinedLibraryKey).toByteArray();
    if (data.isEmpty())
        return std::nullopt;
    try {
        return LibraryLocation::fromJSON(JSONValue::decode(data, 192));
    } catch (const AppError &) {
        return std::nullopt; // damaged: nothing declined
    }
}

// One review runs at a time. A call during a review only asks for another pass and shares the
// running future, which finishes after that pass: three calls during one store read lead to one
// more pass, not three.
QFuture<void> AccountService::reviewLibrary()
{
    if (!m_profile || !m_connected)
        return readyFuture();
    if (m_reviewing) {
        m_reviewAgain = true;
        return m_reviewing->future();
    }
    m_reviewing = std::make_shared<QPromise<void>>();
    m_reviewing->start();
    // The future is taken before runReview(), which can end at once when the location is unknown
    // and has then already cleared m_reviewing.
    QFuture<void> finished = m_reviewing->future();
    runReview();
    return finished;
}

void AccountService::runReview()
{
    const auto end = [this] {
        // The promise leaves the member before it finishes, so a waiter that calls reviewLibrary()
        // in answer starts a new review and doesn't join one that is over.
        std::shared_ptr<QPromise<void>> reviewing = std::move(m_reviewing);
        m_reviewing.reset();
        if (reviewing)
            reviewing->finish();
    };
    // Cleared at the start of the pass, so the flag seen after compare() stands for requests made
    // since this pass read the configuration.
    m_reviewAgain = false;
    std::optional<DeviceLibrary> device = deviceLibrary();
    if (!device)
        return end();
    QFuture<std::optional<QString>> repository = readyFuture(std::optional<QString>());
    if (device->kind == DeviceLibrary::Kind::stored)
        repository = m_host->store().sync().syncMeta(QStringLiteral("primary.repository"));
    // Taken before the store read, so a sign-out followed by a new sign-in is noticed even though
    // a profile is present again.
    const int generation = m_signInGeneration;
    whenFinished(this, repository, [this, device, generation, end](QFuture<std::optional<QString>> read) mutable {
        if (device->kind == DeviceLibrary::Kind::stored) {
            try {
                const LibraryLocation &l = device->location;
                device = DeviceLibrary::stored(LibraryLocation(l.provider, l.path, resultOf(read), l.encrypted));
            } catch (const std::exception &) {
                // Without the identifier the same-library test ignores identifiers.
            }
        }
        // The user may have signed out while the store was read.
        if (!m_profile || !m_connected || generation != m_signInGeneration)
            return end();
        compare(*device);
        if (m_reviewAgain)
            return runReview();
        end();
    });
}

// Acts on a device location once for as long as it stays the same. The first comparison goes
// through atLaunch() and heeds the declined location; later changes go through afterChange(),
// which isn't given it. With Dropbox at launch, the next sync's review finds Dropbox again and
// stops; a switch to Box is then judged as a change.
void AccountService::compare(const DeviceLibrary &device)
{
    const AccountLibrary account = m_settings->library();
    // Stored before the early return, so the library row follows the account even when this
    // computer's location hasn't changed.
    setAccountLibrary(account);
    if (m_lastDevice == device)
        return;
    const std::optional<DeviceLibrary> previous = m_lastDevice;
    m_lastDevice = device;
    const LibraryDecision decision = previous ? LibraryDecision::afterChange(device, account)
                                              : LibraryDecision::atLaunch(device, account, declinedLibrary());
    switch (decision.kind) {
    case LibraryDecision::Kind::tellAccount:
        m_settings->set(SharedSetting::library, decision.location.json());
        // Read back from the settings, so the observed value is what they now hold.
        setAccountLibrary(m_settings->library());
        break;
    case LibraryDecision::Kind::ask:
        setLibraryQuestion(LibraryQuestion::differ(decision.location, decision.account));
        break;
    case LibraryDecision::Kind::offerAccounts:
        setLibraryQuestion(LibraryQuestion::offer(decision.location));
        break;
    case LibraryDecision::Kind::openAccounts: // the first-run storage choice offers it
    case LibraryDecision::Kind::nothing:
        break;
    }
}

void AccountService::declineAccountsLibrary()
{
    if (!m_libraryQuestion)
        return;
    // Both kinds of question fill in the account's location, so declining works for a difference
    // and for an offer alike. It is copied because the next line clears the question.
    const LibraryLocation location = m_libraryQuestion->account;
    setLibraryQuestion(std::nullopt);
    try {
        m_defaults->backing().setValue(declinedLibraryKey, location.json().encoded(false));
    } catch (const JSONError &) {
        // Nothing stored; the question stays answered.
    }
}

// Only a differ question carries this computer's location; an offer leaves that field empty, and
// writing it would put an empty location into the account.
void AccountService::keepThisLibrary()
{
    if (!m_libraryQuestion || m_libraryQuestion->kind != LibraryQuestion::Kind::differ)
        return;
    const LibraryLocation device = m_libraryQuestion->device;
    setLibraryQuestion(std::nullopt);
    m_settings->set(SharedSetting::library, device.json());
    setAccountLibrary(m_settings->library());
}

void AccountService::openAccountsLibrary()
{
    if (!m_libraryQuestion)
        return;
    const LibraryLocation account = m_libraryQuestion->account;
    setLibraryQuestion(std::nullopt);
    // The fresh id makes two requests for the same location unequal, so assign() signals the
    // second one too.
    setOpeningLibrary(AccountLibraryRequest{QUuid::createUuid(), account});
}

// Stores no answer. While the location stays the same compare() doesn't ask again, but
// m_lastDevice lives in memory only, so the next launch decides afresh.
void AccountService::decideLater()
{
    setLibraryQuestion(std::nullopt);
}

void AccountService::setOpeningLibrary(std::optional<AccountLibraryRequest> request)
{
    assign(m_openingLibrary, std::move(request), &AccountService::openingLibraryChanged);
}

std::optional<LibraryLocation> AccountService::shownLibrary() const
{
    if (m_accountLibrary.kind != AccountLibrary::Kind::known || m_highRisk)
        return std::nullopt;
    return m_accountLibrary.location;
}

} // namespace tovra
