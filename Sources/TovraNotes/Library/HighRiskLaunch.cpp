/*
 * Settles the data folder before any gate exists: an unfinished setup is renamed into place or
 * discarded, a turn-off is completed or its marker removed, and only then is a key manager left
 * for the unlock window. The decisions rest on which files lie on disk, so a launch stopped
 * halfway meets the same state again. repair() runs these steps, then reclaims leftover device
 * keys through the same binding store. gateOf() turns the result into a gate, a failure sentence
 * or nothing. repair() may wait for long; gateOf() doesn't.
 */
#include "TovraNotes/Library/HighRiskLaunch.h"

#include "TovraNotes/Library/HighRiskMode.h"
#include "TovraAuth/Keychain/TokenVault.h"
#include "TovraPlatform/AppError.h"
#include "TovraPlatform/Log.h"
#include "TovraPlatform/SerialQueue.h"
#include "TovraSecurityMode/AttemptLimiter.h"
#include "TovraSecurityMode/DeviceBinding.h"
#include "TovraSecurityMode/HRSMKeyManager.h"
#include "TovraSecurityMode/SecurityModeError.h"
#include "TovraVault/VaultDirectory.h"

#include <QtCore/QDir>
#include <typeinfo>
#include <QtCore/QFile>
#include <QtCore/QFileInfo>
#include <QtCore/QSettings>

