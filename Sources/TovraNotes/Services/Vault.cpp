/*
 * Opens the encrypted library with a passphrase, a recovery key or the key this computer keeps.
 * unlock() answers with a future in which a null library stands for a failure, a cancelled prompt
 * or a refused second call; after a failure m_error holds the sentence to show. The device key
 * first waits at the owner prompt, numbered by m_attempt so that late answers are dropped. A typed
 * secret skips that prompt, and both ways then meet in open(), whose worker calls openWith() on
 * copies and hands the result back through a second promise.
 */
#include "TovraNotes/Services/Vault.h"

#include "TovraCrypto/VaultCryptoError.h"
#include "TovraPlatform/Continuation.h"
#include "TovraPlatform/Log.h"
#include "TovraPlatform/SerialQueue.h"
#include "TovraStore/NoteStore.h"
#include "TovraStore/StoreError.h"
#include "TovraVault/VaultError.h"
#include "TovraVault/VaultStore.h"

#include <QtCore/QPromise>
#include <QtCore/QSettings>

namespace tovra {

namespace {
// Runs on the worker and reports failures by throwing; the worker passes the exception on whole.
std::shared_ptr<UnlockedLibrary> openWith(const VaultDirectory &directory, const std::shared_ptr<PinSettings> &pins,
                                        const VaultLock::Secret &secret, const std::optional<QByteArray> &deviceKey)
{
    std::shared_ptr<VaultStore> vault;
    switch (secret.kind) {
    case VaultLock::Secret::Kind::passphrase:
        vault = Vault::unlockWithPassphrase(directory, secret.text);
        break;
    case VaultLock::Secret::Kind::recoveryKey:
        vault = Vault::unlockWithRecoveryKey(directory, secret.text);
        break;
    case VaultLock::Secret::Kind::device:
        vault = Vault::unlockWithDeviceKey(directory, deviceKey.value_or(QByteArray()));
        break;
    }
    auto unlocked = std::make_shared<UnlockedLibrary>();
    // The vault is used here before it is moved into the result below; after the move the local
    // pointer is null.
    unlocked->opened = Vault::open(vault, VaultPins(pins));
    unlocked->vault = std::move(vault);
    return unlocked;
}
} // namespace

VaultLock::VaultLock(VaultDirectory directory, std::shared_ptr<QSettings> defaults,
                     std::shared_ptr<DeviceKeyStore> deviceKeys, std::shared_ptr<PinSettings> pins,
                     std::optional<QString> notice, QObject *parent)
    : QObject(parent), m_directory(std::move(directory)), m_defaults(std::move(defaults)),
      m_deviceKeys(std::move(deviceKeys)), m_pins(std::move(pins)), m_notice(std::move(notice))
{
    try {
        // When the read throws, m_manifest stays empty, so unlock() answers null at once and
        // canQuickUnlock() is false.
        m_manifest = m_directory.readManifest();
    } catch (const VaultError &) {
        m_error = QStringLiteral("This library's vault file (vault.json) can't be read. Nothing was changed.");
    } catch (const VaultCryptoError &) {
        m_error = QStringLiteral("This library's vault file (vault.json) can't be read. Nothing was changed.");
    }
    // Asked only where quick unlock is on, as the lock screen will ask for it; polkit and the
    // keyring may take a while to answer, so the screen shows the button once both have.
    if (m_manifest && m_deviceKeys && !m_defaults->value(QLatin1String(VaultDefaults::sharedDevice), false).toBool()
        && m_defaults->value(QLatin1String(VaultDefaults::quickUnlock), false).toBool())
        whenFinished(this, m_deviceKeys->unavailable(), [this](const std::optional<QString> &why) {
            // No reason given means the owner can be asked. With a reason, the keyring isn't asked
            // at all and quick unlock settles as not available.
            m_ownerCheckable = !why;
            if (!m_ownerCheckable)
                return settleQuickUnlock(false);
            // The keyring is a daemon: asked on a thread of its own, never the window's.
            std::shared_ptr<DeviceKeyStore> keys = m_deviceKeys;
            // Copied so the worker reads neither this object nor its manifest; the key store is
            // kept alive by its own pointer.
            const VaultManifest manifest = *m_manifest;
            whenFinished(this,
                         SharedPool::asyncBy(SharedPool::postAlone,
                                             [keys, manifest] { return keys->has(manifest.workspaceID, manifest.epoch); }),
                         [this](QFuture<bool> asked) {
                             bool kept = false;
                             try {
                                 kept = resultOf(asked);
                             } catch (const std::exception &) {
                             }
                             settleQuickUnlock(kept);
                         });
        });
    else
        m_quickUnlockKnown = true;
}

void VaultLock::settleQuickUnlock(bool keyKept)
{
    m_keyKept = keyKept;
    m_quickUnlockKnown = true;
    emit changed();
}

VaultLock::~VaultLock()
{
    ++m_attempt; // what the closed prompt answers finds nothing to change
    if (m_awaitingOwner && m_deviceKeys)
        m_deviceKeys->cancelRead();
}

void VaultLock::setError(const std::optional<QString> &error)
{
    // Silent when nothing changes, so setting the same value twice emits once.
    if (error == m_error)
        return;
    m_error = error;
    emit changed();
}

void VaultLock::setUnlocking(bool unlocking)
{
    if (unlocking == m_unlocking)
        return;
    m_unlocking = unlocking;
    emit changed();
}

bool VaultLock::canQuickUnlock() const
{
    if (!m_manifest || !m_deviceKeys)
        return false;
    // Read on each call, so turning on sharedDevice withdraws quick unlock at once. Both settings
    // count as false when missing, which leaves quick unlock off.
    if (m_defaults->value(QLatin1String(VaultDefaults::sharedDevice), false).toBool()
        || !m_defaults->value(QLatin1String(VaultDefaults::quickUnlock), false).toBool())
        return false;
    // m_keyKept turns false again when a read at the prompt finds the key gone.
    return m_ownerCheckable && m_keyKept;
}

QString VaultLock::message(const std::exception_ptr &failure, Secret::Kind kind)
{
    // Rethrown to sort it by type. A kind that no inner test matches falls out of its catch to the
    // general sentence: a VaultCryptoError other than authenticationFailed ends there, while
    // authenticationFailed with a recovery key gets the hint about typos.
    try {
        std::rethrow_exception(failure);
    } catch (const VaultCryptoError &error) {
        if (error.kind() == VaultCryptoError::Kind::authenticationFailed) {
            switch (kind) {
            case Secret::Kind::passphrase:
                return QStringLiteral("That passphrase doesn't unlock these notes.");
            case Secret::Kind::recoveryKey:
                return QStringLiteral("That recovery key doesn't unlock these notes. Check it for typos.");
            case Secret::Kind::device:
                return QStringLiteral("This computer's key no longer fits these notes. Use your vault passphrase.");
            }
        }
    } catch (const VaultError &error) {
        if (error.kind() == VaultError::Kind::damaged)
            return QStringLiteral("Part of the encrypted library (%1) doesn't check out: it was changed or damaged. "
                                  "Nothing was opened or changed.")
                .arg(error.detail());
    } catch (const StoreError &error) {
        if (error.kind() == StoreError::Kind::alreadyOpen)
            return QStringLiteral("These notes are open in another copy of TovraNotes. Quit it first.");
    } catch (const std::exception &) {
        // The general sentence below; the details stay out of sight (they may name files).
    }
    return QStringLiteral("TovraNotes couldn't open the encrypted library. Nothing was changed.");
}

QFuture<std::shared_ptr<UnlockedLibrary>> VaultLock::unlock(const Secret &secret)
{
    // One unlock at a time: a second call gets a finished future with a null library and leaves
    // the running one alone.
    if (m_unlocking || !m_manifest)
        return QtFuture::makeReadyFuture(std::shared_ptr<UnlockedLibrary>());
    setUnlocking(true);
    setError(std::nullopt);
    auto promise = std::make_shared<Opening>();
    QFuture<std::shared_ptr<UnlockedLibrary>> result = promise->future();
    promise->start();
    if (secret.kind != Secret::Kind::device) {
        open(secret, std::nullopt, promise);
        return result;
    }

    const QString gone = QStringLiteral("This computer no longer keeps the key. Use your vault passphrase.");
    // A shared computer never unlocks with a kept key, even one left over from before.
    if (!m_deviceKeys || m_defaults->value(QLatin1String(VaultDefaults::sharedDevice), false).toBool()) {
        failed(gone, promise);
        return result;
    }
    // Suppose this is attempt 3. cancel() raises m_attempt to 4, and the answer still carrying 3
    // returns below without touching the promise, which cancel() has already finished.
    const std::uint64_t attempt = ++m_attempt;
    m_atPrompt = promise;
    m_awaitingOwner = true;
    emit changed();
    whenFinished(this, m_deviceKeys->read(m_manifest->workspaceID, m_manifest->epoch, QStringLiteral("unlock your notes")),
                 [this, attempt, promise, secret, gone](QFuture<std::optional<QByteArray>> read) {
                     if (attempt != m_attempt)
                         return; // cancelled meanwhile
                     m_atPrompt.reset();
                     m_awaitingOwner = false;
                     emit changed();
                     std::optional<QByteArray> key;
                     try {
                         // A throw means the prompt gave no usable answer; a normal return without
                         // a value means the keyring has no key. The two get different sentences.
                         key = takeFinished(read);
                     } catch (const std::exception &) { // failed, cancelled, or no way to ask
                         return failed(QStringLiteral("Your login password didn't unlock it. Use your vault passphrase."),
                                       promise);
                     }
                     if (!key) {
                         m_keyKept = false; // gone from the keyring: not offered again
                         return failed(gone, promise);
                     }
                     open(secret, key, promise);
                 });
    return result;
}

void VaultLock::cancel()
{
    // Only the wait at the prompt can be cancelled. Once open() has begun, m_awaitingOwner is
    // false and the work runs to its end.
    if (!m_awaitingOwner)
        return;
    // Raised before cancelRead(), so an answer the cancelling brings about is already out of date.
    ++m_attempt;
    m_awaitingOwner = false;
    // Moved to a local first: changed() may lead a listener to start a new unlock, which would put
    // its own promise in m_atPrompt.
    const std::shared_ptr<Opening> promise = std::exchange(m_atPrompt, nullptr);
    if (m_deviceKeys)
        m_deviceKeys->cancelRead();
    setUnlocking(false);
    promise->addResult(std::shared_ptr<UnlockedLibrary>());
    promise->finish();
}

void VaultLock::failed(const QString &error, const std::shared_ptr<Opening> &promise)
{
    // The error is set before unlocking ends, and the promise finishes last, so whoever waits on
    // it finds both settled.
    setError(error);
    setUnlocking(false);
    promise->addResult(std::shared_ptr<UnlockedLibrary>());
    promise->finish();
}

void VaultLock::open(const Secret &secret, const std::optional<QByteArray> &deviceKey,
                     const std::shared_ptr<Opening> &promise)
{
    const VaultDirectory directory = m_directory;
    const std::shared_ptr<PinSettings> pins = m_pins;
    // Key stretching and reading the library back take seconds: never on the main thread.
    auto work = std::make_shared<Opening>();
    // Two promises are in play: the worker fills this one, while the caller's is finished in the
    // continuation, after the members are updated.
    QFuture<std::shared_ptr<UnlockedLibrary>> opening = work->future();
    work->start();
    const Secret::Kind kind = secret.kind;
    whenFinished(this, opening, [this, promise, kind](QFuture<std::shared_ptr<UnlockedLibrary>> finished) {
        std::shared_ptr<UnlockedLibrary> unlocked;
        try {
            unlocked = takeFinished(finished);
        } catch (...) {
            // The kind of failure only; its text may carry a path or bytes of the vault.
            const QString sentence = message(std::current_exception(), kind);
            qCWarning(logVault, "Unlocking failed: %s", qUtf8Printable(sentence));
            setError(sentence);
        }
        setUnlocking(false);
        // Null after a failure; the sentence set above tells why.
        promise->addResult(unlocked);
        promise->finish();
    });
    // Started only once the continuation waits for it, so the answer always comes a turn later.
    // The PIN records are the keyring's: on a thread of its own, never holding the pool's.
    const bool started = SharedPool::postAlone([work, directory, pins, secret, deviceKey] {
        try {
            work->addResult(openWith(directory, pins, secret, deviceKey));
        } catch (...) { // handed on whole: the main thread words it; let out, it would end the process
            work->setException(std::current_exception());
        }
        work->finish();
    });
    // With no thread the lambda never runs, so the work is finished here; otherwise the caller's
    // promise would never end and m_unlocking would stay true, turning away every later unlock.
    if (!started) {
        work->setException(std::make_exception_ptr(SharedPool::NoThread()));
        work->finish();
    }
}

} // namespace tovra
