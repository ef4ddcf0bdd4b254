/*
 * Loads the script engine's library at most once per process and shuts it down at exit. The public
 * functions forward to one EngineLibrary, whose mutex guards the load attempt and the owner list.
 * The first entry() call loads the library and, on success, registers the exit handler; later
 * calls answer what that attempt found. At exit the owners drop their engines before the
 * process-wide shutdown runs.
 */
#include "TovraHighlight/HighlightEngine.h"

#include "TovraHighlight/HighlightLoadError.h"

#include <QtCore/QFile>
#include <QtCore/QFileInfo>

#include <cstdlib>
#include <mutex>
#include <utility>
#include <vector>

#include <dlfcn.h>

namespace tovra {

HighlightLoadError::HighlightLoadError(Kind kind, QString message) : m_kind(kind), m_message(std::move(message))
{
    // Done in the body because description() reads the members set just before.
    setWhat(description().toStdString());
}

QString HighlightLoadError::description() const
{
    switch (m_kind) {
    case Kind::evaluationFailed:
        return QStringLiteral("evaluation failed: ") + m_message;
    case Kind::resourceMissing:
        return QStringLiteral("highlight.bundle.js not found");
    case Kind::contextUnavailable:
        return QStringLiteral("could not create a JSContext");
    case Kind::apiMissing:
        return QStringLiteral("highlight.js did not define the expected API");
    case Kind::libraryMissing:
        return QStringLiteral("the script engine couldn't be loaded: ") + m_message;
    }
    return {};
}

namespace {

// Loaded once and never unloaded: the engine's threads and its process state stay until exit.
class EngineLibrary {
public:
    const HighlightEngineEntry *entry(HighlightLoadFailure &failure)
    {
        std::lock_guard lock(m_mutex);
        if (!m_tried) {
            // Set before the attempt and never cleared, so a failed load isn't retried: later
            // callers get the same error.
            m_tried = true;
            load();
            // Exit handlers run in reverse order of registration, so registering after the load
            // puts this one ahead of the destructors the library registered while loading.
            if (m_entry)
                std::atexit(&EngineLibrary::endAtExit);
        }
        if (!m_entry)
            failure = {HighlightLoadKind::libraryMissing, m_error};
        return m_entry;
    }

    void addOwner(const void *owner, std::function<void()> dropEngines)
    {
        std::lock_guard lock(m_mutex);
        m_owners.emplace_back(owner, std::move(dropEngines));
    }

    void removeOwner(const void *owner)
    {
        std::lock_guard lock(m_mutex);
        std::erase_if(m_owners, [owner](const auto &entry) { return entry.first == owner; });
    }

    static EngineLibrary &instance()
    {
        // Never destroyed: the exit handler and the owners' last calls may come after the statics.
        static EngineLibrary *library = new EngineLibrary;
        return *library;
    }

private:
    static void endAtExit()
    {
        EngineLibrary &library = instance();
        // The owners are taken out under the lock but called without it: dropEngines waits for the
        // owner's queue, and a job there may itself be waiting for this lock in entry().
        std::vector<std::pair<const void *, std::function<void()>>> owners;
        {
            std::lock_guard lock(library.m_mutex);
            owners.swap(library.m_owners);
        }
        for (const auto &owner : owners)
            owner.second();
        library.m_entry->endProcess();
    }

    void load()
    {
        const QString path = QFileInfo(QStringLiteral("/proc/self/exe")).canonicalPath() + QLatin1Char('/')
                             + QLatin1String(HighlightEngineEntry::libraryName);
        // RTLD_NOW makes an unresolved function fail here rather than in the middle of a later
        // call; RTLD_LOCAL keeps the library's symbols from serving other libraries.
        void *handle = ::dlopen(QFile::encodeName(path).constData(), RTLD_NOW | RTLD_LOCAL);
        if (!handle) {
            m_error = QString::fromLocal8Bit(::dlerror());
            return;
        }
        const auto function =
            reinterpret_cast<HighlightEngineEntry::Function>(::dlsym(handle, HighlightEngineEntry::entrySymbol));
        const HighlightEngineEntry *entry = function ? function() : nullptr;
        // The version is compared before the function pointers are read, since a table of another
        // version may be laid out differently.
        if (!entry || entry->version != HighlightEngineEntry::currentVersion || !entry->make || !entry->endProcess) {
            m_error = path + QStringLiteral(" is not this build's engine");
            return;
        }
        m_entry = entry;
    }

    std::mutex m_mutex;
    bool m_tried = false;
    const HighlightEngineEntry *m_entry = nullptr;
    QString m_error;
    // Keyed by the owner's address, which removeOwner() matches.
    std::vector<std::pair<const void *, std::function<void()>>> m_owners;
};

} // namespace

const HighlightEngineEntry *HighlightEngineLibrary::entry(HighlightLoadFailure &failure)
{
    return EngineLibrary::instance().entry(failure);
}

void HighlightEngineLibrary::addOwner(const void *owner, std::function<void()> dropEngines)
{
    EngineLibrary::instance().addOwner(owner, std::move(dropEngines));
}

void HighlightEngineLibrary::removeOwner(const void *owner)
{
    EngineLibrary::instance().removeOwner(owner);
}

} // namespace tovra
