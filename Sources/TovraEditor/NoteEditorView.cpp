/*
 * Builds one note's editor from its blocks and joins the helpers that draw, fold, search and drive
 * its text. Blocks become styled text in `prepare`, and the constructor then hangs the canvas,
 * attachments, floats and delegate on a single text view. Resizing, showing and changed column
 * settings end in `layoutColumn`, which also starts a heading reveal or search that had to wait
 * for a visible, sized view. Keys go to Vim's hooks before the application's delegate, and
 * process-wide changes come in through one shared hub. Helpers are known to the text view by plain
 * pointers, so each such pointer is cleared before its helper is freed.
 */
#include "TovraEditor/NoteEditorView.h"

#include "TovraEditor/BlockHandle.h"
#include "TovraEditor/Clipboard.h"

#include "TovraTasks/TaskRecord.h"

#include "TovraEditor/CodeHighlighting.h"
#include "TovraEditor/EditorRoute.h"
#include "TovraEditor/EventEditing.h"
#include "TovraEditor/FloatPictureLayout.h"
#include "TovraEditor/Folding.h"
#include "TovraEditor/LineNumberGutter.h"
#include "TovraEditor/SearchHighlights.h"
#include "TovraEditor/ResourceRendering.h"
#include "TovraEditor/VimController.h"
#include "TovraEditor/VimCursorDrawing.h"

#include "TovraEditor/EditorActions.h"

#include "TovraEditor/FindBar.h"
#include "TovraEditor/ListEditing.h"
#include "TovraEditor/TableAttachment.h"
#include "TovraEditor/TableCellView.h"
#include "TovraEditor/TableOfContents.h"
#include "TovraText/Projection.h"
#include "TovraText/PrivateTyping.h"
#include "TovraPlatform/SignalHub.h"

#include <QtCore/QMimeData>
#include <QtCore/QTimer>
#include <QtGui/QAction>
#include <QtGui/QKeyEvent>
#include <QtWidgets/QApplication>
#include <QtWidgets/QScrollBar>
#include <QtWidgets/QVBoxLayout>

#include <cmath>

