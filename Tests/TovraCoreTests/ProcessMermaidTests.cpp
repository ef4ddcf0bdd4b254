/*
 * Checks both directions between a ProcessDiagram and Mermaid flowchart text. Writer tests compare
 * exact output, reader tests take hand-written forms, refusals and limits, and the last test sends
 * random diagrams through both. Mermaid text cannot hold every distinction of the model, so the
 * helper expectedBack first reduces a diagram to what the reader can return. Ids, notes and shapes
 * beyond Mermaid's own travel in "%% tovra" comment lines.
 */
#include "ProcessFixtures.h"

#include <QtCore/QFile>

#include <gtest/gtest.h>

using namespace tovra;
using namespace tovra::process_fixtures;

namespace {

// TOVRA_TEST_DATA_DIR must be a string literal, since it is pasted to the path at compile time.
// The check is an EXPECT because gtest's ASSERT macros cannot be used in a function that returns a
// value.
QString dataFile(const char *name)
{
    QFile f(QStringLiteral(TOVRA_TEST_DATA_DIR "/process/") + QLatin1String(name));
    EXPECT_TRUE(f.open(QIODevice::ReadOnly)) << name;
    return QString::fromUtf8(f.readAll());
}

// A refused text is recorded as a failure here, together with the text, and the caller gets an
// empty diagram.
ProcessDiagram read(const QString &text)
{
    auto d = ProcessDiagram::fromMermaid(text);
    EXPECT_TRUE(d) << text.toStdString();
    return d.value_or(ProcessDiagram{});
}

// The exceptions of a round trip: what the reader gives back for a normalised diagram.
ProcessDiagram expectedBack(ProcessDiagram d)
{
    const int count = int(d.steps.size());
    for (int i = 0; i < count; ++i) {
        ProcessStep &s = d.steps[i];
        // The writer gives a step without colour the gray style. Unfilled gray and no colour
        // therefore look alike and read back as no colour, while a filled step without colour
        // reads back as gray.
        if (s.color == ProcessColor::gray && !s.filled)
            s.color.reset();
        else if (!s.color && s.filled)
            s.color = ProcessColor::gray;
        // A single unlabelled way to the very next step is written just like the implicit flow, so
        // the reader returns no list.
        if (s.links && s.links->size() == 1 && !(*s.links)[0].label && i + 1 < count
            && d.steps[i + 1].id == (*s.links)[0].to)
            s.links.reset();
        // On the last step an empty list and no list mean the same, since nothing follows.
        if (s.links && s.links->empty() && i + 1 == count)
            s.links.reset();
        // An empty gate is written with its marker as the node text, for example "+", so a gate
        // whose real text is "+" comes back empty.
        if (auto marker = s.shape.gateMarker(); marker && s.text == *marker)
            s.text.clear();
    }
    return d;
}

} // namespace

TEST(ProcessMermaid, WriterExample)
{
    const ProcessDiagram example = approvalExample();
    // The comparison is exact, and the written text has no newline at its end, so the data file
    // must not end with one either.
    EXPECT_EQ(example.mermaid(), dataFile("writer-example.mmd"));
    EXPECT_EQ(example.mermaidBlock(), QStringLiteral("```mermaid\n") + example.mermaid() + QStringLiteral("\n```\n"));

    const ProcessDiagram plain{{step("Draft"), step("Review"), step("Release")}};
    EXPECT_EQ(plain.mermaid(), QStringLiteral("flowchart LR\n"
                                              "  s1[\"Draft\"] --> s2[\"Review\"] --> s3[\"Release\"]\n"
                                              "  style s1 fill:#F0F1F3,stroke:#7A7F87\n"
                                              "  style s2 fill:#F0F1F3,stroke:#7A7F87\n"
                                              "  style s3 fill:#F0F1F3,stroke:#7A7F87"));
    ProcessStep gate = step("", nullptr, "parallelGate");
    gate.filled = true;
    const ProcessDiagram odd{{withWays(step(""), {way("g", "go on")}), step("", "g", "fancyThing"), gate},
                             ProcessDirection::down};
    // Nodes are named by position, s1 to s3, whatever the ids are. A comment line follows only for
    // a step with something to keep: s2 has an id and an unknown shape, s3 only a shape, and s1
    // gets none.
    EXPECT_EQ(odd.mermaid(), QStringLiteral("flowchart TD\n"
                                            "  s1[\"\"] -->|\"go on\"| s2[\"\"] --> s3{\"+\"}\n"
                                            "  style s1 fill:#F0F1F3,stroke:#7A7F87\n"
                                            "  style s2 fill:#F0F1F3,stroke:#7A7F87\n"
                                            "  style s3 fill:#7A7F87,stroke:#7A7F87,color:#FFFFFF\n"
                                            "  %% tovra s2 id=g shape=fancyThing\n"
                                            "  %% tovra s3 shape=parallelGate"));
}

