// This computer's sealing key and the account's device list: publishing in the background while
// signed in, what the screens show of the last check, the user's decisions on the list and
// leaving the list at sign-out.
#include "TovraNotes/Library/AccountService.h"

#include "TovraAuth/Account/AccountClient.h"
#include "TovraAuth/Sealing/SealingNoticeText.h"
#include "TovraNotes/Library/AccountHost.h"
#include "TovraNotes/Services/SealingDevice.h"
#include "TovraNotes/Support/TaskFutures.h"
#include "TovraPlatform/AppError.h"
#include "TovraPlatform/Continuation.h"
#include "TovraPlatform/Log.h"
#include "TovraPlatform/SerialQueue.h"
#include "TovraSeal/SealedFile.h"
#include "TovraSeal/SealedNote.h"
#include "TovraSeal/SealingIdentity.h"
#include "TovraTasks/DateStyles.h"

#include <QtCore/QLocale>
#include <QtCore/QTimer>

namespace tovra {

namespace {

using tasks_internal::readyFuture;
using tasks_internal::startedPromise;

// Device names in the messages below pass through here. A name can come out empty, so each message
// has general words to fall back on.
QString shownDeviceName(const QString &name) { return SealedNote::displayText(name, SealingDevice::maxName); }

// This computer's key id; none while the keyring can't be read or holds no identity.
// This computer's key id and where its record says the key is kept (or where a new one would
// be); on the pool: the keyring and the TPM answer over the bus and the device.
AccountService::ThisSealingKey thisSealingKeyOf(const SealingDevice &device)
{
    AccountService::ThisSealingKey out;
    try {
        const SealingIdentityStore store = device.store();
        // Settled before the identity is loaded, so a load that throws still leaves the storage
        // answer in place with only the id missing. The recorded place wins; the store's own
        // setting counts only where there is no record.
        out.inTpm = SealingIdentityStore::recordedStorage(store.secrets()).value_or(store.storage())
                    == SealingKeyStorage::secureEnclave;
        if (const auto identity = SealingIdentity::load(store))
            out.id = identity->keyID();
    } catch (const AppError &) {
        // Unreadable: this computer's key is simply not known here.
    }
    return out;
}

} // namespace

// Starts one background run, with m_publishing as the mark that it goes on. The publisher, device
// and limiter are held by the work itself, so it never touches the service from its own thread;
// the result is taken up in the continuation below.
void AccountService::publishSealingKey()
{
    if (!m_publisher || !m_profile || m_publishing)
        return;
    auto promise = startedPromise();
    m_publishing = promise;
    // The run remembers the generation it started in. If a sign-out raises it from 3 to 4, this
    // run comes back with 3 and is dropped.
    const int generation = m_publishGeneration;
    std::shared_ptr<const SealedNoteLimiter> limiter = m_sealing ? m_sealing->limiter : nullptr;
    std::shared_ptr<SealingKeyPublisher> publisher = m_publisher;
    std::shared_ptr<const SealingDevice> device = m_sealing;
    using Published = std::pair<SealingKeyPublisher::Check, ThisSealingKey>;
    // It waits on the account service and the keyring: on a thread of its own, never holding the pool's.
    QFuture<Published> run = SharedPool::asyncBy(SharedPool::postAlone, [limiter, publisher, device] {
        // Clearing old attempt records is a side task: its failure is swallowed so that it can't
        // keep the key from being published.
        if (limiter) {
            try {
                limiter->removeStale();
            } catch (const AppError &) {
                // Stale attempt records stay until the next run.
            }
        }
        // Blocks this thread until the publisher has answered, and rethrows its failure into the
        // run's future.
        SealingKeyPublisher::Check check = resultOf(publisher->ensurePublishedAndChecked());
        // The key the run may just have made, read here so the screens never ask for it.
        return Published(std::move(check), device ? thisSealingKeyOf(*device) : ThisSealingKey{});
    });
    whenFinished(this, run, [this, generation, promise](QFuture<Published> finished) {
        // Returns without touching m_publishing, which by now is empty or belongs to a newer run.
        // The waiters were already released by stopPublishing(), and finishing a finished promise
        // does nothing.
        if (generation != m_publishGeneration) {
            promise->finish(); // stopped by a sign-out: its result no longer counts
            return;
        }
        try {
            const auto &[check, thisKey] = resultOf(finished);
            // Kept before the check is stored, so observers of sealingCheckChanged can already
            // tell which listed device is this computer.
            keepThisSealingKey(thisKey);
            if (check.outcome == SealingKeyPublisher::Outcome::published)
                qCInfo(logAccount, "SEALING_KEY_PUBLISHED");
            if (!check.pending.empty())
                qCInfo(logAccount, "SEALING_KEY_PENDING %lld", static_cast<long long>(check.pending.size()));
            if (check.replaced)
                qCInfo(logAccount, "SEALING_LIST_REPLACED");
            assign(m_sealingCheck, std::optional(check), &AccountService::sealingCheckChanged);
        } catch (const AppError &) {
            // A failed run leaves the last successful check in place, and the screens keep showing
            // it.
            qCInfo(logAccount, "SEALING_KEY_NOT_PUBLISHED %s", qPrintable(errorTypeName(std::current_exception())));
        }
        // Cleared before finishing, so a waiter that asks for a publication in answer gets a new
        // run.
        m_publishing.reset();
        promise->finish();
    });
}

QFuture<void> AccountService::sealingPublication() const
{
    // Each caller continues a future of its own.
    return m_publishing ? ownFuture(m_publishing->future()) : readyFuture();
}

// Doesn't interrupt the background work: it releases those waiting for it and makes its result
// void. The generation rises even when nothing runs.
void AccountService::stopPublishing()
{
    ++m_publishGeneration;
    if (m_publishing) {
        m_publishing->finish();
        m_publishing.reset();
    }
}

// Devices waiting for approval are reported only while this computer is itself on the list;
// otherwise the answer is empty, whatever the check found pending.
std::vector<PublishedSealingKey> AccountService::pendingSealingKeys() const
{
    if (!m_sealingCheck || m_sealingCheck->membership.kind != SealingKeyPublisher::Membership::Kind::listed)
        return {};
    return m_sealingCheck->pending;
}

// Covers a replacement that left a new list; one that left none is lostSealingList()'s. An
// acknowledged list stays hidden, but a later replacement by a different list compares unequal and
// shows again.
std::optional<SealingDeviceList> AccountService::replacedSealingList() const
{
    if (!m_sealingCheck || !m_sealingCheck->replaced || !m_sealingCheck->list || m_sealingCheck->list == m_acknowledgedList)
        return std::nullopt;
    return m_sealingCheck->list;
}

std::optional<std::vector<PublishedSealingKey>> AccountService::lostSealingList() const
{
    // The check reports a chain gone from the service as replaced by nothing.
    if (!m_sealingCheck || !m_sealingCheck->replaced || m_sealingCheck->list)
        return std::nullopt;
    return m_sealingCheck->replaced->removed;
}

// Shares m_acknowledgedList with replacedSealingList(), so accepting a list silences both notices
// about it.
std::optional<SealingKeyPublisher::ChangeElsewhere> AccountService::sealingChangeElsewhere() const
{
    if (!m_sealingCheck || !m_sealingCheck->changedElsewhere || m_sealingCheck->changedElsewhere->list == m_acknowledgedList)
        return std::nullopt;
    return m_sealingCheck->changedElsewhere;
}

bool AccountService::sealingListHeldBack() const
{
    return m_sealingCheck && m_sealingCheck->heldBack && !m_heldBackSeen;
}

void AccountService::markHeldBackSeen()
{
    assign(m_heldBackSeen, true, &AccountService::heldBackSeenChanged);
}

// Answers with what is known now, which may be none, and starts a read for next time. Callers that
// need the answer listen for thisSealingKeyChanged.
std::optional<QString> AccountService::thisSealingKeyID() const
{
    if (!m_sealingKeyID)
        readThisSealingKey(); // none stays unknown and is asked again
    return m_sealingKeyID;
}

std::optional<bool> AccountService::thisSealingKeyInTpm() const
{
    if (!m_sealingKeyInTpm)
        readThisSealingKey();
    return m_sealingKeyInTpm;
}

// At most one read runs at a time, however many rows ask. The flag is mutable because the const
// getters above start the read.
void AccountService::readThisSealingKey() const
{
    if (!m_sealing || m_readingSealingKey)
        return;
    m_readingSealingKey = true;
    const std::shared_ptr<const SealingDevice> device = m_sealing;
    // The answer changes what the service shows, not what it is.
    auto *self = const_cast<AccountService *>(this);
    whenFinished(self, SharedPool::asyncBy(SharedPool::postAlone, [device] { return thisSealingKeyOf(*device); }),
                 [self](QFuture<ThisSealingKey> read) {
                     // Lowered before the result is kept, since that may signal and a screen may
                     // ask again at once. This can't loop: a read that finds nothing new doesn't
                     // signal.
                     self->m_readingSealingKey = false;
                     // A read that failed or was cancelled holds no result, and resultOf() would
                     // throw here.
                     if (read.resultCount() > 0)
                         self->keepThisSealingKey(resultOf(read));
                 });
}

// A missing part never erases a known one. With an id and true already known, a read that returns
// no id and true changes nothing and sends no signal, so a keyring that is locked for a moment
// doesn't make this computer forget its key.
void AccountService::keepThisSealingKey(const ThisSealingKey &key)
{
    const auto id = key.id ? key.id : m_sealingKeyID;
    const auto inTpm = key.inTpm ? key.inTpm : m_sealingKeyInTpm;
    if (id == m_sealingKeyID && inTpm == m_sealingKeyInTpm)
        return;
    m_sealingKeyID = id;
    m_sealingKeyInTpm = inTpm;
    emit thisSealingKeyChanged();
}

// False also while the id is unknown; the call then starts the read, and the answer may turn true
// after thisSealingKeyChanged.
bool AccountService::isThisDevice(const PublishedSealingKey &key) const
{
    const auto id = thisSealingKeyID();
    return id && *id == key.id;
}

bool AccountService::changeRemovedThisDevice(const SealingKeyPublisher::ChangeElsewhere &change) const
{
    // Tested first so that a change that removed nobody doesn't start a keyring read.
    if (change.removed.empty())
        return false;
    const auto id = thisSealingKeyID();
    if (!id)
        return false;
    return std::any_of(change.removed.begin(), change.removed.end(), [&](const PublishedSealingKey &k) { return k.id == *id; });
}

QString AccountService::changedListMessage(const SealingKeyPublisher::ChangeElsewhere &change) const
{
    return SealingNoticeText::changedMessage(change, thisSealingKeyID(), QStringLiteral("computer"), &shownDeviceName);
}

// A key named Laptop with a creation time reads: “Laptop”, added, then the date and time in the
// user's locale and time zone. A key without a showable name is called “A device”.
QString AccountService::pendingSealingKeyMessage(const PublishedSealingKey &key)
{
    const QString name = shownDeviceName(key.name);
    QString added;
    if (key.created)
        added = QStringLiteral(", added ") + DateStyles::mediumDateTime(QLocale(), key.created->toDateTime().toLocalTime());
    return (name.isEmpty() ? QStringLiteral("A device") : QStringLiteral("“") + name + QStringLiteral("”")) + added
        + QStringLiteral(", asks to open sealed notes sent to you. Approve it only if it's yours and you added it "
                         "just now. If it isn't yours, choose Not Mine, then use Sign Out of All Devices in Settings › "
                         "Account and change your password: whoever added it has your sign-in.");
}

// Names without showable text are left out: Desk, an empty name and Phone give “Desk”, “Phone”.
// Only when no name is left does the text say “a device”.
QString AccountService::replacedListMessage(const SealingDeviceList &list)
{
    QStringList names;
    for (const PublishedSealingKey &key : list.keys()) {
        const QString name = shownDeviceName(key.name);
        if (!name.isEmpty())
            names << QStringLiteral("“") + name + QStringLiteral("”");
    }
    const QString listed = names.isEmpty() ? QStringLiteral("a device") : names.join(QStringLiteral(", "));
    return QStringLiteral("Your sealed notes' device list was replaced by one none of your devices approved: it now "
                          "lists ")
        + listed
        + QStringLiteral(". If you didn't start a new list yourself, someone with your sign-in did: start a new list "
                         "from this computer, then use Sign Out of All Devices and change your password. People you've "
                         "sent to are warned before their next send.");
}

// Takes the keys and not a list, because the service holds none any more; lostSealingList()
// supplies those that were removed.
QString AccountService::lostListMessage(const std::vector<PublishedSealingKey> &keys)
{
    QStringList names;
    for (const PublishedSealingKey &key : keys) {
        const QString name = shownDeviceName(key.name);
        if (!name.isEmpty())
            names << QStringLiteral("“") + name + QStringLiteral("”");
    }
    const QString listed = names.isEmpty() ? QStringLiteral("your devices") : names.join(QStringLiteral(", "));
    return QStringLiteral("TovraNotes' service no longer has your sealed notes' device list, which listed ") + listed
        + QStringLiteral(". Until one of your devices starts a new list, none of them can approve another. Start a "
                         "new list from this computer, then approve your other devices on it. People who have sent "
                         "you sealed notes are warned before their next send.");
}

// The common path of approving, removing, starting over and rejecting. It runs the change, shows
// an AppError as the failure sentence plus the retry hint, and then publishes and checks again
// either way, so the screens show the list as it now stands. The returned future finishes after
// that check and doesn't carry the AppError.
QFuture<void> AccountService::changeSealingList(const QString &failure,
                                                std::function<QFuture<void>(SealingKeyPublisher &)> change)
{
    if (!m_publisher)
        return readyFuture();
    auto promise = startedPromise();
    whenFinished(this, change(*m_publisher), [this, failure, promise](QFuture<void> changed) {
        try {
            // Doesn't block, as the future has finished by now; it is called to rethrow the
            // change's failure. Without an open library there is no window to show it in, and only
            // the log tells.
            changed.waitForFinished();
        } catch (const AppError &) {
            if (m_host)
                m_host->showError(failure + sealingRetryText);
            qCCritical(logAccount, "SEALING_LIST_NOT_CHANGED %s", qPrintable(errorTypeName(std::current_exception())));
        }
        // Does nothing when a publication already runs; the wait below then joins that one.
        // Without a profile none starts, and the wait ends at once.
        publishSealingKey();
        whenFinished(this, sealingPublication(), [promise](QFuture<void>) { promise->finish(); });
    });
    return promise->future();
}

QFuture<void> AccountService::approveSealingKey(const PublishedSealingKey &key)
{
    return changeSealingList(QStringLiteral("The device couldn't be approved."), [key](SealingKeyPublisher &publisher) {
        // The new list is dropped here because the publication that follows brings it in with its
        // check.
        return tovra::then(publisher.approve(key), [](const SealingDeviceList &) {});
    });
}

QFuture<void> AccountService::removeSealingDevice(const PublishedSealingKey &key)
{
    return changeSealingList(QStringLiteral("The device couldn't be removed from your account."),
                             [key](SealingKeyPublisher &publisher) {
                                 return tovra::then(publisher.remove(key), [](const std::optional<SealingDeviceList> &) {});
                             });
}

QFuture<void> AccountService::startNewSealingList()
{
    return changeSealingList(QStringLiteral("A new device list couldn't be started."), [](SealingKeyPublisher &publisher) {
        return tovra::then(publisher.startOver(), [](const SealingDeviceList &) {});
    });
}

QFuture<void> AccountService::rejectSealingChange()
{
    // Copied now, because a publication that ends meanwhile may replace m_sealingCheck and with it
    // the change the user decided on.
    const auto change = sealingChangeElsewhere();
    if (!change || !m_publisher)
        return readyFuture();
    return changeSealingList(QStringLiteral("Your device list couldn't be changed."),
                             [change = *change](SealingKeyPublisher &publisher) {
                                 return tovra::then(publisher.reject(change), [](const SealingDeviceList &) {});
                             });
}

QFuture<void> AccountService::acknowledgeSealingChange()
{
    const auto change = sealingChangeElsewhere();
    return acceptSealingList(change ? std::optional(change->list) : std::nullopt);
}

QFuture<void> AccountService::acknowledgeSealingList()
{
    return acceptSealingList(replacedSealingList());
}

QFuture<void> AccountService::acceptSealingList(std::optional<SealingDeviceList> list)
{
    if (!list)
        return readyFuture();
    // Set before the signal: the getters compare against it, so observers that read them again
    // find the notice gone while the check itself is unchanged.
    m_acknowledgedList = list;
    // The notice goes at once: observers read the derived values again.
    emit sealingCheckChanged();
    auto promise = startedPromise();
    const QFuture<void> pinned = m_publisher ? m_publisher->acknowledgeList(*list) : readyFuture();
    // The outcome of the acknowledgement isn't looked at. The notice stays hidden for this session
    // either way, and the publication runs next.
    whenFinished(this, pinned, [this, promise](QFuture<void>) {
        publishSealingKey();
        whenFinished(this, sealingPublication(), [promise](QFuture<void>) { promise->finish(); });
    });
    return promise->future();
}

// Has to run while the profile is still set, otherwise it does nothing. The returned future
// finishes when the removal ends or when the wait is over, whichever comes first, and never with a
// failure.
QFuture<void> AccountService::unpublishSealingKey()
{
    if (!m_publisher || !m_sealing || !m_profile)
        return readyFuture();
    // First, so that a publication still under way can't bring its check back into the service
    // while this computer is leaving the list.
    stopPublishing();
    auto promise = startedPromise();
    auto resumed = std::make_shared<bool>(false); // main thread only: the first of the two resumes
    // Called by both the removal and the timer. With the default wait of 5000 ms, a removal that
    // takes 2 seconds finishes the promise then and the timer later finds the flag set; one that
    // takes 8 seconds lets the timer finish it after 5.
    const auto resume = [promise, resumed] {
        if (*resumed)
            return;
        *resumed = true;
        promise->finish();
    };
    std::shared_ptr<const SealingDevice> device = m_sealing;
    std::shared_ptr<SealingKeyPublisher> publisher = m_publisher; // and through it, its account
    QFuture<void> leaving = SharedPool::asyncBy(SharedPool::postAlone, [device, publisher] {
        // Read anew from the key store and not taken from m_sealingKeyID, which may not have been
        // read yet. Without an identity there is no key to withdraw.
        const auto keyID = thisSealingKeyOf(*device).id;
        if (!keyID)
            return;
        try {
            publisher->leave(*keyID).waitForFinished();
        } catch (const AppError &) {
            qCInfo(logAccount, "SEALING_KEY_NOT_REMOVED %s", qPrintable(errorTypeName(std::current_exception())));
        }
    });
    whenFinished(this, leaving, [resume](QFuture<void>) { resume(); });
    // A slow removal goes on in the background; signing out doesn't wait for it.
    QTimer::singleShot(m_leaveWait, this, resume);
    return promise->future();
}

} // namespace tovra
