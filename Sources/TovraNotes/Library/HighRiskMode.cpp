/*
 * Reads and writes the mode's plain files and decides by them which state the data folder is in.
 * Paths are derived from the data folder, so the setup, the turn-off and the launch agree on them
 * without sharing any state. Storage files are read into a map, sealed as JSON with Base64
 * contents and later written back under checked names; the turn-off marker carries the same JSON.
 * Readers answer none for malformed content, and writers put whole files in place, so callers find
 * the old content or the new.
 */
#include "TovraNotes/Library/HighRiskMode.h"

#include "TovraFoundation/JSONValue.h"
#include "TovraSync/StorageProvider.h"
#include "TovraVault/VaultError.h"

#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QFileInfo>
#include <QtCore/QSaveFile>
#include <QtCore/QSettings>

#include <algorithm>
#include <cstdio>

#include <unistd.h>

namespace tovra::HighRisk {

namespace {

const QString pinPrefix = QStringLiteral("vault.pin.");

// Written aside, then moved into place.
bool writeWhole(const QString &path, const QByteArray &bytes)
{
    QSaveFile file(path);
    // A short write or a failed commit gives false, and QSaveFile then leaves the earlier file as
    // it was.
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size() && file.commit();
}

std::optional<QByteArray> readWhole(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return std::nullopt;
    return file.readAll();
}

} // namespace

QByteArray SealedStorage::encoded() const
{
    JSONValue::Object entries;
    // File contents can be any bytes, which a JSON string can't carry, hence Base64: the two bytes
    // {} become "e30=".
    for (const auto &[name, bytes] : files)
        entries.insert_or_assign(name, JSONValue(QString::fromLatin1(bytes.toBase64())));
    JSONValue::Object top;
    top.insert_or_assign(QStringLiteral("files"), JSONValue(std::move(entries)));
    top.insert_or_assign(QStringLiteral("copyDeleted"), JSONValue(copyDeleted));
    return JSONValue(std::move(top)).encoded(false);
}

std::optional<SealedStorage> SealedStorage::decode(const QByteArray &json)
{
    try {
        const JSONValue value = JSONValue::decode(json);
        const JSONValue *files = value.find(QStringLiteral("files"));
        const JSONValue *deleted = value.find(QStringLiteral("copyDeleted"));
        // All or nothing: a missing member or one entry that isn't valid Base64 rejects the whole
        // value, so no half-restored set comes out. Names aren't judged here; restoreStorage()
        // does that.
        if (!files || !files->objectValue() || !deleted || !deleted->boolValue())
            return std::nullopt;
        SealedStorage out;
        out.copyDeleted = *deleted->boolValue();
        for (const auto &[name, entry] : *files->objectValue()) {
            const std::optional<QString> text = entry.stringValue();
            if (!text)
                return std::nullopt;
            const auto bytes = QByteArray::fromBase64Encoding(text->toLatin1(), QByteArray::AbortOnBase64DecodingErrors);
            if (!bytes)
                return std::nullopt;
            out.files[name] = *bytes;
        }
        return out;
    } catch (const AppError &) {
        return std::nullopt;
    }
}

QString folder(const QString &dataDirectory) { return dataDirectory + QStringLiteral("/hrsm"); }

// A sibling of the mode's folder, so that putting a setup in force is a rename within one
// directory.
QString setupFolder(const QString &dataDirectory) { return dataDirectory + QStringLiteral("/hrsm-setup"); }

bool hasFiles(const QString &dataDirectory)
{
    // Any kind of entry counts, a dangling link included.
    return QFileInfo(folder(dataDirectory)).exists() || QFileInfo(folder(dataDirectory)).isSymLink()
        || QFileInfo(setupFolder(dataDirectory)).exists() || QFileInfo(setupFolder(dataDirectory)).isSymLink();
}

// The folder alone isn't enough: without "keys" hasFiles() is true and this is false, and the
// launch goes on to the ordinary opening.
bool isSetUp(const QString &dataDirectory) { return QFileInfo::exists(folder(dataDirectory) + QStringLiteral("/keys")); }

QString turningOff(const QString &dataDirectory) { return folder(dataDirectory) + QStringLiteral("/turning-off"); }

bool markTurningOff(const QString &dataDirectory, const QByteArray &storage)
{
    // A fixed name aside, so that a stopped write leaves nothing the launch doesn't remove.
    const QString aside = turningOff(dataDirectory) + QStringLiteral(".new");
    QFile file(aside);
    // Flushed and synced before the rename, so the marker's name isn't given to content that is
    // still only in memory.
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) || file.write(storage) != storage.size()
        || !file.flush() || ::fsync(file.handle()) != 0)
        return false;
    file.close();
    // std::rename replaces an existing target, which QFile::rename refuses to do; the turn-off has
    // already created an empty marker under this name.
    return std::rename(QFile::encodeName(aside).constData(), QFile::encodeName(turningOff(dataDirectory)).constData())
        == 0;
}

