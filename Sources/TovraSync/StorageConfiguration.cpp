/*
 * Turns the saved storage choice into JSON and back, keeps it in one file on disk and words the
 * sync status for the user. Decoding runs through small helpers that throw Damaged at the first
 * member that is missing or malformed; StorageConfiguration::decode catches it, so a half-read
 * value never gets out. Encoding mirrors decoding key for key, so a new field has to be added on
 * both sides. In the store, load() tells a missing, unreadable, damaged or newer file apart and
 * reports it as a state, while save() and setAside() throw.
 */
#include "TovraSync/StorageConfiguration.h"

#include "TovraPlatform/AppError.h"
#include "TovraFoundation/JSONValue.h"

#include <QtCore/QDateTime>
#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QFileInfo>
#include <QtCore/QRegularExpression>
#include <QtCore/QSaveFile>

#include <cmath>
#include <stdexcept>

namespace tovra {

namespace {

// Drops the fraction because dateText() writes none, so a date built by make() still compares
// equal after a save and a load. Floor rounds towards the past, before 1970 too: 12.9 becomes 12
// and -0.5 becomes -1.
Instant wholeSeconds(Instant at)
{
    return Instant(std::floor(at.secondsSince1970));
}

// Floors again, since the date fields are public and can be filled without make(). An instant of
// 0.7 gives "1970-01-01T00:00:00Z", the form that date() demands.
QString dateText(Instant at)
{
    return QDateTime::fromSecsSinceEpoch(std::int64_t(std::floor(at.secondsSince1970)), QTimeZone::utc())
        .toString(QStringLiteral("yyyy-MM-ddTHH:mm:ssZ"));
}

// Decoding fails by throwing this; load() turns it into "damaged".
struct Damaged {};

// A JSON null counts as missing. The result refers into `object`, which must outlive it.
const JSONValue &member(const JSONValue &object, const char *key)
{
    const JSONValue *v = object.find(QString::fromLatin1(key));
    if (!v || v->isNull())
        throw Damaged{};
    return *v;
}

const JSONValue *optionalMember(const JSONValue &object, const char *key)
{
    const JSONValue *v = object.find(QString::fromLatin1(key));
    return v && !v->isNull() ? v : nullptr;
}

QString text(const JSONValue &v)
{
    if (const auto s = v.stringValue())
        return *s;
    throw Damaged{};
}

// A member that is present but not a string is damage, not absence: text() throws.
std::optional<QString> optionalText(const JSONValue &object, const char *key)
{
    const JSONValue *v = optionalMember(object, key);
    return v ? std::optional(text(*v)) : std::nullopt;
}

std::int64_t integer(const JSONValue &v)
{
    if (const auto i = v.integerValue())
        return *i;
    throw Damaged{};
}

// The pattern comes first because Qt's ISO parser also takes looser forms, such as a time without
// a zone, which it would read as local time. The validity check then catches impossible dates:
// "2024-02-30T00:00:00Z" fits the pattern but fails there.
Instant date(const JSONValue &v)
{
    static const QRegularExpression form(QStringLiteral("^\\d{4}-\\d{2}-\\d{2}T\\d{2}:\\d{2}:\\d{2}Z$"));
    const QString t = text(v);
    if (!form.match(t).hasMatch())
        throw Damaged{};
    const QDateTime dt = QDateTime::fromString(t, Qt::ISODate);
    if (!dt.isValid())
        throw Damaged{};
    return Instant(double(dt.toSecsSinceEpoch()));
}

const JSONValue &object(const JSONValue &v)
{
    if (!v.isObject())
        throw Damaged{};
    return v;
}

// An unknown kind, or an account without a name, rejects the whole configuration; it must not slip
// through as the default kind, which is local.
ProviderConfiguration provider(const JSONValue &v)
{
    object(v);
    ProviderConfiguration p;
    const auto kind = StorageProviderKinds::fromRawValue(text(member(v, "kind")));
    if (!kind)
        throw Damaged{};
    p.kind = *kind;
    if (const JSONValue *a = optionalMember(v, "account")) {
        object(*a);
        p.account = ProviderAccount{text(member(*a, "name")), optionalText(*a, "id")};
    }
    p.storageRoot = optionalText(v, "storageRoot");
    p.credentialID = optionalText(v, "credentialID");
    p.appFolder = optionalText(v, "appFolder");
    return p;
}

// An absent value leaves its key out, and optionalMember() reads that back as absent. An empty
// string is still written and returns as a present, empty value.
JSONValue encode(const ProviderConfiguration &p)
{
    JSONValue::Object o;
    o.insert_or_assign(QStringLiteral("kind"), StorageProviderKinds::rawValue(p.kind));
    if (p.account) {
        JSONValue::Object a;
        a.insert_or_assign(QStringLiteral("name"), p.account->name);
        if (p.account->id)
            a.insert_or_assign(QStringLiteral("id"), *p.account->id);
        o.insert_or_assign(QStringLiteral("account"), JSONValue(std::move(a)));
    }
    if (p.storageRoot)
        o.insert_or_assign(QStringLiteral("storageRoot"), *p.storageRoot);
    if (p.credentialID)
        o.insert_or_assign(QStringLiteral("credentialID"), *p.credentialID);
    if (p.appFolder)
        o.insert_or_assign(QStringLiteral("appFolder"), *p.appFolder);
    return JSONValue(std::move(o));
}

} // namespace

// With no app folder and the root "Work", the general form gives "Apps › TovraNotes › Work". Box
// shows its root alone, and iCloud ignores the root.
QString ProviderConfiguration::locationDescription() const
{
    const QString root = storageRoot.value_or(QString());
    if (kind == StorageProviderKind::iCloud)
        return QStringLiteral("TovraNotes (private to your Apple Account)");
    if (kind == StorageProviderKind::box)
        return root.isEmpty() ? QStringLiteral("TovraNotes") : root;
    QString out = QStringLiteral("Apps \u203A ") + appFolder.value_or(QStringLiteral("TovraNotes"));
    if (!root.isEmpty())
        out += QStringLiteral(" \u203A ") + root;
    return out;
}

// These words are stored in the file, so changing one makes configurations saved during that phase
// decode as damaged.
QString MigrationState::rawValue(Phase phase)
{
    switch (phase) {
    case Phase::pulling: return QStringLiteral("pulling");
    case Phase::copying: return QStringLiteral("copying");
    case Phase::verifying: return QStringLiteral("verifying");
    case Phase::committing: return QStringLiteral("committing");
    case Phase::failed: return QStringLiteral("failed");
    }
    return {};
}

// Searches by rawValue(), so the spelling lives in one place. A new phase must join this list too,
// or it could be saved but not loaded again.
std::optional<MigrationState::Phase> MigrationState::phaseFromRawValue(const QString &raw)
{
    for (Phase p : {Phase::pulling, Phase::copying, Phase::verifying, Phase::committing, Phase::failed})
        if (rawValue(p) == raw)
            return p;
    return std::nullopt;
}

// The braces fill the struct by position, so the values must keep the order of its fields.
MigrationState MigrationState::make(QString id, ProviderConfiguration from, ProviderConfiguration to, Phase phase,
                                    Instant startedAt, std::int64_t itemsDone, std::int64_t itemsTotal,
                                    std::optional<QString> failure)
{
    return {std::move(id), std::move(from), std::move(to), phase, wholeSeconds(startedAt), itemsDone, itemsTotal,
            std::move(failure)};
}

// Stamps the current version. Only `configuredAt` is cut here; a migration's start date is
// expected to come from MigrationState::make.
StorageConfiguration StorageConfiguration::make(ProviderConfiguration primary,
                                                std::optional<ProviderConfiguration> secondary,
                                                std::optional<MigrationState> migration, Instant configuredAt)
{
    return {currentVersion, std::move(primary), std::move(secondary), std::move(migration), wholeSeconds(configuredAt)};
}

// Account names, credentials and app folders are not compared. An account without an identifier
// equals no account at all, and an absent root equals an empty one.
bool StorageConfiguration::isSameDestination(const ProviderConfiguration &other) const
{
    auto accountID = [](const ProviderConfiguration &p) { return p.account ? p.account->id : std::nullopt; };
    return primary.kind == other.kind && accountID(primary) == accountID(other)
           && primary.storageRoot.value_or(QString()) == other.storageRoot.value_or(QString());
}

QByteArray StorageConfiguration::encoded() const
{
    JSONValue::Object o;
    // JSON numbers are held as doubles here, which are exact for integers up to 2^53.
    o.insert_or_assign(QStringLiteral("configurationVersion"), JSONValue(double(configurationVersion)));
    o.insert_or_assign(QStringLiteral("primary"), encode(primary));
    if (secondary)
        o.insert_or_assign(QStringLiteral("secondary"), encode(*secondary));
    if (migration) {
        JSONValue::Object m;
        m.insert_or_assign(QStringLiteral("id"), migration->id);
        m.insert_or_assign(QStringLiteral("from"), encode(migration->from));
        m.insert_or_assign(QStringLiteral("to"), encode(migration->to));
        m.insert_or_assign(QStringLiteral("phase"), MigrationState::rawValue(migration->phase));
        m.insert_or_assign(QStringLiteral("startedAt"), dateText(migration->startedAt));
        m.insert_or_assign(QStringLiteral("itemsDone"), JSONValue(double(migration->itemsDone)));
        m.insert_or_assign(QStringLiteral("itemsTotal"), JSONValue(double(migration->itemsTotal)));
        if (migration->failure)
            m.insert_or_assign(QStringLiteral("failure"), *migration->failure);
        o.insert_or_assign(QStringLiteral("migration"), JSONValue(std::move(m)));
    }
    o.insert_or_assign(QStringLiteral("configuredAt"), dateText(configuredAt));
    return JSONValue(std::move(o)).encoded(true);
}

// The version is read but not judged here: load() does that, so a newer file that still has these
// members decodes normally.
std::optional<StorageConfiguration> StorageConfiguration::decode(const QByteArray &data)
{
    try {
        const JSONValue json = JSONValue::decode(data, 192);
        object(json);
        StorageConfiguration c;
        c.configurationVersion = integer(member(json, "configurationVersion"));
        c.primary = provider(member(json, "primary"));
        if (const JSONValue *s = optionalMember(json, "secondary"))
            c.secondary = provider(*s);
        if (const JSONValue *m = optionalMember(json, "migration")) {
            object(*m);
            MigrationState state;
            state.id = text(member(*m, "id"));
            state.from = provider(member(*m, "from"));
            state.to = provider(member(*m, "to"));
            const auto phase = MigrationState::phaseFromRawValue(text(member(*m, "phase")));
            if (!phase)
                throw Damaged{};
            state.phase = *phase;
            state.startedAt = date(member(*m, "startedAt"));
            state.itemsDone = integer(member(*m, "itemsDone"));
            state.itemsTotal = integer(member(*m, "itemsTotal"));
            state.failure = optionalText(*m, "failure");
            c.migration = std::move(state);
        }
        c.configuredAt = date(member(json, "configuredAt"));
        return c;
    } catch (const Damaged &) {
        // Both handlers give the same answer, since callers need only know that the data is
        // unusable. Exceptions of other types pass through.
        return std::nullopt;
    } catch (const AppError &) {
        return std::nullopt;
    }
}

StorageConfigurationStore::StorageConfigurationStore(const QString &directory)
    : m_url(QDir(directory).filePath(QStringLiteral("storage.json")))
{
}

// The order of the checks decides the state. A missing file is tested before opening, so a first
// run is reported as neverConfigured and not as a read error.
StorageSetupState StorageConfigurationStore::load() const
{
    QFile file(m_url);
    if (!QFileInfo::exists(m_url))
        return {};
    if (!file.open(QIODevice::ReadOnly))
        return {StorageSetupState::Kind::invalid, std::nullopt, QStringLiteral("The storage settings couldn't be read.")};
    const QByteArray bytes = file.readAll();
    // readAll() has no error result of its own and may return partial data, so the file's error
    // state is checked before decoding.
    if (file.error() != QFileDevice::NoError)
        return {StorageSetupState::Kind::invalid, std::nullopt, QStringLiteral("The storage settings couldn't be read.")};
    const auto configuration = StorageConfiguration::decode(bytes);
    if (!configuration)
        return {StorageSetupState::Kind::invalid, std::nullopt, QStringLiteral("The storage settings are damaged.")};
    // Older versions are accepted as they are; only a number above currentVersion is refused.
    if (configuration->configurationVersion > StorageConfiguration::currentVersion)
        return {StorageSetupState::Kind::invalid, std::nullopt,
                QStringLiteral("The storage settings were written by a newer version of TovraNotes.")};
    return {StorageSetupState::Kind::configured, configuration, {}};
}

// The folder is created first, with any missing parents, because QSaveFile does not make it.
void StorageConfigurationStore::save(const StorageConfiguration &configuration) const
{
    const QByteArray bytes = configuration.encoded();
    if (!QDir().mkpath(QFileInfo(m_url).absolutePath()))
        throw std::runtime_error("storage settings folder not made");
    QSaveFile file(m_url);
    // QSaveFile writes to a temporary file that replaces the real one only in commit(). A failed
    // open or a short write skips the commit, and the destructor then discards the temporary file.
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size() || !file.commit())
        throw std::runtime_error("storage settings not written");
}

