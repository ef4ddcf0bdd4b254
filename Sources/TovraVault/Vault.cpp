/*
 * Turns a secret into an unlocked vault store, then opens the note library from it and compares
 * what was loaded with the (epoch, sequence) pin kept locally. The unlock calls read the manifest,
 * obtain the keys and return a VaultStore; open() loads snapshot and journal through it, inside a
 * callback given to the working copy. Pins pass through two maps under one mutex, and a serial
 * queue carries the pending values into QSettings. The last step of open() hooks the pin to the
 * store's advances, so it follows later writes.
 */
#include "TovraVault/Vault.h"

#include "TovraCrypto/Bytes.h"
#include "TovraCrypto/RecoveryKey.h"
#include "TovraCrypto/VaultCryptoError.h"
#include "TovraCrypto/VaultKeyManager.h"
#include "TovraPlatform/SerialQueue.h"
#include "TovraStore/NoteStore.h"
#include "TovraVault/VaultBlobCipher.h"
#include "TovraVault/VaultError.h"
#include "TovraVault/VaultStore.h"

#include <QtCore/QFile>
#include <QtCore/QJsonDocument>
#include <QtCore/QJsonObject>
#include <QtCore/QSettings>

namespace tovra {

PinSettings::PinSettings(QString iniPath)
    : m_path(std::move(iniPath)), m_writer(std::make_unique<SerialQueue>(QStringLiteral("vault-pins")))
{
}

PinSettings::~PinSettings()
{
    {
        std::lock_guard guard(m_lock);
        // Set under the lock: a flush that has just tested m_closing and is about to sleep would
        // otherwise miss the wake below and wait out its second.
        m_closing = true;
    }
    m_wake.notify_all();
    m_writer.reset();
    // Writes what was still pending after the queue's last batch. m_closing is already set, so it
    // doesn't wait.
    flush();
}

std::unique_ptr<QSettings> PinSettings::open() const
{
    return m_path.isEmpty() ? std::make_unique<QSettings>() : std::make_unique<QSettings>(m_path, QSettings::IniFormat);
}

std::optional<QByteArray> PinSettings::value(const QString &key) const
{
    std::lock_guard guard(m_lock);
    if (const auto it = m_known.find(key); it != m_known.end())
        return it->second;
    // The lock stays held during the file read; otherwise a setValue() in between could be
    // overwritten in m_known by the older value. A missing key is remembered too and isn't looked
    // up again.
    const QVariant v = open()->value(key);
    const std::optional<QByteArray> read = v.isValid() ? std::optional<QByteArray>(v.toString().toUtf8()) : std::nullopt;
    m_known[key] = read;
    return read;
}

void PinSettings::setValue(const QString &key, const QByteArray &value)
{
    std::lock_guard guard(m_lock);
    m_known[key] = value;
    m_pending[key] = value;
    // A flush that is already queued takes this value along, so ten calls within the second make
    // one batch. Without a queue the value waits in m_pending for the destructor's flush.
    if (m_flushQueued || !m_writer)
        return;
    m_flushQueued = true;
    m_writer->async([this] { flush(); });
}

void PinSettings::flush()
{
    std::map<QString, QByteArray> batch;
    {
        std::unique_lock guard(m_lock);
        // The wait releases the lock, so setters aren't held up. After a flush at 10.0 s, one
        // queued at 10.2 s runs at 11.0 s, and one queued at 15.0 s runs at once.
        m_wake.wait_until(guard, m_lastFlush + std::chrono::seconds(1), [this] { return m_closing; });
        batch = m_pending;
        // Cleared in the same locked section that copies the batch: a value set after this point
        // queues a flush of its own.
        m_flushQueued = false;
        m_lastFlush = std::chrono::steady_clock::now();
    }
    if (batch.empty())
        return;
    const std::unique_ptr<QSettings> settings = open();
    for (const auto &[key, value] : batch)
        settings->setValue(key, QString::fromUtf8(value));
    settings->sync();
    std::lock_guard guard(m_lock);
    // A value that changed while the file was written stays pending: if 7 was written and 8 has
    // been set since, 8 is kept for the next flush.
    for (const auto &[key, value] : batch)
        if (const auto it = m_pending.find(key); it != m_pending.end() && it->second == value)
            m_pending.erase(it);
}

VaultPins::VaultPins(std::shared_ptr<PinSettings> settings) : m_settings(std::move(settings)) {}

QString VaultPins::key(const QUuid &workspace)
{
    return QStringLiteral("vault.pin.") + Bytes::uuidText(workspace);
}

std::optional<VaultPins::Pin> VaultPins::decode(const QByteArray &json)
{
    QJsonParseError error;
    const QJsonDocument doc = QJsonDocument::fromJson(json, &error);
    if (error.error != QJsonParseError::NoError || !doc.isObject())
        return std::nullopt;
    const QJsonValue epoch = doc.object().value(QLatin1String("epoch"));
    const QJsonValue sequence = doc.object().value(QLatin1String("sequence"));
    if (!epoch.isDouble() || !sequence.isDouble())
        return std::nullopt;
    // JSON numbers arrive as doubles. The range tests come before the casts, because converting an
    // out-of-range double to an integer is undefined. 4.5 is refused since it casts to 4; the
    // upper bound for the sequence is 2^53, up to which a double holds each whole number exactly.
    const double e = epoch.toDouble();
    const double s = sequence.toDouble();
    // Whole, in range, exactly representable.
    if (e < 0 || e > 4294967295.0 || e != double(std::uint64_t(e)) || s < 0 || s > 9007199254740992.0
        || s != double(std::uint64_t(s)))
        return std::nullopt;
    return Pin{std::uint32_t(e), std::uint64_t(s)};
}

std::optional<VaultPins::Pin> VaultPins::pin(const VaultManifest &manifest) const
{
    const std::optional<QByteArray> stored = m_settings->value(key(manifest.workspaceID));
    return stored ? decode(*stored) : std::nullopt;
}

bool VaultPins::isRollback(const VaultManifest &manifest, std::uint64_t sequence) const
{
    const std::optional<Pin> stored = pin(manifest);
    // Pins compare by epoch first, then by sequence: against a stored (2, 40), (1, 90) is a
    // rollback, while (3, 1) and an equal (2, 40) are not. Without a readable pin nothing counts
    // as a rollback.
    return stored && Pin{manifest.epoch, sequence} < *stored;
}

void VaultPins::accept(const VaultManifest &manifest, std::uint64_t sequence)
{
    QJsonObject object;
    object.insert(QLatin1String("epoch"), double(manifest.epoch));
    object.insert(QLatin1String("sequence"), double(sequence));
    m_settings->setValue(key(manifest.workspaceID), QJsonDocument(object).toJson(QJsonDocument::Compact));
}

void VaultPins::record(const VaultManifest &manifest, std::uint64_t sequence)
{
    const std::optional<Pin> stored = pin(manifest);
    // An equal position stores nothing, so recording it again causes no file write.
    if (!stored || *stored < Pin{manifest.epoch, sequence})
        accept(manifest, sequence);
}

namespace {

VaultManifest manifestOf(const VaultDirectory &directory)
{
    if (!directory.exists())
        throw VaultError::noVault();
    return directory.readManifest();
}

} // namespace

std::shared_ptr<VaultStore> Vault::unlockWithPassphrase(const VaultDirectory &directory, const QString &passphrase)
{
    const VaultManifest manifest = manifestOf(directory);
    VaultKeys keys = VaultKeyManager::unlock(manifest, passphrase);
    return std::make_shared<VaultStore>(directory, std::move(keys), manifest);
}

std::shared_ptr<VaultStore> Vault::unlockWithRecoveryKey(const VaultDirectory &directory, const QString &typed)
{
    const VaultManifest manifest = manifestOf(directory);
    // One input takes both forms: text that is no pairing code is parsed as a recovery key.
    std::optional<RecoveryKey> key = PairingCode::key(typed);
    if (!key) {
        try {
            key.emplace(RecoveryKey::parsing(typed));
        } catch (const RecoveryKey::ParseError &) {
            // A mistyped key reads the same as a wrong one.
            throw VaultCryptoError::authenticationFailed();
        }
    }
    VaultKeys keys = VaultKeyManager::unlock(manifest, *key, Instant::now());
    return std::make_shared<VaultStore>(directory, std::move(keys), manifest);
}

std::shared_ptr<VaultStore> Vault::unlockWithDeviceKey(const VaultDirectory &directory, const QByteArray &key)
{
    const VaultManifest manifest = manifestOf(directory);
    VaultKeys keys = VaultKeys::fromDeviceStore(key, manifest);
    return std::make_shared<VaultStore>(directory, std::move(keys), manifest);
}

Vault::Opened Vault::open(const std::shared_ptr<VaultStore> &store, VaultPins pins)
{
    const VaultDirectory &directory = store->directory();
    const QUuid generation = store->manifest().generation;
    const QString marker = directory.file(QStringLiteral("restored"));
    const bool restored = QFile::exists(marker);
    int dropped = 0;
    bool rolledBack = false;

    // Captures the locals by reference and reports through dropped and rolledBack, so it has to
    // run before openWorkingCopy() returns.
    auto contents = [&]() {
        VaultStore::Loaded loaded = store->load();
        const VaultManifest current = store->manifest();
        const std::optional<VaultPins::Pin> pin = pins.pin(current);
        // A pin proves that this library was seen here before, so a missing snapshot is an error
        // then. Without a pin the empty result is passed on.
        if (!loaded.snapshot && pin)
            throw VaultError::damaged(QStringLiteral("the snapshot is missing"));
        // Only noted here, and opening goes on: with a pin of (3, 120) and a last loaded sequence
        // of 100 in epoch 3, the caller gets rolledBack.
        rolledBack = pin && VaultPins::Pin{current.epoch, loaded.lastSeq} < *pin;
        store->setAside(loaded.unusable, generation);
        dropped = loaded.dropped();
        const bool force = restored || dropped > 0;
        if (force)
            store->startNewGenerationWithNextSnapshot();
        return WorkingCopyContents{std::move(loaded.snapshot), std::move(loaded.journal), force};
    };
    std::unique_ptr<NoteStore> note = NoteStore::openWorkingCopy(store, store->cipher(), directory.root(), contents);

    // Removed once the working copy is open: if opening throws, the marker stays and the next
    // attempt forces a new generation again.
    if (restored)
        QFile::remove(marker);
    const VaultManifest manifest = store->manifest();
    // record() would keep the higher pin and the same rollback would be reported at the next
    // opening, so the pin is lowered to the position now open.
    if (rolledBack)
        pins.accept(manifest, store->sequence());
    pins.record(manifest, store->sequence());
    // The callback owns a copy of the pins, which shares their settings and keeps them alive as
    // long as the store holds the callback.
    store->setOnAdvance([pins](const VaultManifest &m, std::uint64_t sequence) mutable { pins.record(m, sequence); });
    return Opened{std::move(note), dropped, rolledBack};
}

} // namespace tovra
