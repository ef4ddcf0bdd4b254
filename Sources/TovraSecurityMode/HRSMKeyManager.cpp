/*
 * Keeps two sealed envelopes in one keys file and decides what a credential unlocks by which
 * envelope it opens. Each envelope key is derived from the credential, a salt and a device key
 * kept in the binding store under the slot's label. An unlock first spends a try at the limiter,
 * then reads the destruction record and the keys file, derives both keys, opens what it can and
 * runs the maintenance pass. That pass also carries out a destruction, which begins when the decoy
 * payload names a slot in the file. The record in the secret store and the in-memory set of slots
 * being destroyed together block a condemned slot until its destruction is proved. One recursive
 * mutex guards this state, so locked methods can call each other.
 */
#include "TovraSecurityMode/HRSMKeyManager.h"

#include "TovraSecurityMode/AttemptLimiter.h"
#include "TovraSecurityMode/CredentialPolicy.h"
#include "TovraSecurityMode/DeviceBinding.h"
#include "TovraSecurityMode/ModeFailure.h"
#include "TovraSecurityMode/SecretStore.h"
#include "TovraSecurityMode/SecureCredential.h"
#include "TovraSecurityMode/SecurityModeError.h"

#include "TovraCrypto/HashToCurve.h"
#include "TovraCrypto/VaultCryptoError.h"
#include "TovraCrypto/Zeroize.h"

#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QUuid>

#include <algorithm>
#include <ostream>

#include <fcntl.h>
#include <unistd.h>

namespace tovra {

namespace {

using Lock = std::lock_guard<std::recursive_mutex>;

SecurityModeError error(SecurityModeError::Kind kind) { return SecurityModeError::of(kind); }

// A single write may take fewer bytes than offered, so the loop goes on from where the last one
// stopped. An interrupted call is repeated; a return of zero counts as failure, which keeps the
// loop from spinning.
bool writeAll(int fd, const QByteArray &bytes)
{
    qsizetype done = 0;
    while (done < bytes.size()) {
        const ssize_t n = ::write(fd, bytes.constData() + done, std::size_t(bytes.size() - done));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        done += n;
    }
    return true;
}

// A rename is durable only once the directory itself is synced. This is best effort: the caller
// isn't told when the folder can't be opened or synced.
void syncFolder(const QString &path)
{
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd >= 0) {
        (void)::fsync(fd);
        ::close(fd);
    }
}

// A QSet has no stable order; sorting makes the same set of targets give the same record bytes.
QList<QByteArray> sortedBytes(const QSet<QByteArray> &set)
{
    QList<QByteArray> list(set.begin(), set.end());
    std::sort(list.begin(), list.end());
    return list;
}

// Lets a destruction go on when the random generator throws: zeros still cover the old bytes. Not
// for keys, salts or nonces, which need randomness and where a failure has to surface.
QByteArray randomOrZeros(int count)
{
    try {
        return CryptoProvider::randomBytes(count);
    } catch (const VaultCryptoError &) {
        return QByteArray(count, '\0');
    }
}

} // namespace

// The text comes from a static function that never sees the object, so no root key or workspace ID
// of the printed value reaches a test log.
void PrintTo(const ProvisionedVaults &, std::ostream *os) { *os << ProvisionedVaults::description().toStdString(); }
void PrintTo(const UnlockedVault &, std::ostream *os) { *os << UnlockedVault::description().toStdString(); }

QString UnlockedVault::workspaceName() const { return QString::fromLatin1(workspaceID.toHex()); }

void PrintTo(const UnlockOutcome &outcome, std::ostream *os)
{
    switch (outcome.kind) {
    case UnlockOutcome::Kind::unavailable:
        *os << "unavailable(" << (outcome.retryAfter ? std::to_string(*outcome.retryAfter) : "nil");
        if (outcome.deviceKey)
            *os << ", device key " << int(*outcome.deviceKey);
        *os << ")";
        break;
    case UnlockOutcome::Kind::privateSession: *os << "privateSession"; break;
    case UnlockOutcome::Kind::decoySession: *os << "decoySession"; break;
    case UnlockOutcome::Kind::rejected: *os << "rejected"; break;
    }
}

