/*
 * Checks the process diagram model: colours and shapes, step ids, the edges between steps, and the
 * text made from and read into a diagram. Links name their target by id, while flow edges use
 * positions in the step list. A step without a link list flows on to the next one unless its shape
 * is "end", whereas an empty list means no way out. The outline, spoken and hint texts tested
 * further down follow these same rules.
 */
#include "ProcessFixtures.h"

#include "TovraCore/ProcessDiagram.h"

#include <gtest/gtest.h>

using namespace tovra;
using namespace tovra::process_fixtures;

TEST(ProcessModel, ColoursAndShapes)
{
    EXPECT_EQ(title(ProcessColor::purple), QStringLiteral("Purple"));
    EXPECT_EQ(hex(ProcessColor::blue), QStringLiteral("#3B82C4"));
    EXPECT_EQ(tintHex(ProcessColor::gray), QStringLiteral("#F0F1F3"));
    // This has to be an ASSERT, because the next line indexes the list and a shorter one would be
    // read out of range.
    ASSERT_EQ(ProcessShape::known().size(), 12u);
    EXPECT_EQ(ProcessShape::known()[4], ProcessShape::parallelGate());

    struct Row {
        const char *name;
        const char *title;
        bool diamond, gate;
        const char *marker;
    };
    // A null marker stands for an expected nullopt. The decision row shows that being a diamond
    // does not make a shape a gate: it has neither the gate flag nor a marker.
    const Row rows[] = {
        {"process", "Step", false, false, nullptr},
        {"decision", "Decision", true, false, nullptr},
        {"parallelGate", "All paths", true, true, "+"},
        {"exclusiveGate", "One path", true, true, "\u00D7"},
        {"inclusiveGate", "Some paths", true, true, "\u25CB"},
        {"database", "Data store", false, false, nullptr},
        {"fancyThing", "Step", false, false, nullptr}, // valid but unknown: drawn as process
    };
    for (const Row &r : rows) {
        const ProcessShape shape(QString::fromLatin1(r.name));
        SCOPED_TRACE(r.name);
        EXPECT_EQ(shape.title(), QString::fromUtf8(r.title));
        EXPECT_EQ(shape.isDiamond(), r.diamond);
        EXPECT_EQ(shape.isGate(), r.gate);
        EXPECT_EQ(shape.gateMarker(), r.marker ? std::optional(QString::fromUtf8(r.marker)) : std::nullopt);
    }
    EXPECT_EQ(ProcessShape(QStringLiteral("fancyThing")).drawn(), ProcessShape::process());
    // The unknown shape borrows the drawing of a process but gets no spoken name, so its text is
    // read without a prefix.
    EXPECT_EQ(ProcessShape(QStringLiteral("fancyThing")).spokenName(), std::nullopt);
}

