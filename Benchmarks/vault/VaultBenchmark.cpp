// The encrypted library beside the raw libraries it is built on, same work, same run: a
// passphrase unlock beside libsodium's Argon2id, opening 10,000 notes from a sealed snapshot
// beside OpenSSL + zlib + sqlite3_deserialize, and one saved note beside sealing, writing and
// flushing the same bytes. Folders live under build/ (a real disk, not tmpfs).
#include "BenchSupport.h"

#include "TovraCore/DocNode.h"
#include "TovraCrypto/Envelope.h"
#include "TovraCrypto/Primitives.h"
#include "TovraCrypto/VaultKeyManager.h"
#include "TovraFoundation/ID.h"
#include "TovraStore/NoteStore.h"
#include "TovraVault/EncryptionMigration.h"
#include "TovraVault/Vault.h"
#include "TovraVault/VaultBlobCipher.h"
#include "TovraVault/VaultStore.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QFileInfo>
#include <QtCore/QUuid>

#include <openssl/evp.h>
#include <sodium.h>
#include <sqlite3.h>
#include <zlib.h>

#include <fcntl.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>

using namespace tovra;

namespace {

const QString kPassphrase = QStringLiteral("correct horse battery staple");
constexpr int kNotes = 10000;
// Notes 0, 50, 100 and so on get an attachment, 200 in all.
constexpr int kNotesPerAttachment = 50;
// The limit of 100 matches the page size asked of the store, and both sides are checked for
// exactly 100 rows. Change them together.
const char *kFirstPage = "SELECT id, title, snippet, updated_at FROM notes WHERE deleted_at IS NULL "
                         "ORDER BY is_pinned DESC, updated_at DESC, seq DESC LIMIT 100";

// An ordinary function and not an assert, so its argument is evaluated in every build and calls
// that do real work can sit inside it. `std::exit` skips the destructors of locals, so a failed
// run leaves its work folder behind for the next start to remove.
void check(bool ok, const char *what)
{
    if (!ok) {
        std::fprintf(stderr, "benchmark check failed: %s\n", what);
        std::exit(1);
    }
}

void line(const char *name, double value, const char *unit) { bench::report(name, value, unit); }

DocNode document(const QStringList &texts)
{
    std::vector<DocNode> content;
    for (const QString &t : texts)
        content.emplace_back(QStringLiteral("paragraph"), std::nullopt,
                             std::vector<DocNode>{DocNode(QStringLiteral("text"), std::nullopt, std::nullopt, std::nullopt, t)});
    return DocNode(QStringLiteral("doc"), std::nullopt, std::move(content));
}

QByteArray readFile(const QString &path)
{
    QFile f(path);
    check(f.open(QIODevice::ReadOnly), "read");
    return f.readAll();
}

struct Sealed {
    QByteArray ciphertext; // nonce, then AES-256-GCM of the deflated bytes, then the tag
    qsizetype plainSize = 0;
};

// Seals or opens in one pass. GCM output is as long as its input, so the tag travels apart through
// the caller's 16 bytes: written when sealing, read when opening. The nonce is 12 bytes, and a key
// and nonce pair must never seal two different messages. Lengths pass through `int`, which bounds
// the input at 2 GiB.
QByteArray gcm(bool seal, const QByteArray &in, const unsigned char *key, const unsigned char *nonce, unsigned char *tag)
{
    QByteArray out(in.size(), Qt::Uninitialized);
    int n = 0;
    EVP_CIPHER_CTX *ctx = EVP_CIPHER_CTX_new();
    if (seal) {
        EVP_EncryptInit_ex(ctx, EVP_aes_256_gcm(), nullptr, key, nonce);
        EVP_EncryptUpdate(ctx, reinterpret_cast<unsigned char *>(out.data()), &n,
                          reinterpret_cast<const unsigned char *>(in.constData()), int(in.size()));
        EVP_EncryptFinal_ex(ctx, reinterpret_cast<unsigned char *>(out.data()) + n, &n);
        EVP_CIPHER_CTX_ctrl(ctx, EVP_CTRL_GCM_GET_TAG, 16, tag);
    } else {
        EVP_DecryptInit_ex(ctx, EVP_aes_256_gcm(), nullptr, key, nonce);
        EVP_DecryptUpdate(ctx, reinterpret_cast<unsigned char *>(out.data()), &n,
                          reinterpret_cast<const unsigned char *>(in.constData()), int(in.size()));
        // The expected tag has to be set before the final call, because that call compares it and
        // fails if the key, nonce, tag or bytes don't match.
        EVP_CIPHER_CTX_ctrl(ctx, EVP_CTRL_GCM_SET_TAG, 16, tag);
        check(EVP_DecryptFinal_ex(ctx, reinterpret_cast<unsigned char *>(out.data()) + n, &n) == 1, "gcm open");
    }
    EVP_CIPHER_CTX_free(ctx);
    return out;
}

// Stepping through to the end makes SQLite do the whole filter and sort; the columns themselves
// are not read.
int firstPageRows(sqlite3 *db)
{
    sqlite3_stmt *stmt = nullptr;
    check(sqlite3_prepare_v2(db, kFirstPage, -1, &stmt, nullptr) == SQLITE_OK, "prepare");
    int rows = 0;
    while (sqlite3_step(stmt) == SQLITE_ROW)
        ++rows;
    sqlite3_finalize(stmt);
    return rows;
}

// Writes to a temporary name, flushes, then renames, so the final name never shows a half-written
// file. The temporary file lies in the same folder because a rename replaces atomically only
// within one file system.
void durableWrite(const QString &folder, const QString &name, const QByteArray &bytes)
{
    const QByteArray tmp = QFile::encodeName(folder + QStringLiteral("/tmp-") + QUuid::createUuid().toString(QUuid::WithoutBraces));
    const int fd = ::open(tmp.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    // A short write counts as a failure, and the flush must come before the rename, or the new
    // name could outlast a crash while its bytes don't.
    check(fd >= 0 && ::write(fd, bytes.constData(), size_t(bytes.size())) == bytes.size() && ::fsync(fd) == 0, "write");
    ::close(fd);
    check(::rename(tmp.constData(), QFile::encodeName(folder + QLatin1Char('/') + name).constData()) == 0, "rename");
    // The rename changes the folder and not the file, so the folder is flushed as well.
    const int dir = ::open(QFile::encodeName(folder).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    ::fsync(dir);
    ::close(dir);
}

} // namespace

// Builds a plain library, copies it, encrypts the original, then measures unlocking, opening and
// saving in turn. Later parts reuse what earlier ones leave behind: the keys, the snapshot and the
// nonce and tag buffers.
int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    // libsodium returns 1 when it was already initialised, which is fine too; only a negative
    // value is a failure.
    check(sodium_init() >= 0, "sodium");
    const QString work = QFileInfo(QCoreApplication::applicationDirPath() + QStringLiteral("/../bench-vault-work")).absoluteFilePath();
    // Clears what a run that ended early may have left.
    QDir(work).removeRecursively();
    const QString data = work + QStringLiteral("/data");
    const QString plainCopy = work + QStringLiteral("/plain");
    QDir().mkpath(data);
    QDir().mkpath(plainCopy);
    const QString db = data + QStringLiteral("/tovranotes.sqlite3");

    // The library: 10,000 notes of about 2 KB of real text, an attachment for every 50.
    const QStringList corpus = bench::fortunes();
    {
        // Lives in this block so that the store is closed before its database file is copied
        // below.
        auto store = NoteStore::open(db);
        const QStringList text = bench::paragraphs(corpus, qsizetype(kNotes) * 2200);
        qsizetype at = 0;
        for (int i = 0; i < kNotes; ++i) {
            QStringList body;
            qsizetype bytes = 0;
            // Adds whole paragraphs until the sum reaches 2000 UTF-16 units: 900, 900 and 500 stop
            // at 2300. `at` carries on from note to note and wraps at the end of the text.
            while (bytes < 2000 && !text.isEmpty()) {
                body.append(text[at++ % text.size()]);
                bytes += body.last().size();
            }
            store->notes().createNote(std::nullopt, body.first().left(60), document(body)).waitForFinished();
            if (i % kNotesPerAttachment == 0) {
                const QByteArray bytes = body.join(QLatin1Char('\n')).toUtf8().repeated(4);
                ResourceInspection inspection;
                inspection.filename = QStringLiteral("a.txt");
                inspection.mimeType = QStringLiteral("text/plain");
                inspection.byteSize = bytes.size();
                store->resources().importResource(ID::make(), ResourceSource::fromData(bytes), inspection).waitForFinished();
            }
        }
    }
    // Has to be taken before the migration turns the library in `data` into an encrypted one.
    check(QFile::copy(db, plainCopy + QStringLiteral("/tovranotes.sqlite3")), "plain copy");

    const VaultKeyManager::Created created =
        VaultKeyManager::create(kPassphrase, QUuid::createUuid(), Argon2Parameters::initial());
    EncryptionMigration migration(data, db);
    migration.enable(created);
    migration.finishPendingWork({});
    const VaultDirectory vault = VaultDirectory::inside(data);
    // Lets the later parts unlock without the passphrase, so its slow hashing stays out of the
    // opening times.
    const QByteArray rootKey = created.keys.exportRootForDeviceStore();
    auto pins = std::make_shared<PinSettings>(work + QStringLiteral("/pins.ini"));

    // Unlocking with the passphrase beside Argon2id alone (64 MiB, 3 passes).
    const VaultManifest manifest = vault.readManifest();
    // Salt, passes and memory come from the vault's own slot, so the floor repeats the same Argon2
    // settings. The slot counts memory in KiB and libsodium in bytes: 65,536 KiB become
    // 67,108,864.
    const KeySlot slot = manifest.secretSlots().front();
    const auto [unlock, unlockFloor] = bench::interleavedMedians(
        3, [&] { check(Vault::unlockWithPassphrase(vault, kPassphrase) != nullptr, "unlock"); },
        [&] {
            unsigned char out[32];
            const QByteArray pass = kPassphrase.toUtf8();
            check(crypto_pwhash(out, sizeof out, pass.constData(), std::size_t(pass.size()),
                                reinterpret_cast<const unsigned char *>(slot.salt.constData()), slot.argon2->iterations,
                                std::size_t(slot.argon2->memoryKiB) * 1024, crypto_pwhash_ALG_ARGON2ID13) == 0,
                  "pwhash");
        });
    line("unlock_ms", unlock, "ms");
    line("unlock_floor_ms", unlockFloor, "ms");
    line("unlock_ratio", unlock / unlockFloor, "x");

    // Opening from a fresh snapshot beside reading, decrypting, inflating and deserializing it raw.
    {
        auto store = Vault::unlockWithDeviceKey(vault, rootKey);
        Vault::Opened opened = Vault::open(store, VaultPins(pins));
        opened.store->workingCopies().compactWorkingCopy(store).waitForFinished();
    }
    // Remembered so that the check after the timing can confirm the newest snapshot is still the
    // same one, and no timed open added another.
    const std::uint64_t newest = VaultDirectory::numbered(vault.root(), QStringLiteral("snapshot-")).back();
    // The decrypted snapshot serves twice: as the content of the raw floor file here, and as the
    // starting point of the plain working copy further down.
    const QByteArray database = [&] {
        auto store = Vault::unlockWithDeviceKey(vault, rootKey);
        return *store->load().snapshot;
    }();
    // A random key of the floor's own, unrelated to the vault's. `nonce` and `tag` are shared with
    // the save floor below, which overwrites them, so the floor snapshot can only be opened before
    // that part begins.
    unsigned char key[32];
    unsigned char nonce[12];
    unsigned char tag[16];
    randombytes_buf(key, sizeof key);
    randombytes_buf(nonce, sizeof nonce);
    {
        // `packedSize` goes in as the room available, the worst case zlib can need, and comes out
        // as the real length, which the truncation then applies.
        uLongf packedSize = compressBound(uLong(database.size()));
        QByteArray packed(qsizetype(packedSize), Qt::Uninitialized);
        check(compress2(reinterpret_cast<Bytef *>(packed.data()), &packedSize,
                        reinterpret_cast<const Bytef *>(database.constData()), uLong(database.size()), Z_DEFAULT_COMPRESSION) == Z_OK,
              "deflate");
        packed.truncate(qsizetype(packedSize));
        durableWrite(work, QStringLiteral("floor-snapshot"), gcm(true, packed, key, nonce, tag));
    }
    const auto [openLocked, openFloor] = bench::interleavedMedians(
        5,
        [&] {
            // Unlocking, opening and the first page are timed as one, because the floor also ends
            // with a page of notes.
            auto store = Vault::unlockWithDeviceKey(vault, rootKey);
            Vault::Opened opened = Vault::open(store, VaultPins(pins));
            check(opened.store->search().notes(NoteScope::all(), NoteSort::updated, SortDirection::descending, NotePage{100, 0})
                          .result()
                          .size() == 100,
                  "first page");
        },
        [&] {
            const QByteArray sealed = readFile(work + QStringLiteral("/floor-snapshot"));
            const QByteArray packed = gcm(false, sealed, key, nonce, tag);
            // The inflated size is known from `database`, so the buffer fits exactly and
            // `uncompress` needs no second attempt.
            QByteArray plain(database.size(), Qt::Uninitialized);
            uLongf plainSize = uLongf(plain.size());
            check(uncompress(reinterpret_cast<Bytef *>(plain.data()), &plainSize,
                             reinterpret_cast<const Bytef *>(packed.constData()), uLong(packed.size())) == Z_OK,
                  "inflate");
            sqlite3 *memory = nullptr;
            sqlite3_open(":memory:", &memory);
            // Must come from SQLite's own allocator: the free-on-close flag passes ownership to
            // the connection, which frees it in `sqlite3_close`, and the resizeable flag lets it
            // be reallocated.
            auto *buffer = static_cast<unsigned char *>(sqlite3_malloc64(sqlite3_uint64(plain.size())));
            std::memcpy(buffer, plain.constData(), std::size_t(plain.size()));
            check(sqlite3_deserialize(memory, "main", buffer, plain.size(), plain.size(),
                                      SQLITE_DESERIALIZE_FREEONCLOSE | SQLITE_DESERIALIZE_RESIZEABLE) == SQLITE_OK,
                  "deserialize");
            check(firstPageRows(memory) == 100, "floor page");
            sqlite3_close(memory);
        });
    check(VaultDirectory::numbered(vault.root(), QStringLiteral("snapshot-")).back() == newest, "the snapshot stayed");
    line("open_locked_10k_ms", openLocked, "ms");
    line("open_floor_10k_ms", openFloor, "ms");
    line("open_locked_ratio", openLocked / openFloor, "x");
    const double openPlain = bench::medianMillis(5, [&] {
        auto store = NoteStore::open(plainCopy + QStringLiteral("/tovranotes.sqlite3"));
        check(store->search().notes(NoteScope::all(), NoteSort::updated, SortDirection::descending, NotePage{100, 0}).result().size() == 100,
              "plain page");
    });
    line("open_plain_10k_ms", openPlain, "ms");
    line("locked_vs_plain", openLocked / openPlain, "x");

    // One note saved in the unlocked library beside sealing and durably writing its entry raw.
    auto store = Vault::unlockWithDeviceKey(vault, rootKey);
    Vault::Opened opened = Vault::open(store, VaultPins(pins));
    const NoteSummary note = opened.store->notes().createNote(std::nullopt, QStringLiteral("Saved")).result();
    const QStringList text = bench::paragraphs(corpus, 2000, 11);
    // Goes into both the text and the save call and rises with each save, so no two saves carry
    // the same first paragraph.
    std::uint64_t sequence = 1;
    const auto save = [&] {
        QStringList changed = text;
        changed.first() = QString::number(sequence);
        opened.store->notes().save(note.id, std::nullopt, document(changed), sequence++).waitForFinished();
    };
    // An untimed first save, so that the journal has an entry for the next lines to find.
    save();
    const std::uint64_t last = VaultDirectory::numbered(vault.journal(), QString()).back();
    // The entry's id is derived from the keys, the snapshot generation and the entry's number, so
    // all three must belong to this entry for the envelope to open. Its plaintext gives the raw
    // floor the same bytes to seal.
    const QByteArray entry = Envelope::open(readFile(vault.journalURL(last)), EnvelopeType::journal,
                                            VaultStore::journalID(created.keys, store->manifest().generation, last), created.keys)
                                 .plaintext;
    const QString floorFolder = work + QStringLiteral("/floor-journal");
    QDir().mkpath(floorFolder);
    int floorIndex = 0;
    const auto sealAndWrite = [&](const QByteArray &bytes) {
        // A fresh nonce for each message, since the key stays the same throughout. The growing
        // index gives each write a new file, as with journal entries.
        randombytes_buf(nonce, sizeof nonce);
        durableWrite(floorFolder, QString::number(floorIndex++), gcm(true, bytes, key, nonce, tag));
    };
    // The like-for-like floor: the same save into a plain working copy of the same library,
    // whose journal seals each changeset with OpenSSL and writes it durably, as the vault's
    // journal does with its own envelope, names and bookkeeping.
    class RawJournal final : public WorkingCopyJournal {
    public:
        // Hands each changeset, and each replacement snapshot, to the same writer, so whatever the
        // working copy journals is sealed and flushed before the call returns.
        explicit RawJournal(std::function<void(const QByteArray &)> write) : m_write(std::move(write)) {}
        void append(const WorkingCopyChanges &changes) override { m_write(changes.changeset); }
        void replace(const QByteArray &snapshot) override { m_write(snapshot); }

    private:
        std::function<void(const QByteArray &)> m_write;
    };
    const QString floorCopy = work + QStringLiteral("/floor-copy");
    QDir().mkpath(floorCopy);
    // Starts from the same database bytes and uses a blob cipher with the vault's keys, so the two
    // stores differ mainly in their journals.
    std::unique_ptr<NoteStore> plainWorking =
        NoteStore::openWorkingCopy(database, {},
                                   std::make_shared<RawJournal>(sealAndWrite),
                                   std::make_shared<VaultBlobCipher>(created.keys), floorCopy);
    const NoteSummary floorNote = plainWorking->notes().createNote(std::nullopt, QStringLiteral("Saved")).result();
    std::uint64_t floorSequence = 1;
    const auto floorSave = [&] {
        QStringList changed = text;
        changed.first() = QString::number(floorSequence);
        plainWorking->notes().save(floorNote.id, std::nullopt, document(changed), floorSequence++).waitForFinished();
    };
    // Matches the untimed first save on the vault's side, so neither store is measured on its
    // first write.
    floorSave();
    const auto [append, appendFloor] = bench::interleavedMedians(51, save, floorSave);
    line("journal_append_ms", append, "ms");
    line("append_floor_ms", appendFloor, "ms");
    line("journal_append_ratio", append / appendFloor, "x");
    // The earlier floor, for comparison: only sealing and durably writing the vault's entry,
    // without the note save the application does before it.
    const auto [appendAgain, rawFloor] = bench::interleavedMedians(51, save, [&] { sealAndWrite(entry); });
    line("append_raw_floor_ms", rawFloor, "ms");
    line("journal_append_vs_raw_ratio", appendAgain / rawFloor, "x");
    // Both stores work on files under `work`, so they are closed before the folder is removed.
    plainWorking.reset();
    opened.store.reset();
    QDir(work).removeRecursively();
    return 0;
}