// A limiter on the failuresSinceSuccess schedule is replaced by one on the highRisk schedule; one
// on another schedule is taken as it is. The limiter is dereferenced here, so it must not be null.
HRSMKeyManager::HRSMKeyManager(const QString &directory, std::shared_ptr<DeviceBindingStore> bindings,
                               std::shared_ptr<AttemptLimiter> limiter, std::shared_ptr<const KeyDerivation> kdf,
                               Argon2Parameters profile)
    : m_directory(directory), m_bindings(std::move(bindings)),
      m_limiter(limiter->schedule().kind == AttemptLimiter::Schedule::Kind::failuresSinceSuccess
                    ? limiter->on(AttemptLimiter::Schedule::highRisk())
                    : std::move(limiter)),
      m_kdf(std::move(kdf)), m_profile(profile)
{
}

QString HRSMKeyManager::keysFile() const { return m_directory + QStringLiteral("/keys"); }

// Only asks whether the file exists. A file that is there but doesn't parse still counts as
// provisioned and blocks a new setup.
bool HRSMKeyManager::isProvisioned() const { return QFile::exists(keysFile()); }

// The only link between an envelope and its device key. A slot ID that starts with the bytes 0a ff
// gives a label that starts with "hrsm.0aff"; changing this form would leave existing envelopes
// without their keys.
QString HRSMKeyManager::label(const QByteArray &slotID)
{
    return QStringLiteral("hrsm.") + QString::fromLatin1(slotID.toHex());
}

// The destruction record lives in the limiter's own store, so both depend on the same store being
// reachable.
SecretStore &HRSMKeyManager::secrets() const { return *m_limiter->secrets(); }

// Called from the maintenance pass with the mutex held. The observer may call back on the same
// thread, but must not wait for another thread that needs this manager.
void HRSMKeyManager::mark(Mark m) const
{
    if (m_observer)
        m_observer(m);
}

// Credentials of different kinds are refused at once, since one policy couldn't judge both.
// Otherwise the list holds the problems of the primary, those the alternative adds, and those of
// the two compared with each other. An empty list means accepted.
CredentialProblems HRSMKeyManager::problems(const SecureCredential &primary, const SecureCredential &alternative)
{
    if (primary.kind() != alternative.kind())
        return {CredentialProblem::differentKinds};
    QByteArray p = primary.copyBytes();
    QByteArray a = alternative.copyBytes();
    const QString pt = QString::fromUtf8(p);
    const QString at = QString::fromUtf8(a);
    CredentialProblems out = CredentialPolicy::problems(pt, primary.kind());
    for (CredentialProblem problem : CredentialPolicy::problems(at, primary.kind()))
        if (!out.contains(problem))
            out.append(problem);
    out.append(CredentialPolicy::relationProblems(at, pt));
    zeroize(p);
    zeroize(a);
    return out;
}

