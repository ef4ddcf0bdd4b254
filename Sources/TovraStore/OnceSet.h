// A lock-protected set of text keys that lets an action run once per key while the store
// is open (a missing thumbnail is queued again only once). Any thread.
#pragma once

#include <QtCore/QSet>
#include <QtCore/QString>

#include <mutex>

namespace tovra {

class OnceSet {
public:
    bool contains(const QString &key) const
    {
        std::lock_guard lock(m_mutex);
        return m_keys.contains(key);
    }
    // Whether the key was new.
    bool insert(const QString &key)
    {
        std::lock_guard lock(m_mutex);
        if (m_keys.contains(key))
            return false;
        m_keys.insert(key);
        return true;
    }
    qsizetype count() const
    {
        std::lock_guard lock(m_mutex);
        return m_keys.size();
    }

private:
    mutable std::mutex m_mutex;
    QSet<QString> m_keys;
};

} // namespace tovra
