#include "TovraNotes/Shell/PaperCommands.h"

#include "TovraCore/AppIdentity.h"
#include "TovraCore/FeatureFlags.h"
#include "TovraNotes/Session/PaperEditor.h"
#include "TovraPaperEditor/PaperEditor.h"
#include "TovraPaperEditor/PaperMenus.h"
#include "TovraPaperEditor/PaperTools.h"

#include <QtCore/QSettings>
#include <QtCore/QTimer>
#include <QtWidgets/QApplication>
#include <QtWidgets/QMenu>

namespace tovra {

PaperCommands::PaperCommands(QMenu &menu, std::function<void()> newPaperNote, QObject *parent)
    : QObject(parent), m_menu(menu), m_newPaperNote(std::move(newPaperNote))
{
    connect(&ActivePaperEditor::shared(), &ActivePaperEditor::editorChanged, this, &PaperCommands::follow);
    // The page count and the paper notes switch have no signal: opening the menu reads them again.
    connect(&m_menu, &QMenu::aboutToShow, this, &PaperCommands::rebuild);
    follow();
}

bool PaperCommands::paperNotesOn()
{
    const QSettings defaults(QSettings::NativeFormat, QSettings::UserScope, QLatin1String(AppIdentity::bundleIdentifier),
                             QStringLiteral("TovraNotes"));
    return FeatureFlags::isEnabled(FeatureFlag::paperNotesV065, FeatureFlags::processEnvironment(), defaults);
}

void PaperCommands::follow()
{
    for (QMetaObject::Connection &c : m_watch)
        disconnect(c);
    m_editor = qobject_cast<PaperEditor *>(ActivePaperEditor::shared().editor());
    if (m_editor) {
        m_watch[0] = connect(m_editor, &PaperEditor::selectionChanged, this, &PaperCommands::scheduleRebuild);
        m_watch[1] = connect(m_editor, &PaperEditor::currentPageIDChanged, this, &PaperCommands::scheduleRebuild);
        m_watch[2] = connect(m_editor, &PaperEditor::revisionChanged, this, &PaperCommands::scheduleRebuild);
        m_watch[3] = connect(&m_editor->tools(), &PaperToolState::changed, this, &PaperCommands::scheduleRebuild);
    }
    rebuild();
}

void PaperCommands::scheduleRebuild()
{
    // An item may be running: its action must outlive it.
    if (m_pending)
        return;
    m_pending = true;
    QTimer::singleShot(0, this, [this] {
        m_pending = false;
        rebuild();
    });
}

void PaperCommands::rebuild()
{
    // Actions the menu made are its children: clearing deletes them.
    m_menu.clear();
    if (!m_editor) {
        QAction *action = m_menu.addAction(QStringLiteral("New Paper Note"));
        action->setObjectName(QStringLiteral("paperNewPaperNote"));
        action->setEnabled(paperNotesOn());
        connect(action, &QAction::triggered, this, [this] {
            if (m_newPaperNote)
                m_newPaperNote();
        });
        return;
    }
    PaperMenus::fill(m_menu, PaperMenus::paperEntries(*m_editor, [this] { insertPicture(); }));
}

void PaperCommands::insertPicture()
{
    // The first widget up from the focus that answers it: the paper canvas.
    for (QObject *o = QApplication::focusWidget(); o; o = o->parent())
        if (o->metaObject()->indexOfSlot("paperInsertPicture()") >= 0) {
            QMetaObject::invokeMethod(o, "paperInsertPicture");
            return;
        }
}

} // namespace tovra
