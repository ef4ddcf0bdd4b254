// The operations that create, open and re-key an encrypted library's manifest. Static,
// synchronous and stateless: each returns new values and writes nothing. Operations that
// run Argon2id block the calling thread for it; any thread may call.
#pragma once

#include "TovraPlatform/AppError.h"

#include "TovraCrypto/RecoveryKey.h"
#include "TovraCrypto/VaultKeys.h"
#include "TovraCrypto/VaultManifest.h"

#include "TovraFoundation/Instant.h"

#include <QtCore/QUuid>

#include <exception>
#include <iosfwd>
#include <optional>
#include <vector>

namespace tovra {

struct VaultKeyManager {
    static constexpr qsizetype maxPassphraseBytes = 4096;
    static constexpr std::uint64_t pairingLifetime = 600;
    static constexpr std::uint64_t pairingGrace = 3600;
    static constexpr int maxPairingKeys = 2;

    struct Created {
        VaultManifest manifest;
        VaultKeys keys;
        RecoveryKey recoveryKey; // shown to the user once; no other copy exists
    };

    // Why a new passphrase is refused. No text; the screens show their own.
    class PassphraseError : public AppError {
    public:
        enum class Kind { empty, tooLong };
        explicit PassphraseError(Kind kind) : m_kind(kind) {}
        Kind kind() const { return m_kind; }
        const char *what() const noexcept override { return m_kind == Kind::empty ? "empty" : "tooLong"; }
        friend bool operator==(const PassphraseError &a, const PassphraseError &b) { return a.m_kind == b.m_kind; }

    private:
        Kind m_kind;
    };

    struct RotatedRecovery {
        VaultManifest manifest;
        RecoveryKey recoveryKey;
    };
    struct AddedPairing {
        VaultManifest manifest;
        RecoveryKey key;
        QUuid slotID;
    };
    struct Held {
        VaultManifest manifest;
        VaultKeys keys;
    };

    // Throws PassphraseError.
    static void checkPassphrase(const QString &passphrase);

    // Every operation below throws VaultCryptoError unless said otherwise; an operation that
    // takes keys and a manifest throws authenticationFailed when the keys do not verify it.

    // Also throws PassphraseError before anything is generated.
    static Created create(const QString &passphrase, const QUuid &workspaceID, const Argon2Parameters &argon2);
    static KeySlot passphraseSlot(const QString &passphrase, const VaultKeys &keys, const Argon2Parameters &argon2);
    static KeySlot recoverySlot(const RecoveryKey &recoveryKey, const VaultKeys &keys,
                                std::optional<std::uint64_t> expires);
    // A vault whose root key another component keeps: no slots.
    static Held createHeld(const QByteArray &rootKey, const QUuid &workspaceID);

    static VaultKeys unlock(const VaultManifest &manifest, const QString &passphrase);
    static VaultKeys unwrap(const KeySlot &slot, const SymmetricKey &key, const VaultManifest &manifest);
    // Recovery slots and pairing slots whose pairing is not over at `now`.
    static VaultKeys unlock(const VaultManifest &manifest, const RecoveryKey &recoveryKey, Instant now);

    static VaultManifest changePassphrase(const VaultManifest &manifest, const VaultKeys &keys,
                                          const QString &passphrase, const Argon2Parameters &argon2);
    static RotatedRecovery rotateRecoveryKey(const VaultManifest &manifest, const VaultKeys &keys);
    static AddedPairing addPairingKey(const VaultManifest &manifest, const VaultKeys &keys, Instant now);
    static VaultManifest removingPairingKey(const QUuid &slotID, const VaultManifest &manifest, const VaultKeys &keys);
    // Throws parametersOutOfBounds("key epoch") when the epoch cannot grow any more.
    static Created newEpoch(const VaultManifest &manifest, const VaultKeys &keys, const QString &passphrase,
                            const Argon2Parameters &argon2);

    static VaultManifest newGeneration(const VaultManifest &manifest, const VaultKeys &keys);
    static VaultManifest withGeneration(const QUuid &generation, const VaultManifest &manifest, const VaultKeys &keys);
    static VaultManifest adoptSlots(const VaultManifest &source, const VaultManifest &target, const VaultKeys &keys);
    static VaultManifest withSlotsRevision(std::uint32_t revision, const VaultManifest &manifest,
                                           const VaultKeys &keys);
    static VaultManifest composed(const VaultManifest &manifest, const std::vector<KeySlot> &keySlots,
                                  std::uint32_t revision, const VaultKeys &keys);
    // The copy kept in a sync repository: the all-zero generation.
    static VaultManifest shared(const VaultManifest &manifest, const VaultKeys &keys);
};

// Each holds keys: printed redacted.
void PrintTo(const VaultKeyManager::Created &created, std::ostream *os);
void PrintTo(const VaultKeyManager::Held &held, std::ostream *os);
void PrintTo(const VaultKeyManager::RotatedRecovery &rotated, std::ostream *os);
void PrintTo(const VaultKeyManager::AddedPairing &added, std::ostream *os);

} // namespace tovra