namespace tovra {

namespace {

// "images": id -> {"src", "alt"}; anything missing or of another type reads as no picture.
std::map<QString, PastedImage> failedImages(const QVariantMap &info)
{
    // An entry without a string "src" is skipped, while one whose "alt" is missing or mistyped
    // keeps its picture and the default alt. So {"a": {"src": "x"}, "b": {"alt": "y"}} gives one
    // picture, under "a".
    std::map<QString, PastedImage> images;
    const QVariant value = info.value(QStringLiteral("images"));
    if (value.typeId() != QMetaType::QVariantMap)
        return images;
    const QVariantMap map = value.toMap();
    for (auto it = map.begin(); it != map.end(); ++it) {
        const QVariantMap entry = it.value().toMap();
        const QVariant src = entry.value(QStringLiteral("src"));
        if (src.typeId() != QMetaType::QString)
            continue;
        PastedImage image;
        image.src = src.toString();
        if (const QVariant alt = entry.value(QStringLiteral("alt")); alt.typeId() == QMetaType::QString)
            image.alt = alt.toString();
        images.emplace(it.key(), std::move(image));
    }
    return images;
}

} // namespace

// Made on the first call and not deleted here, so the lambdas may hold `made` by pointer. The two
// links to the signal hub are set up inside the initializer, which runs once, so a change is
// passed on once however many editors listen.
EditorNotifications &EditorNotifications::shared()
{
    static EditorNotifications *hub = [] {
        auto *made = new EditorNotifications;
        // The calendar sync posts its changes to the whole process; event cards hear them here.
        QObject::connect(&SignalHub::shared(), &SignalHub::eventsDidChange, made,
                         [made] { emit made->eventsDidChange({}); });
        // The task store's changes: the ids under "ids", none when anything may have changed.
        QObject::connect(&SignalHub::shared(), &SignalHub::tasksDidChange, made, [made](const QSet<QString> &ids) {
            // An empty set goes out as an empty list, which the editors take as a call to refresh
            // every task row.
            emit made->tasksDidChange({{QStringLiteral("ids"), QStringList(ids.begin(), ids.end())}});
        });
        return made;
    }();
    return *hub;
}

NoteEditorView::PreparedContent NoteEditorView::PreparedContent::prepare(const std::vector<Block> &blocks,
                                                                         const EditorStyle &style)
{
    // The text is built first because the table pass reads block attributes back from it.
    // `hasResources` lets the constructor skip attaching when no block is an atom.
    PreparedContent content;
    content.storage = Projection::attributedString(blocks, style);
    content.hasResources = std::any_of(blocks.begin(), blocks.end(), [](const Block &b) { return b.kind.isAtom(); });
    // A table's cells are read here, off the main thread, for its grid.
    if (std::any_of(blocks.begin(), blocks.end(), [](const Block &b) { return b.kind.isTable(); })) {
        // Visits each attachment character by searching again from one past the last hit; indexes
        // 1 and 3 in a four-character text are both tried, then the search from 4 returns -1 and
        // ends the loop. The character alone doesn't tell a table from another attachment, so the
        // block attribute decides.
        const QString &string = content.storage.string();
        for (qsizetype i = string.indexOf(QChar(Projection::attachmentCharacter)); i >= 0;
             i = string.indexOf(QChar(Projection::attachmentCharacter), i + 1))
            if (const auto block = Projection::blockAttribute(content.storage, i); block && block->kind().isTable())
                TableAttachment::prepare(block);
    }
    return content;
}

void NoteEditorView::setSyntaxHighlighter(SyntaxHighlighter *highlighter)
{
    // Both plain pointers are cleared before the old object is freed, or the text view would go on
    // calling a highlighter that is gone. A null argument stops there, with highlighting off.
    m_textView->layoutHelpers().codeHighlighting = nullptr;
    m_textView->textSystem().highlighting = nullptr;
    m_highlighting.reset();
    if (!highlighter)
        return;
    m_highlighting = std::make_unique<CodeHighlighting>(*highlighter, *m_textView);
    m_textView->layoutHelpers().codeHighlighting = m_highlighting.get();
    m_textView->textSystem().highlighting = m_highlighting.get();
}

NoteEditorView::NoteEditorView(const std::vector<Block> &blocks, const EditorStyle &style, QWidget *parent)
    : NoteEditorView(PreparedContent::prepare(blocks, style), style, parent)
{
}

// The one delegate of the text view: checkmark questions are the editor's, the rest goes to the
// application's delegate when there is one.
class NoteEditorView::TextDelegate final : public TextViewDelegate {
public:
    // `owner` is the editor, used as the parent of the checkmark alert.
    explicit TextDelegate(QWidget *owner) : m_owner(owner) {}
    TextViewDelegate *next = nullptr;
    // Vim mode's key hooks, asked before the application's.
    TextViewDelegate *vim = nullptr;

