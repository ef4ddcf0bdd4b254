/*
 * Builds small template libraries once, then gives each run a copy of one, lets a forked child
 * change it, and judges the folder in the parent. The constructor fills the world folder and the
 * expected fingerprints; run() calls start(), the child enters childMain(), and check() finishes
 * pending work before it compares. In the child, KillFiles sits under the file calls of the
 * migration and the vault, counts them and raises SIGKILL at the chosen one. Templates, child and
 * check must share the same root key, which reaches the child on standard input; the step count
 * returns on standard output.
 */
#include "KillHarness.h"

#include "TovraCrypto/Bytes.h"
#include "TovraCrypto/VaultKeyManager.h"
#include "TovraFoundation/ID.h"
#include "TovraStore/NoteStore.h"
#include "TovraVault/EncryptionMigration.h"
#include "TovraVault/HeldVault.h"
#include "TovraVault/Vault.h"
#include "TovraVault/VaultBackup.h"
#include "TovraVault/VaultBlobCipher.h"
#include "TovraVault/VaultRekey.h"
#include "TovraVault/VaultStore.h"

#include <QtCore/QCryptographicHash>
#include <QtCore/QDir>
#include <QtCore/QDirIterator>
#include <QtCore/QFile>
#include <QtCore/QFileInfo>

#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <iostream>
#include <string>
#include <thread>

#include <sys/wait.h>
#include <unistd.h>

