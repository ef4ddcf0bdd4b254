// What the library model does for the high-risk mode: the cloud copies of the library and
// their deletion, the private library's export switch, the credential kind of the open
// library, and turning the mode on (an ordinary library becomes the private one beside a new
// other library) and off again (from the private library). Both long operations never fail:
// they answer with success or one finished sentence. Main thread.
#pragma once

#include "TovraNotes/Services/LoginPassword.h"
#include "TovraNotes/Library/HighRiskPrivacy.h"
#include "TovraNotes/Library/HighRiskSamples.h"
#include "TovraSecurityMode/CredentialPolicy.h"
#include "TovraSync/StorageConfiguration.h"
#include "TovraVault/EncryptionMigration.h"

#include <QtCore/QFuture>
#include <QtCore/QString>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

class QSettings;

namespace tovra {

class AppModel;
class DeviceBindingStore;
class FileCalls;
class KeyDerivation;
class LimiterClock;
class SecretStore;
class TokenVault;

enum class CloudCopyChoice { remove, keep };

// Success, or the sentence the user reads.
struct HighRiskSetupOutcome {
    std::optional<QString> failure;
    bool succeeded() const { return !failure; }
};

namespace HighRiskModel {

// The primary and secondary places that hold a synced copy (any but a local one), in that order.
std::vector<ProviderConfiguration> cloudCopies(AppModel &model);
// Deletes each copy; the places whose copy wasn't deleted, in order. Never stops early.
QFuture<std::vector<ProviderConfiguration>> deleteCloudCopies(AppModel &model,
                                                              const std::vector<ProviderConfiguration> &copies);
// Only in the private library: stores the setting, then applies it; a failure is reported.
QFuture<void> setExportsAllowed(AppModel &model, bool allowed);
// The kind of the private library's credentials; passcode elsewhere and when unknown.
CredentialKind credentialKind(AppModel &model);

struct Enabling {
    QString primary;
    QString alternative;
    CredentialKind kind = CredentialKind::alphanumeric;
    std::vector<HighRiskSamples::Note> samples;
    bool destructionArmed = false;
    // The computer must have a login password for this user (the setup sheet asks for it).
    bool requirePassword = false;
    std::function<LoginPassword::Answer()> loginPassword; // none: the account service on the system bus
    std::optional<CloudCopyChoice> cloudCopy;
    std::shared_ptr<DeviceBindingStore> bindings; // none: this computer's store over `secrets`
    std::shared_ptr<SecretStore> secrets;
    std::shared_ptr<const KeyDerivation> kdf;  // none: Argon2id
    std::shared_ptr<const LimiterClock> clock; // none: the system's
    ReadableLeftovers leftovers;
    std::shared_ptr<QSettings> accountDefaults;
    bool interruptedAfterCommit = false;
    // The library's measure; none: the migration's own.
    std::function<EncryptionMigration::Preview(const EncryptionMigration &)> preview;
};
QFuture<HighRiskSetupOutcome> enable(AppModel &model, Enabling request);

struct TurningOff {
    QString credential;
    std::shared_ptr<DeviceBindingStore> bindings;
    std::shared_ptr<SecretStore> secrets;
    std::shared_ptr<const KeyDerivation> kdf;
    std::shared_ptr<const LimiterClock> clock;
    std::shared_ptr<TokenVault> calendarKeychain; // where ordinary calendar sign-ins live
    std::shared_ptr<const FileCalls> files;       // the decryption's file calls; none: the system's
};
QFuture<HighRiskSetupOutcome> turnOff(AppModel &model, TurningOff request);

} // namespace HighRiskModel
} // namespace tovra