    // With no application delegate, this and the other forwarding methods fall back to the base
    // class's answer, an empty one or no action, so the text view can ask at any time.
    double now() const override { return next ? next->now() : TextViewDelegate::now(); }
    QString makeID() override { return next ? next->makeID() : TextViewDelegate::makeID(); }
    void checkpoint(const EditorSnapshot &snapshot, EditCheckpoint reason) override
    {
        if (next)
            next->checkpoint(snapshot, reason);
    }
    std::optional<QString> storedPastedTodoChoice() const override
    {
        return next ? next->storedPastedTodoChoice() : std::nullopt;
    }
    bool openURL(const QUrl &url) override { return next ? next->openURL(url) : TextViewDelegate::openURL(url); }
    void pasteRefused(const QString &sentence) override
    {
        if (next)
            next->pasteRefused(sentence);
    }
    void confirmCheckmarkLoss(const QString &itemText, std::function<void()> proceed) override
    {
        // Answered here even when an application delegate is set; `next` is not asked.
        ListEditing::checkmarkConfirmation(m_owner)(itemText, std::move(proceed));
    }
    bool offersAssistant() const override { return next && next->offersAssistant(); }
    void runAssistant(AssistantCommand command) override
    {
        if (next)
            next->runAssistant(command);
    }
    void newTask() override
    {
        if (next)
            next->newTask();
    }
    std::map<QString, TaskRecord> taskSnapshots(const std::vector<QString> &taskIDs) override
    {
        return next ? next->taskSnapshots(taskIDs) : TextViewDelegate::taskSnapshots(taskIDs);
    }
    RecentColorStore *recentColorStore() override { return next ? next->recentColorStore() : nullptr; }
    bool interceptKey(const QKeyEvent &event) override
    {
        // Vim is asked first and the `||` stops at the first taker, so a key that Vim handles
        // doesn't reach the application's hook. The two methods below keep the same order.
        return (vim && vim->interceptKey(event)) || (next && next->interceptKey(event));
    }
    bool interceptKeyEquivalent(const QKeyEvent &event) override
    {
        return (vim && vim->interceptKeyEquivalent(event)) || (next && next->interceptKeyEquivalent(event));
    }
    bool interceptCommand(EditorCommand command) override
    {
        return (vim && vim->interceptCommand(command)) || (next && next->interceptCommand(command));
    }

private:
    QWidget *m_owner;
};

// The order of construction matters: the rendering needs the text view, the floats need the
// canvas's layout engine, and the observer is added once the helpers stand. The destructor undoes
// this by hand.
NoteEditorView::NoteEditorView(PreparedContent content, const EditorStyle &style, QWidget *parent)
    : QWidget(parent)
{
    setObjectName(QStringLiteral("noteEditor"));
    // The content is in place before the edit pipeline can see it, and nothing is undoable.
    m_textView = std::make_unique<TovraTextView>(style, std::move(content.storage));
    // Starts without a provider; `setResourceProvider` hands one over later.
    m_rendering = std::make_unique<ResourceRendering>(nullptr, m_textView.get());
    m_textView->layoutHelpers().resourceRendering = m_rendering.get();
    if (content.hasResources && m_textView->layoutHelpers().resourceRendering)
        m_textView->layoutHelpers().resourceRendering->attach(TextRange(0, m_textView->length()), m_textView->textStorage());
    // Clears whatever the attaching above may have recorded, so the first undo can't reach behind
    // the note as it was opened.
    m_textView->undoManager().removeAllActions();

    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    m_canvas = new EditorCanvas(*m_textView, this);
    BlockHandle::enable(*m_canvas);
    m_floats = std::make_unique<FloatPictureLayout>(*m_textView, m_canvas->layoutEngine(), BlockDecoration::linePadding);
    m_textView->layoutHelpers().floatLayout = m_floats.get();
    m_folds = std::make_unique<Folding>(*m_textView);
    m_contents = std::make_unique<TableOfContents>(*m_textView);
    m_delegate = std::make_unique<TextDelegate>(this);
    m_textView->setDelegate(m_delegate.get());
    layout->addWidget(m_canvas, 1);
    // Focus given to the editor lands on the canvas, whose keys pass through `eventFilter` first
    // because of the filter installed next.
    setFocusProxy(m_canvas);
    m_canvas->installEventFilter(this);

    // `onChange` and `onSelectionChange` are still empty during construction, so the selection set
    // at the end is reported to nobody outside.
    m_textView->addObserver(this);
    m_actions = std::make_unique<EditorActions>(*m_textView);
    for (EditorCommand c : {EditorCommand::tovraToggleBold, EditorCommand::tovraToggleItalic,
                            EditorCommand::tovraToggleUnderline}) {
        QAction *action = m_actions->action(c);
        // The keys act only while focus is in this editor or a child of it, which needs the action
        // to be added to this widget. With window-wide shortcuts, two editors in one window would
        // claim the same keys and Qt would treat them as ambiguous.
        action->setShortcutContext(Qt::WidgetWithChildrenShortcut);
        addAction(action);
    }

    auto &hub = EditorNotifications::shared();
    connect(&hub, &EditorNotifications::tasksDidChange, this, [this](const QVariantMap &info) {
        // Missing or mistyped ids read as none, which refreshes every task row.
        QSet<QString> ids;
        const QVariant value = info.value(QStringLiteral("ids"));
        if (value.canConvert<QStringList>())
            for (const QString &id : value.toStringList())
                ids.insert(id);
        m_textView->tasksChanged(ids);
    });

    connect(&hub, &EditorNotifications::eventsDidChange, this, [this](const QVariantMap &) {
        // Cards far away have no view but keep the height their content gives them.
        EventEditing::reloadEventCards(*m_textView);
        m_canvas->hostedViews().reloadAll();
    });
    // The receiver is the rendering itself, so this connection ends when that object is destroyed,
    // not with the destructor's disconnect of `this`.
    connect(&hub, &EditorNotifications::resourcesDidChange, m_rendering.get(), &ResourceRendering::resourcesDidChange);
    connect(&hub, &EditorNotifications::remoteImagesFailed, this, [this](const QVariantMap &info) {
        // A failure reported while the note is open can be undone, unlike the replacement in
        // `applyFailedRemoteImages`.
        replaceRemoteImages(failedImages(info), true);
    });
    m_textView->selection().setSelectedRange(TextRange(0, 0));
}

void NoteEditorView::documentChanged()
{
    if (onChange)
        onChange();
}

void NoteEditorView::selectionChanged()
{
    // Under Vim the cursor line is the engine's cursor, which can differ from the start of the
    // selection, so selection changes leave the gutter alone.
    if (m_lineNumbers && !m_vim)
        m_lineNumbers->setCursorLocation(m_textView->selection().selectedRange().location);
    if (onSelectionChange)
        onSelectionChange();
}

NoteEditorView::~NoteEditorView()
{
    // The hub outlives every editor: nothing of it reaches this one once it is going.
    disconnect(&EditorNotifications::shared(), nullptr, this, nullptr);
    // Points into the controller freed on the next line, so it must be cleared first.
    m_delegate->vim = nullptr;
    m_vim.reset();
    m_textView->layoutHelpers().floatLayout = nullptr;
    m_floats.reset();
    m_folds.reset();
    m_contents.reset();
    // As a child widget the canvas would otherwise be deleted by the QWidget base, after the
    // members and so after the text view it refers to. The gutter, a child of its viewport, goes
    // with it.
    delete m_canvas;
    m_canvas = nullptr;
    m_textView->layoutHelpers().resourceRendering = nullptr;
    m_rendering.reset();
}

void NoteEditorView::setResourceProvider(ResourceProvider *provider)
{
    // The editor's weak reference and the renderer must name the same provider. The layout of the
    // whole text is then dropped, so that no line stays as it was measured with the former one.
    m_resources.set(provider);
    m_rendering->setProvider(provider);
    m_canvas->invalidateLayout(TextRange(0, m_textView->length()));
}

bool NoteEditorView::takeCommand(EditorCommand command, const CommandSender &sender)
{
    // False leaves the command to another target. Once the text is the target the answer is true,
    // even if the command can't act at the moment.
    if (ownFieldHasFocus())
        return false;
    EditorRoute::send(*m_textView, command, sender);
    return true;
}

bool NoteEditorView::canTakeCommand(EditorCommand command, const CommandSender &sender) const
{
    return !ownFieldHasFocus() && EditorRoute::validate(*m_textView, command, sender).enabled;
}

bool NoteEditorView::ownFieldHasFocus() const
{
    // A text field answers its own editing slots; one inside a table's cell is the cell's.
    bool field = false;
    // Climbs from the focused widget to this editor, noting on the way whether one of the widgets
    // has a `paste()` slot, which marks it as a text field. From the find bar's field the climb
    // reaches the editor with `field` true. Focus outside the editor runs out of parents and gives
    // false, and so does no focus at all.
    for (QWidget *w = QApplication::focusWidget(); w; w = w->parentWidget()) {
        if (w == this)
            return field;
        // Leaves at once even if a field was already seen below the cell, so commands typed in a
        // table still go through the text view.
        if (qobject_cast<TableCellView *>(w))
            return false;
        field = field || w->metaObject()->indexOfSlot("paste()") >= 0;
    }
    return false;
}

void NoteEditorView::setTextDelegate(TextViewDelegate *delegate) { m_delegate->next = delegate; }

void NoteEditorView::applyFailedRemoteImages()
{
    if (ResourceProvider *provider = resourceProvider())
        replaceRemoteImages(provider->failedRemoteImages(), false);
}

void NoteEditorView::replaceRemoteImages(const std::map<QString, PastedImage> &images, bool undoable)
{
    // The provider hears only of the pictures that were really replaced, and of nothing when none
    // matched.
    const QSet<QString> replaced = m_textView->replaceRemoteImages(images, undoable);
    if (ResourceProvider *provider = resourceProvider(); provider && !replaced.isEmpty())
        provider->remoteImagesReplaced(replaced);
}

std::vector<Block> NoteEditorView::blocks() const
{
    return Projection::blocks(m_textView->textStorage().text());
}

qsizetype NoteEditorView::taskInsertionIndex() const
{
    // Counted from the start of the selection: with that in block 2 the new task goes in at 3,
    // directly after it.
    return m_textView->structure().blockIndex(m_textView->selection().selectedRange().location) + 1;
}

void NoteEditorView::setMinimumHorizontalInset(double inset)
{
    m_minimumHorizontalInset = inset;
    layoutColumn();
}

void NoteEditorView::setMaxContentWidth(double width)
{
    m_maxContentWidth = width;
    layoutColumn();
}

void NoteEditorView::setAlignsTextLeading(bool leading)
{
    m_alignsTextLeading = leading;
    layoutColumn();
}

void NoteEditorView::setGutterWidth(double width)
{
    // A negative width counts as 0, so the gutter can't pull the text column outwards.
    m_gutter = std::max(0.0, width);
    layoutColumn();
}

void NoteEditorView::setVimMode(bool enabled, const VimOptions &options,
                                std::function<std::optional<VimMessage>(VimExCommand)> onExCommand,
                                std::function<void(const VimOptions &)> onOptionsChange,
                                std::function<void(const std::optional<VimStatus> &)> onStatus)
{
    // Hooks are cleared before the controller is freed, and the controller is gone before the
    // gutter is hidden, so `showLineNumbers` finds no Vim to update. The empty status is sent even
    // if Vim was already off.
    if (!enabled) {
        if (m_vim) {
            m_delegate->vim = nullptr;
            m_vim->detach();
            m_vim.reset();
            showLineNumbers(false, false);
        }
        if (onStatus)
            onStatus(std::nullopt);
        return;
    }
    // The handlers may call back into this function (a stored option changes the settings,
    // which configure Vim again), so the engine's own handlers stay and call copies of these.
    m_vimExCommand = std::move(onExCommand);
    m_vimOptionsChange = std::move(onOptionsChange);
    if (m_vim) {
        m_vim->setOptions(options);
    } else {
        m_vim = std::make_unique<VimController>(*m_canvas, options);
        m_vim->onStatusChange = [onStatus](const VimStatus &status) {
            if (onStatus)
                onStatus(status);
        };
        m_vim->engine().onExCommand = [this](VimExCommand command) -> std::optional<VimMessage> {
            // The local copy keeps the callable alive while it runs; a handler that calls
            // `setVimMode` assigns the member, which would destroy the function being executed.
            // The options handler below does the same.
            const auto handler = m_vimExCommand;
            return handler ? handler(command) : std::nullopt;
        };
        m_vim->engine().onOptionsChange = [this](const VimOptions &changed) {
            // The gutter is changed before the handler is told, so a handler that calls back in
            // finds the new numbering already shown.
            showLineNumbers(changed.number, changed.relativeNumber);
            const auto handler = m_vimOptionsChange;
            if (handler)
                handler(changed);
        };
        m_delegate->vim = &m_vim->interceptors();
    }
    // Runs after the controller exists, as that is how a gutter made here gets handed to Vim and
    // takes its cursor line from the engine.
    showLineNumbers(options.number, options.relativeNumber);
    m_vim->refresh();
}

void NoteEditorView::showLineNumbers(bool number, bool relative)
{
    if (!number && !relative) {
        // The member is null before the delete starts, so code reached during deletion sees no
        // gutter rather than a dying one.
        delete std::exchange(m_lineNumbers, nullptr);
        if (m_vim)
            m_vim->setGutter(nullptr);
        setGutterWidth(0);
        return;
    }
    if (!m_lineNumbers) {
        m_lineNumbers = new LineNumberGutterView(*m_textView, *m_canvas);
        // Set once, when the gutter is made; a later change in the width it needs moves the text
        // column through `setGutterWidth`.
        m_lineNumbers->onWidthChange = [this] { setGutterWidth(m_lineNumbers->requiredWidth()); };
        m_lineNumbers->show();
    }
    m_lineNumbers->setOptions(number, relative);
    m_lineNumbers->setCursorLocation(m_vim ? m_vim->engine().cursorLocation()
                                           : m_textView->selection().selectedRange().location);
    if (m_vim)
        m_vim->setGutter(m_lineNumbers);
    // Besides reserving the space, this runs `layoutColumn`, which gives the gutter its geometry.
    setGutterWidth(m_lineNumbers->requiredWidth());
}

VimCursorPaint NoteEditorView::vimCursorDrawing() const
{
    // The painted block and the overlay are independent, so either, both or neither may be filled
    // in.
    VimCursorPaint out;
    if (!m_vim)
        return out;
    const VimCursorDrawing &drawing = m_vim->drawing();
    if (const auto &block = drawing.blockRange())
        out.painted.push_back(*block);
    if (const auto &overlay = drawing.overlay()) {
        switch (overlay->style) {
        case VimCursorOverlay::Style::block: out.drawn = QStringLiteral("block"); break;
        case VimCursorOverlay::Style::ring: out.drawn = QStringLiteral("ring"); break;
        case VimCursorOverlay::Style::halo: out.drawn = QStringLiteral("halo"); break;
        }
    }
    return out;
}

QStringList NoteEditorView::visibleLineNumbers() const
{
    QStringList out;
    if (m_lineNumbers)
        for (const auto &label : m_lineNumbers->labels(QRectF(m_lineNumbers->rect())))
            out << label.text;
    return out;
}

void NoteEditorView::layoutColumn()
{
    // Before the first show the viewport has no size yet; the view's own width stands in.
    const double contentWidth = m_canvas->isVisible() ? m_canvas->viewport()->width() : width();
    // Leading text gets half the gutter in `inset` because the inset is taken off twice while the
    // text starts after the whole gutter. At width 600, gutter 40 and minimum 44, the inset is 64,
    // the column 600 - 128 = 472 wide and its start 84, so it ends at 556 and leaves 44 on the
    // right.
    double inset = m_alignsTextLeading ? m_gutter * 0.5 + m_minimumHorizontalInset : m_gutter + m_minimumHorizontalInset;
    // Wide panes hold the text to the maximum: width 1000 and maximum 760 give at least 120. In a
    // pane narrower than the maximum this term is negative and the minimum wins.
    inset = std::max(inset, (contentWidth - m_maxContentWidth) * 0.5);
    const std::optional<double> leading = m_alignsTextLeading
        ? std::optional<double>(m_gutter + m_minimumHorizontalInset)
        : std::nullopt;
    // Compared with the inset last applied, not the last computed, so steps under half a pixel
    // cause no new layout but can't add up unnoticed either.
    const bool insetMoved = std::abs(inset - m_inset) > 0.5;
    if (insetMoved)
        m_inset = inset;
    // A narrow pane keeps its inset while its width changes, so the column's width is compared too.
    const double columnWidth = std::max(1.0, contentWidth - 2 * m_inset);
    const bool widthMoved = std::abs(columnWidth - m_columnWidth) > 0.5;
    // The leading start is compared on its own because it can move alone: at width 1000, a gutter
    // going from 0 to 40 leaves the inset at 120 while the start goes from 44 to 84.
    if (insetMoved || widthMoved || leading != m_textView->leadingContainerInset()) {
        m_columnWidth = columnWidth;
        m_textView->setLeadingContainerInset(leading);
        m_canvas->setTextColumn(leading.value_or(m_inset), columnWidth);
    }
    if (m_lineNumbers) {
        const double columnX = leading.value_or(m_inset);
        // Rounded up so that a fractional width doesn't cut the numbers off.
        const int gutter = int(std::ceil(m_gutter));
        // In the margin, clear of the heading and toggle chevrons left of the column.
        const double x = columnX - m_minimumHorizontalInset - gutter + 4;
        // With a start of 84, minimum 44 and gutter 40, x is 4 and the gutter ends at 44, well
        // before the text. The clamp keeps it inside the viewport when the margin is too small.
        m_lineNumbers->setGeometry(std::max(0, int(std::lround(x))), 0, gutter, m_canvas->viewport()->height());
    }
    // Each layout ends here because it may be the first one with a visible, sized viewport.
    runDeferred();
}

bool NoteEditorView::ready() const
{
    // A width of at least 1 is asked for as well, since a widget can be visible before its layout
    // has given it any space.
    return isVisible() && m_canvas->isVisible() && m_canvas->viewport()->width() >= 1;
}

void NoteEditorView::runDeferred()
{
    if (!ready())
        return;
    // A heading goes first; a pending search waits for the next pass.
    if (m_pendingHeading) {
        // Taken out before the timer is set, so another layout in between doesn't schedule it
        // twice. If the view is hidden again by then, `revealHeading` stores the anchor anew. The
        // timer belongs to this editor and doesn't fire after its destruction.
        const QString anchor = *std::exchange(m_pendingHeading, std::nullopt);
        QTimer::singleShot(0, this, [this, anchor] {
            revealHeading(anchor);
            if (m_pendingSearch)
                layoutColumn();
        });
        return;
    }
    // Only searches that scroll are ever stored, hence the fixed true below.
    if (m_pendingSearch) {
        auto [terms, file] = *std::exchange(m_pendingSearch, std::nullopt);
        QTimer::singleShot(0, this, [this, terms, file] { showSearchMatches(terms, true, file); });
    }
}

FindBar &NoteEditorView::findBar()
{
    // Made on first use: most notes are opened without ever searching them.
    if (!m_findBar) {
        m_findBar = new FindBar(*m_textView, this);
        // Goes below the canvas in the column layout; closing it gives the keys back to the text.
        layout()->addWidget(m_findBar);
        connect(m_findBar, &FindBar::closed, this, [this] { m_canvas->setFocus(); });
    }
    return *m_findBar;
}

bool NoteEditorView::eventFilter(QObject *watched, QEvent *event)
{
    // Qt sends ShortcutOverride before it looks for shortcuts. Accepting it makes the key arrive
    // as a normal KeyPress, so a menu shortcut on the same key doesn't take it. The find itself
    // runs on the KeyPress alone, once for each press.
    if (watched == m_canvas && (event->type() == QEvent::ShortcutOverride || event->type() == QEvent::KeyPress)) {
        auto *key = static_cast<QKeyEvent *>(event);
        const bool find = key->matches(QKeySequence::Find);
        const bool useSelection = key->keyCombination() == QKeyCombination(Qt::ControlModifier, Qt::Key_E);
        const bool next = key->matches(QKeySequence::FindNext);
        if (FindBar::isFindKey(*key)) {
            event->accept();
            if (event->type() == QEvent::KeyPress) {
                // Under private typing the selection never reaches the find: the key does nothing.
                if (useSelection && PrivateTyping::refusesFind(QStringLiteral("performFindPanelAction:"), 7))
                    return true;
                // What `isFindKey` accepts beyond these three tests is taken as find previous.
                // Next and previous also go through `findBar()`, so they work before the bar was
                // ever opened.
                if (find || useSelection)
                    findBar().open(useSelection, FindBar::forwardedSelection(*key));
                else if (next)
                    findBar().finder().findNext();
                else
                    findBar().finder().findPrevious();
            }
            return true;
        }
    }
    return QWidget::eventFilter(watched, event);
}

void NoteEditorView::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    layoutColumn();
}

