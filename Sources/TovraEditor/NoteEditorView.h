// The view one open rich-text note lives in: the headless text view, its canvas (a scroll
// area) laid out as a centred or leading-aligned text column, the find bar, and the editor's
// outward operations: snapshots, blocks, revealing a heading, showing search matches (both
// deferred until the view is shown and laid out), moving pasted title text into the body,
// focus and restyling. The app-wide notifications that refresh task rows, event cards and
// remote pictures arrive through `EditorNotifications`. Main thread only.
#pragma once

#include "TovraEditor/CommandTarget.h"
#include "TovraEditor/EditorCanvas.h"
#include "TovraEditor/ResourceProvider.h"
#include "TovraEditor/TextFinder.h"
#include "TovraEditor/TovraTextView.h"
#include "TovraEditor/VimStatus.h"

#include <QtCore/QStringList>
#include <QtCore/QVariantMap>
#include <QtWidgets/QWidget>

#include <functional>
#include <memory>
#include <optional>

class QMimeData;

namespace tovra {

class EditorActions;
class FindBar;
class CodeHighlighting;
class FloatPictureLayout;
class Folding;
class TableOfContents;
class LineNumberGutterView;
class SyntaxHighlighter;
class ResourceRendering;
class VimController;

// Where the editors hear that tasks, events, attachments or remote pictures changed. Payloads are
// dictionaries: "ids" (a string list) and "images" (a map); anything missing or of another
// type reads as empty.
class EditorNotifications : public QObject {
    Q_OBJECT
public:
    static EditorNotifications &shared();

signals:
    void tasksDidChange(const QVariantMap &userInfo);
    void eventsDidChange(const QVariantMap &userInfo);
    void remoteImagesFailed(const QVariantMap &userInfo);
    void resourcesDidChange(const QVariantMap &userInfo);
};

// How the Vim cursor shows: the ranges its block is painted over, and the style of the overlay
// drawn over the text ("block", "ring" or "halo"), none without one. Display only.
struct VimCursorPaint {
    std::vector<TextRange> painted;
    std::optional<QString> drawn;
};

class NoteEditorView : public QWidget, public CommandTarget, private TextViewObserver {
    Q_OBJECT
public:
    struct PreparedContent {
        AttributedText storage;
        bool hasResources = false;
        // Touches no view: may run on any thread.
        static PreparedContent prepare(const std::vector<Block> &blocks, const EditorStyle &style);
    };

    // The style is not owned and must outlive the view.
    NoteEditorView(PreparedContent content, const EditorStyle &style, QWidget *parent = nullptr);
    NoteEditorView(const std::vector<Block> &blocks, const EditorStyle &style, QWidget *parent = nullptr);
    ~NoteEditorView() override;

    TovraTextView &textView() { return *m_textView; }
    const TovraTextView &textView() const { return *m_textView; }
    EditorCanvas &scrollView() { return *m_canvas; }
    const EditorCanvas &scrollView() const { return *m_canvas; }
    TextUndo &undoManagerForTesting() { return m_textView->undoManager(); }
    FindBar &findBar();
    // The editor's commands as actions; those with keys act while the editor has focus.
    EditorActions &actions() { return *m_actions; }
    // Every command sent from the menus: performed on the text view, or a beep while it can't act.
    // While a field of the editor's own has the keys (the find bar's, a task's title) the command
    // passes on, as the note's text is not where they go.
    bool takeCommand(EditorCommand command, const CommandSender &sender) override;
    // Whether takeCommand would act: the text view's own check, off from such a field.
    bool canTakeCommand(EditorCommand command, const CommandSender &sender) const override;

    // The text column. Setting any of these lays the column out again.
    double minimumHorizontalInset() const { return m_minimumHorizontalInset; }
    void setMinimumHorizontalInset(double inset);
    double maxContentWidth() const { return m_maxContentWidth; }
    void setMaxContentWidth(double width);
    bool alignsTextLeading() const { return m_alignsTextLeading; }
    void setAlignsTextLeading(bool leading);
    // The width of a line-number gutter left of the text (0: none).
    void setGutterWidth(double width);
    // Shows the line-number gutter while either option is on, reserving its width; the cursor
    // line follows the selection's start.
    void showLineNumbers(bool number, bool relative);
    LineNumberGutterView *lineNumberGutter() const { return m_lineNumbers; }
    // The numbers the gutter shows in its visible part, top to bottom.
    QStringList visibleLineNumbers() const;
    // Vim mode. On: makes the controller (or gives the present one the options and handlers),
    // and shows the line numbers the options ask for, also after ":set" changes them. Off:
    // detaches and drops the controller, hides the line numbers and reports no status.
    void setVimMode(bool enabled, const VimOptions &options,
                    std::function<std::optional<VimMessage>(VimExCommand)> onExCommand,
                    std::function<void(const VimOptions &)> onOptionsChange,
                    std::function<void(const std::optional<VimStatus> &)> onStatus);
    VimController *vimController() const { return m_vim.get(); }
    // Nothing while Vim is off.
    VimCursorPaint vimCursorDrawing() const;
    // The inset of the column from the view's edge, as last laid out.
    double columnInset() const { return m_inset; }