std::optional<SealedStorage> turningOffStorage(const QString &dataDirectory)
{
    const std::optional<QByteArray> bytes = readWhole(turningOff(dataDirectory));
    // An empty marker is a normal state: the turn-off has begun but hasn't stored its files yet.
    if (!bytes || bytes->isEmpty())
        return std::nullopt;
    return SealedStorage::decode(*bytes);
}

void clearTurningOff(const QString &dataDirectory)
{
    // The file aside goes first. Stopped between the two lines, the marker is still there, and the
    // next launch clears both.
    QFile::remove(turningOff(dataDirectory) + QStringLiteral(".new"));
    QFile::remove(turningOff(dataDirectory));
}

// The 16 bytes in RFC 4122 order, without braces or dashes: {00112233-4455-6677-8899-aabbccddeeff}
// gives "00112233445566778899aabbccddeeff".
QString workspaceHex(const QUuid &workspace) { return QString::fromLatin1(workspace.toRfc4122().toHex()); }

VaultDirectory directory(const QUuid &workspace, const QString &dataDirectory)
{
    const VaultDirectory inPlace = VaultDirectory::inside(dataDirectory);
    try {
        const VaultManifest manifest = inPlace.readManifest();
        // Both tests are needed: a vault of another workspace, or one that a passphrase opens,
        // sends the caller to the folder inside the mode's.
        if (manifest.workspaceID == workspace && manifest.keySlots.empty())
            return inPlace;
    } catch (const AppError &) {
        // No readable manifest: not the private library.
    }
    return VaultDirectory(folder(dataDirectory) + QLatin1Char('/') + workspaceHex(workspace) + QStringLiteral("/vault"));
}

std::optional<Config> readConfig(const QString &modeFolder)
{
    const std::optional<QByteArray> bytes = readWhole(modeFolder + QStringLiteral("/config.json"));
    if (!bytes)
        return std::nullopt;
    try {
        const JSONValue value = JSONValue::decode(*bytes);
        const JSONValue *version = value.find(QStringLiteral("version"));
        const JSONValue *kind = value.find(QStringLiteral("credentialKind"));
        // The version only has to be an integer; its value is passed on unjudged. On none, the
        // callers fall back to alphanumeric.
        if (!version || !version->integerValue() || !kind || !kind->stringValue())
            return std::nullopt;
        const std::optional<CredentialKind> parsed = credentialKind(*kind->stringValue());
        if (!parsed)
            return std::nullopt;
        return Config{*version->integerValue(), *parsed};
    } catch (const AppError &) {
        return std::nullopt;
    }
}

void writeConfig(const Config &config, const QString &modeFolder)
{
    JSONValue::Object top;
    top.insert_or_assign(QStringLiteral("version"), JSONValue(static_cast<long long>(config.version)));
    top.insert_or_assign(QStringLiteral("credentialKind"), JSONValue(rawText(config.credentialKind)));
    if (!writeWhole(modeFolder + QStringLiteral("/config.json"), JSONValue(std::move(top)).encoded(false)))
        throw VaultError::storage(QStringLiteral("the mode's configuration couldn't be written"));
}

void forgetPins(QSettings &defaults)
{
    // allKeys() returns a list of its own, so removing while walking it is fine. "vault.pin.a"
    // goes, "vault.pinned" stays.
    for (const QString &key : defaults.allKeys())
        if (key.startsWith(pinPrefix))
            defaults.remove(key);
}

