/*
 * Drives the list view over an in-memory model whose rows are all 30 pixels high by default, so
 * expected positions can be worked out as plain sums. A fixture joins the two, shows the view and
 * runs the event loop once; the tests then act through the view or the model and read back
 * geometry, selection, painting, paging and accessibility. Tests that change rows or spacing run
 * the layout themselves before they measure, so the checks don't depend on when a delayed layout
 * would happen.
 */
#include "TovraNotes/Views/List/NoteRowsView.h"

#include <QtGui/QAccessible>
#include <QtGui/QPaintEvent>
#include <QtGui/QStandardItemModel>
#include <QtTest/QTest>
#include <QtWidgets/QScrollBar>

#include <gtest/gtest.h>

#include <functional>

using namespace tovra;

namespace {

// Rows named "row n", each as tall as its size hint; pages of `pageRows` come on demand up to `total`.
class PagedRowModel : public QStandardItemModel {
public:
    // The first rows go in whatever the total is; only later pages are capped by it.
    PagedRowModel(int first, int pageRows, int total) : m_page(pageRows), m_total(total) { add(first); }
    // Only the root has pages: the list is flat, so a valid parent has nothing to fetch.
    bool canFetchMore(const QModelIndex &parent) const override { return !parent.isValid() && rowCount() < m_total; }
    void fetchMore(const QModelIndex &parent) override
    {
        // The last page is cut to what is left: with 20 rows first, pages of 20 and a total of 50,
        // the count goes 20, 40, 50.
        if (canFetchMore(parent))
            add(std::min(m_page, m_total - rowCount()));
    }
    void add(int count)
    {
        QList<QStandardItem *> rows;
        // Nothing is inserted until the loop ends, so rowCount() stays put and the numbering
        // carries on from the rows already there: a page added to 20 rows starts at "row 20". The
        // model takes ownership of the items on insertion.
        for (int i = 0; i < count; ++i) {
            auto *row = new QStandardItem(QStringLiteral("row %1").arg(rowCount() + i));
            row->setSizeHint(QSize(100, 30));
            row->setData(QStringLiteral("mark %1").arg(rowCount() + i), Qt::AccessibleDescriptionRole);
            rows << row;
        }
        // One insertion for the page, as the note list does.
        invisibleRootItem()->insertRows(rowCount(), rows);
    }

private:
    int m_page, m_total;
};

// The defaults make a model that is complete from the start, 50 rows with nothing to fetch. The
// model is declared before the view, so it is built first and outlives the view.
struct RowsFixture {
    explicit RowsFixture(int first = 50, int page = 50, int total = 50) : model(first, page, total)
    {
        view.setModel(&model);
        view.setSelectionMode(QAbstractItemView::ExtendedSelection);
        view.resize(300, 300);
        view.show();
        QCoreApplication::processEvents();
    }
    QModelIndex at(int row) const { return model.index(row, 0); }
    std::vector<int> selected() const
    {
        std::vector<int> rows;
        for (const QModelIndex &index : view.selectionModel()->selectedIndexes())
            rows.push_back(index.row());
        // The selection model promises no order for its indexes, so they are sorted to compare
        // with a plain list.
        std::sort(rows.begin(), rows.end());
        return rows;
    }
    PagedRowModel model;
    NoteRowsView view;
};

} // namespace

TEST(NoteRows, RowsStandAtRowTimesHeightAndAPageAtTheEndMovesNone)
{
    RowsFixture rows(100, 100, 300);
    rows.view.setSpacing(2);
    rows.view.doItemsLayout();
    // Row n starts at 2 + n * 32, the leading 2 being the spacing above row 0; row 57 starts at
    // 1826.
    const int step = 30 + 2;
    for (int row : {0, 1, 57, 99})
        EXPECT_EQ(rows.view.visualRect(rows.at(row)), QRect(2, 2 + row * step, rows.view.viewport()->width() - 4, 30))
            << row;
    const QRect before = rows.view.visualRect(rows.at(99));
    // Grows the model from 100 rows to 200, which is also what makes row 150 exist for the checks
    // below.
    rows.model.fetchMore({});
    rows.view.doItemsLayout();
    EXPECT_EQ(rows.view.visualRect(rows.at(99)), before);
    EXPECT_EQ(rows.view.visualRect(rows.at(150)).top(), 2 + 150 * step);
    // Points find their row, and the spacing between rows none.
    EXPECT_EQ(rows.view.indexAt(QPoint(10, 2 + 3 * step + 5)), rows.at(3));
    // Row 2 covers y 66 to 95 and row 3 begins at 98, so y 97 falls in the gap.
    EXPECT_FALSE(rows.view.indexAt(QPoint(10, 3 * step + 1)).isValid());
    rows.view.scrollTo(rows.at(150), QAbstractItemView::PositionAtTop);
    // Aligning to the top keeps the spacing above the row, hence 2 and not 0.
    EXPECT_EQ(rows.view.visualRect(rows.at(150)).top(), 2);
    EXPECT_EQ(rows.view.indexAt(QPoint(10, 10)), rows.at(150));
}

