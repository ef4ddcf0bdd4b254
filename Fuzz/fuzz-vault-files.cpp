// The vault's plain files and decrypted entries. The first byte picks the reader: 0 the
// migration journal, 1 "slots.retired", 2 "generation.pending", 3 a numbered file name,
// 4 a rollback pin, 5 a decrypted journal entry. What a reader accepts writes back to the same.
#include "FuzzSupport.h"

#include "TovraVault/EncryptionMigration.h"
#include "TovraVault/Vault.h"
#include "TovraVault/VaultError.h"
#include "TovraVault/VaultStore.h"

using namespace tovra;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    // The first byte picks the reader, so empty input has nothing to run, and size - 1 would wrap
    // around.
    if (size == 0)
        return 0;
    const QByteArray input = fuzz::bytes(data + 1, size - 1);
    switch (data[0] % 6) {
    case 0:
        // Refused input ends here. The comparison is between decoded journals, not bytes, so input
        // laid out differently from the encoder's output still passes.
        if (const auto journal = EncryptionMigration::decode(input)) {
            const auto again = EncryptionMigration::decode(EncryptionMigration::encode(*journal));
            FUZZ_CHECK(again && *again == *journal);
        }
        break;
    case 1:
        for (const QUuid &id : VaultStore::decodeRetired(input))
            FUZZ_CHECK(!id.isNull());
        break;
    case 2:
        if (const auto generation = VaultStore::pendingGeneration(input))
            FUZZ_CHECK(!generation->isNull());
        break;
    case 3: {
        const QString name = QString::fromUtf8(input);
        // The name is tried both bare and after "snapshot-". The number read must spell the rest
        // of the name exactly, so a second spelling of the same number has to be refused;
        // otherwise two names could claim one sequence.
        for (const QString &prefix : {QString(), QStringLiteral("snapshot-")})
            if (const auto n = VaultDirectory::sequence(name, prefix))
                FUZZ_CHECK(VaultDirectory::journalName(*n) == name.mid(prefix.size()));
        break;
    }
    case 4:
        if (const auto pin = VaultPins::decode(input)) {
            // The pin is written out by hand from its two fields. Comparing the optionals also
            // fails when the second decode returns nothing.
            const QByteArray json = QByteArrayLiteral("{\"epoch\":") + QByteArray::number(pin->epoch)
                                  + QByteArrayLiteral(",\"sequence\":") + QByteArray::number(qulonglong(pin->sequence)) + "}";
            FUZZ_CHECK(VaultPins::decode(json) == pin);
        }
        break;
    case 5:
        try {
            // Both the changes and the link to the previous entry must survive encoding. A
            // VaultError is an accepted refusal; another exception type ends the run.
            const VaultStore::Decoded decoded = VaultStore::decodeChanges(input);
            const VaultStore::Decoded again =
                VaultStore::decodeChanges(VaultStore::encodeChanges(decoded.changes, decoded.previous));
            FUZZ_CHECK(again.changes == decoded.changes && again.previous == decoded.previous);
        } catch (const VaultError &) {
        }
        break;
    }
    return 0;
}