namespace tovra::kill {

namespace {

const QString kDatabase = QStringLiteral("tovranotes.sqlite3");

// Holds the templates. Runs copy from it, and the child reads the workspace id, the new manifest
// and the backup straight out of it.
QString world(const QString &work)
{
    return work + QStringLiteral("/world");
}

// Takes hidden entries and empty folders along. QFile::copy() doesn't overwrite, so the target has
// to be fresh; start() removes an old run folder for that reason.
void copyTree(const QString &from, const QString &to)
{
    QDir().mkpath(to);
    QDirIterator it(from, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString source = it.next();
        const QString target = to + QLatin1Char('/') + QDir(from).relativeFilePath(source);
        if (QFileInfo(source).isDir())
            QDir().mkpath(target);
        else
            QFile::copy(source, target);
    }
}

// A file that can't be opened gives empty bytes, the same as an empty file. For check() this is
// enough: a missing attachment differs from the expected bytes.
QByteArray readAll(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

void writeAll(const QString &path, const QByteArray &bytes)
{
    QFile file(path);
    if (file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        file.write(bytes);
}

// Counts the durable steps once armed and kills the process instead of step `stopAt`.
class KillFiles : public FileCalls {
public:
    explicit KillFiles(int stopAt) : m_stopAt(stopAt) {}
    // Calls made before this pass through uncounted, so preparation such as opening a vault
    // doesn't shift the step numbers.
    void arm() { m_armed = true; }
    int steps() const { return m_steps; }
    ssize_t write(int fd, const void *data, std::size_t size) const override
    {
        step();
        return FileCalls::write(fd, data, size);
    }
    int fsync(int fd) const override
    {
        step();
        return FileCalls::fsync(fd);
    }
    int rename(const char *from, const char *to) const override
    {
        step();
        return FileCalls::rename(from, to);
    }

private:
    void step() const
    {
        if (!m_armed)
            return;
        // Counting starts at 1, so a `stopAt` of 0 never matches. With 3, two calls go through and
        // the third dies before it is handed on, leaving its write, sync or rename undone. SIGKILL
        // can't be caught, so no destructor tidies up afterwards.
        if (++m_steps == m_stopAt)
            ::raise(SIGKILL);
    }
    std::atomic<bool> m_armed{false};
    // Mutable because the overridden calls are const; atomic so that calls from several threads
    // each get a number of their own.
    mutable std::atomic<int> m_steps{0};
    int m_stopAt;
};

// Loads the vault with `root` and reduces its library to a comparable map. A journal that isn't
// empty is refused, since the snapshot alone wouldn't be the whole library. `problem` is written
// only on failure, so callers pass in an empty text and read a filled one as "this key doesn't
// open it".
std::map<QString, QString> snapshotFingerprint(const VaultDirectory &vault, const QByteArray &root, QString *problem)
{
    try {
        const VaultManifest manifest = vault.readManifest();
        VaultStore store(vault, VaultKeys::fromDeviceStore(root, manifest), manifest);
        const VaultStore::Loaded loaded = store.load();
        if (!loaded.snapshot || !loaded.journal.empty()) {
            *problem = QStringLiteral("the vault holds no single snapshot");
            return {};
        }
        return NoteStore::fingerprint(*loaded.snapshot);
    } catch (const std::exception &e) {
        *problem = QStringLiteral("the vault doesn't load: ") + QString::fromUtf8(e.what());
        return {};
    }
}

} // namespace

QString name(Op op)
{
    switch (op) {
    case Op::enable:
        return QStringLiteral("enable");
    case Op::disable:
        return QStringLiteral("disable");
    case Op::rekey:
        return QStringLiteral("rekey");
    case Op::restore:
        return QStringLiteral("restore");
    case Op::held:
        return QStringLiteral("held");
    }
    return {};
}

std::optional<Op> opNamed(const QString &text)
{
    // Searching allOps() through name() keeps both directions in step, but a new op has to be
    // added to both functions to be found here.
    for (const Op op : allOps())
        if (name(op) == text)
            return op;
    return std::nullopt;
}

std::vector<Op> allOps()
{
    return {Op::enable, Op::disable, Op::rekey, Op::restore, Op::held};
}

// The order matters: A and B are made readable first, V is A encrypted, the backup comes from a
// copy of V, and the new epoch builds on V's manifest and keys.
Harness::Harness(QString work) : m_work(std::move(work))
{
    const QString w = world(m_work);
    QDir().mkpath(w);
    const QUuid workspace = QUuid::createUuid();
    m_root = CryptoProvider::randomBytes(32);
    // Kept as text because the child needs the same workspace id when it encrypts a library
    // itself.
    writeAll(w + QStringLiteral("/workspace"), Bytes::uuidText(workspace).toUtf8());

    // Each change is waited for, so the library is complete before it is fingerprinted and copied.
    const auto library = [](const QString &folder, int notes, const std::vector<QByteArray> &attachments) {
        QDir().mkpath(folder);
        auto store = NoteStore::open(folder + QLatin1Char('/') + kDatabase);
        for (int i = 0; i < notes; ++i)
            store->notes().createNote(std::nullopt, QStringLiteral("Note %1").arg(i)).waitForFinished();
        for (const QByteArray &bytes : attachments) {
            ResourceInspection inspection;
            inspection.filename = QStringLiteral("a.bin");
            inspection.mimeType = QStringLiteral("application/octet-stream");
            inspection.byteSize = bytes.size();
            store->resources().importResource(ID::make(), ResourceSource::fromData(bytes), inspection).waitForFinished();
        }
    };
    const QByteArray attachment = CryptoProvider::randomBytes(3000);
    // Keyed by the lower-case SHA-256 hex, which is also the file's name under resources/ and the
    // name the blob cipher is asked for.
    m_attachments[QString::fromLatin1(QCryptographicHash::hash(attachment, QCryptographicHash::Sha256).toHex())] = attachment;
    library(w + QStringLiteral("/A"), 2, {attachment});
    library(w + QStringLiteral("/B"), 1, {});
    m_plain = NoteStore::fingerprint(NoteStore::serializedDatabase(w + QStringLiteral("/A/") + kDatabase));
    m_small = NoteStore::fingerprint(NoteStore::serializedDatabase(w + QStringLiteral("/B/") + kDatabase));

    // Encrypting a copy leaves A readable, as the starting point for enabling and the source of
    // the expected fingerprint.
    copyTree(w + QStringLiteral("/A"), w + QStringLiteral("/V"));
    const VaultKeyManager::Held held = VaultKeyManager::createHeld(m_root, workspace);
    EncryptionMigration vMigration(w + QStringLiteral("/V"), w + QStringLiteral("/V/") + kDatabase);
    vMigration.enable(held.manifest, held.keys);
    vMigration.finishPendingWork({});

    // The backup is written from a further copy, so whatever opening the vault changes there
    // doesn't reach V, the template for disabling and re-keying.
    copyTree(w + QStringLiteral("/V"), w + QStringLiteral("/V2"));
    {
        auto pins = std::make_shared<PinSettings>(w + QStringLiteral("/template-pins.ini"));
        auto [vault, opened] = HeldVault::open(VaultDirectory::inside(w + QStringLiteral("/V2")), m_root, VaultPins(pins));
        VaultBackup::write(*opened.store, *vault, w + QStringLiteral("/backup"));
    }
    QString problem;
    m_backup = snapshotFingerprint(VaultDirectory(w + QStringLiteral("/backup")), m_root, &problem);

    const VaultKeyManager::Created created =
        VaultKeyManager::newEpoch(held.manifest, held.keys, QStringLiteral("new epoch"), Argon2Parameters::initial());
    // Only the new epoch's manifest goes into the world folder; its root stays in memory and
    // travels through the pipe like the first one.
    m_newRoot = created.keys.exportRootForDeviceStore();
    writeAll(w + QStringLiteral("/rekey-manifest.json"), created.manifest.encoded());
}

QString Harness::start(Op op) const
{
    const QString w = world(m_work);
    // Named after `m_runs`, so run() has to raise the counter before it calls this.
    const QString data = m_work + QStringLiteral("/run-%1").arg(m_runs);
    QDir(data).removeRecursively();
    switch (op) {
    case Op::enable:
    case Op::held:
        copyTree(w + QStringLiteral("/A"), data);
        break;
    case Op::disable:
    case Op::rekey:
        copyTree(w + QStringLiteral("/V"), data);
        break;
    // A restore starts from B while the backup holds A's library, so the old and the new content
    // can be told apart.
    case Op::restore:
        copyTree(w + QStringLiteral("/B"), data);
        break;
    }
    return data;
}

int Harness::duration(Op op)
{
    // The first call per op times a whole run() without a stop, copying and checking included;
    // later calls return the stored number.
    if (!m_durations.count(op)) {
        const auto begin = std::chrono::steady_clock::now();
        run(op, 0);
        m_durations[op] = int(std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - begin).count());
    }
    return m_durations[op];
}

Harness::Run Harness::run(Op op, int stopAt, std::optional<int> killAfterMs)
{
    ++m_runs;
    const QString data = start(op);
    char self[4096];
    const ssize_t n = ::readlink("/proc/self/exe", self, sizeof self - 1);
    const QString child = QFileInfo(QString::fromLocal8Bit(self, n > 0 ? n : 0)).absolutePath() + QStringLiteral("/vault-kill-child");

    // All strings are built before fork(). In a process with several threads the forked side may
    // only make async-signal-safe calls until exec, which rules out allocating there.
    const std::string path = child.toStdString();
    const std::string opText = name(op).toStdString();
    const std::string dataText = data.toStdString();
    const std::string worldText = world(m_work).toStdString();
    const std::string stopText = std::to_string(stopAt);
    const std::string keys = (m_root.toHex() + "\n" + m_newRoot.toHex() + "\n").toStdString();
    // execv() wants pointers to non-const characters but doesn't change them, hence the casts. The
    // order is the one childMain() reads: op, data folder, world folder, stop.
    char *args[] = {const_cast<char *>(path.c_str()), const_cast<char *>(opText.c_str()), const_cast<char *>(dataText.c_str()),
                    const_cast<char *>(worldText.c_str()), const_cast<char *>(stopText.c_str()), nullptr};

    int in[2];
    int out[2];
    Run result;
    if (::pipe(in) != 0 || ::pipe(out) != 0) {
        result.problem = QStringLiteral("no pipe");
        return result;
    }
    const pid_t pid = ::fork();
    // The forked side only rewires its pipes and executes the child. If that fails, _exit(127)
    // leaves without running the parent's exit handlers, and the non-zero code is reported below
    // as a failed child.
    if (pid == 0) {
        ::dup2(in[0], 0);
        ::dup2(out[1], 1);
        ::close(in[1]);
        ::close(out[0]);
        ::execv(args[0], args);
        ::_exit(127);
    }
    ::close(in[0]);
    ::close(out[1]);
    // The keys go through a pipe: never on a command line or in a file.
    [[maybe_unused]] const ssize_t written = ::write(in[1], keys.data(), keys.size());
    ::close(in[1]);

    int status = 0;
    if (killAfterMs) {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(*killAfterMs);
        // Polls instead of blocking so that the deadline can be kept. A child that finishes
        // earlier ends the loop with its own status and counts as a finished run.
        while (::waitpid(pid, &status, WNOHANG) == 0) {
            if (std::chrono::steady_clock::now() >= deadline) {
                ::kill(pid, SIGKILL);
                ::waitpid(pid, &status, 0);
                // `status` comes from the wait after the kill, so a child that exited just before
                // the signal still shows as exited, not as stopped.
                break;
            }
            std::this_thread::sleep_for(std::chrono::microseconds(200));
        }
    } else {
        ::waitpid(pid, &status, 0);
    }
    QByteArray output;
    char buffer[4096];
    for (ssize_t got; (got = ::read(out[0], buffer, sizeof buffer)) > 0;)
        output.append(buffer, got);
    ::close(out[0]);

    result.stopped = WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL;
    if (!result.stopped && !(WIFEXITED(status) && WEXITSTATUS(status) == 0)) {
        result.problem = QStringLiteral("the child failed: ") + QString::fromUtf8(output.trimmed());
        return result;
    }
    // The 7 is the length of "steps: ", so "steps: 12\n" gives 12. A killed child printed no such
    // line and leaves -1.
    const qsizetype at = output.indexOf("steps: ");
    if (at >= 0)
        result.steps = output.mid(at + 7).trimmed().toInt();
    // Stopped and finished runs get the same check. The folder is removed only when it was sound,
    // so a failed one can be looked into.
    result.problem = check(op, data);
    if (result.problem.isEmpty())
        QDir(data).removeRecursively();
    return result;
}

QString Harness::check(Op op, const QString &data) const
{
    const QString db = data + QLatin1Char('/') + kDatabase;
    // This is the recovery: the same call a launch makes to complete or undo an interrupted
    // change, here with the ordinary file calls, so nothing stops it. The checks below hold only
    // after it.
    EncryptionMigration(data, db).finishPendingWork({});

    for (const QString &left : {QStringLiteral("vault.new"), QStringLiteral("vault.rekey"), QStringLiteral("vault.old"),
                                QStringLiteral("resources.new"), kDatabase + QStringLiteral(".new"), QStringLiteral("tmp"),
                                QStringLiteral("vault.disabled"), QStringLiteral("encryption-migration.json")})
        if (QFileInfo::exists(data + QLatin1Char('/') + left))
            return left + QStringLiteral(" was left behind");
    // Setting a vault aside counts as a failure even if a good library stands beside it.
    if (!QDir(data).entryList({QStringLiteral("vault.orphaned-*")}, QDir::AllEntries).isEmpty())
        return QStringLiteral("a vault was set aside");

    const VaultDirectory vault = VaultDirectory::inside(data);
    // From here on exactly one of the two forms may exist; that one is then compared with what the
    // op should have kept or produced.
    const bool encrypted = vault.exists();
    const bool readable = QFileInfo::exists(db);
    if (encrypted && readable)
        return QStringLiteral("both a vault and a readable library");
    if (!encrypted && !readable)
        return QStringLiteral("neither a vault nor a readable library");

    if (readable) {
        // Enabling and disabling change only the form of library A, so its fingerprint fits before
        // and after. A readable library after a restore means the old one stayed, which is B.
        const std::map<QString, QString> expected = op == Op::restore ? m_small : m_plain;
        if (NoteStore::fingerprint(NoteStore::serializedDatabase(db)) != expected)
            return QStringLiteral("the readable library changed");
        // B has no attachments, so there is nothing to compare after a restore. A hash beginning
        // "ab12" is looked for at resources/ab/ab12...
        if (op != Op::restore)
            for (const auto &[sha, bytes] : m_attachments)
                if (readAll(data + QStringLiteral("/resources/%1/%2").arg(sha.left(2), sha)) != bytes)
                    return QStringLiteral("a readable attachment changed");
        return {};
    }

    // The database file is known to be absent here, but SQLite's side files can still carry pages
    // of it, so they have to be gone as well.
    for (const QString &readableCopy : {QStringLiteral("resources"), QStringLiteral("thumbnails"), kDatabase + QStringLiteral("-wal"),
                                        kDatabase + QStringLiteral("-shm"), kDatabase + QStringLiteral("-journal")})
        if (QFileInfo::exists(data + QLatin1Char('/') + readableCopy))
            return readableCopy + QStringLiteral(" stayed readable beside the vault");
    // The old keys, or the new ones after a re-keying; exactly one must open it.
    std::vector<QByteArray> roots{m_root};
    if (op == Op::rekey)
        roots.push_back(m_newRoot);
    int opened = 0;
    QString problem;
    for (const QByteArray &root : roots) {
        QString why;
        const std::map<QString, QString> print = snapshotFingerprint(vault, root, &why);
        // A key that doesn't open the vault isn't a failure yet: after a re-keying one of the two
        // is expected not to. The count below decides.
        if (!why.isEmpty())
            continue;
        ++opened;
        // A restored vault must match the backup. For the other ops the library inside is still
        // A's, whichever key opens it.
        if (print != (op == Op::restore ? m_backup : m_plain))
            return QStringLiteral("the vault's library changed");
        const VaultBlobCipher cipher(VaultKeys::fromDeviceStore(root, vault.readManifest()));
        for (const auto &[sha, bytes] : m_attachments)
            try {
                if (cipher.open(sha, cipher.path(vault.blobs(), sha)) != bytes)
                    return QStringLiteral("an attachment changed");
            } catch (const std::exception &e) {
                return QStringLiteral("an attachment doesn't open: ") + QString::fromUtf8(e.what());
            }
    }
    // A re-keying stopped before its switch opens with the old root and one stopped after it with
    // the new root, 1 either way. 0 means the library is lost to both keys, 2 that the old key
    // still works.
    if (opened != 1)
        return QStringLiteral("the vault opens with %1 of the keys").arg(opened);
    // This is the vault's own tmp folder, not the one in the data folder checked above. The folder
    // may stay; files in it may not.
    if (!QDir(vault.file(QStringLiteral("tmp"))).entryList(QDir::Files).isEmpty())
        return QStringLiteral("a temporary file stayed in the vault");
    return {};
}

// Returns 2 for a bad call, 1 for a change that threw and 0 when it finished; run() takes the
// first two as failures, not as stops.
int childMain(int argc, char **argv)
{
    if (argc != 5) {
        std::cerr << "usage: vault-kill-child <op> <data folder> <world folder> <stop at>\n";
        return 2;
    }
    const std::optional<Op> op = opNamed(QString::fromLocal8Bit(argv[1]));
    const QString data = QString::fromLocal8Bit(argv[2]);
    const QString w = QString::fromLocal8Bit(argv[3]);
    const int stopAt = std::atoi(argv[4]);
    std::string rootHex;
    std::string newRootHex;
    // The lines come in the order run() writes them: the current root, then the new epoch's, which
    // only a re-keying uses.
    std::getline(std::cin, rootHex);
    std::getline(std::cin, newRootHex);
    const QByteArray root = QByteArray::fromHex(QByteArray::fromStdString(rootHex));
    const QByteArray newRoot = QByteArray::fromHex(QByteArray::fromStdString(newRootHex));
    if (!op || root.size() != 32)
        return 2;

    // One counter is shared by the migration and, for disabling and re-keying, the opened vault,
    // so the steps of both form a single sequence.
    auto files = std::make_shared<KillFiles>(stopAt);
    EncryptionMigration migration(data, data + QLatin1Char('/') + kDatabase, files);
    const QUuid workspace = QUuid::fromString(QString::fromUtf8(readAll(w + QStringLiteral("/workspace"))));
    // Placed beside the data folder, so the pin settings don't appear among the library's files.
    auto pins = std::make_shared<PinSettings>(data + QStringLiteral("-pins.ini"));
    try {
        switch (*op) {
        case Op::enable: {
            const VaultKeyManager::Held held = VaultKeyManager::createHeld(root, workspace);
            // Armed only once the keys are made: step 1 is the first file call of the change
            // itself. The other cases do the same.
            files->arm();
            migration.enable(held.manifest, held.keys);
            break;
        }
        case Op::held:
            files->arm();
            HeldVault::encryptLibrary(migration, root, workspace);
            break;
        case Op::disable: {
            auto [vault, opened] = HeldVault::open(VaultDirectory::inside(data, files), root, VaultPins(pins));
            files->arm();
            migration.disable(*opened.store, *vault);
            break;
        }
        case Op::rekey: {
            auto [vault, opened] = HeldVault::open(VaultDirectory::inside(data, files), root, VaultPins(pins));
            // The new epoch must be the one the constructor made, joined here from the stored
            // manifest and the root sent on the pipe: check() tries only the roots the parent
            // knows. The recovery key just fills its field and plays no part in the check.
            const VaultManifest manifest = VaultManifest::decode(readAll(w + QStringLiteral("/rekey-manifest.json")));
            const VaultKeyManager::Created created{manifest, VaultKeys::fromDeviceStore(newRoot, manifest),
                                                   RecoveryKey::generate()};
            files->arm();
            VaultRekey::rekey(*opened.store, *vault, created);
            break;
        }
        case Op::restore:
            files->arm();
            VaultBackup::restore(w + QStringLiteral("/backup"), migration);
            break;
        }
    } catch (const std::exception &e) {
        // Written to standard output, not standard error, because that is the pipe run() reads for
        // its failure text.
        std::cout << "error: " << e.what() << std::endl;
        return 1;
    }
    std::cout << "steps: " << files->steps() << std::endl;
    return 0;
}

} // namespace tovra::kill
