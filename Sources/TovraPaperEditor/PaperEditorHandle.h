// What the rest of the application keeps of an open paper note's editor: its document
// revision, whether it edits, and its autosave's last error, each with a change signal; the
// journal operations replayed at opening, its saves, whether it holds unsaved changes, and its
// close. The paper editor implements it; tests use fakes. Main thread only.
#pragma once

#include <QtCore/QFuture>
#include <QtCore/QObject>
#include <QtCore/QString>

#include <functional>
#include <optional>

namespace tovra {

struct EditorSave;

class PaperEditorHandle : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;

    // Raised on every change of the paper document.
    virtual int revision() const = 0;
    // Whether the editor was opened for editing.
    virtual bool isEditable() const = 0;
    // The last failed journal write or save of the autosave; none again once a save lands.
    virtual std::optional<QString> autosaveError() const = 0;
    // Journal operations replayed when the note was opened.
    virtual int recoveredOperations() const { return 0; }
    // Ends text editing, seals the ink and flushes the autosave; the future ends when
    // everything is saved or has failed.
    virtual QFuture<void> close() { return QtFuture::makeReadyFuture(); }
    // Ends text editing and saves what the autosave holds; the future ends when it is saved or failed.
    virtual QFuture<void> flush() { return QtFuture::makeReadyFuture(); }
    // The application goes to the background: as flush, after sealing the ink of every page.
    virtual QFuture<void> enterBackground() { return flush(); }
    // Blocks until the autosave has written; true when nothing is left unsaved.
    virtual bool flushSynchronously() { return true; }
    // The autosave holds changes the store doesn't have: its last save failed and is tried again.
    virtual bool holdsUnsavedChanges() const { return false; }
    // A sync finished: ink and pictures that were missing are asked for again.
    virtual QFuture<void> syncBrought() { return QtFuture::makeReadyFuture(); }
    // Told of each paper save.
    void setSaveObserver(std::function<void(const EditorSave &)> observer) { m_onSaved = std::move(observer); }

signals:
    void revisionChanged();
    void autosaveErrorChanged();
    // A save landed; its observer has heard it.
    void saveLanded();

protected:
    void saved(const EditorSave &save)
    {
        if (m_onSaved)
            m_onSaved(save);
        emit saveLanded();
    }

private:
    std::function<void(const EditorSave &)> m_onSaved;
};

} // namespace tovra
