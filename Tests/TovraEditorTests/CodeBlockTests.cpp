/*
 * Covers code blocks from typing to drawing: the fence that starts one, Return, Tab and Shift-Tab
 * inside it, the toggle, the language menu and the hit area of the language label. The editing
 * cases are table rows with an expected dump, selection and undo name. The menu test swaps in its
 * own host and highlighter, while the label test uses a real canvas because it depends on layout.
 * In the dumps \L stands for U+2028, the separator between lines of one block.
 */
#include "CanvasFixture.h"

#include "TovraEditor/BlockDecoration.h"
#include "TovraEditor/CodeBlockEditing.h"
#include "TovraEditor/EditorCommands.h"

namespace tovra::testing {
namespace {

Block codeText(const QString &text)
{
    return textBlock(BlockKind::codeBlock(), text.isEmpty() ? std::vector<Inline>{} : std::vector<Inline>{run(text)});
}
// Builds the extra check for a table row. The expected value is captured by copy because the check
// runs after this function has returned; nullopt means the block has no language.
auto language(std::optional<QString> expected)
{
    return [expected](TovraTextView &v) { EXPECT_EQ(v.structure().block(0)->kind().codeLanguage(), expected); };
}

TEST(CodeBlocks, FenceReturnTabAndToggle)
{
    const ListLevel q1 = level(ListKind::quote(), "Q1");
    const ListLevel b1 = level(ListKind::bullet(), "B1");
    ImageAttributes picture;
    picture.resourceID = QStringLiteral("r");
    // The undo name shows which path a key took: "Code Block" when the fence was recognised,
    // "Typing" when it stayed text. A recognised fence leaves an empty block, so the space or
    // Return that triggered it is used up.
    const auto returnKey = key(EditorCommand::insertNewline);
    // Return copies only the indentation before the caret: at 2 in "    x" the new line gets two
    // more spaces and the caret lands at 2 + 1 + 2 = 5. On an empty last line it removes the
    // separator and opens a paragraph, but a block that is wholly empty gets another line instead.
    // Shift-Tab takes one tab or up to four spaces from a line and then selects the line.
    runEditCases({
        {"the fence and a space on an empty line", {para("```")}, {3, 0}, typed(" "), "code: ", TextRange(0, 0),
         "Code Block", language(std::nullopt)},
        {"the fence after other text stays text", {para("ab```")}, {5, 0}, typed(" "), "p: ab``` ", TextRange(6, 0),
         "Typing"},
        {"the fence with JSON and Return", {para("```JSON")}, {7, 0}, returnKey, "code: ", TextRange(0, 0),
         "Code Block", language(QStringLiteral("json"))},
        {"a language with + # - _ .", {para("```c++#-_.x")}, {11, 0}, returnKey, "code: ", TextRange(0, 0),
         "Code Block", language(QStringLiteral("c++#-_.x"))},
        {"a 33-character language is no fence", {para("```" + QString(33, u'a'))}, {36, 0}, returnKey,
         "p: ```" + QString(33, u'a') + " | p: ", TextRange(37, 0), "Typing"},
        {"a language with a space is no fence", {para("```a b")}, {6, 0}, returnKey, "p: ```a b | p: ",
         TextRange(7, 0), "Typing"},
        {"a fence in a bullet inside a quote leaves the item", {para("```", at({q1, b1}))}, {3, 0}, returnKey,
         "code q1: ", TextRange(0, 0), "Code Block"},
        {"Return keeps two tabs of indentation", {codeText("\t\tx")}, {3, 0}, returnKey, "code: \\t\\tx\\L\\t\\t",
         TextRange(6, 0), "Typing"},
        {"Return keeps four spaces", {codeText("    x")}, {5, 0}, returnKey, "code:     x\\L    ", TextRange(10, 0),
         "Typing"},
        {"Return inside the indentation copies what is before the caret", {codeText("    x")}, {2, 0}, returnKey,
         "code:   \\L    x", TextRange(5, 0), "Typing"},
        {"Return on an empty last line ends the block", {codeText(QStringLiteral("x\u2028"))}, {2, 0}, returnKey,
         "code: x | p: ", TextRange(2, 0), "Typing"},
        {"Return on the empty first line of an empty block adds a line", {codeText("")}, {0, 0}, returnKey,
         "code: \\L", TextRange(1, 0), "Typing"},
        {"Shift-Tab removes four of six spaces", {codeText("      x")}, {7, 0}, key(EditorCommand::insertBacktab),
         "code:   x", TextRange(0, 3), "Outdent"},
        {"Shift-Tab removes one leading tab only", {codeText("\t  x")}, {4, 0}, key(EditorCommand::insertBacktab),
         "code:   x", TextRange(0, 3), "Outdent"},
        {"Tab with a caret types a tab", {codeText("x")}, {1, 0}, key(EditorCommand::insertTab), "code: x\\t",
         TextRange(2, 0), "Typing"},
        {"Tab over two lines indents both", {codeText(QStringLiteral("a\u2028b"))}, {0, 3},
         key(EditorCommand::insertTab), "code: \\ta\\L\\tb", TextRange(0, 5), "Indent"},
        {"the toggle joins three paragraphs into one block",
         {heading(1, "H", "a1"), para("b", at({b1})), para("p")}, {0, 5}, key(EditorCommand::tovraToggleCodeBlock),
         "code: H\\Lb\\Lp", TextRange(0, 0), "Code Block"},
        {"the toggle splits a block into paragraphs", {codeText(QStringLiteral("H\u2028b\u2028p"))}, {0, 0},
         key(EditorCommand::tovraToggleCodeBlock), "p: H | p: b | p: p", TextRange(0, 0), "Code Block"},
        {"the toggle beeps at a picture", {atom(BlockKind::image(picture))}, {0, 1},
         key(EditorCommand::tovraToggleCodeBlock), "img: \\O", TextRange(0, 1), ""},
        {"the language is set on the block", {codeText("x")}, {0, 0},
         [](TovraTextView &v) { CodeBlockEditing::setCodeLanguage(v, QStringLiteral("rust"), 0); }, "code: x",
         TextRange(0, 0), "Code Language", language(QStringLiteral("rust"))},
        {"the command takes the language its menu item carries", {codeText("x")}, {0, 0},
         [](TovraTextView &v) {
             // The language travels with the sender, as it would from a menu item, and must lead
             // to the same edit as the direct call in the row before.
             EditorCommands::run(v, EditorCommand::tovraSetCodeLanguage, CommandSender::menuItem(0, QStringLiteral("rust")));
         },
         "code: x", TextRange(0, 0), "Code Language", language(QStringLiteral("rust"))},
    });
}

TEST(CodeBlocks, CodeLinesAreBetweenLineSeparators)
{
    EditorFixture f;
    // The code starts at 2: "ab" is 2 and 3, the separators are 4 and 5, "cd" is 6 and 7, and 8 is
    // the end. The ranges leave the separators out, so the empty line is {5, 0}.
    TovraTextView &v = f.make({para("a"), codeText(QStringLiteral("ab\u2028\u2028cd"))});
    EXPECT_EQ(CodeBlockEditing::codeLine(v, 2), TextRange(2, 2));
    EXPECT_EQ(CodeBlockEditing::codeLine(v, 4), TextRange(2, 2)) << "just before a separator";
    EXPECT_EQ(CodeBlockEditing::codeLine(v, 5), TextRange(5, 0)) << "the empty line between two";
    EXPECT_EQ(CodeBlockEditing::codeLine(v, 8), TextRange(6, 2)) << "the content end";
}

// A highlighter offering two languages, and a host that keeps the menu it is asked to show.
struct LanguageMenus : CodeHighlightingHook {
    void textChanged(TextRange) override {}
    std::unique_ptr<QMenu> languageMenu(const std::optional<QString> &current) override
    {
        // Keeps the language the editor passed in, so the test can check that it came from the
        // clicked block.
        asked = current;
        auto menu = std::make_unique<QMenu>(QStringLiteral("Language"));
        // This action carries no data, and choosing it must clear the language instead of setting
        // an empty one.
        menu->addAction(QStringLiteral("Auto-detect"));
        menu->addAction(QStringLiteral("JSON"))->setData(QStringLiteral("json"));
        return menu;
    }
    std::optional<QString> asked;
};
struct LabelHost : FakeHost {
    std::optional<qsizetype> codeLabelAt(QPointF point) const override
    {
        return point.x() > 500 ? std::optional<qsizetype>(qsizetype(point.y())) : std::nullopt;
    }
    void popUpMenu(std::unique_ptr<QMenu> menu, QPointF point) override
    {
        // Takes ownership and keeps the menu alive after the call, so the test can trigger its
        // actions later.
        shown = std::move(menu);
        at = point;
    }
    std::unique_ptr<QMenu> shown;
    QPointF at;
};

TEST(CodeBlocks, TheLanguageLabelOpensTheMenuAndTheChoiceSetsTheLanguage)
{
    EditorFixture f;
    // "a" and its boundary take positions 0 and 1, so the code block is found at position 2, not
    // at index 1.
    TovraTextView &v = f.make({para("a"), textBlock(BlockKind::codeBlock(QStringLiteral("swift")), {run("x")})});
    LabelHost host;
    LanguageMenus menus;
    v.setHost(&host);
    const TovraTextView::MouseEvent onLabel{QPointF(520, 2), QPointF(), 1};
    EXPECT_FALSE(CodeBlockEditing::showLanguageMenu(v, onLabel)) << "only with code highlighting";
    v.layoutHelpers().codeHighlighting = &menus;
    EXPECT_FALSE(CodeBlockEditing::showLanguageMenu(v, {QPointF(520, 0), QPointF(), 1})) << "a plain paragraph";
    EXPECT_FALSE(CodeBlockEditing::showLanguageMenu(v, {QPointF(20, 2), QPointF(), 1})) << "beside the label";
    ASSERT_TRUE(CodeBlockEditing::showLanguageMenu(v, onLabel));
    EXPECT_EQ(menus.asked, QStringLiteral("swift"));
    // The menu opens at the click moved by (-10, +6): (520, 2) becomes (510, 8).
    EXPECT_EQ(host.at, QPointF(510, 8));
    host.shown->actions().at(1)->trigger();
    EXPECT_EQ(v.structure().block(2)->kind().codeLanguage(), QStringLiteral("json"));
    EXPECT_EQ(f.undoName(), "Code Language");
    f.settle();
    ASSERT_TRUE(CodeBlockEditing::showLanguageMenu(v, onLabel));
    host.shown->actions().at(0)->trigger();
    EXPECT_EQ(v.structure().block(2)->kind().codeLanguage(), std::nullopt) << "automatic detection";
    // A read-only note still shows the menu, with nothing in it to choose.
    v.setEditable(false);
    ASSERT_TRUE(CodeBlockEditing::showLanguageMenu(v, onLabel));
    for (QAction *item : host.shown->actions())
        EXPECT_FALSE(item->isEnabled()) << item->text().toStdString();
    v.setEditable(true);
    // The local host and highlighter are destroyed before the fixture, so the view must stop
    // pointing at them first.
    v.setHost(&f.host);
    v.layoutHelpers().codeHighlighting = nullptr;
}

TEST(CodeBlocks, TheLabelIsTheTopRightOfThePanel)
{
    CanvasFixture f;
    f.make({textBlock(BlockKind::codeBlock(QStringLiteral("json")), {run("{}")})});
    TextLayoutEngine &e = f.canvas->layoutEngine();
    // Built from the same paragraph, layout and indent unit as the canvas uses, so the panel is
    // computed here and not written down as fixed numbers.
    const BlockDecoration decoration(f.view->textStorage().text(), e.paragraphRange(0), &e.layout(0), 600,
                                     f.canvas->indentUnit());
    // The panel is relative to its paragraph; the shift turns it into canvas coordinates, as
    // codeLabelAt expects. The paragraph's own top has to be added to the canvas inset.
    const QRectF panel = decoration.codePanel()->translated(44, EditorCanvas::topInset + e.top(0));
    EXPECT_EQ(f.canvas->codeLabelAt(panel.topRight() + QPointF(-5, 5)), 0);
    // With the two misses below, this pins the label's size: its left edge lies between 145 and
    // 155 from the panel's right, and its lower edge between 20 and 24 from the top. A hit returns
    // the position where the block starts, here 0.
    EXPECT_EQ(f.canvas->codeLabelAt(panel.topRight() + QPointF(-145, 20)), 0);
    EXPECT_FALSE(f.canvas->codeLabelAt(panel.topRight() + QPointF(-155, 5))) << "left of the label";
    EXPECT_FALSE(f.canvas->codeLabelAt(panel.topRight() + QPointF(-5, 24))) << "below the label";
}

} // namespace
} // namespace tovra::testing
