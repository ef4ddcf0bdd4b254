// The open-note session of the note detail, as far as showing a rebased save needs it: the
// note, its text editor (none for a paper note) and the observed title. Main thread only.
#pragma once

#include "TovraNotes/RebasedView.h"
#include "TovraStore/NoteStoreAPI.h"

#include <QtCore/QObject>
#include <QtCore/QPointer>
#include <QtCore/QString>

namespace tovra {

class SavingController;

class EditorSession : public QObject {
    Q_OBJECT
public:
    // `editor`: the text editor, not owned; null for a paper note or before it is loaded.
    // `saving`: where the kept places and reload requests live; held weakly.
    EditorSession(QString noteID, SavingController *saving, RebasableEditor *editor, QObject *parent = nullptr);

    const QString &noteID() const { return m_noteID; }
    RebasableEditor *editor = nullptr;
    const QString &title() const { return m_title; }
    void setTitle(const QString &title);

    // The store merged this editor's save with a change from elsewhere: reload the merged
    // note in place of the editor, keeping the user's place, unless newer edits are on
    // their way or the editor no longer shows what was merged.
    void showRebased(const EditorSave::Rebased &rebased);
    // Once the reloaded editor is ready: puts back a place kept for this note. True when one
    // was kept; the caller then reveals no pending task, anchor or search match.
    bool restoreRebasedView();

signals:
    void titleChanged();

private:
    QString m_noteID;
    QPointer<SavingController> m_saving;
    QString m_title;
};

} // namespace tovra
