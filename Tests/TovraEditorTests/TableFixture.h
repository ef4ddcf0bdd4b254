// A note holding one table between two paragraphs, shown offscreen, with helpers that
// type into the table's cells and click them the way a user would; and the formatting bar over
// a note editor in one window.
#pragma once

#include "CanvasFixture.h"

#include "TovraEditor/FormattingBar.h"
#include "TovraEditor/NoteEditorView.h"
#include "TovraEditor/TableCellView.h"
#include "TovraEditor/TableView.h"

#include <QtCore/QMimeData>
#include <QtCore/QPointer>
#include <QtGui/QDropEvent>
#include <QtWidgets/QVBoxLayout>

namespace tovra::testing {

// A drag from another program over a point of the note's window, delivered as the window
// system delivers it: to the innermost widget there that takes drops, entering, moving, then
// dropping. Says whether the drop was taken and which widget got it.
struct WindowDrop {
    bool accepted = false;
    // Null when no drop was delivered, and also when the receiver has been destroyed since,
    // because the pointer is guarded.
    QPointer<QObject> receiver;
};
inline WindowDrop dropInWindow(QWidget *window, QPoint inWindow, const QMimeData &dragged)
{
    // Qt passes a drag on to the widget that accepted its entering, which may be an ancestor of
    // the one it was sent to. The receiver is therefore read from the drop event itself. Returning
    // false lets the event go on to the widget.
    struct Recorder : QObject {
        QPointer<QObject> dropReceiver;
        bool eventFilter(QObject *watched, QEvent *event) override
        {
            if (event->type() == QEvent::Drop)
                dropReceiver = watched;
            return false;
        }
    } recorder;
    QWidget *target = window->childAt(inWindow);
    if (!target)
        target = window;
    // Climbs until a widget takes drops. If none does up to the top, the target ends as null and
    // the result says not accepted, with no receiver.
    while (target && !target->acceptDrops())
        target = target->parentWidget();
    WindowDrop result;
    if (!target)
        return result;
    const QPoint at = target->mapFrom(window, inWindow);
    qApp->installEventFilter(&recorder);
    QDragEnterEvent enter(at, Qt::CopyAction | Qt::MoveAction, &dragged, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(target, &enter);
    // A widget that refuses the entering gets nothing more, and one that refuses the move gets a
    // leave in place of the drop. The drop is sent only after both were accepted, so a target that
    // forgets to accept either fails the test as it would fail a user.
    if (enter.isAccepted()) {
        QDragMoveEvent move(at, Qt::CopyAction | Qt::MoveAction, &dragged, Qt::LeftButton, Qt::NoModifier);
        QCoreApplication::sendEvent(target, &move);
        if (move.isAccepted()) {
            QDropEvent drop(QPointF(at), Qt::CopyAction | Qt::MoveAction, &dragged, Qt::LeftButton, Qt::NoModifier);
            QCoreApplication::sendEvent(target, &drop);
            result.accepted = drop.isAccepted();
        } else {
            QDragLeaveEvent leave;
            QCoreApplication::sendEvent(target, &leave);
        }
    }
    qApp->removeEventFilter(&recorder);
    result.receiver = recorder.dropReceiver;
    return result;
}

// Rows take the length of the lists given, with no padding, so callers pass lists of equal length
// for a plain grid. With headerRow the cells of row 0 alone become header cells.
inline TableData textTable(const std::vector<std::vector<QString>> &texts, bool headerRow = false)
{
    TableData table;
    for (std::size_t r = 0; r < texts.size(); ++r) {
        std::vector<TableCell> row;
        for (const QString &text : texts[r])
            row.push_back(TableCell::withText(text, headerRow && r == 0));
        table.rows.push_back(std::move(row));
    }
    return table;
}

// Sets the spans of this cell and nothing else. The caller must also erase the cells it covers
// from their rows: with a cell two rows high at B1, the second cell of row 2 is removed, and C2
// then has index 1 in that row.
inline TableCell spanning(const QString &text, int colspan, int rowspan)
{
    TableCell cell = TableCell::withText(text);
    cell.colspan = colspan;
    cell.rowspan = rowspan;
    return cell;
}

struct TableFixture {
    std::unique_ptr<NoteEditorView> view;

    // `around` paragraphs more stand before and after, for a note that scrolls; without
    // `textBefore` the table is the note's first block.
    TableFixture(const TableData &table, QSize size = QSize(640, 420), bool dark = false, int around = 0,
                 bool textBefore = true)
    {
        QApplication::setFont(QFont(QStringLiteral("DejaVu Sans"), 10));
        std::vector<Block> blocks;
        for (int i = 0; i < around; ++i)
            blocks.push_back(para(QStringLiteral("Above %1").arg(i + 1)));
        if (textBefore)
            blocks.push_back(para("Before the table"));
        blocks.insert(blocks.end(), {atom(BlockKind::table(table)), para("After")});
        for (int i = 0; i < around; ++i)
            blocks.push_back(para(QStringLiteral("Below %1").arg(i + 1)));
        view = std::make_unique<NoteEditorView>(std::move(blocks), editorStyle());
        if (dark) {
            QPalette palette = view->palette();
            palette.setColor(QPalette::Base, QColor(30, 30, 30));
            palette.setColor(QPalette::Window, QColor(30, 30, 30));
            palette.setColor(QPalette::Text, QColor(230, 230, 230));
            palette.setColor(QPalette::WindowText, QColor(230, 230, 230));
            view->setPalette(palette);
        }
        view->resize(size);
        view->show();
        view->activateWindow();
        // Events are settled before the layout, so it works with the shown size, and again after
        // it, so that the table's view exists and is placed before a test asks for it.
        settle();
        view->scrollView().layoutNow();
        settle();
    }

    static void settle()
    {
        for (int i = 0; i < 4; ++i)
            QCoreApplication::processEvents();
    }
    TovraTextView &note() { return view->textView(); }
    // Null while the note has no view for its table, as may be the case in a long note scrolled
    // elsewhere, so tests that scroll check it first.
    TableView *table() { return view->scrollView().viewport()->findChild<TableView *>(); }
    // Reads the table the note holds, not what a cell's editor shows. Tests use the difference to
    // tell a formula still being typed from one that was written. The note must hold a table,
    // since the first entry is taken unchecked.
    const TableData &stored()
    {
        const auto tables = note().structure().tableCharacters(TextRange(0, note().length()));
        return *tables.front().table;
    }
    TableCellView *cell() { return table() ? table()->editor() : nullptr; }

    // Keys go to the widget that has the focus, as they do for a user, so the same helper types
    // into a cell or into the formula bar. The release goes to the widget that got the press, even
    // when the press moved the focus.
    void key(int key, Qt::KeyboardModifiers modifiers = Qt::NoModifier, const QString &text = QString())
    {
        QWidget *target = QApplication::focusWidget();
        ASSERT_TRUE(target);
        QKeyEvent press(QEvent::KeyPress, key, modifiers, text);
        QCoreApplication::sendEvent(target, &press);
        QKeyEvent release(QEvent::KeyRelease, key, modifiers, text);
        QCoreApplication::sendEvent(target, &release);
        settle();
    }
    void type(const QString &text)
    {
        // For ASCII the key code is that of the upper-case letter or sign, as Qt numbers its keys:
        // "a" gives 0x41, which is Key_A, while the text sent stays "a". Other characters are sent
        // as an unknown key that carries its text.
        for (QChar c : text)
            key(c.toUpper().unicode() < 0x80 ? int(c.toUpper().unicode()) : int(Qt::Key_unknown), Qt::NoModifier, QString(c));
    }
    // The index counts the cells stored in the row, which differs from the grid column when a cell
    // from a row above reaches into this one. A press alone is sent.
    void clickCell(int row, int index)
    {
        const auto rect = table()->cellRect(row, index);
        ASSERT_TRUE(rect);
        const QPoint at = rect->center().toPoint();
        QMouseEvent press(QEvent::MouseButtonPress, QPointF(at), table()->mapToGlobal(QPointF(at)), Qt::LeftButton,
                          Qt::LeftButton, Qt::NoModifier);
        QCoreApplication::sendEvent(table(), &press);
        settle();
    }
    QString cellText(int row, int index) { return stored().rows[std::size_t(row)][std::size_t(index)].plainText(); }
};

// A window with the formatting bar above a note editor, the way the note pane shows them.
struct BarFixture {
    QWidget window;
    NoteEditorView *editor = nullptr;
    FormattingBar *bar = nullptr;

    explicit BarFixture(const std::vector<Block> &blocks, int width = 1240, int height = 300)
    {
        QApplication::setFont(QFont(QStringLiteral("DejaVu Sans"), 10));
        auto *rows = new QVBoxLayout(&window);
        rows->setContentsMargins(0, 0, 0, 0);
        rows->setSpacing(0);
        // Created without a parent. Adding it to the layout below makes the window its parent, so
        // the window member deletes both the editor and the bar.
        editor = new NoteEditorView(blocks, editorStyle());
        bar = new FormattingBar(editor, &window);
        rows->addWidget(bar);
        // The stretch of 1 gives the editor the height the bar doesn't need.
        rows->addWidget(editor, 1);
        window.resize(width, height);
        window.show();
        settle();
    }
    static void settle()
    {
        for (int i = 0; i < 4; ++i)
            QCoreApplication::processEvents();
    }
    TovraTextView &text() { return editor->textView(); }
    FormattingButtons &buttons() { return bar->buttons(); }
    FormattingButton &button(Formatting::Item item) { return *buttons().button(item); }
    void select(TextRange range)
    {
        text().selection().setSelectedRange(range);
        settle();
    }
    void resizeBar(int width)
    {
        window.resize(width, window.height());
        settle();
    }
};

} // namespace tovra::testing
