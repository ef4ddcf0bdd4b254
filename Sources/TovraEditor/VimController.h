// Puts one note text view under Vim mode: owns the engine and its buffer over the view, takes
// the view's keys (through the editor's delegate, ahead of the application's) and its reports
// (as an observer), turns key events into Vim keys, and after every key and outside change
// brings the cursor drawing, the caret colour and the line-number gutter up to date, scrolls
// and pulses the cursor and publishes a `VimStatus`. Created by `NoteEditorView::setVimMode`
// and detached when Vim mode goes off. Main thread only.
#pragma once

#include "TovraEditor/TextViewDelegate.h"
#include "TovraEditor/TextViewObserver.h"
#include "TovraEditor/VimStatus.h"

#include <QtCore/QMetaObject>
#include <QtCore/QPointer>

#include <functional>
#include <memory>
#include <optional>

class QKeyEvent;

namespace tovra {

class EditorCanvas;
class LineNumberGutterView;
class TextViewVimBuffer;
class TovraTextView;
class VimCursorDrawing;

class VimController final : private TextViewObserver {
public:
    // The canvas must show the view; both must outlive the controller or see it detach first.
    VimController(EditorCanvas &canvas, const VimOptions &options);
    ~VimController() override;
    VimController(const VimController &) = delete;
    VimController &operator=(const VimController &) = delete;

    VimEngine &engine() { return *m_engine; }
    TextViewVimBuffer &buffer() { return *m_buffer; }
    VimCursorDrawing &drawing() { return *m_drawing; }
    bool isAttached() const { return m_attached; }

    // Gives the view its caret and keys back and forgets every hook; safe to call twice.
    void detach();
    // Publishes the engine's state to the view, the gutter and `onStatusChange`.
    void refresh();
    void setOptions(const VimOptions &options);
    // Shows a message from the host and publishes the status.
    void showMessage(const std::optional<VimMessage> &message);
    VimStatus status() const;
    std::function<void(const VimStatus &)> onStatusChange;
    // The gutter whose cursor line follows Vim's cursor; none while no line numbers show.
    void setGutter(LineNumberGutterView *gutter);

    // What the editor's delegate asks before its own keys and commands.
    TextViewDelegate &interceptors();
    // The Ctrl chords Vim takes ahead of the menus in its current state (Ctrl+R, Ctrl+C and
    // Ctrl+[ outside insert mode; Ctrl+C and Ctrl+[ in insert mode; Ctrl+U and Ctrl+W too on an
    // open command line).
    bool claimsShortcut(const QKeyEvent &event) const;

    // Whether a key goes on to the text view (a Ctrl chord Vim leaves to the editor, a key typed
    // in insert mode, any key while an input method composes) rather than being Vim's.
    bool passesToEditor(const QKeyEvent &event) const;
    // Whether the platform's input method may take keys: in insert mode, or while it composes.
    // Elsewhere every key is Vim's.
    bool takesInputMethod() const;
    // Text an input method commits outside insert mode with no composition under way: typed to
    // Vim key by key. False when it is the note's (insert mode, a composition, Vim detached).
    bool typeCommittedText(const QString &text);

    // The key Vim sees for an event; none for an event without text, and for Delete.
    static std::optional<VimKey> key(const QKeyEvent &event);
    // How far the cursor or the scroll must move for a pulse: a third of the visible height, 120 at least.
    static double pulseThreshold(double visibleHeight);

private:
    class Interceptors;
    struct Place {
        double y = 0;
        double scroll = 0;
    };

    bool keyDown(const QKeyEvent &event);
    bool keyEquivalent(const QKeyEvent &event);
    bool command(EditorCommand command);
    bool run(const VimKey &key);
    void selectionChangedOutside();
    std::optional<Place> cursorPlace() const;
    void pulseAfterAJump(const std::optional<Place> &before);
    void scrollToCursor(qsizetype location);

    // ---- TextViewObserver ----
    void willUndoOrRedo() override;
    void didUndoOrRedo() override { selectionChangedOutside(); }
    void textChanged() override;
    void mouseWentDown() override;
    void mouseWentUp() override { selectionChangedOutside(); }
    void resignedFocus() override;
    void charactersEdited(TextRange edited, qsizetype changeInLength) override;
    void storageReported(const TextStorage::EditReport &report) override;
    void vimSelectionChanged() override { selectionChangedOutside(); }
    void focusChanged() override { refresh(); }
    void textViewDestroyed() override;

    QPointer<EditorCanvas> m_canvas;
    TovraTextView *m_view = nullptr; // null once detached or gone
    std::unique_ptr<TextViewVimBuffer> m_buffer;
    std::unique_ptr<VimEngine> m_engine;
    std::unique_ptr<VimCursorDrawing> m_drawing;
    std::unique_ptr<Interceptors> m_interceptors;
    QPointer<LineNumberGutterView> m_gutter;
    QMetaObject::Connection m_focusWindow;
    bool m_attached = false;
    bool m_handlingKey = false;
};

} // namespace tovra
