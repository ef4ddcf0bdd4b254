// seal-note-for DATA_DIR PIN FILE: seals a small note to the sealing identity that TovraNotes
// keeps for that data folder (made now when it has none), from a throwaway sender, and writes
// it to FILE. The keyring must be running, as for the application.
#include "TovraAuth/Keychain/KeychainNames.h"
#include "TovraCore/DocumentSchema.h"
#include "TovraSeal/SealedNote.h"
#include "TovraSeal/SealedNoteError.h"
#include "TovraSeal/SealingIdentity.h"
#include "TovraSecurityMode/KeychainSecretStore.h"
#include "TovraSecurityMode/SecretStore.h"
#include "TovraSecurityMode/VaultEnvelope.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QDir>
#include <QtCore/QFile>

#include <cstdio>

using namespace tovra;

// Checks the arguments before touching the keyring, so bad usage (exit 2) creates no identity
// there. A failure to seal or write gives 1.
int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    // The program's own name is the first entry, so three arguments make four.
    if (args.size() != 4) {
        std::fprintf(stderr, "usage: seal-note-for DATA_DIR PIN FILE\n");
        return 2;
    }
    const QString pin = args[2];
    if (!SealedNote::isWellFormedPIN(pin)) {
        std::fprintf(stderr, "The PIN must be 4 to 8 digits.\n");
        return 2;
    }
    // The application names its keyring items after its data folder.
    qputenv("TOVRANOTES_DATA_DIR", QDir(args[1]).absolutePath().toUtf8());
    // Must come after the variable is set, since the name is to match the data folder.
    const QString service = KeychainNames::service(SealingIdentityStore::keychainService());
    try {
        const SealingIdentity recipient = SealingIdentity::loadOrCreate(
            SealingIdentityStore::platformDefault(std::make_shared<KeychainSecretStore>(service)));
        // The sender's keys go to a store in memory, so this run adds no sender to the keyring.
        const SealingIdentity sender = SealingIdentity::create(
            SealingIdentityStore::platformDefault(std::make_shared<MemorySecretStore>()));
        // The note gets the encoding of the validated document, not this literal as typed.
        const DocNode document = DocumentSchema::validate(QByteArray(R"({"type":"doc","content":[
            {"type":"paragraph","content":[{"type":"text","text":"This note was sealed by hand to try receiving."}]},
            {"type":"taskList","content":[{"type":"taskItem","attrs":{"checked":true},
              "content":[{"type":"paragraph","content":[{"type":"text","text":"Type the PIN"}]}]},
              {"type":"taskItem","attrs":{"checked":false},
              "content":[{"type":"paragraph","content":[{"type":"text","text":"Add it to your notes"}]}]}]}]})"))
                                     .value();
        const SealedNote::Note note{QStringLiteral("A sealed note"), SealedNote::Kind::text, document.encoded(),
                                    Instant::now(), Instant::now()};
        const QByteArray sealed =
            SealedNote::seal(note, {}, {QStringLiteral("sender@example.org"), QStringLiteral("Test Sender"), sender},
                             {recipient.publicKey()}, pin, LibsodiumKeyDerivation());
        // Opening for writing empties an existing file, so it waits until sealing has succeeded; a
        // failed seal leaves the old file as it was.
        QFile file(args[3]);
        // write returns the number of bytes taken or -1, so comparing it with the size catches a
        // short write as well as an error.
        if (!file.open(QIODevice::WriteOnly) || file.write(sealed) != sealed.size()) {
            std::fprintf(stderr, "Couldn't write %s.\n", qPrintable(args[3]));
            return 1;
        }
    } catch (const AppError &error) {
        std::fprintf(stderr, "Couldn't seal the note: %s\n", error.what());
        return 1;
    }
    // Shows which keyring service the recipient's identity came from; errors go to stderr instead.
    std::printf("Sealed to %s\n", qPrintable(service));
    return 0;
}
