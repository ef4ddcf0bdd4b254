// This computer's sealing setup, made once: where its sealing identity is kept, the per-note
// PIN attempt limits, the Argon2id stretching, the device name shown in device lists and the
// pins of device lists, all in the keyring service of the sealing secrets. A value shared
// with the account service's publisher and directory; any thread.
#pragma once

#include "TovraAuth/Sealing/SealingPins.h"

#include <QtCore/QString>

#include <functional>
#include <memory>
#include <optional>

namespace tovra {

class KeyDerivation;
class SealedNoteLimiter;
class SealingIdentityStore;
class SecretStore;

struct SealingDevice {
    static constexpr int maxName = 64;

    // The store of this computer's identity, made anew at each use; fails with
    // SealedNoteError::secureEnclaveUnavailable while the keyring doesn't answer.
    std::function<SealingIdentityStore()> store;
    std::shared_ptr<const SealedNoteLimiter> limiter;
    std::shared_ptr<const KeyDerivation> kdf;
    // This computer's name as device lists show it, read anew at each use.
    std::function<QString()> name;
    std::shared_ptr<SealingPins> pins;

    // The keyring's: the service "app.tovranotes.sealing" (with the data folder's suffix).
    static std::shared_ptr<const SealingDevice> forApp();
    // Every part over one secret store and the given clockless parts; for tests and tools.
    static std::shared_ptr<const SealingDevice> over(std::shared_ptr<SecretStore> secrets,
                                                     std::shared_ptr<const KeyDerivation> kdf,
                                                     std::function<QString()> name);

    // The keyring service of the sealing secrets for this process.
    static QString keychainService();
    // The first usable of the desktop's pretty host name and the host name, cut to 64
    // characters; "Computer" when neither gives one.
    static QString deviceName(const std::optional<QString> &pretty, const std::optional<QString> &host);
    // This computer's name: hostnamed's PrettyHostname over D-Bus, else gethostname().
    static QString systemName();
};

// The pins of device lists kept as the one record "sealing.pins" of a secret store. Failures
// of the store pass on unchanged.
class SecretStorePins final : public SealingPinStorage {
public:
    static constexpr const char *account = "sealing.pins";

    explicit SecretStorePins(std::shared_ptr<SecretStore> secrets) : m_secrets(std::move(secrets)) {}
    std::optional<QByteArray> read() override;
    void write(const QByteArray &data) override;

private:
    std::shared_ptr<SecretStore> m_secrets;
};

} // namespace tovra
