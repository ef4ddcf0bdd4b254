// What a failed sync turns into (a quiet state and a back-off), and the user texts of errors.
#include "TovraStorage/SyncService.h"

#include "TovraAuth/OAuth/OAuthTypes.h"
#include "TovraCalendarModel/Calendar.h"
#include "TovraPlatform/Log.h"
#include "TovraStore/StoreError.h"
#include "TovraSync/RepositoryFormat.h"
#include "TovraTransport/URLError.h"

#include <cerrno>
#include <cmath>
#include <system_error>
#include <typeinfo>

#include <cxxabi.h>

namespace tovra {

namespace {

// The type's readable name, namespaces included.
QString syncServiceTypeName(const std::type_info &type)
{
    // __cxa_demangle sets status to 0 only when it succeeds, and the buffer it returns comes from
    // malloc, so it has to go back through free. On failure the raw name from type.name() is used,
    // and freeing the null pointer does nothing.
    int status = 0;
    char *readable = abi::__cxa_demangle(type.name(), nullptr, nullptr, &status);
    const QString name = status == 0 && readable ? QString::fromUtf8(readable) : QString::fromUtf8(type.name());
    std::free(readable);
    return name;
}

// Decides in message() whether a URLError gets the "check your internet connection" text. Other
// codes end in the general text, which shows the number.
bool syncServiceNoNetwork(int code)
{
    return code == URLError::notConnectedToInternet || code == URLError::networkConnectionLost
        || code == URLError::cannotFindHost || code == URLError::cannotConnectToHost || code == URLError::timedOut;
}

} // namespace

// newerVersionText() looks for the words "this computer" in this text, so they have to stay in it
// when it is reworded.
QString SyncService::newerVersionMessage()
{
    return QStringLiteral("Notes there were saved by a newer version of TovraNotes. Update TovraNotes on this computer to keep "
                          "syncing; nothing was changed.");
}

// The title appears only in the text for a damaged file; the other kinds return fixed sentences.
// The switch has no default, and damagedFile breaks out to the return at the end, which also gives
// a value for a kind not listed here.
QString SyncService::encryptedRepositoryMessage(PlaceRefusal::Kind kind, const QString &title)
{
    switch (kind) {
    case PlaceRefusal::Kind::readable:
        return QStringLiteral("That place holds readable TovraNotes notes; your encrypted notes aren't mixed with "
                              "them. Choose an empty folder.");
    case PlaceRefusal::Kind::anotherLibrary:
        return QStringLiteral("That place holds another encrypted TovraNotes library.");
    case PlaceRefusal::Kind::otherKeys:
        return QStringLiteral("New encryption keys were made on another computer. Your notes there open only with "
                              "its new passphrase; turn encryption off and on again here to join them.");
    case PlaceRefusal::Kind::damagedFile:
        break;
    }
    return QStringLiteral("An encrypted file at ") + title + QStringLiteral(" is damaged.");
}

// Puts the device's own name into the shared text: with deviceName "laptop", "on this computer"
// becomes "on this laptop". The replacement works on the temporary string, so the shared wording
// stays as it is.
QString SyncService::newerVersionText() const
{
    return newerVersionMessage().replace(QStringLiteral("this computer"), QStringLiteral("this ") + deviceName);
}

// Stores a point in time, not a duration, and replaces an earlier back-off even if that one ended
// later.
void SyncService::backOff(double seconds)
{
    m_backoffUntil = m_timers->now().adding(seconds);
}

// Sorts the error by rethrowing it. A branch that returns has chosen its own state and leaves
// m_failures alone. Whatever breaks out or lands in the last handler goes on to the disk check and
// then to the growing back-off, for example a StorageError of kind conflict or a SyncError other
// than newerVersion.
void SyncService::fail(std::exception_ptr error)
{
    // The quiet state after a rate limit: with 3 changes pending it shows pendingChanges with 3,
    // with none it shows idle.
    const auto waitingOrIdle = [this] {
        return m_pending >= 1 ? SyncState::counted(SyncState::Kind::pendingChanges, m_pending)
                              : SyncState::of(SyncState::Kind::idle);
    };
    try {
        std::rethrow_exception(error);
    } catch (const StorageError &storage) {
        switch (storage.kind()) {
        case StorageError::Kind::rateLimited:
            // The wait is the one carried by the error, not one worked out from m_failures.
            backOff(storage.retryAfter());
            setState(waitingOrIdle());
            return;
        case StorageError::Kind::offline:
            // Being offline has its own 30 second deadline in m_offlineUntil. An older back-off is
            // dropped so that it can't outlast the offline period.
            m_backoffUntil.reset();
            m_offlineUntil = m_timers->now().adding(30);
            setState(SyncState::counted(SyncState::Kind::offline, m_pending));
            return;
        case StorageError::Kind::authenticationRequired:
            qCInfo(logStorage, "AUTH_EXPIRED");
            // needsICloudCheck() recognises this state for an iCloud place. No back-off is set
            // here.
            setState(SyncState::of(SyncState::Kind::authenticationRequired));
            return;
        case StorageError::Kind::accountSignInRequired:
            qCInfo(logStorage, "ACCOUNT_SIGN_IN_REQUIRED");
            backOff(60);
            // needsAccountSignIn() recognises this state by comparing its whole text with
            // accountSignInMessage(). Both have to build the same sentence, down to the fallback
            // kind, or the sign-in prompt is no longer detected.
            setState(SyncState::error(
                message(error, primaryKind().value_or(StorageProviderKind::box)) + QStringLiteral(" Changes stay on this ")
                + deviceName + QLatin1Char('.')));
            return;
        case StorageError::Kind::permissionDenied:
            setState(SyncState::error(primaryTitle(QStringLiteral("The provider"))
                                      + QStringLiteral(" refused access to the TovraNotes folder.")));
            return;
        case StorageError::Kind::quotaExceeded:
            setState(SyncState::error(QStringLiteral("Your ") + primaryTitle(QStringLiteral("cloud"))
                                      + QStringLiteral(" storage is full. Changes stay on this ") + deviceName
                                      + QLatin1Char('.')));
            return;
        default:
            break;
        }
    } catch (const SyncError &sync) {
        if (sync.kind() == SyncError::Kind::newerVersion) {
            // Waits an hour, since the answer stays the same until the app is updated. Other kinds
            // of SyncError leave the switchless handler and are counted below.
            backOff(3600);
            setState(SyncState::error(newerVersionText()));
            return;
        }
    } catch (const PlaceRefusal &refusal) {
        // Trying again soon can't change the answer.
        backOff(3600);
        setState(SyncState::error(encryptedRepositoryMessage(refusal.kind(), primaryTitle(QStringLiteral("the provider")))));
        return;
    } catch (...) {
        // Counted below.
    }
    // A full disk shows up as a StoreError or a std::system_error, neither of which has a handler
    // above, so it is looked for here, before the failure is counted. It gets a fixed wait of five
    // minutes.
    if (isDiskFull(error)) {
        backOff(300);
        setState(SyncState::error(QStringLiteral("This ") + deviceName
                                  + QStringLiteral("'s disk is full. Free up some space; nothing was lost.")));
        return;
    }
    // Counting comes first, so starting from zero the first failure waits 30 * 2 = 60 seconds, the
    // second 120 and the sixth 1920. The seventh would give 3840 and is cut to 3600. Limiting the
    // exponent to 7 keeps the power small however long the failures go on.
    ++m_failures;
    backOff(std::min(30.0 * std::pow(2.0, std::min(m_failures, 7)), 3600.0));
    setState(SyncState::error(QStringLiteral("Couldn't sync. Changes stay on this ") + deviceName
                              + QStringLiteral(" and sync later.")));
}

// Turns an error into a full sentence for the user. The kind supplies the service's title and
// picks the special iCloud texts. A handler that doesn't return falls through to the general
// sentence at the end, so each error gets some text.
QString SyncService::message(std::exception_ptr error, StorageProviderKind kind)
{
    const QString title = StorageProviderKinds::title(kind);
    // Built before the try because both the offline StorageError and the network URLErrors return
    // it.
    const QString unreachable =
        QStringLiteral("Couldn't reach ") + title + QStringLiteral(". Check your internet connection and try again.");
    const QString refusedSignIn = title + QStringLiteral(" didn't accept the sign-in. Try again.");
    try {
        std::rethrow_exception(error);
    } catch (const ICloudAccountChanged &) {
        return QStringLiteral("This device is signed in to a different iCloud account than the one your notes are in. "
                              "Sign in to that account to keep syncing, or choose Change Storage to keep your notes "
                              "somewhere else.");
    } catch (const StorageError &storage) {
        switch (storage.kind()) {
        case StorageError::Kind::offline:
            return unreachable;
        case StorageError::Kind::authenticationRequired:
            // iCloud takes its sign-in from the system, so the user is sent to System Settings
            // instead of being told to try the sign-in again.
            if (kind == StorageProviderKind::iCloud)
                return QStringLiteral("Sign in to iCloud on this device (System Settings › Apple Account), then try again.");
            return refusedSignIn;
        case StorageError::Kind::notConfigured:
            if (kind == StorageProviderKind::iCloud)
                return QStringLiteral("This build of TovraNotes isn't set up for iCloud (it needs the iCloud entitlement "
                                      "and container, docs/ICLOUD_SETUP.md).");
            return notRegisteredMessage(kind);
        case StorageError::Kind::accountSignInRequired:
            return QStringLiteral("Sign in to your TovraNotes account to use ") + title
                 + QStringLiteral(" (Settings › Account).");
        case StorageError::Kind::rateLimited:
            return title + QStringLiteral(" asked TovraNotes to wait. Try again in a minute.");
        case StorageError::Kind::unavailable:
            // The error's own text goes in brackets after the sentence, as the detail does in the
            // general text.
            return title + QStringLiteral(" isn't working right now. Try again later. (") + storage.text()
                 + QLatin1Char(')');
        case StorageError::Kind::quotaExceeded:
            return QStringLiteral("Your ") + title + QStringLiteral(" storage is full.");
        case StorageError::Kind::permissionDenied:
            return title + QStringLiteral(" didn't let TovraNotes write its folder.");
        // These kinds have no sentence of their own. They get the general one, where
        // failureDetail() adds the stored text for corrupt and the description for conflict.
        case StorageError::Kind::conflict:
        case StorageError::Kind::corrupt:
            break;
        }
    } catch (const URLError &url) {
        if (syncServiceNoNetwork(url.code()))
            return unreachable;
    } catch (const OAuthError &oauth) {
        switch (oauth.kind()) {
        case OAuthError::Kind::denied:
            return QStringLiteral("Access wasn't allowed in ") + title + QStringLiteral(", so nothing was changed.");
        case OAuthError::Kind::adminConsentRequired:
            return QStringLiteral("Your organization has to approve TovraNotes before it can use ") + title
                 + QStringLiteral(". Ask your IT administrator to allow TovraNotes for your account.");
        case OAuthError::Kind::wrongAccount:
            // For this kind the error's text is shown as the account the user signed in with.
            return QStringLiteral("You signed in as ") + oauth.text()
                 + QStringLiteral(", not the account TovraNotes uses. To use that account, choose Change Storage.");
        case OAuthError::Kind::cancelled:
            return QStringLiteral("Sign-in was cancelled.");
        case OAuthError::Kind::timedOut:
            return QStringLiteral("The sign-in wasn't finished in time. Try again when you're ready.");
        case OAuthError::Kind::stateMismatch:
            return QStringLiteral("TovraNotes couldn't receive ") + title
                 + QStringLiteral("'s answer. If another copy of TovraNotes is signing in, close it and try again.");
        // The remaining kinds, badResponse among them, use the general sentence with a short
        // detail.
        default:
            break;
        }
    } catch (const CalendarSyncError &calendar) {
        if (calendar.kind() == CalendarSyncError::Kind::unauthorized)
            return refusedSignIn;
    } catch (const Cancelled &) {
        return QStringLiteral("Sign-in was cancelled.");
    } catch (const SignInNotKept &) {
        return QStringLiteral("TovraNotes couldn't keep the sign-in in the keyring. Check that a keyring (Secret "
                              "Service) is running, then try again.");
    } catch (...) {
        // Worded below with its detail.
    }
    // The same exception pointer is rethrown a second time inside failureDetail() to find the
    // words in the brackets.
    return QStringLiteral("Couldn't connect to ") + title + QStringLiteral(". Try again. (") + failureDetail(error)
         + QLatin1Char(')');
}

// Gives the short technical part of the general message. The handlers for specific types have to
// stand before std::exception, because the first one that matches wins.
QString SyncService::failureDetail(std::exception_ptr error)
{
    try {
        std::rethrow_exception(error);
    } catch (const StorageError &storage) {
        if (storage.kind() == StorageError::Kind::corrupt)
            return storage.text();
        return storage.description();
    } catch (const URLError &url) {
        // Keeps the numeric code visible for the network errors that have no wording of their own.
        return QStringLiteral("network ") + QString::number(url.code());
    } catch (const OAuthError &oauth) {
        if (oauth.kind() == OAuthError::Kind::stateMismatch)
            return QStringLiteral("sign-in state");
        if (oauth.kind() == OAuthError::Kind::badResponse)
            return QStringLiteral("sign-in answer");
        return syncServiceTypeName(typeid(oauth));
    } catch (const std::exception &other) {
        // The exception is caught by reference, so typeid names the type that was really thrown
        // and not std::exception.
        return syncServiceTypeName(typeid(other));
    } catch (...) {
        return QStringLiteral("unknown");
    }
}

// Answers by rethrowing, like message(). Errors of other types, even ones not derived from
// std::exception, count as not full.
bool SyncService::isDiskFull(std::exception_ptr error)
{
    try {
        std::rethrow_exception(error);
    } catch (const StoreError &store) {
        // SQLite keeps the primary result code in the low byte of an extended code, and 13 is
        // SQLITE_FULL. Both 13 and 269 (256 + 13) give 13 after the mask.
        if (store.kind() == StoreError::Kind::sqlite)
            return (store.code() & 0xff) == 13;
        // Here the code is compared as an errno value, so the kind has to be checked first: the
        // same number means something else for an SQLite error.
        return store.kind() == StoreError::Kind::resourceStorageFailed && store.code() == ENOSPC;
    } catch (const std::system_error &system) {
        // Comparing with std::errc goes through the portable error condition, so it also matches
        // equivalent codes from other error categories.
        return system.code() == std::errc::no_space_on_device;
    } catch (...) {
        return false;
    }
}

} // namespace tovra