namespace tovra::HighRiskLaunch {

namespace {

void discard(const QString &folder, const std::shared_ptr<DeviceBindingStore> &bindings, const Environment &environment)
{
    // A failure is logged by its type and goes no further, so the launch carries on; what is left
    // on disk is judged again next time.
    try {
        keyManager(folder, bindings, environment)->discardSetup();
    } catch (const std::exception &error) {
        qCWarning(logVault, "A high-risk setup couldn't be discarded: %s", typeid(error).name());
    }
}

} // namespace

std::shared_ptr<HRSMKeyManager> keyManager(const QString &folder, std::shared_ptr<DeviceBindingStore> bindings,
                                           const Environment &environment)
{
    std::shared_ptr<const LimiterClock> clock = environment.clock;
    // A missing clock or key derivation falls back to the real one, so a caller fills in only the
    // secret store and whatever it replaces.
    if (!clock)
        clock = std::make_shared<SystemLimiterClock>();
    std::shared_ptr<const KeyDerivation> kdf = environment.kdf;
    if (!kdf)
        kdf = std::make_shared<LibsodiumKeyDerivation>();
    // The limiter's account doesn't depend on the folder: managers made for the setup folder and
    // for the mode folder over the same secret store use the same account.
    auto limiter = std::make_shared<AttemptLimiter>(environment.secrets, clock, AttemptLimiter::account(),
                                                    AttemptLimiter::Schedule::failuresSinceSuccess());
    return std::make_shared<HRSMKeyManager>(folder, std::move(bindings), std::move(limiter), std::move(kdf),
                                            HRSMProfile::current);
}

bool privateVaultCommitted(const QString &data)
{
    try {
        // A vault without key slots is how the private library is told from one encrypted with a
        // passphrase. A missing or unreadable manifest counts as not committed, so repairNow()
        // discards a setup beside it rather than putting it in force.
        return VaultDirectory::inside(data).readManifest().keySlots.empty();
    } catch (const AppError &) {
        return false;
    }
}

namespace {

Repaired repairNow(const QString &data, const Environment &environment, std::shared_ptr<DeviceBindingStore> &bindings)
{
    const QString setup = HighRisk::setupFolder(data);
    const QString mode = HighRisk::folder(data);
    // Handed back through the reference so that repair() can reclaim keys after whichever return
    // below is taken; it stays null when the keyring failed.
    bindings = environment.bindings;
    if (!bindings) {
        try {
            bindings = DeviceBinding::platformDefault(environment.secrets);
        } catch (const SecurityModeError &) {
            // Keys of the mode without the keyring can't open anything; the ordinary lock
            // screen can't open a held vault either.
            if (HighRisk::isSetUp(data) || QFileInfo::exists(setup))
                return {nullptr, CredentialKind::alphanumeric, keyringFailure};
            return {};
        }
    }

    // The setup takes the mode's place only if the private vault is converted and no mode folder
    // exists. With both folders present, or an unconverted library, the setup goes.
    if (QFileInfo::exists(setup)) {
        if (!privateVaultCommitted(data) || QFileInfo::exists(mode))
            discard(setup, bindings, environment);
        else
            QDir().rename(setup, mode); // a failure meets the same state next launch
    }
    // Asked after the rename above, which may just have put the keys file in place.
    if (!HighRisk::isSetUp(data))
        return {};

    QSettings pins(environment.pinsFile, QSettings::IniFormat);
    const bool marked = QFileInfo::exists(HighRisk::turningOff(data));
    // While the mode is on the private library is the data folder's vault; without it, a
    // readable library there means a turn-off got past its decryption (its clean-up may have
    // removed the marker already).
    if (!VaultDirectory::inside(data).exists()
        && (marked || QFileInfo::exists(data + QStringLiteral("/tovranotes.sqlite3")))) {
        // The turn-off only lacked its clean-up, and maybe the storage files, which the
        // marker holds until then.
        if (const std::optional<HighRisk::SealedStorage> storage = HighRisk::turningOffStorage(data))
            HighRisk::restoreStorage(*storage, data);
        // The marker lies inside this folder, so its storage files had to be written back first.
        discard(mode, bindings, environment);
        HighRisk::forgetPins(pins);
        return {};
    }
    // Still sealed in the private library: the copies outside go.
    if (marked)
        HighRisk::clearTurningOff(data);

    HighRisk::removeStorageFiles(data);
    for (const std::shared_ptr<TokenVault> &tokens : environment.tokens)
        if (tokens)
            tokens->removeAllTokens();

    const std::optional<HighRisk::Config> config = HighRisk::readConfig(mode);
    std::shared_ptr<HRSMKeyManager> manager = keyManager(mode, bindings, environment);
    try {
        // Tried before the manager reaches the gate; after a failure the gate is still made over
        // this manager.
        manager->finishPendingDestruction();
    } catch (const std::exception &error) {
        qCWarning(logVault, "A pending destruction didn't finish: %s", typeid(error).name());
    }
    return {std::move(manager), config ? config->credentialKind : CredentialKind::alphanumeric, std::nullopt};
}

void reclaimWith(DeviceBindingStore &bindings)
{
    try {
        bindings.reclaim();
    } catch (const std::exception &error) {
        qCWarning(logVault, "Leftover TPM keys weren't reclaimed: %s", typeid(error).name());
    }
}

} // namespace

Repaired repair(const QString &data, const Environment &environment)
{
    std::shared_ptr<DeviceBindingStore> bindings;
    Repaired repaired = repairNow(data, environment, bindings);
    // A discard just now, or one of an earlier run, may have left storage keys noted.
    if (bindings)
        reclaimWith(*bindings);
    return repaired;
}

QFuture<Repaired> repairAlone(const QString &data, const Environment &environment)
{
    // Both arguments are captured by value, since the caller's may be gone when the thread runs.
    return SharedPool::asyncBy(SharedPool::postAlone, [data, environment] { return repair(data, environment); });
}

Resumed gateOf(const QString &data, const Environment &environment, Repaired repaired)
{
    if (repaired.failure)
        return {nullptr, repaired.failure};
    if (!repaired.manager)
        return {};
    auto gate = std::make_shared<HighRiskGate>(data, repaired.kind, std::move(repaired.manager), environment.pinsFile,
                                               environment.makeModel);
    return {std::move(gate), std::nullopt};
}

Resumed resume(const QString &data, const Environment &environment)
{
    return gateOf(data, environment, repair(data, environment));
}

void reclaimKeys(const std::shared_ptr<SecretStore> &secrets, const std::shared_ptr<DeviceBindingStore> &bindings)
{
    if (!bindings && !DeviceBinding::keysHandledHere())
        return;
    try {
        const std::shared_ptr<DeviceBindingStore> store = bindings ? bindings : DeviceBinding::platformDefault(secrets);
        reclaimWith(*store);
    } catch (const std::exception &error) {
        qCWarning(logVault, "Leftover TPM keys weren't reclaimed: %s", typeid(error).name());
    }
}

} // namespace tovra::HighRiskLaunch
