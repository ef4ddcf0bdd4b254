// A launch into a data folder that holds the high-risk mode's files: finishing or undoing an
// interrupted setup or turn-off, emptying what must not survive a launch in the mode (storage
// files, the keyring's sign-ins), and the unlock gate over the mode's key manager. Main thread;
// no library is open yet.
#pragma once

#include "TovraNotes/Library/HighRiskGate.h"

#include <QtCore/QString>

#include <memory>
#include <optional>
#include <vector>

namespace tovra {

class DeviceBindingStore;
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

inline const QString keyringFailure = QStringLiteral(
    "Couldn't reach the keyring. TovraNotes keeps the keys of these notes in the desktop's keyring, which isn't "
    "answering. Nothing was changed.");

Resumed resume(const QString &data, const Environment &environment);
// The data folder's vault reads and holds no key slots: the private library was converted.
bool privateVaultCommitted(const QString &data);
// The key manager of a mode folder with the environment's parts.
std::shared_ptr<HRSMKeyManager> keyManager(const QString &folder, std::shared_ptr<DeviceBindingStore> bindings,
                                           const Environment &environment);

} // namespace HighRiskLaunch
} // namespace tovra
