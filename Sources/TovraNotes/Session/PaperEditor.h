// The paper editor as the rest of the application meets it: editors opened through a factory
// that the paper editor installs (without one every open fails), the registry of open editors,
// closes in flight and the shared tools kept in this device's settings; the editor that menus
// act on; and the editor's view. Main thread only.
#pragma once

#include "TovraPaperEditor/PaperEditor.h"
#include "TovraPaperEditor/PaperTools.h"

#include <QtCore/QFuture>
#include <QtCore/QObject>
#include <QtCore/QPointer>
#include <QtCore/QString>

class QWidget;

#include <functional>
#include <map>
#include <memory>

namespace tovra {

// The application's paper editors.
namespace PaperEditors {
// Opens a note's paper editor; the future fails with the store's error when the note can't be read.
using Factory = std::function<QFuture<std::shared_ptr<PaperEditorHandle>>(const PaperEditor::OpenOptions &)>;
void setFactory(Factory factory);
// The real paper editor's factory, installed at launch.
void installEditor();
// The editor's view: the paper editor's own for a real editor, a blank place (named
// "paperCanvas") for any other handle. The caller owns it.
QWidget *makeView(PaperEditorHandle &editor);
// Fails when no factory is installed.
QFuture<std::shared_ptr<PaperEditorHandle>> openEditor(const PaperEditor::OpenOptions &options);
// Note id to its open editor.
std::map<QString, QPointer<PaperEditorHandle>> &open();
// Note id to a close in flight.
std::map<QString, QFuture<void>> &closing();
// Keeps an editor whose close left changes its autosave couldn't store: it stays among the open
// editors, for the flushes and the quit, and its autosave goes on trying, until a save lands
// with nothing left or the note opens again.
void hold(const QString &noteID, std::shared_ptr<PaperEditorHandle> editor);
// The note's held editor, taken out; null when none is held.
std::shared_ptr<PaperEditorHandle> takeHeld(const QString &noteID);
// The note is gone for good: its held editor goes too.
void dropHeld(const QString &noteID);
// Saved in this device's settings; the self-test reads and saves none.
PaperToolState &tools();
// Saves the note's open paper editor, if it has one; ready at once otherwise.
QFuture<void> flush(const QString &noteID);
// The application goes to the background: every open paper editor seals its ink and saves.
void enterBackground();
// Saves every open paper editor, each even after one fails; true when all of them are saved
// (and when none is open).
bool flushSynchronously();
} // namespace PaperEditors

// The paper editor that menus and commands act on; held weakly.
class ActivePaperEditor : public QObject {
    Q_OBJECT
public:
    static ActivePaperEditor &shared();
    PaperEditorHandle *editor() const { return m_editor.data(); }
    void setEditor(PaperEditorHandle *editor);

signals:
    void editorChanged();

private:
    QPointer<PaperEditorHandle> m_editor;
};


} // namespace tovra
