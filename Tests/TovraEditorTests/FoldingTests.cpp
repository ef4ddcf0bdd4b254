#include "CanvasFixture.h"

#include "TovraCore/Folds.h"
#include "TovraEditor/BlockDecoration.h"
#include "TovraEditor/CommandTarget.h"
#include "TovraEditor/EditorCanvas.h"
#include "TovraEditor/Folding.h"
#include "TovraEditor/NoteEditorView.h"

#include <QtGui/QStyleHints>
#include <QtGui/QWheelEvent>
#include <QtCore/QScopeGuard>

namespace tovra::testing {
namespace {

// "text" per paragraph, "~" before a hidden one, " [c]" after a collapsed heading and
// " [closed]" per closed toggle level it carries.
QString foldDump(const TovraTextView &view)
{
    const AttributedText &text = view.textStorage().text();
    QStringList out;
    for (const auto &p : Projection::paragraphs(text.string(), TextRange(0, text.length()))) {
        if (p.full().isEmpty())
            break;
        const auto b = Projection::blockAttribute(text, p.content.location);
        QString line = view.textStorage().isHidden(p.content.location) ? QStringLiteral("~") : QString();
        line += visible(QStringView(text.string()).mid(p.content.location, p.content.length));
        if (b->collapsed())
            line += QStringLiteral(" [c]");
        if (b->list())
            for (const ListLevel &l : b->list()->levels)
                if (l.kind.isToggle() && !l.kind.isOpen())
                    line += QStringLiteral(" [closed]");
        out << line;
    }
    return out.join(QStringLiteral(" | "));
}

Block collapsedHeading(std::int64_t level, const QString &text, const QString &anchor)
{
    Block b = heading(level, text, anchor);
    b.collapsed = true;
    return b;
}

struct FoldFixture : EditorFixture {
    std::unique_ptr<Folding> folds;
    TovraTextView &open(const std::vector<Block> &blocks, TextRange selection = TextRange())
    {
        TovraTextView &v = make(blocks);
        folds = std::make_unique<Folding>(v);
        v.selection().setSelectedRange(selection);
        settle();
        return v;
    }
    QString folded() const { return foldDump(*view); }
    ~FoldFixture() { folds.reset(); }
};

// The edit cases of EditorFixture.h with a fold layout installed, compared on the fold dump.
void runFoldCases(const std::vector<EditCase> &cases)
{
    for (const EditCase &c : cases) {
        SCOPED_TRACE(c.name);
        FoldFixture f;
        TovraTextView &v = f.open(c.blocks, c.selection);
        const QString before = f.folded();
        c.act(v);
        f.settle();
        EXPECT_EQ(f.folded(), c.after);
        if (c.caret) {
            EXPECT_EQ(f.selection(), *c.caret);
        }
        if (c.check)
            c.check(v);
        if (c.undo.isEmpty()) {
            EXPECT_EQ(v.undoManager().count(), 0);
            EXPECT_EQ(f.folded(), before);
            continue;
        }
        EXPECT_EQ(f.undoName(), c.undo);
        EXPECT_EQ(v.undoManager().count(), 1);
        v.undo();
        f.settle();
        EXPECT_EQ(f.folded(), before) << "after undo";
        v.redo();
        f.settle();
        EXPECT_EQ(f.folded(), c.after) << "after redo";
    }
}

// A check that the host beeped once.
void beeped(TovraTextView &v) { EXPECT_EQ(static_cast<FakeHost *>(v.host())->beeps, 1); }

auto setFolds(std::map<qsizetype, bool> headings, std::map<QString, bool> toggles = {})
{
    return [headings, toggles](TovraTextView &v) { Folding::setFolds(v, headings, toggles, QStringLiteral("Fold")); };
}

const ListLevel g1 = level(ListKind::toggle(true), "G1");
const ListLevel g2 = level(ListKind::toggle(true), "G2");
const ListLevel g1closed = level(ListKind::toggle(false), "G1");
const ListLevel bullet1 = level(ListKind::bullet(), "B1");

TEST(Folding, WhatAFoldHides)
{
    const std::vector<Block> sections = {heading(1, "A", "a"), heading(2, "B", "b"), para("b1"), heading(3, "C", "c"),
                                         para("c1"), heading(2, "D", "d"), para("d1")};
    runFoldCases({
        {"an H2 hides up to the next H2, an H3 inside with it", sections, {0, 0}, setFolds({{2, true}}),
         "A | B [c] | ~b1 | ~C | ~c1 | D | d1", std::nullopt, "Fold"},
        {"an H1 hides every deeper heading", sections, {0, 0}, setFolds({{0, true}}),
         "A [c] | ~B | ~b1 | ~C | ~c1 | ~D | ~d1", std::nullopt, "Fold"},
        {"a heading in an item hides only that item's content",
         {para("item", at({bullet1})),
          [] {
              Block h = heading(2, "H", "h");
              h.list = continuing({bullet1});
              return h;
          }(),
          para("inside", continuing({bullet1})), para("deeper", at({bullet1, level(ListKind::bullet(), "B2")})),
          para("next", at({bullet1}))},
         {0, 0}, setFolds({{5, true}}), "item | H [c] | ~inside | ~deeper | next", std::nullopt, "Fold"},
        {"a closed toggle keeps its title; a nested toggle goes whole",
         {para("t", at({g1})), para("u", at({g1})), para("n", at({g1, g2})), para("m", at({g1, g2})), para("after")},
         {0, 0}, setFolds({}, {{"G1", false}}), "t [closed] | ~u [closed] | ~n [closed] | ~m [closed] | after",
         std::nullopt, "Fold"},
        {"a key that matches nothing changes nothing", sections, {0, 0}, setFolds({{3, true}}, {{"nope", false}}),
         "A | B | b1 | C | c1 | D | d1", std::nullopt, ""},
    });
}

// Paragraph ends are kept between fold changes while the characters stay: after edits that
// add or remove paragraphs, a fold still hides the paragraphs where they are now.
TEST(Folding, FoldsFollowEditedParagraphs)
{
    FoldFixture f;
    TovraTextView &v = f.open({para("intro"), heading(2, "H", "h"), para("body"), heading(2, "K", "k"), para("end")});
    Folding::setFolds(v, {{6, true}}, {}, QStringLiteral("Fold"));
    f.settle();
    ASSERT_EQ(f.folded(), QStringLiteral("intro | H [c] | ~body | K | end"));
    Folding::setFolds(v, {{6, false}}, {}, QStringLiteral("Fold"));
    v.insertText(QStringLiteral("new\nlines\n"), TextRange(0, 0));
    f.settle();
    Folding::setFolds(v, {{16, true}}, {}, QStringLiteral("Fold"));
    f.settle();
    EXPECT_EQ(f.folded(), QStringLiteral("new | lines | intro | H [c] | ~body | K | end"));
    v.insertText(QString(), TextRange(0, 10));
    f.settle();
    Folding::setFolds(v, {{6, false}, {13, true}}, {}, QStringLiteral("Fold"));
    f.settle();
    EXPECT_EQ(f.folded(), QStringLiteral("intro | H | body | K [c] | ~end"));
}

TEST(Folding, CommandsAndKeys)
{
    const std::vector<Block> doc = {para("intro"), heading(2, "H", "h"), para("body"), para("more"),
                                    heading(2, "K", "k"), para("end")};
    const std::vector<Block> folded = {para("intro"), collapsedHeading(2, "H", "h"), para("body"), para("more"),
                                       heading(2, "K", "k"), para("end")};
    const auto fold = key(EditorCommand::tovraToggleFold);
    runFoldCases({
        {"the fold command at a heading collapses it, caret at its end", doc, {7, 0}, fold,
         "intro | H [c] | ~body | ~more | K | end", TextRange(7, 0), "Collapse Section"},
        {"in a body paragraph it folds the heading above", doc, {10, 0}, fold,
         "intro | H [c] | ~body | ~more | K | end", TextRange(7, 0), "Collapse Section"},
        {"again it expands", folded, {7, 0}, fold, "intro | H | body | more | K | end", TextRange(7, 0),
         "Expand Section"},
        {"before the first heading it beeps", doc, {2, 0}, fold, "intro | H | body | more | K | end", TextRange(2, 0),
         "", beeped},
        {"Collapse All Sections folds every heading", doc, {2, 0}, key(EditorCommand::tovraCollapseAllSections),
         "intro | H [c] | ~body | ~more | K [c] | ~end", TextRange(2, 0), "Collapse All Sections"},
        {"Collapse All without headings beeps", {para("a")}, {0, 0}, key(EditorCommand::tovraCollapseAllSections), "a",
         TextRange(0, 0), "", beeped},
        {"Expand All opens headings and toggles together",
         {collapsedHeading(1, "H", "h"), para("x"), para("t", at({g1closed})), para("u", at({g1closed}))}, {0, 0},
         key(EditorCommand::tovraExpandAll), "H | x | t | u", std::nullopt, "Expand All"},
        {"Expand All with nothing folded is silent", doc, {0, 0}, key(EditorCommand::tovraExpandAll),
         "intro | H | body | more | K | end", TextRange(0, 0), ""},
        {"Backspace after a collapsed section unfolds it and deletes nothing", folded, {18, 0},
         key(EditorCommand::deleteBackward), "intro | H | body | more | K | end", TextRange(18, 0), "Expand"},
        {"Backspace after a collapsed section ending in an attachment unfolds it, selecting nothing hidden",
         {para("intro"), collapsedHeading(2, "H", "h"), para("body"), atom(BlockKind::divider()), heading(2, "K", "k")},
         {15, 0}, key(EditorCommand::deleteBackward), "intro | H | body | \\O | K", TextRange(15, 0), "Expand"},
        {"Delete before a collapsed section starting with an attachment unfolds it",
         {collapsedHeading(2, "H", "h"), atom(BlockKind::divider()), para("more"), heading(2, "K", "k")}, {1, 0},
         key(EditorCommand::deleteForward), "H | \\O | more | K", TextRange(1, 0), "Expand"},
        {"Return at the end of a collapsed heading expands and splits",
         {collapsedHeading(2, "H", "h"), para("body")}, {1, 0}, key(EditorCommand::insertNewline),
         "H |  | body", TextRange(2, 0), "Typing"},
        {"Return at the end of a closed toggle's title adds a line after the toggle",
         {para("t", at({g1closed})), para("u", at({g1closed})), para("after")}, {1, 0},
         key(EditorCommand::insertNewline), "t [closed] | ~u [closed] |  | after", TextRange(4, 0), "Typing"},
    });
}

TEST(Folding, ReturnInAClosedToggleTitleOpensAndSplits)
{
    FoldFixture f;
    TovraTextView &v = f.open({para("title", at({g1closed})), para("u", at({g1closed}))}, TextRange(2, 0));
    v.keys().doCommand(EditorCommand::insertNewline);
    f.settle();
    EXPECT_EQ(f.folded(), "ti | tle | u");
    EXPECT_EQ(f.selection(), TextRange(3, 0));
}

TEST(Folding, CaretsLeaveFoldsAndRangesShrink)
{
    // "intro\n" 0-5, "H\n" 6-7, hidden "body\n" 8-12 and "more\n" 13-17, "K\n" 18-19, "end\n" 20-23.
    FoldFixture f;
    TovraTextView &v = f.open({para("intro"), collapsedHeading(2, "H", "h"), para("body"), para("more"),
                               heading(2, "K", "k"), para("end")},
                              TextRange(20, 0));
    ASSERT_EQ(f.folded(), "intro | H [c] | ~body | ~more | K | end");
    struct Case {
        const char *name;
        TextRange from;
        TextRange to;
        TextRange expected;
    } cases[] = {
        {"moving backward lands before the fold", {18, 0}, {15, 0}, {7, 0}},
        {"moving forward lands after it", {7, 0}, {10, 0}, {18, 0}},
        {"a range starting in the fold starts after it", {0, 0}, {10, 12}, {18, 4}},
        {"a range ending in the fold ends before it", {0, 0}, {2, 8}, {2, 6}},
        {"a fold inside a range stays selected", {0, 0}, {2, 18}, {2, 18}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        v.selection().setSelectedRange(c.from);
        v.selection().setSelectedRange(c.to);
        EXPECT_EQ(f.selection(), c.expected);
    }
    f.settle();
    EXPECT_EQ(v.undoManager().count(), 0);

    FoldFixture tail;
    TovraTextView &w = tail.open({para("a"), collapsedHeading(2, "H", "h"), para("x"), para("y")}, TextRange(0, 0));
    w.selection().setSelectedRange(TextRange(5, 0));
    EXPECT_EQ(tail.selection(), TextRange(3, 0)) << "a fold to the end sends the caret before it";
}

TEST(Folding, ReadOnlyFoldsRegisterNothingAndTypingNeverUpdates)
{
    FoldFixture f;
    TovraTextView &v = f.open({heading(2, "H", "h"), para("body")}, TextRange(0, 0));
    v.setEditable(false);
    Folding::setFolds(v, {{0, true}}, {}, QStringLiteral("Collapse Section"));
    f.settle();
    EXPECT_EQ(f.folded(), "H [c] | ~body");
    EXPECT_EQ(v.undoManager().count(), 0);

    v.setEditable(true);
    v.selection().setSelectedRange(TextRange(1, 0));
    v.insertText(QStringLiteral("x"));
    EXPECT_FALSE(f.folds->needsUpdate) << "typing asks for no fold update";
    f.settle();
    EXPECT_EQ(f.folded(), "Hx [c] | ~body");
}

// Folds are display state: a fold change never drops the redo steps of edits, and undoing
// one selects nothing that a reveal would unfold again.
TEST(Folding, FoldChangesLeaveTheEditHistoryAlone)
{
    {
        FoldFixture f;
        TovraTextView &v = f.open({heading(2, "H", "h"), para("body"), heading(2, "K", "k"), para("end")},
                                  TextRange(3, 0));
        v.insertText(QStringLiteral("x"));
        f.settle();
        v.undo();
        f.settle();
        ASSERT_TRUE(v.undoManager().canRedo());
        Folding::setFolds(v, {{7, true}}, {}, QStringLiteral("Collapse Section"));
        f.settle();
        EXPECT_EQ(f.folded(), "H | body | K [c] | ~end");
        ASSERT_TRUE(v.undoManager().canRedo()) << "the fold kept the redo step";
        v.redo();
        f.settle();
        EXPECT_EQ(f.folded(), "H | bxody | K [c] | ~end") << "the typing came back, the fold stayed";
        v.undo();
        f.settle();
        EXPECT_EQ(f.folded(), "H | body | K [c] | ~end") << "and goes again";
    }
    {
        // "A\n" 0-1 (H1), "B\n" 2-3 (H2), "b\n" 4-5, "C\n" 6-7 (H2), "c\n" 8-9.
        FoldFixture f;
        TovraTextView &v = f.open({heading(1, "A", "a"), heading(2, "B", "b"), para("b"), heading(2, "C", "c"),
                                   para("c")},
                                  TextRange(0, 0));
        Folding::collapseAllSections(v);
        f.settle();
        const QString all = f.folded();
        ASSERT_EQ(all, "A [c] | ~B [c] | ~b | ~C [c] | ~c");
        Folding::setFolds(v, {{2, false}}, {}, QStringLiteral("Expand Section"));
        f.settle();
        ASSERT_EQ(f.folded(), "A [c] | ~B | ~b | ~C [c] | ~c");
        const int steps = v.undoManager().count();
        v.undo();
        f.settle();
        EXPECT_EQ(f.folded(), all) << "nothing unfolded after the undo";
        EXPECT_EQ(v.undoManager().count(), steps);
        EXPECT_EQ(v.undoManager().redoActionName(), QStringLiteral("Expand Section"));
        EXPECT_EQ(f.selection(), TextRange(0, 0));
    }
}

// Fold steps keep only the runs of the paragraphs they rewrite: over a text of many runs,
// undo and redo between typing bring back every run, folds and typing alike.
TEST(Folding, UndoAndRedoOfFoldsAmongTypingRestoreEveryRun)
{
    const auto mixed = [](BlockKind kind, int n, std::optional<ListContext> list = std::nullopt) {
        const QString tag = QString::number(n);
        return textBlock(std::move(kind),
                         {run(QStringLiteral("bold ") + tag, MarkSet::bold), run(QStringLiteral(" plain ")),
                          run(QStringLiteral("link"), {}, QStringLiteral("https://example.org/") + tag),
                          run(QStringLiteral(" it"), MarkSet{MarkSet::italic, MarkSet::underline})},
                         std::move(list));
    };
    std::vector<Block> blocks;
    for (int i = 0; i < 3; ++i)
        blocks.push_back(mixed(BlockKind::paragraph(), i, at({g1})));
    blocks.push_back(mixed(BlockKind::paragraph(), 3, at({g1, level(ListKind::ordered(), "O1")})));
    blocks.push_back(mixed(BlockKind::paragraph(), 4, at({level(ListKind::ordered(), "O2")})));
    for (int i = 5; i < 60; ++i) {
        Block b = mixed(i % 6 == 5 ? BlockKind::heading(i % 12 == 5 ? 1 : 2) : BlockKind::paragraph(), i,
                        i % 4 == 0 ? std::optional<ListContext>(at({bullet1})) : std::nullopt);
        if (b.kind.isHeading())
            b.anchorID = QStringLiteral("h%1").arg(i);
        blocks.push_back(b);
    }
    FoldFixture f;
    TovraTextView &v = f.open(blocks);
    v.setEditable(true);
    ASSERT_GT(v.textStorage().text().runCount(), 200u);
    const auto type = [&](const QString &before) {
        v.selection().setSelectedRange(TextRange(v.string().indexOf(before), 0));
        v.insertText(QStringLiteral("x"));
    };
    std::vector<std::pair<AttributedText, QString>> states{{v.textStorage().text(), f.folded()}};
    const std::vector<std::function<void()>> steps{
        [&] { Folding::collapseAllSections(v); },
        [&] { type(QStringLiteral("plain")); },
        [&] { Folding::setFolds(v, {}, {{QStringLiteral("G1"), false}}, QStringLiteral("Close Toggle")); },
        [&] { Folding::expandAll(v); },
        [&] { type(QStringLiteral("link")); },
        [&] { Folding::setFolds(v, {{v.string().indexOf(QStringLiteral("bold 17")), true}}, {}, QStringLiteral("Fold")); },
    };
    for (const auto &step : steps) {
        step();
        f.settle();
        states.emplace_back(v.textStorage().text(), f.folded());
        ASSERT_NE(states.back().first, states[states.size() - 2].first) << "each step changes the text";
    }
    ASSERT_EQ(v.undoManager().count(), int(steps.size()));
    for (std::size_t i = steps.size(); i-- > 0;) {
        SCOPED_TRACE(i);
        v.undo();
        f.settle();
        EXPECT_EQ(v.textStorage().text(), states[i].first) << "undo";
        EXPECT_EQ(f.folded(), states[i].second) << "undo";
    }
    for (std::size_t i = 1; i <= steps.size(); ++i) {
        SCOPED_TRACE(i);
        v.redo();
        f.settle();
        EXPECT_EQ(v.textStorage().text(), states[i].first) << "redo";
        EXPECT_EQ(f.folded(), states[i].second) << "redo";
    }
}

TEST(Folding, AStructuralEditBringingAFoldHidesOnTheNextTurn)
{
    FoldFixture f;
    TovraTextView &v = f.open({heading(2, "P", "p"), para("under")}, TextRange(0, 0));
    EXPECT_FALSE(f.folds->mayHaveFolds());
    BlockAttribute::Changes collapse;
    collapse.collapsed = true;
    v.rewriteBlocks(TextRange(0, 2), [&](TextStorage &storage) {
        storage.addAttribute(AttributeKey::Block, AttributeValue(v.structure().block(0)->with(collapse)), TextRange(0, 2));
    }, QStringLiteral("Other"));
    EXPECT_TRUE(f.folds->mayHaveFolds());
    f.settle();
    EXPECT_EQ(f.folded(), "P [c] | ~under");
}

TEST(Folding, HoverMovesTheChevronAttribute)
{
    FoldFixture f;
    TovraTextView &v = f.open({heading(2, "H", "h"), para("b"), heading(2, "K", "k")});
    f.folds->hover(0);
    EXPECT_TRUE(v.textStorage().text().attribute(AttributeKey::FoldHover, 0));
    f.folds->hover(4);
    EXPECT_FALSE(v.textStorage().text().attribute(AttributeKey::FoldHover, 0));
    EXPECT_TRUE(v.textStorage().text().attribute(AttributeKey::FoldHover, 4));
    EXPECT_EQ(f.folds->hovered(), 4);
    f.folds->hover(std::nullopt);
    EXPECT_FALSE(v.textStorage().text().attribute(AttributeKey::FoldHover, 4));
    f.settle();
    EXPECT_EQ(v.undoManager().count(), 0);
}

} // namespace
} // namespace tovra::testing

namespace tovra::testing {
namespace {

// The point on a paragraph's fold chevron, found through the canvas's own hit test.
std::optional<QPoint> chevronPoint(EditorCanvas &canvas, qsizetype paragraph)
{
    const double y = canvas.caretRect(paragraph).center().y();
    for (double x = 0; x < canvas.textContainerX() + 60; x += 1)
        if (canvas.foldChevronAt(QPointF(x, y), 0))
            return (QPointF(x + 2, y) - canvas.scrollOffset()).toPoint();
    return std::nullopt;
}

// Whether the canvas draws the heading chevron of the paragraph starting at `paragraph`.
bool headingChevronShown(EditorCanvas &canvas, qsizetype paragraph)
{
    TextLayoutEngine &engine = canvas.layoutEngine();
    const int index = engine.paragraphIndex(paragraph);
    const TovraTextView &view = canvas.textView();
    const BlockDecoration decoration(view.textStorage().text(), engine.paragraphRange(index), &engine.layout(index),
                                     canvas.textContainerWidth(), canvas.indentUnit(), &view.textStorage());
    return decoration.showsHeadingChevron();
}

// What the blocks' fold state hides, walked from the first block over the whole text, beside
// what the text shows and the layout draws (a hidden paragraph is laid out flat); lists the
// paragraphs that differ.
QString hiddenAgainstWalk(const TovraTextView &view, TextLayoutEngine &engine)
{
    const AttributedText &text = view.textStorage().text();
    std::vector<Block> blocks;
    std::vector<TextRange> paragraphs;
    for (const auto &p : Projection::paragraphs(text.string(), TextRange(0, text.length()))) {
        if (p.full().isEmpty())
            break;
        blocks.push_back(Projection::blockAttribute(text, p.content.location)->shape());
        paragraphs.push_back(p.full());
    }
    const std::vector<bool> wanted = Folds::hidden(blocks);
    QStringList wrong;
    for (std::size_t i = 0; i < paragraphs.size(); ++i) {
        const auto run = view.textStorage().hiddenRun(paragraphs[i].location);
        const bool hidden = run && run->end() >= paragraphs[i].end();
        const bool flat = engine.layout(engine.paragraphIndex(paragraphs[i].location)).height() == 0;
        if (hidden != wanted[i] || flat != wanted[i])
            wrong << QStringLiteral("%1%2%3").arg(i).arg(hidden ? QStringLiteral(" hidden") : QString(),
                                                      flat ? QStringLiteral(" flat") : QString());
    }
    return wrong.join(QStringLiteral(", "));
}

TEST(Folding, ChangesInALongNoteMatchAWholeWalkAndCollapseThenExpandRestoresTheText)
{
    // Sections nest over many walker checkpoints; toggles and a heading in an item among them.
    std::vector<Block> blocks;
    std::vector<qsizetype> starts;
    for (int i = 0; i < 700; ++i) {
        const QString text = QStringLiteral("paragraph %1").arg(i);
        if (i % 100 == 0)
            blocks.push_back(heading(1, text, QStringLiteral("h%1").arg(i)));
        else if (i % 20 == 0)
            blocks.push_back(heading(i % 40 == 0 ? 2 : 3, text, QStringLiteral("h%1").arg(i)));
        else if (i % 37 < 3)
            blocks.push_back(para(text, at({ListLevel(ListKind::toggle(true), QStringLiteral("T%1").arg(i - i % 37))})));
        else if (i % 53 == 1) {
            Block h = heading(2, text, QStringLiteral("h%1").arg(i));
            h.list = continuing({bullet1});
            blocks.push_back(para(QStringLiteral("item %1").arg(i), at({bullet1})));
            blocks.push_back(h);
        } else
            blocks.push_back(para(text, i % 7 == 0 ? std::optional<ListContext>(at({bullet1})) : std::nullopt));
    }
    CanvasFixture f;
    EditorCanvas &canvas = f.make(blocks, QSize(640, 480));
    Folding folds(*f.view);
    TovraTextView &v = *f.view;
    const AttributedText original = v.textStorage().text();
    const auto startOf = [&](const QString &text) { return v.string().indexOf(text); };
    const auto check = [&](const char *step) {
        f.settle();
        v.flushDeferredLayout();
        EXPECT_EQ(hiddenAgainstWalk(v, canvas.layoutEngine()), QString()) << step;
    };

    // Each step from a caret that no fold reaches, so that undo brings back none inside one.
    const auto step = [&](const std::function<void()> &change, const char *name) {
        v.selection().setSelectedRange(TextRange(0, 0));
        change();
        check(name);
        f.settle();
    };
    const auto fold = [&](std::map<qsizetype, bool> headings, std::map<QString, bool> toggles) {
        return [&v, headings, toggles] { Folding::setFolds(v, headings, toggles, QStringLiteral("Fold")); };
    };
    step([&] { Folding::collapseAllSections(v); }, "collapse all");
    step(fold({{startOf(QStringLiteral("paragraph 300")), false},
               {startOf(QStringLiteral("paragraph 320")), false},
               {startOf(QStringLiteral("paragraph 340")), false}},
              {}),
         "an H1 and two headings in it");
    step(fold({}, {{QStringLiteral("T333"), false}}), "a toggle in the open section");
    step(fold({{startOf(QStringLiteral("paragraph 319")), false}}, {}), "a heading in an item");
    step([&] { Folding::expandAll(v); }, "expand all");
    EXPECT_TRUE(v.textStorage().text() == original) << "expand all leaves the text as it was";
    ASSERT_EQ(v.undoManager().count(), 5);

    for (int i = 0; i < 5; ++i) {
        v.undo();
        check("undo");
    }
    EXPECT_TRUE(v.textStorage().text() == original) << "undoing every step leaves the text as it was";
    for (int i = 0; i < 5; ++i) {
        v.redo();
        check("redo");
    }
    EXPECT_TRUE(v.textStorage().text() == original) << "and so does redoing them";

    // Inside a collapsed section a heading's own change hides and shows nothing.
    step([&] { Folding::collapseAllSections(v); }, "collapse all again");
    step(fold({{startOf(QStringLiteral("paragraph 360")), false}}, {}), "an H2 in a collapsed H1 stays hidden");
    step(fold({{startOf(QStringLiteral("paragraph 300")), false}}, {}), "then shows with its H1");
}

TEST(Folding, FoldedTextIsWhatItsBlocksProject)
{
    // Folds are display state beside the text: folded, the text is the projection of its
    // blocks with their collapsed flags, styled as if nothing were hidden.
    std::vector<Block> blocks;
    for (int i = 0; i < 40; ++i)
        blocks.push_back(i % 10 == 0 ? heading(1, QStringLiteral("heading %1").arg(i), QStringLiteral("h%1").arg(i))
                                     : para(QStringLiteral("paragraph %1").arg(i), i % 3 ? std::nullopt
                                                                                          : std::optional(at({bullet1}))));
    FoldFixture f;
    TovraTextView &v = f.open(blocks);
    Folding::collapseAllSections(v);
    f.settle();
    std::vector<Block> collapsed = blocks;
    for (Block &b : collapsed)
        b.collapsed = b.kind.isHeading();
    EXPECT_EQ(v.textStorage().text().debugDump(), Projection::attributedString(collapsed, editorStyle()).debugDump());
    EXPECT_FALSE(v.textStorage().hiddenRanges().empty());
    Folding::expandAll(v);
    f.settle();
    EXPECT_EQ(v.textStorage().text().debugDump(), Projection::attributedString(blocks, editorStyle()).debugDump());
    EXPECT_TRUE(v.textStorage().hiddenRanges().empty());
}

TEST(Folding, ChevronsOnTheCanvas)
{
    CanvasFixture f;
    Block collapsed = collapsedHeading(2, "Collapsed section", "c");
    const std::vector<Block> blocks = {collapsed,
                                       para("hidden under the heading"),
                                       heading(2, "Open section", "o"),
                                       para("Toggle title", at({g1closed})),
                                       para("inside the toggle", at({g1closed})),
                                       heading(2, "Hovered heading", "h"),
                                       para("visible text")};
    EditorCanvas &canvas = f.make(blocks, QSize(640, 360));
    Folding folds(*f.view);
    const QString &s = f.view->string();
    const qsizetype open = s.indexOf(QStringLiteral("Open section"));
    const qsizetype hovered = s.indexOf(QStringLiteral("Hovered heading"));
    const qsizetype toggle = s.indexOf(QStringLiteral("Toggle title"));

    f.mouse(QEvent::MouseMove, f.pointAt(hovered + 3), Qt::NoButton);
    f.settle();
    EXPECT_EQ(folds.hovered(), hovered) << "moving over a heading shows its chevron";
    canvas.repaint();
    EXPECT_TRUE(saveScreen(canvas, QStringLiteral("folds.png"), Widths::asShown));

    EXPECT_FALSE(headingChevronShown(canvas, open)) << "an expanded heading shows no chevron without hover";
    const auto onToggle = chevronPoint(canvas, toggle);
    ASSERT_TRUE(onToggle);
    f.click(*onToggle);
    EXPECT_EQ(f.view->undoManager().undoActionName(), QStringLiteral("Open Toggle"));

    const auto onCollapsed = chevronPoint(canvas, 0);
    ASSERT_TRUE(onCollapsed);
    f.click(*onCollapsed);
    EXPECT_EQ(foldDump(*f.view), "Collapsed section | hidden under the heading | Open section | Toggle title | "
                                 "inside the toggle | Hovered heading | visible text");
    EXPECT_EQ(f.view->undoManager().undoActionName(), QStringLiteral("Expand Section"));

    // A double click: its first press folds, its second folds nothing.
    const auto moved = chevronPoint(canvas, toggle);
    ASSERT_TRUE(moved);
    f.mouse(QEvent::MouseButtonPress, *moved);
    f.mouse(QEvent::MouseButtonRelease, *moved, Qt::NoButton);
    f.mouse(QEvent::MouseButtonPress, *moved);
    f.mouse(QEvent::MouseButtonRelease, *moved, Qt::NoButton);
    f.settle();
    EXPECT_TRUE(foldDump(*f.view).contains(QStringLiteral("~inside the toggle [closed]")));
    EXPECT_EQ(f.view->undoManager().undoActionName(), QStringLiteral("Close Toggle"));
}

// Clicks on a heading's chevron with no pointer move between them: each one folds or unfolds
// the section, and the chevron stays drawn under the pointer.
TEST(Folding, EveryClickOnAHeadingsChevronFoldsWithoutAPointerMove)
{
    CanvasFixture f;
    std::vector<Block> blocks = {collapsedHeading(2, "Plans", "p"), para("first line"), para("second line")};
    EditorCanvas &canvas = f.make(blocks, QSize(640, 360));
    Folding folds(*f.view);
    const auto onChevron = chevronPoint(canvas, 0);
    ASSERT_TRUE(onChevron);
    f.mouse(QEvent::MouseMove, *onChevron, Qt::NoButton);
    f.settle();
    // Each press a click of its own, however soon it follows the last.
    QStyleHints *hints = QGuiApplication::styleHints();
    const int interval = hints->mouseDoubleClickInterval();
    hints->setMouseDoubleClickInterval(0);
    const auto restore = qScopeGuard([&] { hints->setMouseDoubleClickInterval(interval); });
    for (const char *undo : {"Expand Section", "Collapse Section", "Expand Section"}) {
        SCOPED_TRACE(undo);
        f.click(*onChevron);
        EXPECT_EQ(f.view->undoManager().undoActionName(), QString::fromLatin1(undo));
        EXPECT_TRUE(headingChevronShown(canvas, 0)) << "the chevron under the pointer is drawn";
    }
    EXPECT_EQ(foldDump(*f.view), "Plans | first line | second line");
}

// The pointer on a heading, the fold command twice as the Sections menu sends it, then the
// pointer goes: the expanded heading's chevron goes with it, whichever way the pointer left.
TEST(Folding, AHeadingsChevronGoesWithThePointerAfterAFoldChange)
{
    struct Pointer {
        EditorCanvas &canvas;
        void send(QEvent::Type type, QPoint at, Qt::MouseButton button = Qt::NoButton)
        {
            QWidget *target = canvas.viewport();
            QMouseEvent event(type, QPointF(at), target->mapToGlobal(QPointF(at)), button,
                              type == QEvent::MouseButtonPress ? Qt::MouseButtons(button) : Qt::NoButton, Qt::NoModifier);
            QCoreApplication::sendEvent(target, &event);
            QCoreApplication::processEvents();
        }
        QPoint at(qsizetype location) const
        {
            return (canvas.caretRect(location).center() - canvas.scrollOffset() + QPointF(2, 0)).toPoint();
        }
    };
    struct Case {
        const char *name;
        std::function<void(Pointer &, const TovraTextView &, QPoint)> leave;
    };
    const std::vector<Case> cases = {
        {"scrolled off with the wheel",
         [](Pointer &p, const TovraTextView &, QPoint from) {
             QWheelEvent wheel(QPointF(from), p.canvas.viewport()->mapToGlobal(QPointF(from)), QPoint(), QPoint(0, -360),
                               Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
             QCoreApplication::sendEvent(p.canvas.viewport(), &wheel);
             QCoreApplication::processEvents();
             ASSERT_GT(p.canvas.scrollOffset().y(), 0) << "the note scrolled";
             p.send(QEvent::MouseMove, from);
         }},
        {"onto a plain line",
         [](Pointer &p, const TovraTextView &view, QPoint) {
             p.send(QEvent::MouseMove, p.at(view.string().indexOf(QStringLiteral("line 3")) + 2));
         }},
        {"out of the view",
         [](Pointer &p, const TovraTextView &, QPoint) {
             QEvent leave(QEvent::Leave);
             QCoreApplication::sendEvent(&p.canvas, &leave);
             QCoreApplication::processEvents();
         }},
    };
    QApplication::setFont(QFont(QStringLiteral("DejaVu Sans"), 10));
    std::vector<Block> blocks = {heading(2, "Plans", "p")};
    for (int i = 0; i < 40; ++i)
        blocks.push_back(para(QStringLiteral("line %1").arg(i)));
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        NoteEditorView editor(blocks, editorStyle());
        editor.resize(640, 360);
        editor.show();
        EditorCanvas &canvas = editor.scrollView();
        canvas.layoutNow();
        TovraTextView &view = editor.textView();
        Folding *folds = Folding::of(view);
        ASSERT_TRUE(folds);
        Pointer pointer{canvas};
        const QPoint onHeading = pointer.at(2);
        pointer.send(QEvent::MouseButtonPress, onHeading, Qt::LeftButton);
        pointer.send(QEvent::MouseButtonRelease, onHeading, Qt::LeftButton);
        pointer.send(QEvent::MouseMove, onHeading);
        ASSERT_TRUE(headingChevronShown(canvas, 0)) << "the hovered heading shows its chevron";
        for (const char *undo : {"Collapse Section", "Expand Section"}) {
            ASSERT_TRUE(sendCommand(EditorCommand::tovraToggleFold, CommandSender::menuItem(), canvas.viewport()));
            QCoreApplication::processEvents();
            EXPECT_EQ(view.undoManager().undoActionName(), QString::fromLatin1(undo));
        }
        EXPECT_EQ(foldDump(view).left(12), QStringLiteral("Plans | line"));
        c.leave(pointer, view, onHeading);
        EXPECT_FALSE(headingChevronShown(canvas, 0)) << "an expanded heading the pointer left shows no chevron";
        EXPECT_FALSE(folds->hovered());
        // Back on the heading, its chevron shows again.
        const QPoint back = pointer.at(2);
        if (canvas.viewport()->rect().contains(back)) {
            pointer.send(QEvent::MouseMove, back);
            EXPECT_TRUE(headingChevronShown(canvas, 0));
        }
    }
}

} // namespace
} // namespace tovra::testing