TEST(NoteRows, RowsOfTheirOwnHeightsAreMeasuredAgainFromTheOneThatChanged)
{
    RowsFixture rows(6, 6, 6);
    rows.view.setUniformRowHeights(false);
    rows.model.item(2)->setSizeHint(QSize(100, 50));
    rows.view.doItemsLayout();
    // Row 2 is 50 high, so row 3 starts at 60 + 50 = 110 and the later rows follow in steps of 30.
    const int tops[] = {0, 30, 60, 110, 140, 170};
    for (int row = 0; row < 6; ++row)
        EXPECT_EQ(rows.view.visualRect(rows.at(row)).top(), tops[row]) << row;
    // A change to one row moves only the rows after it.
    rows.model.item(4)->setSizeHint(QSize(100, 10));
    rows.view.doItemsLayout();
    EXPECT_EQ(rows.view.visualRect(rows.at(4)).height(), 10);
    EXPECT_EQ(rows.view.visualRect(rows.at(5)).top(), 150);
    // Row 4 now covers y 140 to 149, so this is its last pixel.
    EXPECT_EQ(rows.view.indexAt(QPoint(5, 149)), rows.at(4));
    // Taking a row out moves the rest up.
    rows.model.removeRow(0);
    rows.view.doItemsLayout();
    EXPECT_EQ(rows.view.visualRect(rows.at(0)).top(), 0);
    EXPECT_EQ(rows.view.visualRect(rows.at(1)).height(), 50);
    // The heights left are 30, 50, 30, 10 and 30, and the first four add up to 120.
    EXPECT_EQ(rows.view.visualRect(rows.at(4)).top(), 120);
}

// A page of rows changed in place draws again the shown rows among them, wherever the page
// begins and ends against the viewport.
TEST(NoteRows, RowsChangedInPlaceDrawTheShownOnesAgain)
{
    RowsFixture rows(300, 300, 300);
    rows.view.doItemsLayout();
    rows.view.scrollTo(rows.at(100), QAbstractItemView::PositionAtTop);
    QRegion painted;
    bool paintedAny = false;
    // Records the region of each paint event and returns false, so the viewport still paints as
    // usual. The callback must be set before the filter is installed, since calling an empty
    // std::function throws.
    struct PaintSpy : QObject {
        std::function<void(const QRegion &)> seen;
        bool eventFilter(QObject *, QEvent *event) override
        {
            if (event->type() == QEvent::Paint)
                seen(static_cast<QPaintEvent *>(event)->region());
            return false;
        }
    } spy;
    spy.seen = [&](const QRegion &region) {
        painted += region;
        paintedAny = true;
    };
    rows.view.viewport()->installEventFilter(&spy);
    // Asks for an update on each poll until a paint arrives, so the window is known to be painting
    // before any page is tried.
    ASSERT_TRUE(QTest::qWaitFor([&] {
        rows.view.viewport()->update();
        return paintedAny;
    }));
    const QRect shown = rows.view.viewport()->rect();
    const int firstShown = rows.view.indexAt(QPoint(5, 0)).row();
    const int lastShown = rows.view.indexAt(QPoint(5, shown.height() - 1)).row();
    ASSERT_EQ(firstShown, 100);
    // Leaves enough shown rows for the pages below that begin or end at an offset from the first
    // or last of them.
    ASSERT_GT(lastShown, firstShown + 3);
    const std::pair<int, int> pages[] = {
        {0, 299},                                 // all of them
        {90, firstShown + 2},                     // from above, ending among the shown rows
        {lastShown - 1, 250},                     // from among the shown rows on
        {firstShown + 1, lastShown - 1},          // within
    };
    for (const auto &[first, last] : pages) {
        painted = QRegion();
        paintedAny = false;
        // The signal is sent without changing any data, so the repaint can only come from how the
        // view handles the range.
        emit rows.model.dataChanged(rows.at(first), rows.at(last));
        ASSERT_TRUE(QTest::qWaitFor([&] { return paintedAny; })) << first << "-" << last;
        // Clamps the page to the shown rows: for 90 to 102 with row 100 on top, rows 100 to 102
        // are checked. The last row may be cut off by the viewport, hence the intersection.
        for (int row = std::max(first, firstShown); row <= std::min(last, lastShown); ++row)
            EXPECT_TRUE(painted.contains(rows.view.visualRect(rows.at(row)).intersected(shown)))
                << "row " << row << " of " << first << "-" << last;
    }
    rows.view.viewport()->removeEventFilter(&spy);
}

