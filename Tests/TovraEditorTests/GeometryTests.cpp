/*
 * Lays notes out on a canvas and checks what depends on where things end up: caret rectangles,
 * moves by display line, widgets placed over attachments and the accessibility tree. The tests for
 * hosted views put an object on an attachment character in the text storage and call settle so
 * that layout and widgets catch up before positions are read. Offsets count a terminator and an
 * attachment as one character each.
 */
#include "CanvasFixture.h"

#include <QtGui/QAccessible>
#include <QtGui/QFontMetricsF>
#include <QtWidgets/QScrollBar>

#include <cmath>

using namespace tovra;
using namespace tovra::testing;

namespace {

// Returns a copy of the font and checks nothing on the way: the location must already carry the
// Display attribute with a font in it.
QFont fontAt(const TovraTextView &view, qsizetype location)
{
    const AttributeValue *v = view.textStorage().text().attribute(AttributeKey::Display, location);
    return *v->as<DisplayAttributes>()->font;
}

} // namespace

TEST(TextGeometry, CaretRectangles)
{
    CanvasFixture f;
    // Position 1 ends the first paragraph, 2 is the empty one, and length() is 5. The caret after
    // the last terminator is still valid; 6 and -1 are not.
    f.make({para(QStringLiteral("a")), para(QString()), para(QStringLiteral("b"))});
    const TextGeometry &g = f.canvas->geometry();
    const QFontMetricsF metrics(fontAt(*f.view, 2));
    const auto empty = g.caretRect(2);
    ASSERT_TRUE(empty);
    EXPECT_NEAR(empty->height(), metrics.ascent() + metrics.descent(), 1.0) << "an empty line's caret is not flat";
    EXPECT_DOUBLE_EQ(empty->x(), g.origin.x());
    EXPECT_GT(g.caretRect(1)->x(), g.caretRect(0)->x());
    EXPECT_TRUE(g.caretRect(f.view->length()));
    EXPECT_FALSE(g.caretRect(f.view->length() + 1)) << "past the end";
    EXPECT_FALSE(g.caretRect(-1));
}

