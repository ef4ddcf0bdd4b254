/*
 * Runs a table of documents through one typed space and checks when the characters before it turn
 * into a list, heading, quote or task. Each row gives the blocks, the caret, the expected dump,
 * the selection and the undo name, with an extra check where the dump cannot show the result. An
 * undo name of "Format" means the marker was consumed, "Typing" that the space stayed ordinary
 * text.
 */
#include "EditorFixture.h"

namespace tovra::testing {
namespace {

// Builds a check for the number a list starts at, which the dump leaves out. The values are
// captured by copy because the check runs after this function has returned.
auto startOf(qsizetype location, std::int64_t start)
{
    return [location, start](TovraTextView &v) {
        // A failed assertion leaves only this lambda, before the next line would dereference a
        // list that is not there.
        ASSERT_TRUE(v.structure().block(location)->list());
        EXPECT_EQ(v.structure().block(location)->list()->levels.back().start, start);
    };
}

TEST(MarkdownShortcuts, OnTheTypedSpace)
{
    // The second argument is the list's identity. In the dump, equal numbers mean the same list:
    // "b1 | b1" continues it, while "o1 | b2" starts another. A trailing x is a checked task, a
    // plus sign a continuation paragraph.
    const ListLevel b1 = level(ListKind::bullet(), "B1");
    const ListLevel b2 = level(ListKind::bullet(), "B2");
    const ListLevel o1 = level(ListKind::ordered(), "O1");
    const ListLevel t1 = level(ListKind::task(), "T1");
    const ListLevel q1 = level(ListKind::quote(), "Q1");
    const ListLevel g1 = level(ListKind::toggle(true), "G1");
    const auto space = typed(QStringLiteral(" "));
    // Joining a list keeps its own start: "3." below a numbered list reports 1, while on its own
    // it reports 3. The marker goes along with the space, so the caret falls back to the
    // paragraph's start, as from 4 to 2 in the joining row. Where no shortcut applies, the caret
    // just moves on by one, as from 11 to 12 after ten digits.
    runEditCases({
        {"- under a bulleted list continues it", {para("a", at({b1})), para("-")}, {3, 0}, space,
         "p b1: a | p b1: ", TextRange(2, 0), "Format"},
        {"- under a numbered list starts a bulleted one", {para("a", at({o1})), para("-")}, {3, 0}, space,
         "p o1: a | p b2: ", TextRange(2, 0), "Format"},
        {"* is a bullet", {para("*")}, {1, 0}, space, "p b1: ", TextRange(0, 0), "Format"},
        {"+ is a bullet", {para("+")}, {1, 0}, space, "p b1: ", TextRange(0, 0), "Format"},
        {"3. under a numbered list joins it", {para("a", at({o1})), para("3.")}, {4, 0}, space, "p o1: a | p o1: ",
         TextRange(2, 0), "Format", startOf(2, 1)},
        {"3. without a list starts at 3", {para("3.")}, {2, 0}, space, "p o1: ", TextRange(0, 0), "Format",
         startOf(0, 3)},
        {"nine digits are a number", {para("123456789.")}, {10, 0}, space, "p o1: ", TextRange(0, 0), "Format",
         startOf(0, 123456789)},
        {"ten digits are no shortcut", {para("1234567890.")}, {11, 0}, space, "p: 1234567890. ", TextRange(12, 0),
         "Typing"},
        {"a full-width digit is no shortcut", {para(QStringLiteral("\uFF13."))}, {2, 0}, space,
         QStringLiteral("p: \uFF13. "), TextRange(3, 0), "Typing"},
        {"[x] in a bullet item makes a checked task in place", {para("a", at({b1})), para("[x]", at({b1, b2}))},
         {5, 0}, space, "p b1: a | p b1t2x: ", TextRange(2, 0), "Format"},
        {"[ ] in a quote nests a task", {para("[ ]", at({q1}))}, {3, 0}, space, "p q1t2: ", TextRange(0, 0),
         "Format"},
        {"[ ] in a task item does nothing", {para("[ ]", at({t1}))}, {3, 0}, space, "p t1: [ ] ", TextRange(4, 0),
         "Typing"},
        {"[] on a plain line joins a checklist above", {para("a", at({t1})), para("[]")}, {4, 0}, space,
         "p t1: a | p t1: ", TextRange(2, 0), "Format"},
        {"[X] is checked", {para("[X]")}, {3, 0}, space, "p t1x: ", TextRange(0, 0), "Format"},
        {"- in a toggle's title does nothing", {para("-", at({g1}))}, {1, 0}, space, "p g1: - ", TextRange(2, 0),
         "Typing"},
        {"- in a toggle's body nests a bullet", {para("t", at({g1})), para("-", at({g1}))}, {3, 0}, space,
         "p g1: t | p g1b2: ", TextRange(2, 0), "Format"},
        {"## in a continuation keeps the list", {para("a", at({b1})), para("##", continuing({b1}))}, {4, 0}, space,
         "p b1: a | h2 b1+: ", TextRange(2, 0), "Format"},
        {"#### is a level-4 heading", {para("####")}, {4, 0}, space, "h4: ", TextRange(0, 0), "Format"},
        {"> starts a quote", {para(">")}, {1, 0}, space, "p q1: ", TextRange(0, 0), "Format"},
        {"> in a list does nothing", {para(">", at({b1}))}, {1, 0}, space, "p b1: > ", TextRange(2, 0), "Typing"},
        {"# after other text does nothing", {para("ab#")}, {3, 0}, space, "p: ab# ", TextRange(4, 0), "Typing"},
        {"# at the start of text makes it a heading", {para("#Title")}, {1, 0}, space, "h1: Title", TextRange(0, 0),
         "Format"},
        {"- in a bullet item does nothing", {para("-", at({b1}))}, {1, 0}, space, "p b1: - ", TextRange(2, 0),
         "Typing"},
        {"the empty line keeps an empty marks value", {para("-")}, {1, 0}, space, "p b1: ", TextRange(0, 0), "Format",
         [](TovraTextView &v) { EXPECT_TRUE(v.textStorage().text().attribute(AttributeKey::Marks, 0)); }},
    });
}

} // namespace
} // namespace tovra::testing