    // The attachment service, held weakly when it is a QObject.
    void setResourceProvider(ResourceProvider *provider);
    ResourceProvider *resourceProvider() const { return m_resources.get(); }
    ResourceRendering &resourceRendering() { return *m_rendering; }
    // The text view's, held weakly.
    // Colours the code blocks with `highlighter` (not owned; the application's lives for the
    // process); null turns code highlighting off.
    void setSyntaxHighlighter(SyntaxHighlighter *highlighter);
    CodeHighlighting *codeHighlighting() const { return m_highlighting.get(); }

    void setEventProvider(EventProvider *provider) { m_textView->setEventProvider(provider); }
    EventProvider *eventProvider() const { return m_textView->eventProvider(); }
    // Replaces the pictures the resource provider reports as failed downloads, without an
    // undo step, and tells the provider which.
    void applyFailedRemoteImages();

    // The application's answers to the text view's questions (links, checkpoints, the assistant,
    // new tasks, intercepted keys); not owned, may be null. The editor asks about checkmarks itself.
    void setTextDelegate(TextViewDelegate *delegate);

    std::function<void()> onChange;
    std::function<void()> onSelectionChange;

    EditorSnapshot snapshot() const { return m_textView->snapshot(); }
    std::vector<Block> blocks() const;
    // The block index after the caret's paragraph: where a new task block goes.
    qsizetype taskInsertionIndex() const;

    // False when no heading carries the anchor; true when shown or deferred.
    bool revealHeading(const QString &anchorID);
    void showSearchMatches(const QStringList &terms, bool scrollToFirst, const std::optional<QString> &file);
    const std::optional<QString> &pendingHeading() const { return m_pendingHeading; }
    bool hasPendingSearch() const { return m_pendingSearch.has_value(); }

    void focus();
    void focusAtStart();
    // Text typed into the title that belongs in the body: inserted at the start as one "Paste".
    // When `pasted` holds the paste that brought it, its rich form is used, less the line that
    // stayed in the title.
    void moveIntoBody(const QString &text, const QString &title, const QMimeData *pasted = nullptr);
    // Restyles the whole text with another style (which must outlive the view).
    void apply(const EditorStyle &style);

    // Lays the column out now (normally on resize and when a setting changes).
    void layoutColumn();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void showEvent(QShowEvent *event) override;

private:
    bool ownFieldHasFocus() const;
    // The view's reports, passed on to `onChange` and `onSelectionChange`.
    void documentChanged() override;
    void selectionChanged() override;
    void runDeferred();
    void replaceRemoteImages(const std::map<QString, PastedImage> &images, bool undoable);
    bool ready() const;

    class TextDelegate;
    std::unique_ptr<TextDelegate> m_delegate;
    std::unique_ptr<TovraTextView> m_textView;
    WeakProvider<ResourceProvider> m_resources;
    // Draws the text view's attachments; destroyed before it.
    std::unique_ptr<ResourceRendering> m_rendering;
    std::unique_ptr<FloatPictureLayout> m_floats;
    std::unique_ptr<Folding> m_folds;
    std::unique_ptr<TableOfContents> m_contents;
    // Colours code blocks when the editor has a highlighter; destroyed before the text view.
    std::unique_ptr<CodeHighlighting> m_highlighting;
    // Destroyed before the text view it observes.
    std::unique_ptr<EditorActions> m_actions;
    EditorCanvas *m_canvas = nullptr;
    FindBar *m_findBar = nullptr;
    LineNumberGutterView *m_lineNumbers = nullptr; // a child of the canvas's viewport
    // Destroyed before the canvas and the text view it hooks into.
    std::unique_ptr<VimController> m_vim;
    std::function<std::optional<VimMessage>(VimExCommand)> m_vimExCommand;
    std::function<void(const VimOptions &)> m_vimOptionsChange;
    double m_minimumHorizontalInset = 44;
    double m_maxContentWidth = 760;
    bool m_alignsTextLeading = true;
    double m_gutter = 0;
    double m_inset = -1;
    double m_columnWidth = -1;
    std::optional<QString> m_pendingHeading;
    std::optional<std::pair<QStringList, std::optional<QString>>> m_pendingSearch;
};

} // namespace tovra
