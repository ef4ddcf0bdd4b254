// The paper editor as the rest of the application meets it: an open paper note's editor
// (its revision, whether it edits, what its session replayed, its saves and autosave errors,
// its close), opened through a factory that the paper editor installs; the registry of open editors, closes in flight and
// the shared tools; the editor that menus act on; and the canvas view. No paper editor is part
// of this build: without a factory every open fails. Main thread only.
#pragma once

#include "TovraNotes/Session/PaperEditorHandle.h"
#include "TovraPaperEngine/PaperAutosave.h"
#include "TovraStore/NoteStoreAPI.h"

#include <QtCore/QFuture>
#include <QtCore/QObject>
#include <QtCore/QPointer>
#include <QtCore/QString>
#include <QtWidgets/QWidget>

#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <optional>

namespace tovra {

class NoteStore;
class ResourceLibrary;

// The tool, pens, colours and widths shared by every paper editor.
class PaperToolState : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;
};

class PaperEditor : public PaperEditorHandle {
    Q_OBJECT
public:
    struct OpenOptions {
        QString noteID;
        NoteStore *store = nullptr;          // not owned
        ResourceLibrary *resources = nullptr; // not owned
        bool isEditable = false;
        PaperToolState *tools = nullptr; // not owned
        std::optional<QString> thumbnailDirectory;
        double screenScale = 2;
        PaperAutosave::Timing timing;
    };
    // Opens a note's paper session; the future fails with the store's error when the note
    // can't be read.
    using Factory = std::function<QFuture<std::shared_ptr<PaperEditor>>(const OpenOptions &)>;
    static void setFactory(Factory factory);
    // Fails when no factory is installed.
    static QFuture<std::shared_ptr<PaperEditor>> open(const OpenOptions &options);

    PaperEditor(QString noteID, bool isEditable, QObject *parent = nullptr);

    const QString &noteID() const { return m_noteID; }
    int revision() const override { return m_revision; }
    bool isEditable() const override { return m_isEditable; }
    // The real editor answers these from its paper session and autosave.
    std::optional<QString> autosaveError() const override { return std::nullopt; }
    // Journal operations replayed when the note was opened.
    virtual int recoveredOperations() const { return 0; }
    // Told of each paper save.
    void setSaveObserver(std::function<void(const EditorSave &)> observer) { m_onSaved = std::move(observer); }

    // Ends text editing, seals oversized pages and flushes the autosave. The future ends when
    // everything is saved or has failed.
    virtual QFuture<void> close();

protected:
    // A change of the paper document.
    void documentChanged();
    // A paper save landed.
    void saved(const EditorSave &save)
    {
        if (m_onSaved)
            m_onSaved(save);
    }

private:
    QString m_noteID;
    bool m_isEditable;
    int m_revision = 0;
    std::function<void(const EditorSave &)> m_onSaved;
};

// The application's paper editors.
namespace PaperEditors {
// Note id to its open editor.
std::map<QString, QPointer<PaperEditor>> &open();
// Note id to a close in flight.
std::map<QString, QFuture<void>> &closing();
PaperToolState &tools();
} // namespace PaperEditors

// The paper editor that menus and commands act on; held weakly.
class ActivePaperEditor : public QObject {
    Q_OBJECT
public:
    static ActivePaperEditor &shared();
    PaperEditor *editor() const { return m_editor.data(); }
    void setEditor(PaperEditor *editor);

signals:
    void editorChanged();

private:
    QPointer<PaperEditor> m_editor;
};

// Where a paper editor draws; the paper editor fills it.
class PaperCanvasView : public QWidget {
    Q_OBJECT
public:
    explicit PaperCanvasView(PaperEditor &editor, QWidget *parent = nullptr);
    PaperEditor *editor() const { return m_editor.data(); }

private:
    QPointer<PaperEditor> m_editor;
};

} // namespace tovra
