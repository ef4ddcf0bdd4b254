/*
 * Describes where a notes library lives, reads and writes that description as JSON, and decides
 * what to do when device and account disagree. Text from the account is checked in fromJSON(), and
 * the constructor then normalises it, so equal places compare equal. The decision functions build
 * on two steps: isSameLibrary() tells whether two descriptions can mean one library, and updated()
 * fills gaps in the device's description from the account's. They return a decision and change
 * nothing themselves.
 */
#include "TovraAuth/AccountSettings/LibraryLocation.h"

#include "TovraPlatform/Unicode.h"

namespace tovra {

namespace {

// Strips slashes at the ends only: "/Notes/Work/" gives "Notes/Work", and "//" gives an empty
// text.
QString trimmedSlashes(const QString &text)
{
    qsizetype from = 0;
    qsizetype to = text.size();
    while (from < to && text.at(from) == u'/')
        ++from;
    while (to > from && text.at(to - 1) == u'/')
        --to;
    return text.mid(from, to - from);
}

// Compares lengths before and after removal, so a single dropped character is enough to report
// true.
bool hasControlOrFormat(const QString &text)
{
    return Unicode::withoutControlOrFormat(text).size() != text.size();
}

} // namespace

QString LibraryLocation::rawValue(Provider provider)
{
    switch (provider) {
    case Provider::iCloud: return QStringLiteral("iCloud");
    case Provider::dropbox: return QStringLiteral("dropbox");
    case Provider::oneDrive: return QStringLiteral("oneDrive");
    case Provider::box: return QStringLiteral("box");
    }
    return {};
}

std::optional<LibraryLocation::Provider> LibraryLocation::providerFromRaw(const QString &raw)
{
    for (Provider p : allProviders) {
        if (rawValue(p) == raw)
            return p;
    }
    return std::nullopt;
}

std::optional<LibraryLocation::Provider> LibraryLocation::providerForKind(const QString &kindRawValue)
{
    return providerFromRaw(kindRawValue);
}

// Normalises but doesn't validate: "/Notes/" is kept as "Notes", while "/" and an empty repository
// id become none. Without this, the comparisons below would take two spellings of one place for
// different libraries.
LibraryLocation::LibraryLocation(Provider provider_, std::optional<QString> path_, std::optional<QString> repositoryID_,
                                 bool encrypted_)
    : provider(provider_), encrypted(encrypted_)
{
    if (path_) {
        const QString trimmed = trimmedSlashes(*path_);
        if (!trimmed.isEmpty())
            path = trimmed;
    }
    if (repositoryID_ && !repositoryID_->isEmpty())
        repositoryID = std::move(repositoryID_);
}

// One bad member rejects the whole location. A path or repository id may be missing or null, which
// means none, but a wrong type or a refused text isn't quietly dropped, as that would point to
// another place.
std::optional<LibraryLocation> LibraryLocation::fromJSON(const JSONValue &json)
{
    const JSONValue *providerValue = json.find(QStringLiteral("provider"));
    const auto providerText = providerValue ? providerValue->stringValue() : std::nullopt;
    const auto found = providerText ? providerFromRaw(*providerText) : std::nullopt;
    if (!found)
        return std::nullopt;
    const JSONValue *encryptedValue = json.find(QStringLiteral("encrypted"));
    if (!encryptedValue || !encryptedValue->isBool())
        return std::nullopt;
    std::optional<QString> path;
    if (const JSONValue *p = json.find(QStringLiteral("path")); p && !p->isNull()) {
        const auto text = p->stringValue();
        if (!text || !isSafePath(*text))
            return std::nullopt;
        path = *text;
    }
    std::optional<QString> repository;
    if (const JSONValue *r = json.find(QStringLiteral("repositoryId")); r && !r->isNull()) {
        const auto text = r->stringValue();
        if (!text || !isRepositoryID(*text))
            return std::nullopt;
        repository = *text;
    }
    return LibraryLocation(*found, path, repository, *encryptedValue->boolValue());
}

JSONValue LibraryLocation::json() const
{
    return JSONValue(JSONValue::Object{
        {QStringLiteral("provider"), rawValue(provider)},
        {QStringLiteral("path"), path ? JSONValue(*path) : JSONValue()},
        {QStringLiteral("repositoryId"), repositoryID ? JSONValue(*repositoryID) : JSONValue()},
        {QStringLiteral("encrypted"), encrypted},
    });
}

bool LibraryLocation::isSafePath(const QString &path)
{
    const QString trimmed = trimmedSlashes(path);
    if (Unicode::graphemeCount(trimmed) > 512 || trimmed.contains(u'\\'))
        return false;
    // Must come before the split, which turns an empty text into one empty part that the loop
    // would refuse. An empty path stands for no path and is accepted.
    if (trimmed.isEmpty())
        return true;
    for (const QString &part : trimmed.split(u'/')) {
        // Parts are compared whole: "a/../b" and "a//b" are refused, while "a..b" passes.
        if (part.isEmpty() || part == QLatin1String(".") || part == QLatin1String("..") || hasControlOrFormat(part))
            return false;
    }
    return true;
}

bool LibraryLocation::isRepositoryID(const QString &text)
{
    // Every allowed character is ASCII, so code units count scalars here.
    if (text.isEmpty() || text.size() > 128)
        return false;
    return std::all_of(text.begin(), text.end(), [](QChar c) {
        return (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z') || (c >= u'0' && c <= u'9') || c == u'_'
               || c == u'.' || c == u'-';
    });
}

// A missing repository id matches any id, so this isn't transitive: a location without one matches
// both "r1" and "r2", which don't match each other. Encryption isn't compared.
bool LibraryLocation::isSameLibrary(const LibraryLocation &other) const
{
    return provider == other.provider && path == other.path
           && (!repositoryID || !other.repositoryID || repositoryID == other.repositoryID);
}

LibraryLocation LibraryLocation::updated(const LibraryLocation &other) const
{
    // The repository id and the encryption flag are taken from the same side. With an id of its
    // own, this location keeps both; without one, it takes both from the other, even if the other
    // has no id either.
    if (repositoryID)
        return LibraryLocation(provider, path, repositoryID, encrypted);
    return LibraryLocation(provider, path, other.repositoryID, other.encrypted);
}

void PrintTo(const LibraryLocation &l, std::ostream *os)
{
    *os << "LibraryLocation(" << LibraryLocation::rawValue(l.provider).toStdString() << ", "
        << (l.path ? l.path->toStdString() : "nil") << ", " << (l.repositoryID ? l.repositoryID->toStdString() : "nil")
        << ", " << (l.encrypted ? "encrypted" : "plain") << ")";
}

AccountLibrary AccountLibrary::from(const std::optional<JSONValue> &value)
{
    if (!value || value->isNull())
        return none();
    const auto location = LibraryLocation::fromJSON(*value);
    return location ? known(*location) : unreadable();
}

LibraryDecision LibraryDecision::atLaunch(const DeviceLibrary &device, const AccountLibrary &account,
                                          const std::optional<LibraryLocation> &declined)
{
    switch (account.kind) {
    // An entry that can't be read is left alone: telling the account about this device's library
    // would overwrite it.
    case AccountLibrary::Kind::unreadable: return nothing();
    case AccountLibrary::Kind::none:
        return device.kind == DeviceLibrary::Kind::stored ? tellAccount(device.location) : nothing();
    case AccountLibrary::Kind::known: break;
    }
    const LibraryLocation &a = account.location;
    switch (device.kind) {
    case DeviceLibrary::Kind::notChosen: return openAccounts(a);
    // The refusal is compared in full, so it covers just that location. If the account's path,
    // repository id or encryption changes, the question comes up again.
    case DeviceLibrary::Kind::thisDeviceOnly: return declined == a ? nothing() : offerAccounts(a);
    case DeviceLibrary::Kind::stored: break;
    }
    const LibraryLocation &d = device.location;
    if (d.isSameLibrary(a)) {
        const LibraryLocation merged = d.updated(a);
        // The account hears only what it lacks. If the device knows id "r1" and the account has
        // none, the merge differs and is sent; the other way round, it equals the account's entry
        // and nothing happens.
        return merged == a ? nothing() : tellAccount(merged);
    }
    return declined == a ? nothing() : ask(d, a);
}

// Unlike at launch, a different library in the account is replaced without a question, because the
// device's stored choice is the newer one here.
LibraryDecision LibraryDecision::afterChange(const DeviceLibrary &device, const AccountLibrary &account)
{
    if (device.kind != DeviceLibrary::Kind::stored)
        return nothing();
    const LibraryLocation &d = device.location;
    switch (account.kind) {
    case AccountLibrary::Kind::none: return tellAccount(d);
    case AccountLibrary::Kind::unreadable: return nothing();
    case AccountLibrary::Kind::known: break;
    }
    const LibraryLocation merged = d.isSameLibrary(account.location) ? d.updated(account.location) : d;
    return merged == account.location ? nothing() : tellAccount(merged);
}

void PrintTo(const LibraryDecision &d, std::ostream *os)
{
    // Indexed by the number of the kind, so the names must stay in the order of the enumerators.
    static const char *names[] = {"tellAccount", "openAccounts", "ask", "offerAccounts", "nothing"};
    *os << names[int(d.kind)];
    if (d.kind != LibraryDecision::Kind::nothing) {
        *os << "(";
        PrintTo(d.location, os);
        if (d.kind == LibraryDecision::Kind::ask) {
            *os << ", ";
            PrintTo(d.account, os);
        }
        *os << ")";
    }
}

} // namespace tovra
