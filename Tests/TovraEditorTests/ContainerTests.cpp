/*
 * Checks commands on quotes, callouts, toggles, tasks and dividers, then the container start test
 * and mouse clicks on a checkbox. Most behaviour is in one table run by runEditCases, whose rows
 * give a document, a selection, an action, the expected dump, the resulting selection and the undo
 * name, with an optional extra check. Paragraphs belong to the same container when they are built
 * from the same level value, so two quotes with different ids are separate even when they touch.
 */
#include "CanvasFixture.h"

#include "TovraEditor/BlockDecoration.h"
#include "TovraEditor/ContainerEditing.h"

namespace tovra::testing {
namespace {

// Makes an action that toggles a callout of the given tone. Only the pointer is captured, so the
// argument must outlive the action, as a string literal does.
auto calloutTone(const char *tone)
{
    return [tone](TovraTextView &v) { ContainerEditing::toggleCallout(v, QString::fromLatin1(tone)); };
}
// An extra check for callout rows. The dump prints c1 whatever the tone, so a wrong tone would go
// unnoticed without it. It reads the outermost level of the paragraph at the location.
auto toneAt(qsizetype location, CalloutTone tone)
{
    return [location, tone](TovraTextView &v) {
        // Stops this check before the next line dereferences a missing list.
        ASSERT_TRUE(v.structure().block(location)->list());
        EXPECT_EQ(v.structure().block(location)->list()->levels.front().kind.tone(), tone);
    };
}

// One open item is enough to make Toggle Checked check everything; it unchecks only when all the
// items are checked. Quote works the same way: one unquoted paragraph makes it wrap the whole
// selection.
TEST(Containers, ChecksWrapsAndDividers)
{
    const ListLevel t1 = level(ListKind::task(), "T1");
    const ListLevel q1 = level(ListKind::quote(), "Q1");
    const ListLevel b1 = level(ListKind::bullet(), "B1");
    const ListLevel c1 = level(ListKind::callout(CalloutTone::info), "C1");
    const ListLevel g1 = level(ListKind::toggle(true), "G1");
    const auto checked = key(EditorCommand::tovraToggleChecked);
    const auto returnKey = key(EditorCommand::insertNewline);
    // Levels are dumped from the outside in, so q1q2 is the new shared quote around the old one.
    // The tone row has its caret in the first paragraph and checks the third, at 4, to show that
    // the whole callout changes. For dividers, "---" becomes one character at 0 followed by a
    // break, which puts the caret at 2. Splitting "abcd" puts the divider at 3 and the caret
    // before "cd" at 5.
    runEditCases({
        {"Toggle Checked with one open item checks all",
         {para("a", at({t1}, true)), para("b", at({t1})), para("c", at({t1}, true))}, {0, 5}, checked,
         "p t1x: a | p t1x: b | p t1x: c", TextRange(0, 5), "Check"},
        {"Toggle Checked with all checked unchecks all",
         {para("a", at({t1}, true)), para("b", at({t1}, true)), para("c", at({t1}, true))}, {0, 5}, checked,
         "p t1: a | p t1: b | p t1: c", TextRange(0, 5), "Uncheck"},
        {"Toggle Checked leaves other paragraphs alone", {para("a", at({t1})), para("x"), para("c", at({t1}))},
         {0, 5}, checked, "p t1x: a | p: x | p t2x: c", TextRange(0, 5), "Check"},
        {"Toggle Checked without items beeps", {para("a")}, {0, 0}, checked, "p: a", TextRange(0, 0), ""},
        {"Quote on a quoted and a plain paragraph wraps both", {para("a", at({q1})), para("b")}, {0, 3},
         key(EditorCommand::tovraToggleQuote), "p q1q2: a | p q1: b", TextRange(0, 3), "Quote"},
        {"Quote on quoted paragraphs removes the quote", {para("a", at({q1})), para("b", at({q1}))}, {0, 3},
         key(EditorCommand::tovraToggleQuote), "p: a | p: b", TextRange(0, 3), "Remove Quote"},
        {"removing a quote inside a bullet continues the item", {para("item", at({b1})), para("q", at({b1, q1}))},
         {5, 0}, key(EditorCommand::tovraToggleQuote), "p b1: item | p b1+: q", TextRange(5, 0), "Remove Quote"},
        {"another tone retypes the whole callout",
         {para("a", at({c1})), para("b", at({c1})), para("c", at({c1}))}, {0, 0}, calloutTone("warning"),
         "p c1: a | p c1: b | p c1: c", TextRange(0, 0), "Callout", toneAt(4, CalloutTone::warning)},
        {"the same tone removes the callout", {para("a", at({c1}))}, {0, 0}, calloutTone("info"), "p: a",
         TextRange(0, 0), "Remove Callout"},
        {"a menu item's unknown tone means info", {para("a")}, {0, 0}, calloutTone("purple"), "p c1: a",
         TextRange(0, 0), "Callout", toneAt(0, CalloutTone::info)},
        {"Backspace at a toggle's first line unwraps the toggle", {para("a"), para("t", at({g1})), para("u", at({g1}))},
         {2, 0}, key(EditorCommand::deleteBackward), "p: a | p: t | p: u", TextRange(2, 0), "Remove Toggle"},
        {"--- and Return gives a divider", {para("---")}, {3, 0}, returnKey, "div: \\O | p: ", TextRange(2, 0),
         "Divider"},
        {"*** and Return gives a divider", {para("***")}, {3, 0}, returnKey, "div: \\O | p: ", TextRange(2, 0),
         "Divider"},
        {"four hyphens stay text", {para("----")}, {4, 0}, returnKey, "p: ---- | p: ", TextRange(5, 0), "Typing"},
        {"spaced hyphens stay text", {para("- - -")}, {5, 0}, returnKey, "p: - - - | p: ", TextRange(6, 0),
         "Typing"},
        {"a rule in an item stays in the item", {para("a", at({b1})), para("---", continuing({b1}))}, {5, 0},
         returnKey, "p b1: a | div b1+: \\O | p b1+: ", TextRange(4, 0), "Divider"},
        {"Insert Divider in the middle of a paragraph", {para("abcd")}, {2, 0},
         key(EditorCommand::tovraInsertDivider), "p: ab | div: \\O | p: cd", TextRange(5, 0), "Divider"},
    });
}

// A paragraph starts a container when the paragraph before it is not in the same one.
TEST(Containers, FirstParagraphOfAContainer)
{
    const ListLevel q1 = level(ListKind::quote(), "Q1");
    const ListLevel q2 = level(ListKind::quote(), "Q2");
    EditorFixture f;
    // Each paragraph is one letter and a break, so they begin at 0, 2, 4 and 6.
    TovraTextView &v = f.make({para("a", at({q1})), para("b", at({q1})), para("c", at({q2})), para("d")});
    EXPECT_TRUE(ContainerEditing::startsContainer(v, v.structure().paragraph(0)));
    EXPECT_FALSE(ContainerEditing::startsContainer(v, v.structure().paragraph(2)));
    EXPECT_TRUE(ContainerEditing::startsContainer(v, v.structure().paragraph(4))) << "another quote's first";
    EXPECT_FALSE(ContainerEditing::startsContainer(v, v.structure().paragraph(6))) << "no container";
}

// A click counts as a checkbox hit up to four points outside the box. The two cases lie a point to
// either side of that limit.
TEST(Containers, ACheckboxClickTogglesWithinFourPoints)
{
    struct Case {
        const char *name;
        double outside;
        QString after;
    };
    const Case cases[] = {
        {"3 points left of the box", 3, "p t1x: task | p: body"},
        {"5 points left of the box", 5, "p t1: task | p: body"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        CanvasFixture f;
        f.make({para("task", at({level(ListKind::task(), "T1")})), para("body")});
        // "task" and its break fill 0 to 4, so 8 is the end of "body". The caret starts in the
        // other paragraph so that a click that moves it would show.
        f.view->selection().setSelectedRange(TextRange(8, 0));
        TextLayoutEngine &e = f.canvas->layoutEngine();
        // The box position is not hard-coded but computed from the canvas's own layout of
        // paragraph 0, so it follows changes in font or indent.
        const BlockDecoration decoration(f.view->textStorage().text(), e.paragraphRange(0), &e.layout(0), 600,
                                         f.canvas->indentUnit());
        // The decoration's rectangle is relative to its paragraph. Moving it by the left offset,
        // the top inset and the paragraph's top gives canvas coordinates.
        const QRectF box = decoration.checkboxRect()->translated(44, EditorCanvas::topInset + e.top(0));
        // toPoint() rounds by at most half a point, so 3 stays below the limit of 4 and 5 stays
        // above it.
        f.click(QPointF(box.left() - c.outside, box.center().y()).toPoint());
        EXPECT_EQ(f.dump(), c.after);
        // A miss is an ordinary click that may move the caret, so the caret and undo name are
        // checked only for a hit.
        if (c.outside < 4) {
            EXPECT_EQ(f.view->selection().selectedRange(), TextRange(8, 0)) << "the caret stays";
            EXPECT_EQ(f.view->undoManager().undoActionName(), "Check");
        }
    }
}

} // namespace
} // namespace tovra::testing
