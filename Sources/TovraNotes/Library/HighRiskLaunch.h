// A launch into a data folder that holds the high-risk mode's files: finishing or undoing an
// interrupted setup or turn-off, emptying what must not survive a launch in the mode (storage
// files, the keyring's sign-ins), and the unlock gate over the mode's key manager. The repairs run
// off the window thread, the gate is made on it; no library is open yet.
#pragma once

#include "TovraNotes/Library/HighRiskGate.h"
#include "TovraSecurityMode/CredentialPolicy.h"

#include <QtCore/QFuture>

#include <QtCore/QString>

#include <memory>
#include <optional>
#include <vector>

namespace tovra {

class DeviceBindingStore;
class HRSMKeyManager;
class KeyDerivation;
class LimiterClock;
class SecretStore;
class TokenVault;

namespace HighRiskLaunch {

struct Environment {
    // None: this computer's own store over `secrets`.
    std::shared_ptr<DeviceBindingStore> bindings;
    std::shared_ptr<SecretStore> secrets;
    std::shared_ptr<const KeyDerivation> kdf;     // none: Argon2id
    std::shared_ptr<const LimiterClock> clock;    // none: the system's
    QString pinsFile;                             // the mode's own settings file
    std::vector<std::shared_ptr<TokenVault>> tokens; // emptied at every launch in the mode
    HighRiskGate::ModelMaker makeModel;
};

// The gate; none when the mode turns out not to be in force (the ordinary opening follows);
// or the sentence of a launch that can't go on.
struct Resumed {
    std::shared_ptr<HighRiskGate> gate;
    std::optional<QString> failure;
};

// What the repairs leave for the gate: the mode's key manager while the mode is in force.
struct Repaired {
    std::shared_ptr<HRSMKeyManager> manager;
    CredentialKind kind = CredentialKind::alphanumeric;
    std::optional<QString> failure;
};

inline const QString keyringFailure = QStringLiteral(
    "Couldn't reach the keyring. TovraNotes keeps the keys of these notes in the desktop's keyring, which isn't "
    "answering. Nothing was changed.");

// The repairs: they wait on the keyring, the TPM and its lock, so never on the window thread.
// Whatever the path, the TPM storage keys noted for keys no record holds any more (a setup
// given up while the TPM couldn't evict them) are reclaimed at the end, once the TPM is known.
Repaired repair(const QString &data, const Environment &environment);
// repair() on a thread of its own.
QFuture<Repaired> repairAlone(const QString &data, const Environment &environment);
// The gate over what the repairs left; main thread.
Resumed gateOf(const QString &data, const Environment &environment, Repaired repaired);
// Both in turn, on the calling thread (tests).
Resumed resume(const QString &data, const Environment &environment);
// What a launch without the mode's files does: the storage keys the TPM's store noted that no
// record holds any more, evicted once the TPM is known; nothing is read when this data folder
// never had TPM keys handled (see DeviceBinding::keysHandledHere). Waits: off the window
// thread. Never throws.
void reclaimKeys(const std::shared_ptr<SecretStore> &secrets, const std::shared_ptr<DeviceBindingStore> &bindings = nullptr);
// The data folder's vault reads and holds no key slots: the private library was converted.
bool privateVaultCommitted(const QString &data);
// The key manager of a mode folder with the environment's parts.
std::shared_ptr<HRSMKeyManager> keyManager(const QString &folder, std::shared_ptr<DeviceBindingStore> bindings,
                                           const Environment &environment);

} // namespace HighRiskLaunch
} // namespace tovra