TEST(ProcessModel, IdentifiersAndWays)
{
    EXPECT_FALSE(ProcessDiagram::isValidID(QString(33, u'a')));
    EXPECT_FALSE(ProcessDiagram::isValidID(u"a.b"));
    EXPECT_FALSE(ProcessDiagram::isValidID(u"a b"));
    EXPECT_TRUE(ProcessDiagram::isValidID(u"aB3-_x"));

    QSet<QString> avoiding;
    // Every id drawn joins the set before the next draw, so later rounds check that newStepID
    // keeps clear of ids already taken.
    for (int i = 0; i < 50; ++i) {
        const QString id = ProcessDiagram::newStepID(avoiding);
        ASSERT_EQ(id.size(), 6);
        ASSERT_TRUE(ProcessDiagram::isValidID(id));
        ASSERT_FALSE(avoiding.contains(id));
        avoiding.insert(id);
    }

    // The first holder of "dup" keeps it. The second holder, the malformed "bad id" and the step
    // without an id all need fresh ones, which makes four distinct ids for four steps.
    ProcessDiagram d{{step("A", "dup"), step("B", "dup"), step("C", "bad id"), step("D")}, ProcessDirection::down};
    const ProcessDiagram withIDs = d.withStepIDs();
    EXPECT_EQ(withIDs.steps[0].id, QStringLiteral("dup"));
    QSet<QString> ids;
    for (const ProcessStep &s : withIDs.steps) {
        ASSERT_TRUE(s.id && ProcessDiagram::isValidID(*s.id));
        ids.insert(*s.id);
    }
    EXPECT_EQ(ids.size(), 4);
    EXPECT_EQ(withIDs.direction, ProcessDirection::down);

    // ways(from) against flowEdges: an implicit way needs the next step's id, the edge does not.
    const ProcessDiagram plain{{step("A"), step("B"), step("C", "c")}};
    EXPECT_TRUE(plain.ways(0).empty());
    EXPECT_EQ(plain.flowEdges().size(), 2u);
    EXPECT_EQ(plain.ways(1), (std::vector<ProcessLink>{{QStringLiteral("c"), std::nullopt}}));
    // The last step has nothing to flow to, and a position past the end gives an empty list
    // instead of failing.
    EXPECT_TRUE(plain.ways(2).empty());
    EXPECT_TRUE(plain.ways(7).empty());
    // A present but empty link list differs from nullopt: it cuts the implicit way to B, although
    // B has an id that could be named.
    ProcessStep none = step("A");
    none.links = std::vector<ProcessLink>{};
    EXPECT_TRUE((ProcessDiagram{{none, step("B", "b")}}).flowEdges().empty());
    EXPECT_TRUE((ProcessDiagram{{none, step("B", "b")}}).ways(0).empty());
    // The end shape stops the flow at B, so no edge leads to C and the only one left is 0 to 1.
    const ProcessDiagram ending{{step("A"), step("B", nullptr, "end"), step("C")}};
    EXPECT_EQ(ending.flowEdges(), (std::vector<ProcessFlowEdge>{{0, 1, std::nullopt, true}}));

    // Linear means that each step leads to the one right after it; a label does no harm. Turning
    // the second edge back to 0 breaks this, and so do 0 to 2 and 1 to 2, although two edges is
    // the right number for three steps. With no steps, no edge may exist either.
    std::vector<ProcessFlowEdge> chain{{0, 1, QStringLiteral("x"), false}, {1, 2, std::nullopt, true}};
    EXPECT_TRUE(ProcessDiagram::isLinear(3, chain));
    chain[1].to = 0;
    EXPECT_FALSE(ProcessDiagram::isLinear(3, chain));
    EXPECT_FALSE(ProcessDiagram::isLinear(3, {{0, 2, std::nullopt, false}, {1, 2, std::nullopt, false}}));
    EXPECT_TRUE(ProcessDiagram::isLinear(0, {}));
    EXPECT_FALSE(ProcessDiagram::isLinear(0, {{0, 1, std::nullopt, true}}));
    EXPECT_TRUE(ProcessDiagram::isLinear(1, {}));
}

TEST(ProcessModel, StarterAndSchema15)
{
    ProcessDiagram starter = ProcessDiagram::starter();
    ASSERT_EQ(starter.steps.size(), 3u);
    EXPECT_EQ(starter.steps[2].color, ProcessColor::blue);
    EXPECT_FALSE(starter.usesSchema15());
    // A fill alone does not call for schema 15, but the downward direction does.
    starter.steps[1].filled = true;
    EXPECT_FALSE(starter.usesSchema15());
    starter.direction = ProcessDirection::down;
    EXPECT_TRUE(starter.usesSchema15());

    EXPECT_TRUE(step("A", "id").usesSchema15());
    EXPECT_TRUE(step("A", nullptr, "start").usesSchema15());
    ProcessStep listed = step("A");
    // Even an empty list counts, since it says something other than having no list.
    listed.links = std::vector<ProcessLink>{};
    EXPECT_TRUE(listed.usesSchema15());
    ProcessStep noted = step("A");
    noted.note = QStringLiteral("tovranotes://note/x");
    EXPECT_TRUE(noted.usesSchema15());
    EXPECT_FALSE(step("A").usesSchema15());
}