bool isStorageFileName(const QString &name)
{
    // Case counts: "storage.json" and "storage.previous.json" match, "Storage.json" and
    // "storage/a.json" don't.
    return name.startsWith(QLatin1String("storage")) && name.endsWith(QLatin1String(".json"))
        && !name.contains(QLatin1Char('/')) && !name.contains(QLatin1Char('\\'));
}

std::map<QString, QByteArray> storageFiles(const QString &dataDirectory)
{
    std::map<QString, QByteArray> files;
    const QStringList names = QDir(dataDirectory).entryList(QDir::Files | QDir::Hidden | QDir::System);
    for (const QString &name : names) {
        if (!isStorageFileName(name))
            continue;
        if (const std::optional<QByteArray> bytes = readWhole(dataDirectory + QLatin1Char('/') + name))
            files[name] = *bytes;
    }
    return files;
}

void removeStorageFiles(const QString &dataDirectory)
{
    for (const auto &entry : storageFiles(dataDirectory))
        QFile::remove(dataDirectory + QLatin1Char('/') + entry.first);
}

void restoreStorage(const SealedStorage &storage, const QString &dataDirectory)
{
    const QString current = QStringLiteral("storage.json");
    for (const auto &[name, bytes] : storage.files)
        // A sealed name that isn't a bare storage file name ("../x", "a/storage.json") is never written.
        if (name != current && isStorageFileName(name))
            writeWhole(dataDirectory + QLatin1Char('/') + name, bytes);
    // Written last on purpose: if the copy was deleted and the set also holds a
    // "storage.previous.json", the current configuration overwrites that older one.
    if (const auto it = storage.files.find(current); it != storage.files.end())
        writeWhole(dataDirectory + QLatin1Char('/')
                       + (storage.copyDeleted ? QStringLiteral("storage.previous.json") : current),
                   it->second);
}

QString names(const std::vector<ProviderConfiguration> &places)
{
    QStringList out;
    for (const ProviderConfiguration &place : places) {
        // Compared by title, so two places of one kind are named once.
        const QString name = StorageProviderKinds::title(place.kind);
        if (!out.contains(name))
            out << name;
    }
    return out.join(QStringLiteral(" and "));
}

QString leavingFooter(const std::vector<ProviderConfiguration> &places)
{
    std::vector<ProviderConfiguration> others;
    std::copy_if(places.begin(), places.end(), std::back_inserter(others),
                 [](const ProviderConfiguration &p) { return p.kind != StorageProviderKind::iCloud; });
    QStringList clauses;
    if (!others.empty())
        clauses << QStringLiteral("TovraNotes signs out of %1 on this computer and keeps nothing that leads there")
                       .arg(names(others));
    // True when the filter above dropped at least one iCloud place. With iCloud and another place
    // both clauses appear, joined by a semicolon; an empty list would leave the sentence without
    // any clause, hence the precondition.
    if (others.size() != places.size())
        clauses << QStringLiteral("TovraNotes stops syncing with iCloud, but this computer stays signed in to iCloud "
                                  "(the system's sign-in), so a copy kept there can still be reached from it");
    return QStringLiteral("Either way, ") + clauses.join(QStringLiteral("; "))
        + QStringLiteral(". TovraNotes no longer shows where your notes were kept.");
}

void hideLibraryLocation(QSettings &defaults, const QString &key)
{
    const QVariant stored = defaults.value(key);
    if (!stored.isValid())
        return;
    try {
        const JSONValue value = JSONValue::decode(stored.toByteArray(), 192);
        const JSONValue::Object *top = value.objectValue();
        // The pointers lead into `value`, so the edit is made on copies. Nothing is written unless
        // "library" is there: {"settings":{"library":1,"a":2}} becomes {"settings":{"a":2}}, while
        // other top-level members are kept.
        const JSONValue *settings = value.find(QStringLiteral("settings"));
        if (!top || !settings || !settings->objectValue() || !settings->find(QStringLiteral("library")))
            return;
        JSONValue::Object changedSettings = *settings->objectValue();
        changedSettings.erase(QStringLiteral("library"));
        JSONValue::Object changed = *top;
        changed.insert_or_assign(QStringLiteral("settings"), JSONValue(std::move(changedSettings)));
        defaults.setValue(key, JSONValue(std::move(changed)).encoded(false));
    } catch (const AppError &) {
        // Not JSON, or nested too deep: left as it is.
    }
}

} // namespace tovra::HighRisk