// All or nothing: either both vaults exist and have been opened once from the file, or what was
// made is taken back and the error goes on to the caller. The two checks come before the try
// block, so a refusal here can't run the cleanup against a setup that already exists.
ProvisionedVaults HRSMKeyManager::provisionVaults(const SecureCredential &primary, const SecureCredential &alternative,
                                                  bool destructionArmed)
{
    Lock lock(m_lock);
    if (isProvisioned())
        throw error(SecurityModeError::Kind::alreadyProvisioned);
    const CredentialProblems found = problems(primary, alternative);
    if (!found.isEmpty())
        throw SecurityModeError::credentialRefused(found);

    QStringList made;
    try {
        // Both slot IDs are drawn before the loop because the decoy's payload may have to name the
        // private slot.
        const QByteArray privateSlot = CryptoProvider::randomBytes(16);
        const QByteArray decoySlot = CryptoProvider::randomBytes(16);
        Keyring keyring;
        ProvisionedVaults result;
        for (VaultKind kind : {VaultKind::privateVault, VaultKind::decoyVault}) {
            const bool isPrivate = kind == VaultKind::privateVault;
            const QByteArray &slot = isPrivate ? privateSlot : decoySlot;
            const QByteArray workspace = CryptoProvider::randomBytes(16);
            const SymmetricKey rootKey = CryptoProvider::randomKey();
            const std::shared_ptr<DeviceBindingKey> binding = m_bindings->create(label(slot));
            // Noted after the key exists, so that the cleanup knows which labels to destroy if a
            // later step throws.
            made.append(label(slot));
            VaultPayload payload;
            payload.kind = kind;
            payload.flags = isPrivate && destructionArmed ? VaultPayload::destructionArmed : 0;
            // Armed, the decoy's target is the private slot ID, and opening the decoy later starts
            // the destruction of that slot. Unarmed, it is 16 random bytes that match no slot. The
            // private payload's target is random in both cases, so the field is always filled.
            payload.target = !isPrivate && destructionArmed ? privateSlot : CryptoProvider::randomBytes(16);
            payload.rootKey = rootKey;
            payload.workspaceID = workspace;
            VaultEnvelope envelope;
            envelope.slotID = slot;
            envelope.argon2 = m_profile;
            envelope.salt = CryptoProvider::randomBytes(16);
            // The envelope's salt and cost settings must be set before this call, because the same
            // envelope has to yield the same key again at unlock.
            const SymmetricKey kek = envelope.keyEncryptionKey(isPrivate ? primary : alternative, binding.get(), *m_kdf);
            keyring.envelopes.append(envelope.resealed(payload, kek));
            (isPrivate ? result.privateWorkspaceID : result.decoyWorkspaceID) = workspace;
            (isPrivate ? result.privateRootKey : result.decoyRootKey) = rootKey;
        }
        // Which envelope comes first tells nothing.
        if (CryptoProvider::randomBytes(1)[0] & 1)
            std::reverse(keyring.envelopes.begin(), keyring.envelopes.end());
        write(keyring);
        secrets().write(stateIdle(), stateAccount());
        // Reads the new file back and opens it with both credentials. Each must open exactly its
        // own vault: a credential that opens none or both fails the setup. These trial openings go
        // past the limiter and spend no try.
        if (openings(primary) != QList<VaultKind>{VaultKind::privateVault}
            || openings(alternative) != QList<VaultKind>{VaultKind::decoyVault})
            throw error(SecurityModeError::Kind::verificationFailed);
        return result;
    } catch (...) {
        for (const QString &l : made)
            quietly([&] { m_bindings->destroy(l); });
        quietly([&] { secrets().remove(stateAccount()); });
        QFile::remove(keysFile());
        throw;
    }
}

// Tries one credential against all envelopes and returns those that opened, in file order. It
// neither counts a try nor looks at pending destruction; callers do both where they need it.
QList<HRSMKeyManager::Opening> HRSMKeyManager::attempt(const SecureCredential &credential, const Keyring &keyring)
{
    Lock lock(m_lock);
    // Every key is derived before any envelope is opened: no early exit.
    QList<std::optional<SymmetricKey>> keks;
    for (const VaultEnvelope &envelope : keyring.envelopes) {
        // A key that can't be used now says nothing about the credential: the try stops
        // before anything is opened, rather than look like a wrong credential.
        std::shared_ptr<DeviceBindingKey> binding;
        try {
            binding = m_bindings->load(label(envelope.slotID));
        } catch (...) {
            if (const std::optional<DeviceKeyProblem> problem = deviceKeyProblem())
                throw SecurityModeError::deviceKeyUnavailable(*problem);
            rethrowUnlessModeFailure();
        }
        try {
            keks.append(envelope.keyEncryptionKey(credential, binding.get(), *m_kdf));
        } catch (...) {
            // A device key can load and still fail when used, so the same test is made again
            // around the derivation.
            if (const std::optional<DeviceKeyProblem> problem = deviceKeyProblem())
                throw SecurityModeError::deviceKeyUnavailable(*problem);
            rethrowUnlessModeFailure();
            // The empty entry keeps both lists in step: if the first derivation fails and the
            // second works, keks[1] still belongs to envelopes[1].
            keks.append(std::nullopt);
        }
    }
    QList<Opening> out;
    for (int i = 0; i < keyring.envelopes.size(); ++i) {
        if (!keks[i])
            continue;
        try {
            const VaultEnvelope &envelope = keyring.envelopes[i];
            out.append(Opening{i, envelope.slotID, envelope.open(*keks[i]), *keks[i]});
        } catch (const VaultCryptoError &) {
        }
    }
    return out;
}