void NoteEditorView::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    // Waits for the event loop so the show is finished first. This is what starts a pending reveal
    // when no resize follows.
    QTimer::singleShot(0, this, [this] { layoutColumn(); });
}

bool NoteEditorView::revealHeading(const QString &anchorID)
{
    // An unknown anchor is turned down before anything is stored, so true means that the heading
    // existed at the time of the call.
    if (!m_textView->structure().headingLocation(anchorID))
        return false;
    if (!ready()) {
        m_pendingHeading = anchorID;
        return true;
    }
    m_canvas->setFocus();
    // Looked up again because changing focus runs event handlers, which may have altered the text
    // since the first check.
    const auto location = m_textView->structure().headingLocation(anchorID);
    if (!location)
        return false;
    TableOfContents::revealHeading(*m_textView, *location);
    return true;
}

void NoteEditorView::showSearchMatches(const QStringList &terms, bool scrollToFirst, const std::optional<QString> &file)
{
    if (!ready()) {
        // The latest request wins: a search that scrolls replaces the stored one, and one that
        // doesn't scroll clears it.
        if (scrollToFirst)
            m_pendingSearch = std::make_pair(terms, file);
        else
            m_pendingSearch.reset();
        return;
    }
    // The canvas is passed only when the first match should be scrolled to. With a file named, the
    // scrolling is left to the attachment revealed below, so the two don't compete.
    SearchHighlights::show(*m_textView, terms, scrollToFirst && !file ? m_canvas : nullptr);
    if (scrollToFirst && file)
        SearchHighlights::revealResource(*m_textView, *file, *m_canvas);
    m_canvas->viewport()->update();
}