void StorageConfigurationStore::setAside() const
{
    if (!QFileInfo::exists(m_url))
        return;
    const QString previous = QFileInfo(m_url).dir().filePath(QStringLiteral("storage.previous.json"));
    // QFile::rename refuses to overwrite, so an earlier copy has to go first; just one is kept.
    // The result is ignored because a copy that could not be removed makes the rename fail, and
    // that throws.
    QFile::remove(previous);
    if (!QFile::rename(m_url, previous))
        throw std::runtime_error("storage settings not set aside");
}

// The `message` of an error is not part of the label; callers show it separately if they want it.
QString SyncState::label() const
{
    switch (kind) {
    case Kind::localOnly: return QStringLiteral("On this computer");
    case Kind::idle: return QStringLiteral("Ready to sync");
    case Kind::syncing: return QStringLiteral("Syncing\u2026");
    case Kind::synced: return QStringLiteral("Synced");
    case Kind::pendingChanges:
        return count == 1 ? QStringLiteral("1 change waiting") : QStringLiteral("%1 changes waiting").arg(count);
    case Kind::offline:
        // Offline with nothing pending drops the number, while a count of 3 gives "Offline — 3
        // changes waiting to sync".
        if (count == 0)
            return QStringLiteral("Offline");
        return count == 1 ? QStringLiteral("Offline \u2014 1 change waiting to sync")
                          : QStringLiteral("Offline \u2014 %1 changes waiting to sync").arg(count);
    case Kind::authenticationRequired: return QStringLiteral("Sign in again to sync");
    case Kind::conflict:
        return count == 1 ? QStringLiteral("1 conflict to review") : QStringLiteral("%1 conflicts to review").arg(count);
    case Kind::error: return QStringLiteral("Sync problem");
    case Kind::migrationInProgress: return QStringLiteral("Moving your notes\u2026");
    }
    return {};
}

// True for the states that wait for the user. Being offline or having pending changes does not
// count.
bool SyncState::needsAttention() const
{
    return kind == Kind::authenticationRequired || kind == Kind::conflict || kind == Kind::error;
}

} // namespace tovra