TEST(ProcessMermaid, WriterEscaping)
{
    struct Row {
        const char *text;
        const char *written;
    };
    // Escaping touches only what would be read as something else. "#35;" and the seven digits of
    // "#1234567;" are escaped, but "#a;" and eight digits are not; "<br" is escaped in either
    // case, but "<b" is not. Of the backticks only the first is replaced, and only when another
    // one closes the text, so a lone one stays.
    const Row rows[] = {
        {"a\nb", "\"a<br>b\""},
        {"say \"hi\"", "\"say #quot;hi#quot;\""},
        {"#quot; #35; #1234567;", "\"#35;quot; #35;35; #35;1234567;\""},
        {"#a; # x #12345678; #abcdefg;", "\"#a; # x #12345678; #abcdefg;\""},
        {"<br> <Br <b", "\"#lt;br> #lt;Br <b\""},
        {"`code`", "\"#96;code`\""},
        {"`", "\"`\""},
        {"t\u00E9\r", "\"t\u00E9\r\""},
    };
    for (const Row &r : rows) {
        const ProcessDiagram d{{step(r.text), step("x", nullptr, "end")}};
        EXPECT_TRUE(d.mermaid().contains(QStringLiteral("s1[") + QString::fromUtf8(r.written) + QLatin1Char(']')))
            << r.text << "\n" << d.mermaid().toStdString();
    }
}

