// The application-wide find string, and the guard that puts it back, when the application
// leaves the front, to what it held when it came to the front: a search typed in a private
// note does not stay behind. Main thread only.
#pragma once

#include <QtCore/QMetaObject>
#include <QtCore/QString>

#include <optional>

namespace tovra {

class FindPasteboard {
public:
    std::optional<QString> string() const { return m_string; }
    void setString(std::optional<QString> string)
    {
        m_string = std::move(string);
        ++m_changeCount;
    }
    void clear() { setString(std::nullopt); }
    quint64 changeCount() const { return m_changeCount; }

    static FindPasteboard &shared();

private:
    std::optional<QString> m_string;
    quint64 m_changeCount = 0;
};

class FindPasteboardGuard {
public:
    explicit FindPasteboardGuard(FindPasteboard &pasteboard) : m_pasteboard(pasteboard) {}
    ~FindPasteboardGuard();
    static FindPasteboardGuard &shared();

    // Follows the application's activation (a second call does nothing).
    void start();
    void stop();
    bool isStarted() const { return bool(m_observer); }
    void cameToFront();
    void restore();
    void applicationStateChanged(Qt::ApplicationState state);

private:
    struct Saved {
        std::optional<QString> string;
        quint64 changeCount = 0;
    };
    FindPasteboard &m_pasteboard; // Not owned.
    std::optional<Saved> m_saved;
    QMetaObject::Connection m_observer;
};

} // namespace tovra