// The bare check behind provisioning and rotation: no try is counted and slots awaiting
// destruction aren't filtered out.
QList<VaultKind> HRSMKeyManager::openings(const SecureCredential &credential)
{
    Lock lock(m_lock);
    const Keyring keyring = read();
    QList<VaultKind> kinds;
    for (const Opening &o : attempt(credential, keyring))
        kinds.append(o.payload.kind);
    return kinds;
}

// A file that can't be opened is reported as not provisioned, whatever the reason. Parse errors go
// on to the caller once the raw bytes have been wiped.
Keyring HRSMKeyManager::read()
{
    Lock lock(m_lock);
    QFile file(keysFile());
    if (!file.open(QIODevice::ReadOnly))
        throw error(SecurityModeError::Kind::notProvisioned);
    QByteArray bytes = file.readAll();
    try {
        Keyring keyring = Keyring::parse(bytes);
        zeroize(bytes);
        return keyring;
    } catch (...) {
        zeroize(bytes);
        throw;
    }
}

// Replaces the keys file as a whole: a new file beside it is written, synced and renamed over it.
// A reader sees the old file or the new one, never a part. Until the rename succeeds, a failure
// leaves the old file in place.
void HRSMKeyManager::write(const Keyring &keyring)
{
    Lock lock(m_lock);
    if (!QDir().mkpath(m_directory))
        throw error(SecurityModeError::Kind::verificationFailed);
    removeStrayFiles();
    const QString temporary =
        m_directory + QStringLiteral("/.keys-") + QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper();
    const QByteArray path = QFile::encodeName(temporary);
    QByteArray bytes = keyring.encoded();
    // O_EXCL refuses a name that already exists, and mode 0600 keeps the file to its owner from
    // the moment it is made.
    const int fd = ::open(path.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd < 0) {
        zeroize(bytes);
        throw error(SecurityModeError::Kind::verificationFailed);
    }
    // The sync must come before the rename, or a power cut could leave the final name on a file
    // whose contents never reached the disk.
    const bool written = writeAll(fd, bytes) && ::fsync(fd) == 0;
    ::close(fd);
    zeroize(bytes);
    if (!written || ::rename(path.constData(), QFile::encodeName(keysFile()).constData()) != 0) {
        ::unlink(path.constData());
        throw error(SecurityModeError::Kind::verificationFailed);
    }
    syncFolder(m_directory);
}

