/*
 * Drives the note editor with Vim keys and checks, after each group of them, that the cursor is
 * drawn as the mode demands. It seeds a note with a folded section and many lines, turns Vim on
 * with scratch settings, and sends keys one at a time so that the event loop runs between them.
 * Failures are gathered as labels rather than ending the run, so the verdict lists them together
 * and sets the exit code. The editor is held through a guarded pointer and looked up again after
 * each wait, because it may be gone by then.
 */
#include "TovraSelfTest/SelfTest.h"
#include "TovraSelfTest/SelfTestFixtures.h"
#include "TovraSelfTest/SelfTestFuture.h"
#include "TovraSelfTest/SelfTestModes.h"

#include "TovraNotes/Library/AppModel.h"
#include "TovraNotes/Library/NoteListController.h"
#include "TovraNotes/Library/PresentationController.h"
#include "TovraNotes/Session/EditorSession.h"
#include "TovraNotes/Shell/MainWindow.h"
#include "TovraNotes/Support/Settings.h"
#include "TovraCore/Blocks.h"
#include "TovraEditor/EditorCommand.h"
#include "TovraEditor/NoteEditorView.h"
#include "TovraEditor/TextSelectionController.h"
#include "TovraEditor/TovraTextView.h"
#include "TovraEditor/VimController.h"
#include "TovraFoundation/ID.h"
#include "TovraStore/NoteStore.h"
#include "TovraStore/NoteStoreNotes.h"
#include "TovraVim/VimEngine.h"

#include <QtCore/QPointer>
#include <QtCore/QSignalBlocker>
#include <QtGui/QKeyEvent>
#include <QtWidgets/QApplication>