TEST(ProcessMermaid, ReaderRows)
{
    // The node names become the texts. They do not become ids, because plain flow to the next step
    // needs none.
    const ProcessDiagram tb = read(QStringLiteral("%% a note\ngraph TB\nA-->B"));
    EXPECT_EQ(tb, (ProcessDiagram{{step("A"), step("B")}, ProcessDirection::down}));

    for (const char *header : {"flowchart LR;", "flowchart\tRL ;", "graph BT", "flowchart TD  "})
        EXPECT_TRUE(ProcessDiagram::fromMermaid(QString::fromLatin1(header) + QStringLiteral("\na --> b"))) << header;
    // A line the reader does not support, such as a subgraph, a classDef or "---", refuses the
    // whole text and is not skipped. A header without nodes is refused as well.
    for (const char *bad : {"flowchart\na --> b", "flowchart LR x\na --> b", "flowchartLR\na-->b", "a --> b",
                            "flowchart LR", "flowchart LR\nstyle x", "flowchart LR\nsubgraph one",
                            "flowchart LR\na ==> b", "flowchart LR\na[\"x]", "flowchart LR\na[x(y]",
                            "flowchart LR\nclassDef x fill:#fff", "flowchart LR\na -->|x| ", "flowchart LR\na --- b"})
        EXPECT_FALSE(ProcessDiagram::fromMermaid(QString::fromLatin1(bad))) << bad;

    // The way from c goes back, so it is kept as a link and a gets an id to be named by. Together
    // with the two steps of plain flow that makes three edges.
    const ProcessDiagram chain = read(QStringLiteral("flowchart LR\na --> b --> c; c --> a"));
    ASSERT_EQ(chain.steps.size(), 3u);
    EXPECT_EQ(chain.steps[0].id, QStringLiteral("a"));
    EXPECT_EQ(chain.steps[2].links, (std::vector<ProcessLink>{way("a")}));
    EXPECT_EQ(chain.flowEdges().size(), 3u);

    // A later text for the same node replaces the earlier one, so b ends as "Two", while c never
    // gets brackets and keeps its name as text. An empty "||" counts as no label.
    const ProcessDiagram labels = read(QStringLiteral("flowchart LR\na -->|yes| b\na -- \"no\" --> c\nc -->|| a\nb[One] --> c\nb[Two]"));
    EXPECT_EQ(labels.steps[0].links, (std::vector<ProcessLink>{way("b", "yes"), way("c", "no")}));
    EXPECT_EQ(labels.steps[2].links, (std::vector<ProcessLink>{way("a")}));
    EXPECT_EQ(labels.steps[1].text, QStringLiteral("Two"));
    EXPECT_EQ(labels.steps[2].text, QStringLiteral("c"));

    // A stadium does not say whether it starts or ends the flow, so its ways decide: a has only a
    // way out, b only a way in. The circles c and d have both and become plain steps.
    const ProcessDiagram stadiums = read(QStringLiteral("flowchart LR\na([A]) --> b([B])\nc((C)) --> d((D)) --> c"));
    EXPECT_EQ(stadiums.steps[0].shape, ProcessShape::start());
    EXPECT_EQ(stadiums.steps[1].shape, ProcessShape::end());
    EXPECT_EQ(stadiums.steps[1].links, std::nullopt);
    EXPECT_EQ(stadiums.steps[2].shape, ProcessShape::process());
    EXPECT_EQ(stadiums.steps[3].shape, ProcessShape::process());

    // Braces alone make a decision, and the comment lines refine that. For a, the marker text is
    // emptied once the shape is known to be that gate. For b, "Upper" leads to a plain process.
    // For c, one malformed word drops the whole comment, its id and note included.
    const ProcessDiagram comments = read(QStringLiteral(
        "flowchart LR\na{\"\u00D7\"} --> b{B} --> c{C}\n%% tovra a shape=exclusiveGate id=x1\n"
        "%% tovra b shape=Upper\n%% tovra c id=c9 broken note=tovranotes://note/0190a1b2-c3d4-7e5f-8a6b-7c8d9e0f1a2b"));
    EXPECT_EQ(comments.steps[0].shape, ProcessShape::exclusiveGate());
    EXPECT_EQ(comments.steps[0].text, QString());
    EXPECT_EQ(comments.steps[0].id, QStringLiteral("x1"));
    EXPECT_EQ(comments.steps[1].shape, ProcessShape::process());
    EXPECT_EQ(comments.steps[2].shape, ProcessShape::decision());
    EXPECT_EQ(comments.steps[2].id, std::nullopt);
    EXPECT_EQ(comments.steps[2].note, std::nullopt);

    // A colour needs both fill and stroke to match, in either order and in any letter case. The
    // white fill of b belongs to no colour and c has no stroke, so both stay without one; equal
    // fill and stroke mean a filled step.
    const ProcessDiagram styles = read(QStringLiteral("flowchart LR\na --> b --> c --> d\n"
                                                      "style a fill:#3b82c4,stroke:#3b82c4\n"
                                                      "style b fill:#FFFFFF , stroke : #7A7F87;\n"
                                                      "style c fill:#3B82C4\nstyle d stroke:#7a7f87,fill:#7A7F87"));
    EXPECT_EQ(styles.steps[0].color, ProcessColor::blue);
    EXPECT_TRUE(styles.steps[0].filled);
    EXPECT_EQ(styles.steps[1].color, std::nullopt);
    EXPECT_EQ(styles.steps[2].color, std::nullopt);
    EXPECT_EQ(styles.steps[3].color, ProcessColor::gray);
    EXPECT_TRUE(styles.steps[3].filled);

    // Two ways to the same target are merged, and the first label wins.
    const ProcessDiagram twice = read(QStringLiteral("flowchart LR\na -->|one| b\na -->|two| b\nb --> c"));
    EXPECT_EQ(twice.steps[0].links, (std::vector<ProcessLink>{way("b", "one")}));

    // Targets without an id of their own take the node name, then "s" and the position.
    const QString longName(40, u'n');
    // Only the way back to s2 is explicit, so only that step needs an id; x is reached by plain
    // flow and gets none.
    const ProcessDiagram targets = read(QStringLiteral("flowchart LR\ns2 --> x\nx --> ") + longName + QStringLiteral("\n")
                                        + longName + QStringLiteral(" --> s2\n"));
    EXPECT_EQ(targets.steps[0].links, std::nullopt);
    EXPECT_EQ(targets.steps[2].links, (std::vector<ProcessLink>{way("s2")}));
    EXPECT_EQ(targets.steps[0].id, QStringLiteral("s2"));
    EXPECT_EQ(targets.steps[1].id, std::nullopt);

    // Numbers of up to seven digits are decoded, but 55296 is a surrogate and no character, so it
    // stays as written, as do the unknown "#a;" and "&amp;". A quoted text wrapped in backticks
    // loses them.
    const ProcessDiagram entities = read(QStringLiteral(
        "flowchart LR\na[\"#quot;#35;#96;<br/>#12345678;#a;#1;#55296;&amp;#nbsp;<BR >x#128512;\"] --> b[\"`x`\"]"));
    EXPECT_EQ(entities.steps[0].text, QStringLiteral("\"#`\n#12345678;#a;\u0001#55296;&amp;\u00A0\nx\U0001F600"));
    EXPECT_EQ(entities.steps[1].text, QStringLiteral("x"));
}