TEST(ProcessText, Outlines)
{
    // A decision with a labelled way forward and one back.
    ProcessStep decide = step("Approved?", nullptr, "decision");
    decide.links = std::vector<ProcessLink>{{QStringLiteral("ship"), QStringLiteral("yes")},
                                            {QStringLiteral("w"), QStringLiteral("no")}};
    // The "yes" way resolves "ship" to the third step and runs on to the end, whose empty text is
    // replaced by its shape title. The "no" way leads to an earlier step, so the outline stops at
    // "back to Write" and does not loop.
    const ProcessDiagram review{{step("Write", "w"), decide, step("Ship", "ship"), step("", nullptr, "end")}};
    EXPECT_EQ(review.flowText(), QStringLiteral("Write \u2192 Approved?\n"
                                                "  yes \u2192 Ship \u2192 End\n"
                                                "  no \u2192 back to Write"));
    EXPECT_EQ(review.spokenText(), QStringLiteral("Write \u2192 Decision: Approved? yes \u2192 Ship \u2192 End. "
                                                  "no \u2192 back to Write."));
    EXPECT_EQ(review.flowHint(0), QString());
    // Hints count positions from one: "ship" is at index 2 and shows as 3, "w" at index 0 and
    // shows as 1. A step that simply flows on to the next gets no hint.
    EXPECT_EQ(review.flowHint(1), QStringLiteral(" (yes \u2192 3; no \u2192 back to 1)"));
    EXPECT_EQ(review.flowHint(3), QString());

    // A single labelled way chains with an em dash.
    ProcessStep labelled = step("A");
    labelled.links = std::vector<ProcessLink>{{QStringLiteral("b"), QStringLiteral("then")}};
    EXPECT_EQ((ProcessDiagram{{labelled, step("B", "b")}}).flowText(), QStringLiteral("A \u2014 then \u2192 B"));

    const ProcessDiagram ends{{step("A"), step("B", nullptr, "end"), step("C")}};
    // An end step is marked only when another step follows it in the list; as the last step it
    // needs no hint, as with flowHint(3) above.
    EXPECT_EQ(ends.flowHint(1), QStringLiteral(" (end)"));
    EXPECT_EQ(ends.flowHint(2), QString());

    // An empty process step is named by its place counted from one, an empty step of another shape
    // by its title.
    const ProcessDiagram unnamed{{step("x"), step("y"), step(""), step("", nullptr, "decision")}};
    EXPECT_EQ(unnamed.flowText(), QStringLiteral("x \u2192 y \u2192 Step 3 \u2192 Decision"));
    const ProcessDiagram asked{{step("Ready?"), step("Go")}};
    EXPECT_EQ(asked.spokenText(), QStringLiteral("Ready? \u2192 Go."));
}

TEST(ProcessText, SpokenNames)
{
    struct Row {
        const char *text;
        const char *shape;
        const char *spoken;
    };
    // The shape name goes in front of the text unless the text already is that name in any case,
    // so "DECISION" is not said twice. Line breaks turn into spaces, and index 3 gives "Step 4".
    const Row rows[] = {
        {"DECISION", "decision", "DECISION"},
        {"Approved?", "decision", "Decision: Approved?"},
        {"", "decision", "Decision"},
        {"", "process", "Step 4"},
        {"two\nlines", "start", "Start: two lines"},
        {"", "fancyThing", "Step 4"},
    };
    for (const Row &r : rows)
        EXPECT_EQ(ProcessDiagram::spokenName(step(r.text, nullptr, r.shape), 3), QString::fromUtf8(r.spoken)) << r.text;
}

TEST(ProcessText, StepsFromText)
{
    auto texts = [](const QString &text) {
        QStringList out;
        for (const ProcessStep &s : ProcessDiagram::stepsFromText(text)) {
            EXPECT_EQ(s.shape, ProcessShape::process());
            out << s.text;
        }
        return out;
    };
    EXPECT_EQ(texts(QStringLiteral("Plan \u2192 Build -> Ship")), QStringList({"Plan", "Build", "Ship"}));
    // A list marker is removed only when white space and more text follow it: "1. three" loses its
    // number, while "3.5 litres" and a bare "12." stay whole. Two markers in a row, a dash and a
    // bullet, both go.
    EXPECT_EQ(texts(QStringLiteral("- one\n* two\r\n1. three\n2) four\n- \u2022 five\n3.5 litres\nDr. Who\n12.")),
              QStringList({"one", "two", "three", "four", "five", "3.5 litres", "Dr. Who", "12."}));
    EXPECT_EQ(texts(QStringLiteral("a\u27F6b\u2794c\u2028d")), QStringList({"a", "b", "c", "d"}));
    // Pieces that are empty after trimming make no step, so arrows and blank lines alone give an
    // empty list.
    EXPECT_TRUE(texts(QStringLiteral("\n \n\u2192 -> \n")).isEmpty());
    QStringList many;
    for (int i = 0; i < 150; ++i)
        many << QStringLiteral("line %1").arg(i);
    const QStringList got = texts(many.join(QLatin1Char('\n')));
    ASSERT_EQ(got.size(), 100);
    EXPECT_EQ(got.back(), QStringLiteral("line 99"));
}