TEST(TextGeometry, DisplayLinesAndMoves)
{
    CanvasFixture f;
    // 60 times 5 is 300 units, so the paragraph with its terminator has a length of 301.
    const QString longText = QStringLiteral("word ").repeated(60); // wraps in 600 points
    f.make({para(longText), para(QStringLiteral("ab")), para(QStringLiteral("hidden one")),
            para(QStringLiteral("hidden two")), para(QStringLiteral("the last paragraph"))});
    const TextGeometry &g = f.canvas->geometry();
    const auto lines = g.displayLines(10);
    ASSERT_TRUE(lines);
    ASSERT_GE(lines->lines.size(), 2u);
    EXPECT_EQ(lines->index, 0);
    EXPECT_EQ(lines->paragraph, TextRange(0, longText.size() + 1));
    const TextRange second = lines->lines[1].range;
    EXPECT_EQ(g.displayLineRange(second.location + 1), second) << "only the visual line";
    EXPECT_EQ(lines->lines.back().range.end(), lines->paragraph.end()) << "the last line owns the terminator";

    // In numbers, ab is 301, hidden 304 and last 326. The 22 units between the last two are two
    // paragraphs of ten characters and a terminator, and folding just these makes the last
    // paragraph the next line on screen after "ab".
    const qsizetype ab = longText.size() + 1;
    const qsizetype hidden = ab + 3;
    const qsizetype last = hidden + 22;
    // Fold the two middle paragraphs away.
    f.setHidden(TextRange(hidden, last - hidden), true);

    struct Row {
        const char *name;
        qsizetype from;
        int by;
        std::optional<double> goal;
        std::optional<qsizetype> expected;
    };
    const double inf = std::numeric_limits<double>::infinity();
    // With n display lines in the long paragraph, 1 + n - 2 leads from its second line to "ab": n
    // - 2 steps to its last line and one more. A move that can go at least one line stops at the
    // edge, while one that can't move at all gives nullopt. An infinite goal lands on end() - 1,
    // because end() is no longer in that line's range.
    const Row rows[] = {
        {"down inside a wrapped paragraph", 2, 1, std::nullopt, second.location + 2},
        {"down onto a short line takes its end", 2 + second.location, 1 + int(lines->lines.size()) - 2,
         std::nullopt, ab + 2},
        {"down over folded paragraphs", ab, 1, std::nullopt, last},
        {"up over folded paragraphs", last, -1, std::nullopt, ab},
        {"down from the last line", last + 3, 1, std::nullopt, std::nullopt},
        {"three down from the second-to-last line stops at the last", ab, 3, std::nullopt, last},
        {"infinite goal: before the line's last character", 0, 1, inf, second.end() - 1},
        {"up from the first line", 3, -1, std::nullopt, std::nullopt},
    };
    for (const Row &row : rows) {
        // displayLineMove takes the goal by reference and may fill it in, so each row works on its
        // own copy.
        std::optional<double> goal = row.goal;
        EXPECT_EQ(g.displayLineMove(row.from, row.by, goal), row.expected) << row.name;
    }
    // The goal is the caller's: it survives a short line.
    std::optional<double> goal;
    const auto onShort = g.displayLineMove(second.location + 20, 1 + int(lines->lines.size()) - 2, goal);
    ASSERT_TRUE(goal);
    const double kept = *goal;
    ASSERT_EQ(onShort, ab + 2);
    const auto back = g.displayLineMove(*onShort, -1, goal);
    EXPECT_EQ(*goal, kept);
    // Going up from the end of "ab", the caret comes back near column 20, where it set out, and
    // not at column 2. Two units of leeway are allowed.
    EXPECT_NEAR(double(*back), double(lines->lines.back().range.location + 20), 2);
}

TEST(HostedViews, StayPlacedAfterScrollingAndEditsAbove)
{
    CanvasFixture f;
    std::vector<Block> blocks{para(QStringLiteral("above")), atom(BlockKind::divider())};
    for (Block &b : numberedParagraphs(60, [](int i) { return QStringLiteral("filler %1").arg(i); }))
        blocks.push_back(std::move(b));
    f.make(blocks, QSize(800, 400));
    auto stub = std::make_shared<const StubHosted>();
    const qsizetype at = f.view->string().indexOf(QChar(Projection::attachmentCharacter));
    // The object is put on the character directly in the storage. The canvas has its widget ready
    // after settle, and hostedViews finds it by the object's address.
    f.view->textStorage().addAttribute(AttributeKey::Attachment, AttributeValue(stub), TextRange(at, 1));
    f.settle();
    TextLayoutEngine &e = f.canvas->layoutEngine();
    QWidget *row = f.canvas->hostedViews().widget(stub.get());
    ASSERT_TRUE(row) << "the object's paragraph is on screen";
    EXPECT_EQ(e.layout(1).lines().front().frame.height(), 40) << "the atom's line is as tall as its object";
    // Looks the paragraph up anew on each call, because the edit further down shifts its index and
    // offset. The layout's tops are in content coordinates; subtracting the scroll offset gives
    // the place in the viewport.
    const auto expectedY = [&] {
        const int i = e.paragraphIndex(f.view->string().indexOf(QChar(Projection::attachmentCharacter)));
        return int(std::round(EditorCanvas::topInset + e.top(i) + e.layout(i).lines().front().frame.top()
                              - f.canvas->scrollOffset().y()));
    };
    EXPECT_EQ(row->y(), expectedY());
    EXPECT_EQ(row->x(), int(f.canvas->geometry().origin.x()));

    f.canvas->verticalScrollBar()->setValue(30);
    f.settle();
    EXPECT_EQ(row->y(), expectedY());
    const int before = row->y();

    // An edit above moves it down by the new paragraph.
    f.view->selection().setSelectedRange(TextRange(0, 0));
    f.key(Qt::Key_Return, Qt::NoModifier, QStringLiteral("\r"));
    f.settle();
    // The widget itself has to move along. A new one in its place would lose whatever state the
    // old one had.
    ASSERT_EQ(f.canvas->hostedViews().widget(stub.get()), row);
    EXPECT_EQ(row->y(), expectedY());
    EXPECT_GT(row->y(), before);

    // Folded: hidden, and left out of the accessibility children.
    f.setHidden(TextRange(at + 1, 2), true);
    f.settle();
    EXPECT_TRUE(row->isHidden());
    EXPECT_TRUE(f.canvas->hostedAccessibilityViews().empty());

    // Far away: the widget goes.
    f.setHidden(TextRange(0, 0), false);
    f.canvas->verticalScrollBar()->setValue(f.canvas->verticalScrollBar()->maximum());
    f.settle();
    // row is not used from here on, as the widget it points to may have been deleted.
    EXPECT_FALSE(f.canvas->hostedViews().widget(stub.get()));
}