TEST(NoteRows, ClicksAndKeysSelectAsAnExtendedList)
{
    RowsFixture rows;
    QAbstractItemView &view = rows.view;
    view.setFocus();
    auto click = [&](int row, Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
        // Mouse events go to the viewport, where an item view takes them, while the keys below go
        // to the view itself. The row must be on screen for its centre to be clickable.
        QTest::mouseClick(view.viewport(), Qt::LeftButton, modifiers, view.visualRect(rows.at(row)).center());
    };
    click(4);
    EXPECT_EQ(rows.selected(), std::vector<int>({4}));
    EXPECT_EQ(view.currentIndex(), rows.at(4));
    click(6, Qt::ShiftModifier);
    EXPECT_EQ(rows.selected(), std::vector<int>({4, 5, 6}));
    click(2, Qt::ControlModifier);
    EXPECT_EQ(rows.selected(), std::vector<int>({2, 4, 5, 6}));
    click(5, Qt::ControlModifier);
    EXPECT_EQ(rows.selected(), std::vector<int>({2, 4, 6}));
    EXPECT_EQ(view.currentIndex(), rows.at(5));

    // The Ctrl+click took row 5 out of the selection but left it current, so Down starts from
    // there and selects 6 alone.
    QTest::keyClick(&view, Qt::Key_Down);
    EXPECT_EQ(rows.selected(), std::vector<int>({6}));
    QTest::keyClick(&view, Qt::Key_Down, Qt::ShiftModifier);
    QTest::keyClick(&view, Qt::Key_Down, Qt::ShiftModifier);
    EXPECT_EQ(rows.selected(), std::vector<int>({6, 7, 8}));
    // The current row is 8, the moving end of the Shift range, so Up lands on 7 and drops the
    // range.
    QTest::keyClick(&view, Qt::Key_Up);
    EXPECT_EQ(rows.selected(), std::vector<int>({7}));
    QTest::keyClick(&view, Qt::Key_Home);
    EXPECT_EQ(rows.selected(), std::vector<int>({0}));
    EXPECT_EQ(view.verticalScrollBar()->value(), 0);
    // The last row is scrolled into view; a page down moves by about a screen.
    QTest::keyClick(&view, Qt::Key_End);
    EXPECT_EQ(rows.selected(), std::vector<int>({49}));
    EXPECT_TRUE(view.viewport()->rect().contains(view.visualRect(rows.at(49))));
    QTest::keyClick(&view, Qt::Key_PageUp);
    const int up = view.currentIndex().row();
    // With a viewport 300 high this allows rows 38 to 43: at most one row more than a screenful,
    // and more than five rows up.
    EXPECT_GE(up, 49 - view.viewport()->height() / 30 - 1);
    EXPECT_LT(up, 49 - 5);
    QTest::keyClick(&view, Qt::Key_A, Qt::ControlModifier);
    EXPECT_EQ(rows.selected().size(), 50u);
}

TEST(NoteRows, ScrollingToTheEndFetchesTheNextPage)
{
    RowsFixture rows(20, 20, 50);
    const int first = rows.model.rowCount();
    // A lower bound only, as the events run by the fixture may already have fetched a page.
    EXPECT_GE(first, 20);
    // The turn limit makes a view that stops fetching fail the checks below instead of looping
    // forever.
    for (int turn = 0; turn < 10 && rows.model.canFetchMore({}); ++turn) {
        rows.view.scrollToBottom();
        QCoreApplication::processEvents();
    }
    EXPECT_EQ(rows.model.rowCount(), 50);
    EXPECT_FALSE(rows.model.canFetchMore({}));
    // Fetching never pulls the view back to the top.
    rows.view.scrollToBottom();
    EXPECT_GT(rows.view.verticalScrollBar()->value(), 0);
    EXPECT_EQ(rows.view.indexAt(QPoint(10, rows.view.viewport()->height() - 5)), rows.at(49));
}

TEST(NoteRows, ScreenReadersHearAListOfNamedRows)
{
    RowsFixture rows(5, 5, 5);
    QAccessibleInterface *list = QAccessible::queryAccessibleInterface(&rows.view);
    ASSERT_TRUE(list);
    EXPECT_EQ(list->role(), QAccessible::List);
    EXPECT_EQ(list->childCount(), 5);
    rows.view.selectionModel()->select(rows.at(3), QItemSelectionModel::ClearAndSelect);
    QAccessibleInterface *row = list->child(3);
    ASSERT_TRUE(row);
    EXPECT_EQ(row->role(), QAccessible::ListItem);
    EXPECT_EQ(row->text(QAccessible::Name), QStringLiteral("row 3"));
    EXPECT_EQ(row->text(QAccessible::Description), QStringLiteral("mark 3"));
    EXPECT_TRUE(row->state().selected);
    EXPECT_FALSE(list->child(2)->state().selected);
    EXPECT_EQ(list->indexOfChild(row), 3);
    // Asking again must give the same interface, so a row keeps its identity between queries.
    EXPECT_EQ(list->child(3), row);
    // childAt takes screen coordinates, so the row's centre is mapped out of the viewport first.
    const QPoint centre = rows.view.viewport()->mapToGlobal(rows.view.visualRect(rows.at(1)).center());
    EXPECT_EQ(list->childAt(centre.x(), centre.y()), list->child(1));
    // A reset drops the rows that went with it.
    rows.model.clear();
    // Only the list is asked from here on; the row interface obtained earlier belongs to a row
    // that is gone.
    EXPECT_EQ(list->childCount(), 0);
    EXPECT_FALSE(list->child(0));
}
