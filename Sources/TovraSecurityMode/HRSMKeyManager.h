// The key manager of the high-risk mode: the keys file with the two envelopes, one device
// binding key per envelope, the "state" record of pending destruction and the attempt limiter.
// It provisions the two libraries, answers every unlock with the same work whatever was typed,
// follows each unlock with a maintenance pass that rewrites the state record, every binding key
// and the keys file, and carries out an armed destruction inside that pass.
// One operation runs at a time (an instance lock); none waits on another thread.
#pragma once

#include "TovraSecurityMode/SecurityModeError.h"
#include "TovraSecurityMode/VaultEnvelope.h"

#include "TovraCrypto/Primitives.h"

#include <QtCore/QByteArray>
#include <QtCore/QHash>
#include <QtCore/QList>
#include <QtCore/QSet>
#include <QtCore/QString>

#include <functional>
#include <iosfwd>
#include <memory>
#include <mutex>
#include <optional>

namespace tovra {

class AttemptLimiter;
class DeviceBindingStore;
class SecureCredential;
class SecretStore;
enum class CredentialProblem;
using CredentialProblems = QList<CredentialProblem>;

struct ProvisionedVaults {
    QByteArray privateWorkspaceID;
    QByteArray decoyWorkspaceID;
    SymmetricKey privateRootKey;
    SymmetricKey decoyRootKey;
    static QString description() { return QStringLiteral("ProvisionedVaults(redacted)"); }
};
void PrintTo(const ProvisionedVaults &, std::ostream *os);

struct UnlockedVault {
    VaultKind kind = VaultKind::privateVault;
    QByteArray workspaceID;
    SymmetricKey rootKey;
    bool destructionArmed = false;
    // The workspace identifier as 32 lower-case hex digits.
    QString workspaceName() const;
    static QString description() { return QStringLiteral("UnlockedVault(redacted)"); }
};
void PrintTo(const UnlockedVault &, std::ostream *os);

struct UnlockOutcome {
    enum class Kind { unavailable, privateSession, decoySession, rejected };
    Kind kind = Kind::rejected;
    std::optional<double> retryAfter; // unavailable only
    // unavailable only: a device key couldn't be used, and the try wasn't counted.
    std::optional<DeviceKeyProblem> deviceKey;

    static UnlockOutcome unavailable(std::optional<double> wait) { return {Kind::unavailable, wait, std::nullopt}; }
    static UnlockOutcome unavailable(DeviceKeyProblem problem) { return {Kind::unavailable, std::nullopt, problem}; }
    static UnlockOutcome of(Kind kind) { return {kind, std::nullopt, std::nullopt}; }
    friend bool operator==(const UnlockOutcome &, const UnlockOutcome &) = default;
};
void PrintTo(const UnlockOutcome &outcome, std::ostream *os);

class HRSMKeyManager {
public:
    enum class DestructionStep { recorded, deviceKeyDestroyed, envelopeReplaced };
    // Points of a maintenance pass that a test process can stop at, in their order.
    enum class Mark { recorded, overwrittenInPlace, deviceKeyDestroyed, envelopeReplaced };

    struct Opening {
        int index = 0;
        QByteArray slotID;
        VaultPayload payload;
        SymmetricKey kek;
    };

    // A limiter on the failures-since-success schedule is replaced by one on the high-risk
    // schedule over the same store, clock and record.
    HRSMKeyManager(const QString &directory, std::shared_ptr<DeviceBindingStore> bindings,
                   std::shared_ptr<AttemptLimiter> limiter, std::shared_ptr<const KeyDerivation> kdf,
                   Argon2Parameters profile);

    QString directory() const { return m_directory; }
    QString keysFile() const;
    bool isProvisioned() const;
    const std::shared_ptr<AttemptLimiter> &limiter() const { return m_limiter; }

    static QString stateAccount() { return QStringLiteral("state"); }
    static QByteArray stateIdle() { return QByteArray(1, '\0'); }
    // "hrsm." and the slot identifier in lower-case hex.
    static QString label(const QByteArray &slotID);

    static CredentialProblems problems(const SecureCredential &primary, const SecureCredential &alternative);
    ProvisionedVaults provisionVaults(const SecureCredential &primary, const SecureCredential &alternative,
                                      bool destructionArmed);

    UnlockOutcome unlock(const SecureCredential &credential);
    UnlockOutcome verifyPrivateCredential(const SecureCredential &credential);
    // Throws SecurityModeError::unavailable when no attempt may be made.
    void countAttempt();
    void lockAndEvictKeys();
    std::optional<UnlockedVault> unlocked() const;

    // Nothing when the state record can't be read.
    std::optional<QSet<QByteArray>> recordedTargets();
    // The targets still pending afterwards.
    QSet<QByteArray> finishPendingDestruction();
    bool maintain(const QSet<QByteArray> &targets, const Keyring &keyring,
                  const QHash<QByteArray, VaultEnvelope> &replacing);

    void rotateCredential(VaultKind kind, const SecureCredential &oldCredential, const SecureCredential &newCredential);
    void discardSetup();

    // Throws SecurityModeError deviceKeyUnavailable, before opening any envelope, when a device
    // key can't be used now; every other failure of an envelope makes it not open.
    QList<Opening> attempt(const SecureCredential &credential, const Keyring &keyring);
    QList<VaultKind> openings(const SecureCredential &credential);
    Keyring read();
    void write(const Keyring &keyring);
    void removeStrayFiles();

    void setInterruption(std::optional<DestructionStep> step);
    QSet<QByteArray> destroying() const;
    // Called at each mark of a maintenance pass (tests stop a process there).
    void setObserver(std::function<void(Mark)> observer);

private:
    SecretStore &secrets() const;
    // Counts the try, then reads the recorded targets and the keys file; the outcome when it can't go on.
    std::optional<UnlockOutcome> beginTry(Keyring &keyring, QSet<QByteArray> &targets);
    // attempt() after a counted try into found; when a device key can't be used now, the try is
    // taken back and the outcome that says so comes back instead.
    std::optional<UnlockOutcome> attemptCounted(const SecureCredential &credential, const Keyring &keyring,
                                                QList<Opening> &found);
    // The same, throwing SecurityModeError deviceKeyUnavailable instead of the outcome.
    QList<Opening> attemptCounted(const SecureCredential &credential, const Keyring &keyring);
    void writeState(const QByteArray &record);
    void overwriteInPlace(const QSet<QByteArray> &targets, const Keyring &keyring);
    void mark(Mark m) const;

    const QString m_directory;
    const std::shared_ptr<DeviceBindingStore> m_bindings;
    const std::shared_ptr<AttemptLimiter> m_limiter;
    const std::shared_ptr<const KeyDerivation> m_kdf;
    const Argon2Parameters m_profile;
    std::optional<UnlockedVault> m_unlocked;
    QSet<QByteArray> m_destroying;
    std::optional<DestructionStep> m_interruption;
    std::function<void(Mark)> m_observer;
    mutable std::recursive_mutex m_lock;
};

} // namespace tovra