void NoteEditorView::focus()
{
    if (window())
        m_canvas->setFocus();
}

void NoteEditorView::focusAtStart()
{
    focus();
    m_textView->selection().setSelectedRange(TextRange(0, 0));
    m_canvas->scrollRangeToVisible(TextRange(0, 0));
}

namespace {

// The words of a text joined by single spaces, however its lines and spaces ran.
QString squashed(const QString &text)
{
    // Makes texts comparable when only their white space differs: "a \n\n b" and "a b" both give
    // "a b", and blank text gives an empty string. The last word is added after the loop, as no
    // space need follow it.
    QStringList words;
    QString word;
    for (QChar c : text) {
        const char16_t u = c.unicode();
        if (c.isSpace() || (u >= 0x0A && u <= 0x0D) || u == 0x85 || u == 0x2028 || u == 0x2029) {
            if (!word.isEmpty())
                words << std::exchange(word, QString());
        } else {
            word += c;
        }
    }
    if (!word.isEmpty())
        words << word;
    return words.join(QLatin1Char(' '));
}

QString trimmedSpacesAndTabs(const QString &text)
{
    // Line breaks are kept, unlike with QString's own trimming. For a text of blanks alone `from`
    // stops at the end, the second loop doesn't run, and the result is empty.
    qsizetype from = 0;
    qsizetype to = text.size();
    while (from < to && (text[from] == QLatin1Char(' ') || text[from] == QLatin1Char('\t')))
        ++from;
    while (to > from && (text[to - 1] == QLatin1Char(' ') || text[to - 1] == QLatin1Char('\t')))
        --to;
    return text.mid(from, to - from);
}

// The pasted rich form of the moved text, without the empty lines before it and the line
// that stayed in the title; none when what is left of the paste isn't the moved text.
std::optional<Clipboard::Fragment> richMovedText(const QMimeData &pasted, const QString &moved, const QString &title)
{
    // A cheap test on the plain form before the rich one is parsed: the paste may hold more than
    // the moved text here, such as the line kept in the title.
    if (!pasted.hasText() || !squashed(pasted.text()).contains(squashed(moved)))
        return std::nullopt;
    // No picture function: a pasted picture adds nothing to the moved text.
    auto fragment = Clipboard::read(pasted, QString::fromLatin1(Clipboard::htmlType), true);
    if (!fragment)
        return std::nullopt;
    auto &blocks = fragment->blocks;
    auto first = blocks.begin();
    // Blank paragraphs are passed over, but an atom stops the search since it is content without
    // text.
    while (first != blocks.end() && !first->kind.isAtom() && trimmedSpacesAndTabs(first->plainText()).isEmpty())
        ++first;
    if (first != blocks.end() && !first->kind.isAtom()) {
        const QString line = trimmedSpacesAndTabs(first->plainText());
        // For the title "Trip to Rome" and a paste of "Rome" and "Day 1", the first line is
        // dropped and "Day 1" remains. If "Rome" was itself among the moved lines, the comparison
        // at the end fails and the plain text is used.
        if (!line.isEmpty() && squashed(title).endsWith(squashed(line)))
            ++first;
    }
    blocks.erase(blocks.begin(), first);
    if (blocks.empty())
        return std::nullopt;
    // Only a paste that is the moved text: one that holds more, or less, would put other
    // words in the body, or drop some of the moved ones.
    QStringList lines;
    // Atoms are left out of the comparison, as they have no words in the moved text to match.
    for (const Block &block : blocks)
        if (!block.kind.isAtom())
            lines << block.plainText();
    if (squashed(lines.join(QLatin1Char('\n'))) != squashed(moved))
        return std::nullopt;
    return fragment;
}

} // namespace

