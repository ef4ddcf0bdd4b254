/*
 * Opens paper editors through one replaceable factory and tracks them by note id. The open
 * registry holds weak pointers, while a separate map owns the editors whose close left unsaved
 * changes. hold enters an editor in both, and a landed save with nothing left, or dropHeld,
 * removes it from both. The flushes walk the open registry, which is how held editors get saved
 * along with the rest. The shared tools and the active editor are created on first use and live
 * until the process ends.
 */
#include "TovraNotes/Session/PaperEditor.h"
#include "TovraPlatform/Continuation.h"

#include "TovraNotes/Support/Settings.h"
#include "TovraPaperEditor/PaperCanvasView.h"
#include "TovraPaperEditor/PaperEditorView.h"
#include "TovraPlatform/Log.h"
#include "TovraPlatform/SelfTest.h"

#include <QtCore/QPromise>
#include <QtCore/QSettings>

#include <stdexcept>

namespace tovra {

namespace {

PaperEditors::Factory &factory()
{
    static PaperEditors::Factory installed;
    return installed;
}

// The tool state's record in this device's settings.
class SettingsToolStorage : public PaperToolStorage {
public:
    std::optional<QByteArray> data(const QString &key) const override
    {
        const QVariant value = m_settings.backing().value(key);
        // A missing key gives an invalid value, so it counts as no record, just like a value of
        // another type.
        if (value.typeId() != QMetaType::QByteArray)
            return std::nullopt;
        return value.toByteArray();
    }
    void setData(const QString &key, const QByteArray &data) override { m_settings.backing().setValue(key, data); }

private:
    Settings m_settings;
};

} // namespace

void PaperEditors::setFactory(Factory made) { factory() = std::move(made); }

QFuture<std::shared_ptr<PaperEditorHandle>> PaperEditors::openEditor(const PaperEditor::OpenOptions &options)
{
    if (factory())
        return factory()(options);
    // The error travels in the future instead of being thrown, so callers handle a missing factory
    // like any failed open.
    QPromise<std::shared_ptr<PaperEditorHandle>> failed;
    failed.start();
    failed.setException(std::make_exception_ptr(std::runtime_error("no paper editor")));
    failed.finish();
    return failed.future();
}

void PaperEditors::installEditor()
{
    setFactory([](const PaperEditor::OpenOptions &options) {
        // Only the pointer type changes here; the handle shares ownership of the same editor.
        return tovra::then(PaperEditor::open(options), [](std::shared_ptr<PaperEditor> editor) {
            return std::shared_ptr<PaperEditorHandle>(std::move(editor));
        });
    });
}

QWidget *PaperEditors::makeView(PaperEditorHandle &editor)
{
    if (auto *real = qobject_cast<PaperEditor *>(&editor)) {
        auto *view = new PaperEditorView(*real);
        // Focus given to the view goes on to the canvas inside it.
        view->setFocusProxy(view->canvas());
        return view;
    }
    auto *blank = new QWidget;
    blank->setObjectName(QStringLiteral("paperCanvas"));
    blank->setFocusPolicy(Qt::StrongFocus);
    return blank;
}

// An entry does not keep its editor alive and can outlast it, reading as null, so check the
// pointer as well as the key.
std::map<QString, QPointer<PaperEditorHandle>> &PaperEditors::open()
{
    static std::map<QString, QPointer<PaperEditorHandle>> editors;
    return editors;
}

std::map<QString, QFuture<void>> &PaperEditors::closing()
{
    static std::map<QString, QFuture<void>> closes;
    return closes;
}

namespace {

// The entry owns the editor. The connection is kept so that it can be cut when the entry leaves
// the map.
struct Held {
    std::shared_ptr<PaperEditorHandle> editor;
    QMetaObject::Connection landed;
};

// Never destroyed: an editor must not go after the application object.
std::map<QString, Held> &heldEditors()
{
    static auto *held = new std::map<QString, Held>;
    return *held;
}

// Unregisters the editor unless another has taken its place.
void forget(const QString &noteID, const PaperEditorHandle *editor)
{
    auto &open = PaperEditors::open();
    if (const auto found = open.find(noteID); found != open.end() && found->second == editor)
        open.erase(found);
}

} // namespace

void PaperEditors::hold(const QString &noteID, std::shared_ptr<PaperEditorHandle> editor)
{
    // Goes first because it may erase the note's open entry, which the next line sets for the new
    // editor.
    dropHeld(noteID);
    open()[noteID] = editor.get();
    // The connection belongs to the editor, so capturing the shared pointer in it would make the
    // editor keep itself alive.
    QPointer<PaperEditorHandle> weak = editor.get();
    const QMetaObject::Connection landed =
        QObject::connect(editor.get(), &PaperEditorHandle::saveLanded, &ActivePaperEditor::shared(), [noteID, weak] {
            const auto found = heldEditors().find(noteID);
            // A save can land while newer changes remain, and the editor then stays held. The
            // pointer comparison keeps an editor that has been replaced from releasing its
            // successor.
            if (!weak || found == heldEditors().end() || found->second.editor.get() != weak || weak->holdsUnsavedChanges())
                return;
            // Released after this call: the editor is the one emitting.
            const Held done = std::move(found->second);
            heldEditors().erase(found);
            forget(noteID, done.editor.get());
            QObject::disconnect(done.landed);
            // The queued call carries a copy of the entry, so this reference lasts until a later
            // turn of the event loop, after the signal has returned.
            QMetaObject::invokeMethod(&ActivePaperEditor::shared(), [done] {}, Qt::QueuedConnection);
        });
    heldEditors()[noteID] = Held{std::move(editor), landed};
}

std::shared_ptr<PaperEditorHandle> PaperEditors::takeHeld(const QString &noteID)
{
    const auto found = heldEditors().find(noteID);
    if (found == heldEditors().end())
        return nullptr;
    // Ownership passes to the caller, and cutting the connection stops later saves from releasing
    // the editor. The open registry is left as it is, so the note still counts as open.
    Held taken = std::move(found->second);
    heldEditors().erase(found);
    QObject::disconnect(taken.landed);
    return std::move(taken.editor);
}

void PaperEditors::dropHeld(const QString &noteID)
{
    // The local pointer keeps the editor alive while forget compares it with the registry; the
    // held map's reference ends with this statement.
    if (const std::shared_ptr<PaperEditorHandle> editor = takeHeld(noteID))
        forget(noteID, editor.get());
}

PaperToolState &PaperEditors::tools()
{
    // Without storage the self-test neither reads nor changes the user's tool settings.
    static PaperToolStorage *storage =
        SelfTest::isRunning() ? nullptr : new SettingsToolStorage;
    static PaperToolState *shared = new PaperToolState(storage);
    return *shared;
}

QFuture<void> PaperEditors::flush(const QString &noteID)
{
    const auto found = open().find(noteID);
    // An entry whose editor is gone counts the same as no entry.
    if (found == open().end() || !found->second)
        return QtFuture::makeReadyFuture();
    return found->second->flush();
}

void PaperEditors::enterBackground()
{
    const auto editors = open(); // a copy: a save may reach the registry
    for (const auto &[noteID, editor] : editors)
        if (editor)
            editor->enterBackground();
}

bool PaperEditors::flushSynchronously()
{
    bool allSaved = true;
    const auto editors = open(); // a copy: a save may reach the registry
    for (const auto &[noteID, editor] : editors) {
        // Each live editor is tried whatever the earlier results, so one failure doesn't cost the
        // other notes their save.
        if (editor && !editor->flushSynchronously()) {
            qCWarning(logSave, "A paper note couldn't be saved: %s", qPrintable(noteID));
            allSaved = false;
        }
    }
    return allSaved;
}

ActivePaperEditor &ActivePaperEditor::shared()
{
    static ActivePaperEditor *active = new ActivePaperEditor;
    return *active;
}

void ActivePaperEditor::setEditor(PaperEditorHandle *editor)
{
    // Setting the same editor again is silent. Otherwise the pointer is stored before the signal,
    // so listeners that call editor() get the new one.
    if (m_editor == editor)
        return;
    m_editor = editor;
    emit editorChanged();
}


} // namespace tovra
