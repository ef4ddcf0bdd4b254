/*
 * Keeps sign-in tokens in a locked map and builds one emptied settings file per process for Vim
 * options.
 */
#include "TovraSelfTest/SelfTestFixtures.h"

#include "TovraNotes/Support/Settings.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QDir>
#include <QtCore/QSettings>

namespace tovra::SelfTest {

// Returns a copy, since a reference into the map would be used after the lock is released.
std::optional<OAuthTokens> EphemeralVault::tokens(const QString &connectionID)
{
    const std::lock_guard guard(m_lock);
    const auto found = m_stored.find(connectionID);
    if (found == m_stored.end())
        return std::nullopt;
    return found->second;
}

void EphemeralVault::store(const OAuthTokens &tokens, const QString &connectionID)
{
    const std::lock_guard guard(m_lock);
    m_stored.insert_or_assign(connectionID, tokens);
}

// Changes only an entry that exists and returns false otherwise, so a late call after remove()
// can't bring the connection back, as store() would.
bool EphemeralVault::replace(const OAuthTokens &tokens, const QString &connectionID)
{
    const std::lock_guard guard(m_lock);
    const auto found = m_stored.find(connectionID);
    if (found == m_stored.end())
        return false;
    found->second = tokens;
    return true;
}

void EphemeralVault::remove(const QString &connectionID)
{
    const std::lock_guard guard(m_lock);
    m_stored.erase(connectionID);
}

// The static is built on the first call, so later callers share the same settings and the file is
// cleared only once.
std::shared_ptr<Settings> selfTestVimDefaults()
{
    static const std::shared_ptr<Settings> shared = [] {
        const QString name = QStringLiteral("TovraNotesSelfTest-vim-") + QString::number(QCoreApplication::applicationPid());
        auto backing = std::make_unique<QSettings>(QDir::temp().filePath(name + QStringLiteral(".ini")), QSettings::IniFormat);
        // A file left by an earlier process of the same number starts empty too.
        backing->clear();
        backing->sync();
        return std::make_shared<Settings>(std::move(backing));
    }();
    return shared;
}

} // namespace tovra::SelfTest