void NoteEditorView::moveIntoBody(const QString &text, const QString &title, const QMimeData *pasted)
{
    // Blank text or a note that can't be edited changes nothing, not even focus or selection.
    const QString trimmed = text.trimmed();
    if (trimmed.isEmpty() || !m_textView->isEditable())
        return;
    std::optional<Clipboard::Fragment> rich;
    if (pasted)
        rich = richMovedText(*pasted, trimmed, title);
    if (isVisible())
        m_canvas->setFocus();
    // The insertion goes to the selection, so the caret is put at the start first, whatever was
    // selected before.
    m_textView->selection().setSelectedRange(TextRange(0, 0));
    // The moved lines stay paragraphs of their own rather than joining the body's first line.
    if (rich) {
        rich->closedEnd = true;
        // The fragment's own task list is passed by pointer, so `rich` has to stay alive through
        // the call.
        m_textView->insertFragment(*rich, QStringLiteral("Paste"), false, false, &rich->tasks);
        return;
    }
    // Read as pasted plain text is: cleaned, and web addresses linked.
    Clipboard::Fragment fragment = Clipboard::fromPlainText(trimmed);
    fragment.closedEnd = true;
    m_textView->insertFragment(fragment, QStringLiteral("Paste"), false, false);
}

void NoteEditorView::apply(const EditorStyle &style)
{
    // The text view gets the style before the stored text is restyled, and the editing pair groups
    // the restyling into one change. Typing attributes come last, or the next typed character
    // would keep the former look.
    m_textView->setStyle(style);
    TextStorage &storage = m_textView->textStorage();
    storage.beginEditing();
    style.restyle(storage, TextRange(0, storage.length()), std::nullopt, true, false);
    storage.endEditing();
    m_textView->selection().refreshTypingAttributes();
}

} // namespace tovra