namespace tovra::SelfTest {

namespace {

// Labels 1 and 2 give ["1", "2"]; an empty list gives [].
QString quoted(const QStringList &labels)
{
    QStringList parts;
    for (const QString &label : labels)
        parts << u'"' + label + u'"';
    return u'[' + parts.join(QStringLiteral(", ")) + u']';
}

Block paragraph(const QString &text)
{
    // Empty text leaves the block without inlines, which makes a blank line rather than a run of
    // no characters.
    Block block;
    if (!text.isEmpty())
        block.inlines = {Inline::run(text)};
    return block;
}

Block heading(const QString &text, bool collapsed)
{
    Block block = paragraph(text);
    block.kind = BlockKind::heading(2);
    // A new ID per heading, so the two headings of the sample don't share an anchor.
    block.anchorID = ID::make();
    block.collapsed = collapsed;
    return block;
}

// A folded section first, then more lines than the window holds.
std::vector<Block> sampleBlocks()
{
    // The order matters to the keys sent later: from "Folded" one j must pass both hidden
    // paragraphs and reach "Open", and the next must reach "alpha beta gamma".
    std::vector<Block> blocks = {heading(QStringLiteral("Folded"), true), paragraph(QStringLiteral("hidden one")),
                                 paragraph(QStringLiteral("hidden two")), heading(QStringLiteral("Open"), false),
                                 paragraph(QStringLiteral("alpha beta gamma")), paragraph(QString())};
    // Sixty numbered lines, so that G has to scroll to bring the cursor into view.
    for (int i = 1; i <= 60; ++i)
        blocks.push_back(paragraph(QStringLiteral("Line %1 of a note longer than the window").arg(i)));
    return blocks;
}

// Each key straight to the text view, as the Vim controller would see it typed: in insert mode
// text as typed text and Escape as the cancel command, every other key as a key press.
Task<> press(QPointer<NoteEditorView> editor, QString keys)
{
    for (const QChar c : keys) {
        // Looked up for each key: the editor can go away during the sleep, and then the remaining
        // keys are dropped.
        VimController *vim = editor ? editor->vimController() : nullptr;
        if (!vim)
            break;
        TovraTextView &view = editor->textView();
        // Asked anew for each key, as the key before may have changed it: in "jwo" the o enters
        // insert mode, so a character after it would be typed as text.
        const bool insert = vim->engine().mode() == VimMode::Insert;
        if (c == u'\x1b' && insert) {
            editor->takeCommand(EditorCommand::cancelOperation, CommandSender{});
        } else if (insert && c != u'\n') {
            view.insertText(QString(c), view.selection().selectedRange());
        } else {
            // Qt's codes for letters and ASCII punctuation equal the upper-case character codes: j
            // becomes 0x4A, which is Key_J. A capital J gives the same code, and no Shift is set,
            // so only the text tells the two apart.
            int key = c.toUpper().unicode();
            QString text(c);
            // Control characters don't match Qt's key codes, so Escape and Return are set by name.
            // Return carries "\r" as its text, as a real key press does.
            if (c == u'\x1b') {
                key = Qt::Key_Escape;
            } else if (c == u'\n') {
                key = Qt::Key_Return;
                text = QStringLiteral("\r");
            }
            // Through the canvas's own key handler, which also keeps the caret in sight.
            QKeyEvent event(QEvent::KeyPress, key, Qt::NoModifier, text);
            // Delivered before sendEvent returns, so an event on the stack is enough.
            QCoreApplication::sendEvent(&editor->scrollView(), &event);
        }
        co_await sleep(0.02);
    }
    co_await settled(QStringLiteral("the typed keys"));
}

// The caret rectangle at the Vim cursor meets the viewport, both on the screen.
bool cursorInSight(NoteEditorView &editor, qsizetype cursor)
{
    // The caret rectangle is in the canvas's content coordinates, so the scroll offset is taken
    // off: a caret at y 1500 with an offset of 1200 lies 300 below the top of the viewport. A null
    // rectangle means there is no caret to look for and counts as out of sight.
    EditorCanvas &canvas = editor.scrollView();
    const QRectF caret = canvas.caretRect(cursor);
    if (caret.isNull())
        return false;
    QWidget *viewport = canvas.viewport();
    const QPointF offset = canvas.scrollOffset();
    const QRectF onScreen(QPointF(viewport->mapToGlobal(QPoint(0, 0))) + caret.topLeft() - offset, caret.size());
    const QRectF view(QPointF(viewport->mapToGlobal(QPoint(0, 0))), QSizeF(viewport->size()));
    // The extra pixel lets a caret of zero width count, since an empty rectangle intersects
    // nothing. A caret that is only partly in view is accepted.
    return onScreen.adjusted(0, 0, 1, 1).intersects(view);
}

} // namespace

// Insert mode allows neither a painted range nor a drawn shape. Otherwise, with the cursor at 12,
// one range starting at 12 is right, alone or with a "halo"; a range starting at 11, or two
// ranges, is wrong. With nothing painted, some drawn shape must be there. The length of the range
// isn't checked.
bool vimCursorDrawnRight(bool insertMode, qsizetype cursor, const VimCursorPaint &drawing)
{
    if (insertMode)
        return drawing.painted.empty() && !drawing.drawn;
    if (!drawing.painted.empty())
        return drawing.painted.size() == 1 && drawing.painted.front().location == cursor
            && (!drawing.drawn || *drawing.drawn == QLatin1String("halo"));
    return drawing.drawn.has_value();
}

// Shows the first three and the last three labels. Short lists overlap: 1 to 5 gives 1, 2, 3 and
// 3, 4, 5, and the lower bound of 0 keeps the start valid for fewer than three.
QString lineNumbersInView(const QStringList &labels)
{
    return quoted(labels.mid(0, 3)) + QStringLiteral(" … ") + quoted(labels.mid(std::max<qsizetype>(0, labels.size() - 3)));
}

// In "ab\ncd", cursor 1 gives "ab", cursor 2, on the break, also "ab", and cursor 9 is clamped to
// 4 and gives "cd". Empty text must return first, as the clamp would have an upper bound below its
// lower one.
QString paragraphAtCursor(const QString &text, qsizetype cursor)
{
    if (text.isEmpty())
        return QString();
    const qsizetype at = std::clamp<qsizetype>(cursor, 0, text.size() - 1);
    const auto isBreak = [](QChar c) { return c == u'\n' || c == u'\r' || c == QChar::ParagraphSeparator || c == QChar::LineSeparator; };
    qsizetype start = at;
    // A cursor on a break belongs to the paragraph the break ends.
    while (start > 0 && !isBreak(text[start - 1]))
        --start;
    qsizetype end = at;
    while (end < text.size() && !isBreak(text[end]))
        ++end;
    return text.mid(start, end - start);
}

QString vimVerdict(const QStringList &failures)
{
    return QStringLiteral("vim: ")
        + (failures.isEmpty() ? QStringLiteral("passed") : QStringLiteral("FAILED: ") + failures.join(QStringLiteral(", ")));
}

Task<> vimCursor()
{
    AppModel *model = co_await loadedModel();
    co_await waitFor(QStringLiteral("main window identified"), [] { return MainWindow::anyOnScreen(); });
    NoteSummary note;
    try {
        note = co_await whenFinished(model->store().notes().createNote(std::nullopt, QStringLiteral("Vim"), Blocks::build(sampleBlocks())));
    } catch (...) {
        fail(QStringLiteral("seeding failed"));
    }
    QPointer<EditorSession> session = co_await openNote(model, note.id, QStringLiteral("editor"));
    co_await settled(QStringLiteral("the note"));
    VimOptions options;
    options.jkDisplayLines = true;
    const std::shared_ptr<Settings> defaults = selfTestVimDefaults();
    if (session)
        session->configureVim(true, options, defaults, {});
    // Read after configureVim, since the checks below need the Vim controller to be there.
    QPointer<NoteEditorView> editor = session ? session->editorView() : nullptr;
    if (!editor || !editor->vimController() || !editor->window())
        fail(QStringLiteral("vim missing"));
    editor->focus();

    QStringList failures;
    // Logs the mode, cursor and drawing, then records the label on a mismatch. It captures by
    // reference, so it sees the current editor; a missing one counts as a failure of that step.
    const auto check = [&editor, &failures](const QString &label) {
        VimController *vim = editor ? editor->vimController() : nullptr;
        if (!vim) {
            failures << label;
            return;
        }
        const VimCursorPaint drawing = editor->vimCursorDrawing();
        const VimMode mode = vim->engine().mode();
        const qsizetype cursor = vim->engine().cursorLocation();
        QStringList ranges;
        for (const TextRange &range : drawing.painted)
            ranges << QStringLiteral("{%1, %2}").arg(range.location).arg(range.length);
        say(QStringLiteral("vim: ") + label + QStringLiteral(": mode ") + vimModeName(mode) + QStringLiteral(", cursor ")
            + QString::number(cursor) + QStringLiteral(", painted [") + ranges.join(QStringLiteral(", "))
            + QStringLiteral("], drawn ") + drawing.drawn.value_or(QStringLiteral("-")));
        if (!vimCursorDrawnRight(mode == VimMode::Insert, cursor, drawing))
            failures << label;
    };
    // Empty when the editor is gone, which then fails the comparison with "Open".
    const auto cursorLine = [&editor]() -> QString {
        VimController *vim = editor ? editor->vimController() : nullptr;
        return vim ? paragraphAtCursor(editor->textView().string(), vim->engine().cursorLocation()).trimmed() : QString();
    };

    check(QStringLiteral("open"));
    co_await press(editor, QStringLiteral("j"));
    check(QStringLiteral("j over the fold"));
    if (cursorLine() != QLatin1String("Open"))
        failures << QStringLiteral("j didn't step over the fold");
    // j goes to "alpha beta gamma", w to its second word, and o opens a line below in insert mode,
    // where no block cursor may be left.
    co_await press(editor, QStringLiteral("jwo"));
    check(QStringLiteral("o"));
    // The escape must stay last in the literal: a hex escape takes in each hex digit that follows
    // it.
    co_await press(editor, QStringLiteral("new line\x1b"));
    check(QStringLiteral("esc"));
    // k returns to the line above and J joins the new line onto it; the u after that undoes the
    // join.
    co_await press(editor, QStringLiteral("kJ"));
    check(QStringLiteral("J"));
    co_await press(editor, QStringLiteral("u"));
    check(QStringLiteral("u"));
    co_await press(editor, QStringLiteral("G"));
    check(QStringLiteral("G"));
    {
        VimController *vim = editor ? editor->vimController() : nullptr;
        if (!vim || !cursorInSight(*editor, vim->engine().cursorLocation()))
            failures << QStringLiteral("G is out of sight");
    }
    // The scratch settings aren't the user's: their writes mustn't reach the application's
    // listeners, which would configure Vim again from the user's settings (off).
    std::optional<QSignalBlocker> quiet(std::in_place, &Settings::changes());
    co_await press(editor, QStringLiteral(":set nu\n"));
    const QStringList numbers = editor ? editor->visibleLineNumbers() : QStringList();
    say(QStringLiteral("vim: line numbers in view: ") + lineNumbersInView(numbers));
    if (numbers.isEmpty())
        failures << QStringLiteral("no line numbers");
    // Looks at the scratch settings given to configureVim: the command must be stored there as
    // well as change the view.
    if (!defaults->vimLineNumbers())
        failures << QStringLiteral(":set number not remembered");
    co_await press(editor, QStringLiteral(":set nonu\n"));
    if (editor && !editor->visibleLineNumbers().isEmpty())
        failures << QStringLiteral("line numbers left after :set nonu");
    // Lifts the block on change signals before Vim is configured again, rather than at the end of
    // the coroutine.
    quiet.reset();

    // Turns Vim off and replaces the scratch settings with another Settings object, so the session
    // doesn't keep them.
    if (session)
        session->configureVim(false, options, std::make_shared<Settings>(), {});
    say(vimVerdict(failures));
    finish(failures.isEmpty() ? 0 : 1);
}

} // namespace tovra::SelfTest
