// The menu bar's Paper menu. With a paper note open in the active window it holds the paper
// editor's tools, object, page and zoom commands, rebuilt whenever that editor's selection,
// pages or tools change (one turn later, never under a running item); without one, only "New
// Paper Note", enabled while paper notes are switched on. Main thread only.
#pragma once

#include <QtCore/QObject>
#include <QtCore/QPointer>

#include <functional>

class QMenu;

namespace tovra {

class PaperEditor;

class PaperCommands : public QObject {
    Q_OBJECT
public:
    // `newPaperNote` makes a new paper note in the window's library.
    PaperCommands(QMenu &menu, std::function<void()> newPaperNote, QObject *parent = nullptr);

    // Fills the menu for the active editor now.
    void rebuild();
    // Whether "New Paper Note" is offered: the paper notes switch.
    static bool paperNotesOn();

private:
    void follow();
    void scheduleRebuild();
    void insertPicture();

    QMenu &m_menu;
    std::function<void()> m_newPaperNote;
    QPointer<PaperEditor> m_editor;
    QMetaObject::Connection m_watch[4];
    bool m_pending = false;
};

} // namespace tovra
