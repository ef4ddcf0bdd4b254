/*
 * Answers whether a feature is on and keeps the user's switches. isEnabled works from the
 * environment map and settings handed to it, normally the map from processEnvironment, and falls
 * back to the shipped list. set writes or removes a switch and then calls the function registered
 * through setAnnouncer, which is the one piece of changeable state held here and is guarded by a
 * mutex.
 */
#include "TovraCore/FeatureFlags.h"

#include <QtCore/QProcessEnvironment>

#include <mutex>

namespace tovra {

// The text is part of the stored settings key and is what the environment variable is matched
// against, so changing it cuts a flag off from switches already saved.
QString rawValue(FeatureFlag flag)
{
    switch (flag) {
    case FeatureFlag::paperNotesV065: return QStringLiteral("paperNotesV065");
    case FeatureFlag::highRiskSecurityModeV070: return QStringLiteral("highRiskSecurityModeV070");
    }
    return QString();
}

std::optional<FeatureFlag> featureFlagFromRaw(QStringView raw)
{
    for (FeatureFlag f : allFeatureFlags)
        if (rawValue(f) == raw)
            return f;
    return std::nullopt;
}

namespace FeatureFlags {

namespace {

QStringView trimSpacesAndTabs(QStringView s)
{
    qsizetype begin = 0, end = s.size();
    while (begin < end && (s[begin] == u' ' || s[begin] == u'\t'))
        ++begin;
    while (end > begin && (s[end - 1] == u' ' || s[end - 1] == u'\t'))
        --end;
    return s.mid(begin, end - begin);
}

// The registered callback together with the lock that must be held to read or replace it.
struct Announcer {
    std::mutex mutex;
    std::function<void(FeatureFlag)> announce;
};

Announcer &announcer()
{
    static Announcer one;
    return one;
}

} // namespace

const QList<FeatureFlag> &shipped()
{
    static const QList<FeatureFlag> flags{FeatureFlag::paperNotesV065};
    return flags;
}

const QStringList &retired()
{
    static const QStringList names{QStringLiteral("highRiskDestructionV070")};
    return names;
}

QString preferenceKey(FeatureFlag flag)
{
    return QStringLiteral("labs.") + rawValue(flag);
}

bool buildDefault(FeatureFlag flag)
{
    return shipped().contains(flag);
}

bool isEnabled(FeatureFlag flag, const QHash<QString, QString> &environment, const QSettings &defaults)
{
    const auto it = environment.constFind(QString::fromLatin1(environmentKey));
    if (it != environment.constEnd()) {
        const QString name = rawValue(flag);
        // Stays unset when no item names this flag, which leaves the decision to the stored
        // switch. With "paperNotesV065, -paperNotesV065" the first item sets true and the second
        // false, so the flag is off.
        std::optional<bool> decided;
        for (QStringView item : QStringView(*it).split(u',', Qt::SkipEmptyParts)) {
            item = trimSpacesAndTabs(item);
            if (item == name)
                decided = true;
            else if (item.startsWith(u'-') && item.mid(1) == name)
                decided = false;
        }
        if (decided)
            return *decided;
    }
    const QString key = preferenceKey(flag);
    if (defaults.contains(key))
        return defaults.value(key).toBool();
    return buildDefault(flag);
}

QHash<QString, QString> processEnvironment()
{
    QHash<QString, QString> map;
    const QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    for (const QString &key : env.keys())
        map.insert(key, env.value(key));
    return map;
}

void set(FeatureFlag flag, std::optional<bool> enabled, QSettings &defaults)
{
    if (enabled)
        defaults.setValue(preferenceKey(flag), *enabled);
    else
        defaults.remove(preferenceKey(flag));
    // The callback is copied under the lock and called after it is released. Calling it with the
    // lock held would deadlock if it called set or setAnnouncer itself.
    std::function<void(FeatureFlag)> announce;
    {
        std::lock_guard lock(announcer().mutex);
        announce = announcer().announce;
    }
    if (announce)
        announce(flag);
}

void setAnnouncer(std::function<void(FeatureFlag)> announce)
{
    std::lock_guard lock(announcer().mutex);
    announcer().announce = std::move(announce);
}

void forgetRetired(QSettings &defaults)
{
    // Retired names have no enumerator, so preferenceKey cannot build their keys; the prefix here
    // must stay the same as the one there.
    for (const QString &name : retired())
        defaults.remove(QStringLiteral("labs.") + name);
}

} // namespace FeatureFlags

} // namespace tovra