TEST(ProcessMermaid, ReaderLimits)
{
    QString nine = QStringLiteral("flowchart LR\n");
    for (int i = 0; i < 9; ++i)
        nine += QStringLiteral("a --> t%1\n").arg(i);
    EXPECT_FALSE(ProcessDiagram::fromMermaid(nine));
    // Cutting the last line off leaves eight ways out of one node, which is the most allowed.
    EXPECT_TRUE(ProcessDiagram::fromMermaid(nine.left(nine.lastIndexOf(QStringLiteral("a -->")))));

    // n0 to n100 are 101 nodes, one too many; without the last arrow 100 remain and are accepted.
    QString many = QStringLiteral("flowchart LR\n  n0");
    for (int i = 1; i < 101; ++i)
        many += QStringLiteral(" --> n%1").arg(i);
    EXPECT_FALSE(ProcessDiagram::fromMermaid(many));
    EXPECT_TRUE(ProcessDiagram::fromMermaid(many.left(many.lastIndexOf(QStringLiteral(" -->")))));

    EXPECT_FALSE(ProcessDiagram::fromMermaid(QStringLiteral("flowchart LR\na -->|") + QString(81, u'x')
                                             + QStringLiteral("| b")));
    EXPECT_TRUE(ProcessDiagram::fromMermaid(QStringLiteral("flowchart LR\na -->|") + QString(80, u'x')
                                            + QStringLiteral("| b")));
    // The entity decodes to a line break, which a step's text may hold but a label may not.
    EXPECT_FALSE(ProcessDiagram::fromMermaid(QStringLiteral("flowchart LR\na -->|\"x#10;y\"| b")));

    // A long line of one node read again and again (a way to itself each time) reads in one pass.
    const QString longLine = QStringLiteral("flowchart LR\na[/x/]") + QStringLiteral(" --> a[/x/]").repeated(100000);
    const auto again = ProcessDiagram::fromMermaid(longLine);
    ASSERT_TRUE(again);
    EXPECT_EQ(again->steps.size(), 1u);
    EXPECT_EQ(again->steps[0].links, (std::vector<ProcessLink>{way("a")}));
}

TEST(ProcessMermaid, RoundTrip)
{
    // The fixed seed repeats the same diagrams from run to run with the same standard library, so
    // a failure can be reproduced.
    std::mt19937 rng(46);
    for (int n = 0; n < 500; ++n) {
        const ProcessDiagram d = randomDiagram(rng);
        const QString text = d.mermaid();
        const auto back = ProcessDiagram::fromMermaid(text);
        ASSERT_TRUE(back) << text.toStdString();
        ASSERT_EQ(*back, expectedBack(d)) << text.toStdString();
        // Writing the result again must give the same text, which shows that the distinctions
        // dropped by expectedBack make no difference in Mermaid.
        ASSERT_EQ(back->mermaid(), text);
    }
}