// Clears temporary files left by a write that was cut off. Their names begin with a dot, so the
// listing needs QDir::Hidden; the keys file itself doesn't match the pattern.
void HRSMKeyManager::removeStrayFiles()
{
    Lock lock(m_lock);
    const QDir dir(m_directory);
    const QStringList names =
        dir.entryList({QStringLiteral(".keys-*")}, QDir::Files | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
    for (const QString &name : names)
        QFile::remove(dir.filePath(name));
}

// Two kinds of nothing: no value means the store couldn't be read, an empty set means there is no
// record. Callers must keep them apart, as an unreadable record may name a condemned slot.
std::optional<QSet<QByteArray>> HRSMKeyManager::recordedTargets()
{
    Lock lock(m_lock);
    std::optional<QByteArray> record;
    try {
        record = secrets().read(stateAccount());
    } catch (...) {
        rethrowUnlessModeFailure();
        return std::nullopt;
    }
    QSet<QByteArray> targets;
    // The record is a row of 16-byte slot IDs, and a shorter rest is ignored: 40 bytes give two
    // IDs. Filler bytes also come out as an ID, but one that matches no envelope.
    if (record)
        for (qsizetype at = 0; at + 16 <= record->size(); at += 16)
            targets.insert(record->mid(at, 16));
    return targets;
}

// Returns no value when the try may go on, with both arguments filled; otherwise the outcome to
// hand back.
std::optional<UnlockOutcome> HRSMKeyManager::beginTry(Keyring &keyring, QSet<QByteArray> &targets)
{
    // Counted before anything is read: a try that stops here stays spent.
    try {
        if (const std::optional<double> wait = m_limiter->beginAttempt())
            return UnlockOutcome::unavailable(wait);
    } catch (...) {
        rethrowUnlessModeFailure();
        return UnlockOutcome::unavailable(std::nullopt);
    }
    const std::optional<QSet<QByteArray>> recorded = recordedTargets();
    // Without the record nobody can tell which slots are condemned, so the try is refused rather
    // than risk opening one.
    if (!recorded || !quietly([&] { keyring = read(); }))
        return UnlockOutcome::unavailable(std::nullopt);
    targets = *recorded;
    return std::nullopt;
}

// When the device key can't be used, the credential was never tested, so the try is given back.
// Other errors go on to the caller and the try stays spent.
std::optional<UnlockOutcome> HRSMKeyManager::attemptCounted(const SecureCredential &credential,
                                                            const Keyring &keyring, QList<Opening> &found)
{
    try {
        found = attempt(credential, keyring);
        return std::nullopt;
    } catch (const SecurityModeError &e) {
        if (e.kind() != SecurityModeError::Kind::deviceKeyUnavailable)
            throw;
        quietly([&] { m_limiter->refundAttempt(); });
        return UnlockOutcome::unavailable(e.deviceKeyProblem());
    }
}

// For callers that report by exception. The other overload refuses only over a device key problem,
// which is why deviceKey can be read here without a test.
QList<HRSMKeyManager::Opening> HRSMKeyManager::attemptCounted(const SecureCredential &credential,
                                                              const Keyring &keyring)
{
    QList<Opening> found;
    if (const std::optional<UnlockOutcome> refused = attemptCounted(credential, keyring, found))
        throw SecurityModeError::deviceKeyUnavailable(*refused->deviceKey);
    return found;
}

UnlockOutcome HRSMKeyManager::unlock(const SecureCredential &credential)
{
    Lock lock(m_lock);
    // The earlier session goes first, so a refused or rejected unlock leaves nothing unlocked.
    m_unlocked.reset();
    Keyring keyring;
    QSet<QByteArray> targets;
    if (const std::optional<UnlockOutcome> refused = beginTry(keyring, targets))
        return *refused;
    QSet<QByteArray> pending;
    QSet<QByteArray> slotIDs;
    for (const VaultEnvelope &e : keyring.envelopes) {
        slotIDs.insert(e.slotID);
        // Either source is enough. The in-memory set covers a record that couldn't be written, the
        // stored record covers a restart.
        if (targets.contains(e.slotID) || m_destroying.contains(e.slotID))
            pending.insert(e.slotID);
    }
    QList<Opening> chosenList;
    QList<Opening> found;
    if (const std::optional<UnlockOutcome> refused = attemptCounted(credential, keyring, found))
        return *refused;
    // A condemned slot counts as not opened even if its envelope still opens, so its credential
    // looks like a wrong one.
    for (const Opening &o : found)
        if (!pending.contains(o.slotID))
            chosenList.append(o);
    // Exactly one envelope must remain; two would be as much a rejection as none.
    const std::optional<Opening> chosen = chosenList.size() == 1 ? std::optional<Opening>(chosenList.first()) : std::nullopt;

    QHash<QByteArray, VaultEnvelope> replacing;
    // Only a decoy payload can start a destruction, and only if its target is another slot in this
    // file. The random target of an unarmed decoy fails the last test.
    if (chosen && chosen->payload.kind == VaultKind::decoyVault && chosen->payload.target != chosen->slotID
        && slotIDs.contains(chosen->payload.target)) {
        pending.insert(chosen->payload.target);
        try {
            VaultPayload disarmed = chosen->payload;
            // The decoy gets a fresh random target, so once the new file is written its next
            // unlock starts nothing. If resealing fails, the old decoy envelope is kept and the
            // destruction still goes ahead.
            disarmed.target = CryptoProvider::randomBytes(16);
            replacing.insert(chosen->slotID, keyring.envelopes[chosen->index].resealed(disarmed, chosen->kek));
        } catch (...) {
            rethrowUnlessModeFailure();
            replacing.clear();
        }
    }
    (void)maintain(pending, keyring, replacing);
    // Reached after a rejected credential too, and the maintenance pass before it runs for every
    // outcome that gets this far. Its result isn't used here: an unfinished destruction stays on
    // record and doesn't change the answer.
    quietly([&] { m_limiter->finishAttempt(); });
    if (!chosen)
        return UnlockOutcome::of(UnlockOutcome::Kind::rejected);
    const VaultPayload &p = chosen->payload;
    m_unlocked = UnlockedVault{p.kind, p.workspaceID, p.rootKey,
                               p.kind == VaultKind::privateVault && (p.flags & VaultPayload::destructionArmed)};
    return UnlockOutcome::of(p.kind == VaultKind::privateVault ? UnlockOutcome::Kind::privateSession
                                                               : UnlockOutcome::Kind::decoySession);
}

// Checks a credential without opening a session: the current one stays as it is and no maintenance
// runs. The decoy credential is simply rejected here and starts no destruction, but the try is
// counted as in an unlock.
UnlockOutcome HRSMKeyManager::verifyPrivateCredential(const SecureCredential &credential)
{
    Lock lock(m_lock);
    Keyring keyring;
    QSet<QByteArray> targets;
    if (const std::optional<UnlockOutcome> refused = beginTry(keyring, targets))
        return *refused;
    const QSet<QByteArray> pending = targets + m_destroying;
    QList<Opening> found;
    if (const std::optional<UnlockOutcome> refused = attemptCounted(credential, keyring, found))
        return *refused;
    bool opened = false;
    for (const Opening &o : found)
        opened |= o.payload.kind == VaultKind::privateVault && !pending.contains(o.slotID);
    quietly([&] { m_limiter->finishAttempt(); });
    return UnlockOutcome::of(opened ? UnlockOutcome::Kind::privateSession : UnlockOutcome::Kind::rejected);
}

// The throwing form of the count, for rotation. If the limiter itself fails, the error carries no
// waiting time.
void HRSMKeyManager::countAttempt()
{
    Lock lock(m_lock);
    std::optional<double> wait;
    try {
        wait = m_limiter->beginAttempt();
    } catch (...) {
        rethrowUnlessModeFailure();
        throw SecurityModeError::unavailable(std::nullopt);
    }
    if (wait)
        throw SecurityModeError::unavailable(wait);
}

void HRSMKeyManager::lockAndEvictKeys()
{
    Lock lock(m_lock);
    m_unlocked.reset();
}

// Returned by value: locking later clears the manager's own session, not what a caller already
// holds.
std::optional<UnlockedVault> HRSMKeyManager::unlocked() const
{
    Lock lock(m_lock);
    return m_unlocked;
}

// Resumes a destruction that was cut off. Returns the slots still unfinished; an empty set means
// all done, nothing to do, or no keys file that could be read.
QSet<QByteArray> HRSMKeyManager::finishPendingDestruction()
{
    Lock lock(m_lock);
    removeStrayFiles();
    Keyring keyring;
    try {
        keyring = read();
    } catch (...) {
        rethrowUnlessModeFailure();
        return {};
    }
    // If the record can't be read, only the slots remembered in memory are left to work on.
    const QSet<QByteArray> recorded = recordedTargets().value_or(QSet<QByteArray>()) + m_destroying;
    QSet<QByteArray> pending;
    for (const VaultEnvelope &e : keyring.envelopes)
        if (recorded.contains(e.slotID))
            pending.insert(e.slotID);
    if (pending.isEmpty())
        return {};
    return maintain(pending, keyring, {}) ? QSet<QByteArray>() : pending;
}

void HRSMKeyManager::writeState(const QByteArray &record) { secrets().write(record, stateAccount()); }

void HRSMKeyManager::overwriteInPlace(const QSet<QByteArray> &targets, const Keyring &keyring)
{
    // The old file's envelope bytes go before the new file replaces it, so a copy of the old
    // inode kept by the file system no longer holds them. Header fields stay: the file still parses.
    const int fd = ::open(QFile::encodeName(keysFile()).constData(), O_WRONLY | O_CLOEXEC);
    if (fd < 0)
        return;
    for (int i = 0; i < keyring.envelopes.size(); ++i) {
        if (!targets.contains(keyring.envelopes[i].slotID))
            continue;
        const QByteArray noise = randomOrZeros(16 + 12 + VaultEnvelope::sealedSize);
        // Skips 6 bytes before the first envelope and 34 at the start of each one: the first write
        // begins at byte 40, the second at 40 plus VaultEnvelope::size. This holds only while the
        // keyring has the same order as the file, so it must be the one just read.
        const off_t at = off_t(6 + VaultEnvelope::size * i + 34);
        if (::lseek(fd, at, SEEK_SET) == at)
            (void)writeAll(fd, noise);
    }
    (void)::fdatasync(fd);
    ::close(fd);
}

// Runs the same steps with or without targets, apart from the overwriting in place. The order
// matters: the record comes first, so a run cut off later can be resumed, and it turns idle only
// after the proof. Returns true only when everything was proved and the idle record written.
bool HRSMKeyManager::maintain(const QSet<QByteArray> &targets, const Keyring &keyring,
                              const QHash<QByteArray, VaultEnvelope> &replacing)
{
    Lock lock(m_lock);
    // Remembered before the record is written, so the slots stay blocked in this process even if
    // that write fails.
    m_destroying += targets;
    QByteArray record;
    for (const QByteArray &t : sortedBytes(targets))
        record += t;
    // With nothing to destroy, 16 random bytes are written, as long as a record of one target.
    if (targets.isEmpty())
        record = randomOrZeros(16);
    quietly([&] { writeState(record); });
    mark(Mark::recorded);
    // A set interruption stops right after its step and leaves the record and the in-memory set as
    // they are, for a later run to finish.
    if (m_interruption == DestructionStep::recorded)
        return false;

    if (!targets.isEmpty()) {
        overwriteInPlace(targets, keyring);
        mark(Mark::overwrittenInPlace);
    }

    QHash<QByteArray, QByteArray> remembered;
    for (const VaultEnvelope &e : keyring.envelopes) {
        try {
            // Called for every slot, with the flag telling a target from one to be kept. The
            // public key of what it returns is kept for the comparison below; a failed rewrite
            // leaves no entry.
            const auto key = m_bindings->rewrite(label(e.slotID), targets.contains(e.slotID));
            remembered.insert(e.slotID, key->publicKey().x963Representation());
        } catch (...) {
            rethrowUnlessModeFailure();
        }
    }
    mark(Mark::deviceKeyDestroyed);
    if (m_interruption == DestructionStep::deviceKeyDestroyed)
        return false;

    bool complete = true;
    Keyring next = keyring;
    for (VaultEnvelope &e : next.envelopes) {
        if (targets.contains(e.slotID)) {
            try {
                // Filled in a copy, so a generator that fails halfway leaves the envelope whole.
                // Slot ID and cost settings stay, and the file keeps its two envelopes.
                VaultEnvelope noise = e;
                noise.salt = CryptoProvider::randomBytes(16);
                noise.nonce = CryptoProvider::randomBytes(12);
                noise.sealed = CryptoProvider::randomBytes(VaultEnvelope::sealedSize);
                e = noise;
            } catch (...) {
                rethrowUnlessModeFailure();
                complete = false;
            }
        } else if (const auto it = replacing.constFind(e.slotID); it != replacing.constEnd()) {
            e = *it;
        }
    }
    // The write stands left of the && so that it happens even when a target couldn't be filled
    // with noise; the pass then still counts as failed.
    bool good = quietly([&] { write(next); }) && complete;
    mark(Mark::envelopeReplaced);
    if (m_interruption == DestructionStep::envelopeReplaced)
        return false;

    // Proof: the file reads back as written.
    if (good && !quietly([&] { good = read() == next; }))
        good = false;
    for (const VaultEnvelope &e : next.envelopes) {
        std::shared_ptr<DeviceBindingKey> loaded;
        try {
            loaded = m_bindings->load(label(e.slotID));
        } catch (...) {
            rethrowUnlessModeFailure();
        }
        // Tested only after the load, so each key is loaded even when the proof has already
        // failed.
        if (!good)
            continue;
        const auto it = remembered.constFind(e.slotID);
        // A target whose key wasn't rewritten fails. A key that loads must be the one the rewrite
        // returned. A kept slot passes without a key only if neither the rewrite nor the load
        // produced one.
        if (targets.contains(e.slotID) && it == remembered.constEnd())
            good = false;
        else if (loaded && it != remembered.constEnd())
            good = loaded->publicKey().x963Representation() == *it;
        else
            good = !loaded && it == remembered.constEnd();
    }
    try {
        // A failed proof writes the targets again, so the next unlock or resume repeats the work.
        writeState(good ? stateIdle() : record);
    } catch (...) {
        rethrowUnlessModeFailure();
        return false;
    }
    if (!good)
        return false;
    // The slots leave memory only once the idle record is stored.
    m_destroying -= targets;
    return true;
}

// Changes the credential of one vault. The payload is resealed unchanged, so root key and
// workspace ID stay the same. A new credential that breaks the policy is refused before a try is
// spent; after that, the old and the new one cost a try each.
void HRSMKeyManager::rotateCredential(VaultKind kind, const SecureCredential &oldCredential,
                                      const SecureCredential &newCredential)
{
    Lock lock(m_lock);
    const Keyring keyring = read();
    CredentialProblems found = CredentialPolicy::problems(newCredential);
    if (newCredential.kind() != oldCredential.kind())
        found.append(CredentialProblem::differentKinds);
    if (!found.isEmpty())
        throw SecurityModeError::credentialRefused(found);
    countAttempt();
    QSet<QByteArray> pending;
    if (const std::optional<QSet<QByteArray>> targets = recordedTargets()) {
        pending = *targets;
    } else {
        // With an unreadable record all slots count as condemned, so the rotation ends as a wrong
        // credential.
        for (const VaultEnvelope &e : keyring.envelopes)
            pending.insert(e.slotID);
    }
    pending += m_destroying;
    std::optional<Opening> chosen;
    for (const Opening &o : attemptCounted(oldCredential, keyring)) {
        if (o.payload.kind == kind && !pending.contains(o.slotID)) {
            chosen = o;
            break;
        }
    }
    if (!chosen)
        throw error(SecurityModeError::Kind::wrongCredential);
    countAttempt();
    // The new credential must open nothing yet, neither this vault nor the other. If it opened
    // both, an unlock would find two envelopes and reject it.
    if (!attemptCounted(newCredential, keyring).isEmpty())
        throw SecurityModeError::credentialRefused({CredentialProblem::sameAsPrimary});
    const std::shared_ptr<DeviceBindingKey> binding = m_bindings->load(label(chosen->slotID));
    if (!binding)
        throw error(SecurityModeError::Kind::bindingMissing);
    VaultEnvelope fresh;
    fresh.slotID = chosen->slotID;
    fresh.argon2 = m_profile;
    // A fresh salt gives a new key while slot and device key stay the same; the envelope also
    // takes on the manager's current cost settings.
    fresh.salt = CryptoProvider::randomBytes(16);
    const SymmetricKey kek = fresh.keyEncryptionKey(newCredential, binding.get(), *m_kdf);
    Keyring next = keyring;
    next.envelopes[chosen->index] = fresh.resealed(chosen->payload, kek);
    write(next);
    // Not checked (the TPM busy by now, say) is not done: the old keys file comes back.
    bool checked = false;
    try {
        checked = openings(newCredential) == QList<VaultKind>{kind};
    } catch (...) {
        write(keyring);
        throw;
    }
    if (!checked) {
        write(keyring);
        throw error(SecurityModeError::Kind::verificationFailed);
    }
}

// The labels of the device keys can be worked out only from the keys file, so it is read before
// the folder goes. The folder is removed with everything in it.
void HRSMKeyManager::discardSetup()
{
    Lock lock(m_lock);
    m_unlocked.reset();
    quietly([&] {
        for (const VaultEnvelope &e : read().envelopes)
            quietly([&] { m_bindings->discard(label(e.slotID)); });
    });
    quietly([&] { secrets().remove(stateAccount()); });
    quietly([&] { m_limiter->forget(); });
    QDir(m_directory).removeRecursively();
    m_destroying.clear();
}

// Stays in force for later passes until it is set to no value.
void HRSMKeyManager::setInterruption(std::optional<DestructionStep> step)
{
    Lock lock(m_lock);
    m_interruption = step;
}

QSet<QByteArray> HRSMKeyManager::destroying() const
{
    Lock lock(m_lock);
    return m_destroying;
}

void HRSMKeyManager::setObserver(std::function<void(Mark)> observer)
{
    Lock lock(m_lock);
    m_observer = std::move(observer);
}

} // namespace tovra
