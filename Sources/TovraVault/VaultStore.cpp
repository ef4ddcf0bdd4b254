/*
 * Keeps the library as a sealed snapshot followed by sealed journal entries, and guards the
 * manifest with its generation and key slots. Snapshots and entries share one rising sequence:
 * load takes the newest snapshot and follows the entries by number and revision link, append adds
 * one, and replace folds them into a new snapshot. Generation and sequence are part of the id a
 * file is sealed under, so a file under another number or generation doesn't open. m_lock covers
 * the manifest, counters and callbacks. An existing vault must be loaded before it is written,
 * since load sets the counters.
 */
#include "TovraVault/VaultStore.h"

#include "TovraCrypto/Bytes.h"
#include "TovraCrypto/Envelope.h"
#include "TovraCrypto/VaultCryptoError.h"
#include "TovraCrypto/VaultKeyManager.h"
#include "TovraCrypto/VaultLabels.h"
#include "TovraVault/VaultBlobCipher.h"
#include "TovraVault/VaultError.h"

#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QFileInfo>
#include <QtCore/QJsonArray>
#include <QtCore/QJsonDocument>

#include <algorithm>

namespace tovra {

namespace {

QString labelText(std::string_view text)
{
    return QString::fromLatin1(text.data(), qsizetype(text.size()));
}

// The id is made from prefix, generation, separator and the plain decimal sequence, passed through
// keys.name. Sequence 12 goes in as "12", not as the 16 digits of its file name. Any change to
// this text makes existing files unreadable.
QByteArray objectID(const VaultKeys &keys, std::string_view prefix, const QUuid &generation, std::uint64_t sequence)
{
    return keys.name(labelText(prefix) + Bytes::uuidText(generation) + labelText(VaultLabels::separator)
                     + QString::number(sequence));
}

const QByteArray kMagic = QByteArrayLiteral("TNJ2");

} // namespace

VaultStore::VaultStore(VaultDirectory directory, VaultKeys keys, VaultManifest manifest)
    : m_directory(std::move(directory)), m_keys(std::move(keys)), m_manifest(std::move(manifest))
{
    // Keeps keys and manifest of different vaults from being paired; the methods below seal under
    // m_keys without checking this again.
    if (!m_keys.verifies(m_manifest))
        throw VaultError::damaged(QStringLiteral("the manifest isn't this vault's"));
}

QByteArray VaultStore::snapshotID(const VaultKeys &keys, const QUuid &generation, std::uint64_t sequence)
{
    return objectID(keys, VaultLabels::snapshotPrefix, generation, sequence);
}

QByteArray VaultStore::journalID(const VaultKeys &keys, const QUuid &generation, std::uint64_t sequence)
{
    return objectID(keys, VaultLabels::journalPrefix, generation, sequence);
}

std::shared_ptr<const VaultBlobCipher> VaultStore::cipher() const
{
    return std::make_shared<const VaultBlobCipher>(m_keys);
}

VaultManifest VaultStore::manifest() const
{
    std::lock_guard guard(m_lock);
    return m_manifest;
}

std::uint64_t VaultStore::sequence() const
{
    std::lock_guard guard(m_lock);
    return m_lastSeq;
}

int VaultStore::journalCount() const
{
    std::lock_guard guard(m_lock);
    return m_journalCount;
}

bool VaultStore::isRetired() const
{
    std::lock_guard guard(m_lock);
    return m_retired;
}

bool VaultStore::wantsSnapshot() const
{
    std::lock_guard guard(m_lock);
    // Either limit alone is enough, so a few large changesets ask for a snapshot just as many
    // small ones do. The bytes counted are those of the changesets before sealing.
    return m_journalCount >= snapshotEntries || m_journalBytes.load() >= snapshotBytes;
}

// --- Journal entries ---

QByteArray VaultStore::encodeChanges(const WorkingCopyChanges &changes, const std::optional<QUuid> &previous)
{
    // The count is stored in two bytes, so 65535 is the most it can hold. The same limit holds
    // below for a name's length, in UTF-8 bytes rather than characters.
    if (changes.sequences.size() > 65535)
        throw VaultError::storage(QStringLiteral("too many tables"));
    // Layout: 4 magic bytes, 16 bytes of previous revision (zeros for none), a 2-byte table count,
    // then for each table a 2-byte name length, the name and an 8-byte value, and last the
    // changeset. Numbers are big-endian. With a single table "note" the changeset begins at 20 + 2
    // + 2 + 4 + 8 = 36.
    QByteArray out = kMagic;
    out.append(previous ? previous->toRfc4122() : QByteArray(16, '\0'));
    auto u16 = [&](std::size_t v) {
        out.append(char((v >> 8) & 0xff));
        out.append(char(v & 0xff));
    };
    u16(changes.sequences.size());
    for (const auto &[name, value] : changes.sequences) {
        const QByteArray utf8 = name.toUtf8();
        if (utf8.size() > 65535)
            throw VaultError::storage(QStringLiteral("table name too long"));
        u16(std::size_t(utf8.size()));
        out.append(utf8);
        // The cast keeps the bits of a negative value, and decodeChanges casts them back.
        const auto v = std::uint64_t(value);
        for (int shift = 56; shift >= 0; shift -= 8)
            out.append(char((v >> shift) & 0xff));
    }
    out.append(changes.changeset);
    return out;
}

VaultStore::Decoded VaultStore::decodeChanges(const QByteArray &plaintext)
{
    const auto bad = [] { return VaultError::damaged(QStringLiteral("journal entry")); };
    // The magic and the previous revision take 20 bytes. An entry of exactly 20 passes here but
    // fails in u16, as its table count is missing.
    if (plaintext.size() < 20 || !plaintext.startsWith(kMagic))
        throw bad();
    const auto *p = reinterpret_cast<const unsigned char *>(plaintext.constData());
    const qsizetype size = plaintext.size();
    Decoded out;
    const QByteArray previous = plaintext.mid(4, 16);
    if (previous != QByteArray(16, '\0'))
        out.previous = QUuid::fromRfc4122(previous);
    qsizetype at = 20;
    auto u16 = [&]() -> std::size_t {
        if (size - at < 2)
            throw bad();
        const std::size_t v = (std::size_t(p[at]) << 8) | p[at + 1];
        at += 2;
        return v;
    };
    const std::size_t count = u16();
    for (std::size_t i = 0; i < count; ++i) {
        const auto length = qsizetype(u16());
        // Name and value are checked together before either is read: a name of 4 bytes needs 12
        // bytes left.
        if (size - at < length + 8)
            throw bad();
        const QString name = QString::fromUtf8(plaintext.constData() + at, length);
        at += length;
        std::uint64_t v = 0;
        for (int k = 0; k < 8; ++k)
            v = (v << 8) | p[at + k];
        at += 8;
        // A table named twice keeps the later value.
        out.changes.sequences[name] = std::int64_t(v);
    }
    // The changeset has no stored length; it is whatever remains, possibly nothing.
    out.changes.changeset = plaintext.mid(at);
    return out;
}

// --- Loading ---

bool VaultStore::opensAs(const QByteArray &sealed, const QUuid &generation, std::uint64_t sequence) const
{
    try {
        Envelope::open(sealed, EnvelopeType::snapshot, snapshotID(m_keys, generation, sequence), m_keys);
        return true;
    } catch (const VaultCryptoError &) {
        return false;
    }
}

std::optional<QUuid> VaultStore::pendingGeneration(const QByteArray &marker)
{
    // finishGenerationSwitch reads up to 65 bytes, one more than is accepted here, so a longer
    // file is refused instead of being cut to something that might parse.
    if (marker.size() > 64)
        return std::nullopt;
    const QUuid id = QUuid::fromString(QString::fromUtf8(marker));
    return id.isNull() ? std::nullopt : std::optional<QUuid>(id);
}

// Completes a replace that was cut short between writing the snapshot of a new generation and
// writing the manifest. The marker names that generation. Runs under load's lock.
void VaultStore::finishGenerationSwitch(std::optional<std::uint64_t> newest)
{
    const QString marker = m_directory.file(QStringLiteral("generation.pending"));
    QFile file(marker);
    if (!file.open(QIODevice::ReadOnly))
        return;
    const QByteArray text = file.read(65);
    file.close();
    // Deletes the marker when the function ends, by whichever return. On success that is after the
    // manifest write, so a crash during the write still finds the marker at the next load.
    struct Remove {
        QString path;
        ~Remove() { QFile::remove(path); }
    } remove{marker};

    const std::optional<QUuid> named = pendingGeneration(text);
    // Nothing to switch: the marker holds no usable id, the manifest was already written, or there
    // is no snapshot.
    if (!named || *named == m_manifest.generation || !newest)
        return;
    const QUuid pending = *named;
    QByteArray sealed;
    try {
        sealed = VaultFiles::read(m_directory.snapshotURL(*newest));
    } catch (const VaultError &) {
        return; // loading reports the snapshot
    }
    // A snapshot that opens under the current generation means that the new one was never written,
    // so the manifest is right. One that opens under neither is left for load to report.
    if (opensAs(sealed, m_manifest.generation, *newest) || !opensAs(sealed, pending, *newest))
        return;
    const VaultManifest switched = VaultKeyManager::withGeneration(pending, m_manifest, m_keys);
    m_directory.write(switched.encoded(), m_directory.manifest());
    m_manifest = switched;
}

// With snapshot 5 and entries 4, 5, 6, 7 and 9 on disk, 4 and 5 are skipped, 6 and 7 are returned
// if their links fit, and 9 is unusable because 8 is missing. loaded.lastSeq is then 7, but
// m_lastSeq is 9. The counters are assigned at the end, so a throw leaves them as they were.
VaultStore::Loaded VaultStore::load()
{
    std::lock_guard guard(m_lock);
    // Temporary files of writes that a crash cut short: nothing refers to them.
    QDir(m_directory.file(QStringLiteral("tmp"))).removeRecursively();

    const std::vector<std::uint64_t> snapshots = VaultDirectory::numbered(m_directory.root(), QStringLiteral("snapshot-"));
    const std::optional<std::uint64_t> newest =
        snapshots.empty() ? std::nullopt : std::optional<std::uint64_t>(snapshots.back());
    // Has to run before the generation is read, since it may replace m_manifest.
    finishGenerationSwitch(newest);
    const QUuid generation = m_manifest.generation;

    Loaded loaded;
    std::optional<QUuid> chain;
    std::uint64_t base = 0;
    if (newest) {
        const QByteArray sealed = VaultFiles::read(m_directory.snapshotURL(*newest));
        try {
            Envelope::Opened opened =
                Envelope::open(sealed, EnvelopeType::snapshot, snapshotID(m_keys, generation, *newest), m_keys);
            loaded.snapshot = std::move(opened.plaintext);
            // The snapshot's revision is the first link of the chain: the entry after it must name
            // it as its previous.
            chain = opened.header.revisionID;
        } catch (const VaultCryptoError &) {
            throw VaultError::damaged(VaultDirectory::snapshotName(*newest));
        }
        base = *newest;
    }
    std::uint64_t highest = base;
    std::uint64_t next = base + 1;
    std::uint64_t applied = base;
    std::int64_t bytes = 0;
    bool broken = false;
    for (const std::uint64_t x : VaultDirectory::numbered(m_directory.journal(), QString())) {
        // The snapshot already contains these. They remain when replace was interrupted or
        // couldn't delete them.
        if (x <= base)
            continue;
        highest = std::max(highest, x);
        // Changes build on one another, so after the first break no later entry is used, whatever
        // its number or link.
        if (broken || x != next) {
            broken = true;
            loaded.unusable.push_back(x);
            continue;
        }
        const QByteArray sealed = VaultFiles::read(m_directory.journalURL(x));
        Envelope::Opened opened;
        try {
            opened = Envelope::open(sealed, EnvelopeType::journal, journalID(m_keys, generation, x), m_keys);
        } catch (const VaultCryptoError &) {
            // An entry in its right place that doesn't open fails the whole load, whereas a gap or
            // a wrong link only ends the run.
            throw VaultError::damaged(VaultDirectory::journalName(x));
        }
        Decoded entry = decodeChanges(opened.plaintext);
        // The number fits, but the entry was made on top of another revision, so its changes don't
        // belong to the state reached here.
        if (entry.previous != chain) {
            broken = true;
            loaded.unusable.push_back(x);
            continue;
        }
        bytes += entry.changes.changeset.size();
        loaded.journal.push_back(std::move(entry.changes));
        chain = opened.header.revisionID;
        applied = x;
        next = x + 1;
    }
    const QStringList setAside =
        QDir(m_directory.damaged()).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
    // Without a snapshot, only a vault with no entries and an empty damaged folder loads as empty.
    // Anything else is reported, as an empty library would hide the loss.
    if (!newest && (!loaded.journal.empty() || !loaded.unusable.empty() || !setAside.isEmpty()))
        throw VaultError::damaged(QStringLiteral("the snapshot is missing"));
    // Numbers of files set aside count too, so that they aren't given out again. A name ending in
    // "-0000000000000042.tnv" yields 42: its last part without the four characters of the
    // extension. Names without a number there are passed over.
    for (const QString &name : setAside) {
        const QStringList parts = name.split(QLatin1Char('-'), Qt::SkipEmptyParts);
        if (parts.isEmpty())
            continue;
        bool ok = false;
        const std::uint64_t n = parts.last().chopped(std::min<qsizetype>(4, parts.last().size())).toULongLong(&ok);
        if (ok)
            highest = std::max(highest, n);
    }
    // m_lastSeq can lie above the last applied entry. An entry appended then would stand behind
    // the gap and be unusable at the next load, so a snapshot from replace has to come first.
    m_snapshotSeq = base;
    m_lastSeq = highest;
    m_lastRevision = chain;
    m_journalCount = int(loaded.journal.size());
    m_journalBytes = bytes;
    loaded.lastSeq = applied;
    return loaded;
}

void VaultStore::setAside(const std::vector<std::uint64_t> &sequences, const QUuid &generation)
{
    if (sequences.empty())
        return;
    QDir().mkpath(m_directory.damaged());
    for (const std::uint64_t x : sequences) {
        // The generation in front keeps equal numbers from different generations apart; the
        // journal name stays last because load reads the number from there.
        const QString target = m_directory.damaged() + QLatin1Char('/') + Bytes::uuidText(generation) + QLatin1Char('-')
                             + VaultDirectory::journalName(x);
        try {
            VaultFiles::move(*m_directory.files(), m_directory.journalURL(x), target);
        } catch (const VaultError &) {
            // It stays where it is; loading treats it as unusable again.
        }
    }
}

void VaultStore::startNewGenerationWithNextSnapshot()
{
    // Only a flag is set. The next replace makes the generation along with the snapshot sealed
    // under it, using the marker to survive a crash between the two files.
    std::lock_guard guard(m_lock);
    m_pendingGeneration = true;
}

void VaultStore::startNewGeneration()
{
    std::lock_guard guard(m_lock);
    // Switches the manifest at once and without a marker. Files already on disk keep ids of the
    // former generation, and the next entry starts a chain with no previous revision.
    const VaultManifest next = VaultKeyManager::newGeneration(m_manifest, m_keys);
    m_directory.write(next.encoded(), m_directory.manifest());
    m_manifest = next;
    m_lastRevision.reset();
}

void VaultStore::retire()
{
    std::lock_guard guard(m_lock);
    // From here on append and replace throw; nothing in this code clears the flag.
    m_retired = true;
}

void VaultStore::backUpSnapshot(const QString &label)
{
    std::lock_guard guard(m_lock);
    const QString source = m_directory.snapshotURL(m_snapshotSeq);
    // Before the first snapshot m_snapshotSeq is 0 and no such file exists, so there is nothing to
    // copy and no error.
    if (!QFileInfo(source).isFile())
        return;
    const QString target = m_directory.backups() + QLatin1Char('/') + label + QLatin1Char('-')
                         + VaultDirectory::snapshotName(m_snapshotSeq);
    // The copy would rename over an existing file, so a backup with the same label and sequence
    // has to be refused here.
    if (VaultFiles::existsAt(target))
        throw VaultError::storage(QStringLiteral("exists"));
    VaultFiles::copy(m_directory, source, target);
}

// --- Writing ---

void VaultStore::append(const WorkingCopyChanges &changes)
{
    std::lock_guard guard(m_lock);
    if (m_retired)
        throw VaultError::storage(QStringLiteral("retired"));
    // The members change only after the write. If it throws, the next attempt uses the same number
    // and previous revision, and no gap arises.
    const std::uint64_t next = m_lastSeq + 1;
    const QUuid revision = QUuid::createUuid();
    const QByteArray sealed = Envelope::seal(encodeChanges(changes, m_lastRevision), EnvelopeType::journal,
                                             journalID(m_keys, m_manifest.generation, next), m_keys, revision);
    m_directory.write(sealed, m_directory.journalURL(next));
    m_lastSeq = next;
    m_lastRevision = revision;
    ++m_journalCount;
    m_journalBytes += changes.changeset.size();
    // Called with m_lock still held. The callback gets the manifest and sequence as arguments and
    // shouldn't ask the store for them.
    if (m_onAdvance)
        m_onAdvance(m_manifest, next);
}

void VaultStore::replace(const QByteArray &snapshot)
{
    std::lock_guard guard(m_lock);
    if (m_retired)
        throw VaultError::storage(QStringLiteral("retired"));
    const std::uint64_t next = m_lastSeq + 1;
    const QUuid revision = QUuid::createUuid();
    VaultManifest m = m_manifest;
    const QString marker = m_directory.file(QStringLiteral("generation.pending"));
    // A new generation is written in the order marker, snapshot, manifest. A crash before the
    // snapshot leaves the old generation in force, one before the manifest is completed by the
    // next load, and one after it leaves just a marker to delete.
    if (m_pendingGeneration) {
        m = VaultKeyManager::newGeneration(m, m_keys);
        m_directory.write(Bytes::uuidText(m.generation).toUtf8(), marker);
    }
    const QByteArray sealed =
        Envelope::seal(snapshot, EnvelopeType::snapshot, snapshotID(m_keys, m.generation, next), m_keys, revision);
    m_directory.write(sealed, m_directory.snapshotURL(next));
    if (m_pendingGeneration) {
        m_directory.write(m.encoded(), m_directory.manifest());
        m_manifest = m;
        m_pendingGeneration = false;
        QFile::remove(marker);
    }
    // Older files go only once the new snapshot is on disk. One that can't be deleted does no
    // harm, as load takes the highest snapshot and skips entries up to its number.
    for (const std::uint64_t n : VaultDirectory::numbered(m_directory.root(), QStringLiteral("snapshot-")))
        if (n < next)
            QFile::remove(m_directory.snapshotURL(n));
    for (const std::uint64_t n : VaultDirectory::numbered(m_directory.journal(), QString()))
        if (n < next)
            QFile::remove(m_directory.journalURL(n));
    // A snapshot uses up a number of its own: after entry 7 it becomes 8, and the next entry is 9.
    m_lastSeq = next;
    m_snapshotSeq = next;
    m_lastRevision = revision;
    m_journalCount = 0;
    m_journalBytes = 0;
    if (m_onAdvance)
        m_onAdvance(m_manifest, next);
}

void VaultStore::keepBeforeMigration(const QByteArray &database, std::int64_t fromVersion)
{
    std::lock_guard guard(m_lock);
    const QUuid generation = m_manifest.generation;
    // Sealed as a snapshot with the last sequence, so it opens with the generation and sequence
    // that its file name records.
    const QByteArray sealed = Envelope::seal(database, EnvelopeType::snapshot, snapshotID(m_keys, generation, m_lastSeq),
                                             m_keys, QUuid::createUuid());
    const QString name = QStringLiteral("before-schema-v%1-%2-%3")
                             .arg(fromVersion)
                             .arg(Bytes::uuidText(generation), VaultDirectory::snapshotName(m_lastSeq));
    // Written before older backups are deleted, so a failed write leaves them in place.
    m_directory.write(sealed, m_directory.backups() + QLatin1Char('/') + name);

    struct Candidate {
        QString name;
        std::uint64_t sequence;
        int version;
    };
    std::vector<Candidate> candidates;
    const QStringList names =
        QDir(m_directory.backups()).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
    for (const QString &other : names) {
        if (!other.startsWith(QLatin1String("before-schema-")) || other == name)
            continue;
        // In "before-schema-v3-...-0000000000000012.tnv" the third part gives version 3 and the
        // last gives sequence 12, so dashes inside the generation don't matter. A number that
        // can't be read counts as 0 and sorts towards the end.
        const QString stem = other.contains(QLatin1Char('.')) ? other.left(other.lastIndexOf(QLatin1Char('.'))) : other;
        const QStringList parts = stem.split(QLatin1Char('-'), Qt::SkipEmptyParts);
        int version = 0;
        if (parts.size() >= 3) {
            bool ok = false;
            version = parts[2].mid(1).toInt(&ok);
            if (!ok)
                version = 0;
        }
        bool ok = false;
        std::uint64_t sequence = parts.isEmpty() ? 0 : parts.last().toULongLong(&ok);
        if (!ok)
            sequence = 0;
        candidates.push_back({other, sequence, version});
    }
    std::sort(candidates.begin(), candidates.end(), [](const Candidate &a, const Candidate &b) {
        return a.sequence != b.sequence ? a.sequence > b.sequence : a.version > b.version;
    });
    // Starts at 1 to spare the newest of the older backups, which stays beside the one just
    // written.
    for (std::size_t i = 1; i < candidates.size(); ++i)
        QFile::remove(m_directory.backups() + QLatin1Char('/') + candidates[i].name);
}

void VaultStore::keepingChanges(std::exception_ptr failed)
{
    // Copied under the lock but run outside it, so the callback may use the store or be replaced
    // meanwhile.
    Keeping callback;
    {
        std::lock_guard guard(m_lock);
        callback = m_onKeeping;
    }
    if (callback)
        callback(failed);
}

void VaultStore::setOnKeepingChanges(Keeping callback)
{
    std::lock_guard guard(m_lock);
    m_onKeeping = std::move(callback);
}

void VaultStore::setOnAdvance(Advance callback)
{
    std::lock_guard guard(m_lock);
    m_onAdvance = std::move(callback);
}

// --- The manifest and its key slots ---

QSet<QUuid> VaultStore::retiredSlots() const
{
    QFile file(m_directory.file(QStringLiteral("slots.retired")));
    // A file that can't be opened counts as an empty list, which is also the state before any slot
    // was removed.
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return decodeRetired(file.read(1 << 20));
}

QSet<QUuid> VaultStore::decodeRetired(const QByteArray &json)
{
    QSet<QUuid> out;
    const QJsonDocument doc = QJsonDocument::fromJson(json);
    for (const QJsonValue &value : doc.array()) {
        const QUuid id = QUuid::fromString(value.toString());
        // Entries that aren't UUID strings are passed over, and text that is no JSON array gives
        // an empty set.
        if (value.isString() && !id.isNull())
            out.insert(id);
    }
    return out;
}

// Callers hold m_lock and pass a manifest already verified or composed with the vault's keys;
// neither is checked here.
void VaultStore::storeManifest(const VaultManifest &manifest)
{
    QSet<QUuid> remaining;
    for (const KeySlot &slot : manifest.keySlots)
        remaining.insert(slot.id);
    QSet<QUuid> removed;
    for (const KeySlot &slot : m_manifest.keySlots)
        if (!remaining.contains(slot.id))
            removed.insert(slot.id);
    // Removed ids are recorded before the manifest that drops them. In the other order a crash
    // could lose the record, and replaceManifest might take the slot back. Going from slots A and
    // B to A alone adds B to the ids already listed.
    if (!removed.isEmpty()) {
        QStringList ids;
        for (const QUuid &id : retiredSlots() | removed)
            ids.append(Bytes::uuidText(id));
        ids.sort();
        m_directory.write(QJsonDocument(QJsonArray::fromStringList(ids)).toJson(QJsonDocument::Compact),
                          m_directory.file(QStringLiteral("slots.retired")));
    }
    m_directory.write(manifest.encoded(), m_directory.manifest());
    m_manifest = manifest;
}

void VaultStore::replaceManifest(const VaultManifest &incoming)
{
    if (!m_keys.verifies(incoming))
        throw VaultError::damaged(QStringLiteral("the new manifest doesn't verify"));
    std::lock_guard guard(m_lock);
    const VaultManifest &current = m_manifest;
    const QSet<QUuid> retired = retiredSlots();
    std::vector<KeySlot> merged;
    // Passphrase and recovery slots come from the incoming manifest, each kind judged by itself;
    // pairing slots stay the current ones.
    for (const KeySlot::Kind kind : {KeySlot::Kind::passphrase, KeySlot::Kind::recovery}) {
        std::vector<KeySlot> taken;
        bool refused = false;
        for (const KeySlot &slot : incoming.secretSlots())
            if (slot.kind == kind) {
                taken.push_back(slot);
                refused = refused || retired.contains(slot.id);
            }
        // A single retired slot rejects all incoming slots of its kind, so an older manifest can't
        // bring a removed one back.
        if (refused) {
            taken.clear();
            for (const KeySlot &slot : current.secretSlots())
                if (slot.kind == kind)
                    taken.push_back(slot);
        }
        merged.insert(merged.end(), taken.begin(), taken.end());
    }
    for (const KeySlot &slot : current.pairingSlots())
        merged.push_back(slot);

    const auto ids = [](const std::vector<KeySlot> &list) {
        std::set<QString> out;
        for (const KeySlot &slot : list)
            out.insert(Bytes::uuidText(slot.id));
        return out;
    };
    const std::set<QString> chosen = ids(merged);
    // Only ids are compared. If they are the same, nothing is written, even when the incoming
    // revision is higher.
    if (chosen == ids(current.keySlots))
        return;
    std::uint32_t revision;
    // With current revision 4, incoming slots taken unchanged give 7 for an incoming 7, but 5 for
    // an incoming 3. A mixture of both sides gives max(7, 4) + 1 = 8, higher than either.
    if (chosen == ids(incoming.keySlots))
        revision = incoming.slotsRevision > current.slotsRevision ? incoming.slotsRevision : current.slotsRevision + 1;
    else
        revision = std::max(incoming.slotsRevision, current.slotsRevision) + 1;
    storeManifest(VaultKeyManager::composed(current, merged, revision, m_keys));
}

bool VaultStore::replaceManifest(const VaultManifest &manifest, const std::optional<VaultManifest> &expecting)
{
    if (!m_keys.verifies(manifest))
        throw VaultError::damaged(QStringLiteral("the new manifest doesn't verify"));
    std::lock_guard guard(m_lock);
    // A caller that worked from an outdated manifest gets false and nothing is written. Without an
    // expected manifest the new one is stored unconditionally.
    if (expecting && !(*expecting == m_manifest))
        return false;
    storeManifest(manifest);
    return true;
}

VaultStore::AddedPairing VaultStore::addPairingKey(Instant now)
{
    std::lock_guard guard(m_lock);
    VaultKeyManager::AddedPairing added = VaultKeyManager::addPairingKey(m_manifest, m_keys, now);
    // Stored before the key is handed out, so a caller never holds a key whose slot failed to be
    // written.
    storeManifest(added.manifest);
    return {std::move(added.key), added.slotID};
}

void VaultStore::removePairingKey(const QUuid &slotID)
{
    std::lock_guard guard(m_lock);
    const VaultManifest next = VaultKeyManager::removingPairingKey(slotID, m_manifest, m_keys);
    // An equal manifest isn't written again. When a slot does go, storeManifest also records its
    // id as retired.
    if (!(next == m_manifest))
        storeManifest(next);
}

bool VaultStore::hasPairingKey(const QUuid &slotID) const
{
    std::lock_guard guard(m_lock);
    for (const KeySlot &slot : m_manifest.pairingSlots())
        if (slot.id == slotID)
            return true;
    return false;
}

} // namespace tovra
