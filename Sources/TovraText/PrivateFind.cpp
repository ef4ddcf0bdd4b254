/*
 * Holds the two process-wide instances and moves the find string between the board and a saved
 * copy. Activation saves the string with its change count; any other application state puts it
 * back, but only if the count has moved since.
 */
#include "TovraText/PrivateFind.h"

#include <QtGui/QGuiApplication>

namespace tovra {

FindPasteboard &FindPasteboard::shared()
{
    static FindPasteboard board;
    return board;
}

FindPasteboardGuard &FindPasteboardGuard::shared()
{
    static FindPasteboardGuard guard(FindPasteboard::shared());
    return guard;
}

FindPasteboardGuard::~FindPasteboardGuard()
{
    QObject::disconnect(m_observer);
}

void FindPasteboardGuard::start()
{
    if (m_observer)
        return;
    auto *app = qobject_cast<QGuiApplication *>(QCoreApplication::instance());
    if (!app)
        return;
    m_observer = QObject::connect(app, &QGuiApplication::applicationStateChanged,
                                  [this](Qt::ApplicationState state) { applicationStateChanged(state); });
    // An application already in front sends no state change for it, so the first save is made
    // here.
    if (QGuiApplication::applicationState() == Qt::ApplicationActive)
        cameToFront();
}

void FindPasteboardGuard::applicationStateChanged(Qt::ApplicationState state)
{
    if (state == Qt::ApplicationActive)
        cameToFront();
    else
        restore();
}

void FindPasteboardGuard::cameToFront()
{
    m_saved = Saved{m_pasteboard.string(), m_pasteboard.changeCount()};
}

void FindPasteboardGuard::restore()
{
    if (!m_saved || m_pasteboard.changeCount() == m_saved->changeCount)
        return;
    m_pasteboard.setString(m_saved->string);
    // setString raised the count again; without this catch-up the next restore would set the same
    // string once more.
    m_saved->changeCount = m_pasteboard.changeCount();
}

void FindPasteboardGuard::stop()
{
    restore();
    QObject::disconnect(m_observer);
    m_observer = {};
    m_saved.reset();
}

} // namespace tovra