TEST(EditorAccessibility, TextChildrenInReadingOrderAndHitTesting)
{
    CanvasFixture f;
    f.make({para(QStringLiteral("hello")), atom(BlockKind::divider()), atom(BlockKind::divider()),
            para(QStringLiteral("end"))});
    QAccessibleInterface *iface = QAccessible::queryAccessibleInterface(f.canvas.get());
    ASSERT_TRUE(iface);
    EXPECT_EQ(iface->role(), QAccessible::EditableText);
    ASSERT_TRUE(iface->textInterface());
    EXPECT_EQ(iface->textInterface()->text(0, 5), QStringLiteral("hello"));
    f.view->selection().setSelectedRange(TextRange(1, 3));
    int s = 0, e = 0;
    // The interface reports a start and an end, so location 1 with length 3 comes out as 1 and 4.
    iface->textInterface()->selection(0, &s, &e);
    EXPECT_EQ(std::make_pair(s, e), std::make_pair(1, 4));
    // A baseline, since the canvas can report children of its own. The hosted views are expected
    // after these.
    const int standard = iface->childCount();

    auto first = std::make_shared<const StubHosted>();
    auto second = std::make_shared<const StubHosted>();
    // The first divider is at 6 and its terminator at 7, which puts the second at a + 2.
    const qsizetype a = f.view->string().indexOf(QChar(Projection::attachmentCharacter));
    f.view->textStorage().addAttribute(AttributeKey::Attachment, AttributeValue(first), TextRange(a, 1));
    f.view->textStorage().addAttribute(AttributeKey::Attachment, AttributeValue(second), TextRange(a + 2, 1));
    f.settle();
    ASSERT_EQ(iface->childCount(), standard + 2);
    EXPECT_EQ(iface->child(standard)->object(), f.canvas->hostedViews().widget(first.get())) << "reading order";
    EXPECT_EQ(iface->child(standard + 1)->object(), f.canvas->hostedViews().widget(second.get()));

    QWidget *row = f.canvas->hostedViews().widget(second.get());
    auto *button = row->findChild<QWidget *>(QStringLiteral("stubButton"));
    // childAt takes screen coordinates, hence the mapping to global.
    const QPoint onButton = button->mapToGlobal(button->rect().center());
    QAccessibleInterface *hit = iface->childAt(onButton.x(), onButton.y());
    ASSERT_TRUE(hit);
    EXPECT_EQ(hit->object(), button) << "drills down to the control";
    // Five pixels from the right edge, at a place the button does not cover.
    const QPoint onRow = row->mapToGlobal(QPoint(row->width() - 5, row->height() / 2));
    hit = iface->childAt(onRow.x(), onRow.y());
    ASSERT_TRUE(hit);
    EXPECT_EQ(hit->object(), row) << "no control there: the hosted view";
}
