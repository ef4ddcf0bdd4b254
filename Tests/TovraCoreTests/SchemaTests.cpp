/*
 * Tests document validation from outside: JSON goes in, and either the stored bytes or the exact
 * error message is compared. Most tests build their input from small text helpers and pass it
 * through run(), which validates it twice, once as a decoded value and once as raw bytes, and
 * expects both ways to agree. Identifiers made during validation come from a counter that starts
 * afresh in each run, so that stored forms can be written out in full. The tests at the end call
 * the byte form directly, for input that must be refused before there is a value to walk.
 */
#include "TovraCore/DocumentSchema.h"
#include "TovraFoundation/ID.h"

#include <gtest/gtest.h>

namespace tovra {
namespace {

// Repeatable identifiers: 00000000-0000-7000-8000-00000000000N.
struct Counter {
    // Number of the next identifier. It is still 1 after a validation that made none, which run()
    // uses as its test for "no identifier was made".
    int next = 1;
    // The number is written in decimal and padded with zeros to 12 digits, so the first call ends
    // in 000000000001 and the tenth in 000000000010. The result keeps the shape of a lowercase
    // UUID, so a stored document that holds one can be validated again unchanged.
    QString operator()() { return QStringLiteral("00000000-0000-7000-8000-%1").arg(next++, 12, 10, QLatin1Char('0')); }
};

// Validates JSON text with repeatable ids; gives the stored bytes or "error: <message>".
QByteArray run(const QByteArray &json)
{
    // A new counter for each call makes the expected identifiers independent of the order in which
    // cases run: the first one made is always number 1.
    Counter counter;
    JSONValue value;
    // The decoder reports bad JSON by throwing. The text returned then has no "error: " prefix, so
    // it cannot be mistaken for a refusal by the validator when a case compares the whole result.
    try {
        value = JSONValue::decode(json);
    } catch (...) {
        return "unparsable test input";
    }
    // std::ref makes validation count in this very object. With a copy, next would stay 1 here and
    // the check below would compare documents whose identifiers differ.
    auto result = DocumentSchema::validate(value, std::ref(counter));
    // Validating the bytes directly takes another path (no value tree): it must agree,
    // apart from identifiers it makes with the real maker.
    const auto fromBytes = DocumentSchema::validate(json);
    // An EXPECT, since the ASSERT macros return without a value and so cannot be used in a
    // function that returns bytes. A disagreement is recorded with the JSON that caused it, and
    // the run goes on.
    EXPECT_EQ(fromBytes.isValid(), result.isValid()) << json.toStdString();
    if (!result.isValid()) {
        // error() is read only once the byte path is known to have failed too; if it succeeded,
        // the mismatch has already been recorded above.
        if (!fromBytes.isValid()) {
            EXPECT_EQ(fromBytes.error().message(), result.error().message()) << json.toStdString();
        }
        // Messages are compared as UTF-8, so the dash in a text such as "1–128" in an expected
        // literal has to be stored as UTF-8 in this source as well.
        return "error: " + result.error().message().toUtf8();
    }
    // Equal documents can be expected only when no identifier was made. For a heading without an
    // anchorId, next is 2 by now, and the two documents carry different anchors: one from the
    // counter, one from the real maker.
    if (fromBytes.isValid() && counter.next == 1) {
        EXPECT_EQ(fromBytes.document(), result.document()) << json.toStdString();
    }
    // The encoded form has its object keys in alphabetical order (attrs, content, marks, text,
    // type) and no spaces. The expected strings in this file depend on that, whatever order the
    // input used.
    return result.document().encoded();
}

// A doc holding the given blocks.
QByteArray schemaDoc(const QByteArray &blocks) { return R"({"type":"doc","content":[)" + blocks + "]}"; }
// A doc holding one paragraph with the given inline content.
QByteArray schemaPara(const QByteArray &inlines) { return schemaDoc(R"({"type":"paragraph","content":[)" + inlines + "]}"); }

// Two different lowercase UUIDs. Both contain letters, so toUpper() yields a text that really
// differs, which the tests on upper-case identifiers need.
const QByteArray kID = "0190a1b2-c3d4-7e5f-8a6b-7c8d9e0f1a2b";
const QByteArray kID2 = "0190a1b2-c3d4-7e5f-9a6b-7c8d9e0f1a2c";
// A complete paper with one page. It is valid in itself, so an error in a case that uses it comes
// from where the paper stands. It must be defined after kID and kID2, because globals in one
// source file are initialized in order of definition and this one reads both.
const QByteArray kPaper = R"({"type":"paper","attrs":{"id":")" + kID + R"("},"content":[{"type":"paperPage","attrs":{"id":")"
    + kID2 + R"(","w":100,"h":100}}]})";

// Pins the lookup tables. The counts change with every node type or mark added, and names are
// matched with their case: "Paragraph" finds no spec and "Bold" has rank -1, the answer for an
// unknown mark.
TEST(SchemaTables, NodeTypesAndLookups)
{
    EXPECT_EQ(DocumentSchema::nodes().size(), 34u);
    EXPECT_NE(DocumentSchema::spec(QStringLiteral("paragraph")), nullptr);
    EXPECT_EQ(DocumentSchema::spec(QStringLiteral("Paragraph")), nullptr);
    EXPECT_EQ(DocumentSchema::markTypes().size(), 12);
    EXPECT_EQ(DocumentSchema::markRank(u"fontSize"), 9);
    EXPECT_EQ(DocumentSchema::markRank(u"Bold"), -1);
    const auto *heading = DocumentSchema::spec(QStringLiteral("heading"));
    // Must stop the test here on null, since the lines below read through the pointer.
    ASSERT_NE(heading, nullptr);
    ASSERT_EQ(heading->attrs.size(), 4u);
    // Attributes are kept as an ordered list of name and default value, so positions matter: level
    // comes first and defaults to the number 1. The defaults test below shows the same 1 in a
    // stored heading that gave no level.
    EXPECT_EQ(heading->attrs[0].first, u"level");
    EXPECT_EQ(heading->attrs[0].second, JSONValue(1));
    EXPECT_EQ(DocumentSchema::spec(QStringLiteral("paperPage"))->attrs.size(), 9u);
}

// An identifier has 1 to 128 characters. The pair 128 and 129 pins the upper end and the empty
// string the lower one. The accented letter shows that letters means ASCII letters, not whatever
// Unicode calls a letter.
TEST(SchemaTables, ResourceIDs)
{
    // Local to this test. The type of the same name at namespace level is declared further down
    // and has other fields.
    struct SchemaCase {
        QString text;
        bool valid;
    } cases[] = {
        {QString(), false},
        {QString(128, u'a'), true},
        {QString(129, u'a'), false},
        {QStringLiteral("abc_DEF-123"), true},
        {QStringLiteral("a b"), false},
        {QStringLiteral("a.b"), false},
        {QStringLiteral("caf\u00e9"), false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.text.toStdString());
        EXPECT_EQ(DocumentSchema::isValidResourceID(c.text), c.valid);
    }
}

// N separators give N + 1 parts, so text without one gives a single part, even when it is empty.
// CR LF together counts as one separator, but the reverse order counts as two: "\n\r" gives three
// empty parts. A separator at the end leaves an empty last part.
TEST(SchemaTables, SplitSeparators)
{
    struct SchemaCase {
        QString text;
        QStringList lines;
    } cases[] = {
        {QString(), {QString()}},
        {QStringLiteral("a\r\nb"), {"a", "b"}},
        {QStringLiteral("a\r\rb"), {"a", "", "b"}},
        {QStringLiteral("a\n"), {"a", ""}},
        {QStringLiteral("a\u2028b\u2029c"), {"a", "b", "c"}},
        {QStringLiteral("\n\r"), {"", "", ""}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.text.toStdString());
        // The whole list is compared, so a lost or extra empty part fails as well as a wrong text.
        // A null and an empty QString compare equal, so the first case does not tell them apart.
        EXPECT_EQ(DocumentSchema::splitSeparators(c.text), c.lines);
    }
}

// One row of a table-driven test. The name is used for the failure trace only and has no effect on
// the check.
struct SchemaCase {
    const char *name;
    QByteArray input;
    QByteArray expected; // stored bytes, or "error: <message>"
};

// Checks the rows one by one without stopping at a failure, so one broken rule shows all the rows
// it affects. Comparing as std::string lets the test library print both sides as text.
void runSchemaCases(const std::vector<SchemaCase> &cases)
{
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(run(c.input).toStdString(), c.expected.toStdString()) << c.input.constData();
    }
}

// Checks which message wins as much as that the input is refused. A heading in a cell could be
// called invalid content, but the cell's own message is expected, and a paper gets the same
// message whether it has a sibling or sits inside a quote.
TEST(SchemaValidation, RootAndNodeErrors)
{
    // One message covers a wrong type, a missing type and a root that is not an object. A doc
    // whose content is missing, empty or an object passes this check and fails on content instead.
    const QByteArray root = R"(error: Document root must be an object of type "doc")";
    // The message about marks names the parent, not the node that carries them: bold on a
    // top-level paragraph is reported as "inside doc". In the list item case each node type is
    // known, but a code block comes first where a paragraph is required, so the error names
    // listItem.
    runSchemaCases({
        {"paragraph root", R"({"type":"paragraph"})", root},
        {"empty object", "{}", root},
        {"array root", "[]", root},
        {"doc without content", R"({"type":"doc"})", "error: Invalid content for node doc"},
        {"doc with empty content", R"({"type":"doc","content":[]})", "error: Invalid content for node doc"},
        {"doc with object content", R"({"type":"doc","content":{}})", "error: Invalid content for node doc"},
        {"node not an object", schemaDoc("1"), "error: Node must be an object"},
        {"unknown type", schemaDoc(R"({"type":"Paragraph"})"), "error: Unknown node type"},
        {"type not text", schemaDoc(R"({"type":3})"), "error: Unknown node type"},
        {"text in doc", schemaDoc(R"({"type":"text","text":"a"})"), "error: Invalid content for node doc"},
        {"text not a string", schemaPara(R"({"type":"text","text":3})"), "error: Invalid text node in JSON"},
        {"empty text", schemaPara(R"({"type":"text","text":""})"), "error: Empty text nodes are not allowed"},
        {"marks on a paragraph", schemaDoc(R"({"type":"paragraph","marks":[{"type":"bold"}]})"),
         "error: Marks are not allowed inside doc"},
        {"marks in code", schemaDoc(R"({"type":"codeBlock","content":[{"type":"text","text":"x","marks":[{"type":"bold"}]}]})"),
         "error: Marks are not allowed inside codeBlock"},
        {"heading in a cell",
         schemaDoc(R"({"type":"table","content":[{"type":"tableRow","content":[{"type":"tableCell","content":[{"type":"heading"}]}]}]})"),
         "error: A table cell holds paragraphs, lists and code blocks only"},
        {"cell in a cell",
         schemaDoc(R"({"type":"table","content":[{"type":"tableRow","content":[{"type":"tableCell","content":[{"type":"tableCell"}]}]}]})"),
         "error: A table cell holds paragraphs, lists and code blocks only"},
        {"paper beside a block", schemaDoc(R"({"type":"paragraph"},)" + kPaper),
         "error: A paper must be the only block of its document"},
        {"paper in a quote", schemaDoc(R"({"type":"blockquote","content":[)" + kPaper + "]}"),
         "error: A paper must be the only block of its document"},
        {"list item first child not paragraph",
         schemaDoc(R"({"type":"bulletList","content":[{"type":"listItem","content":[{"type":"codeBlock"}]}]})"),
         "error: Invalid content for node listItem"},
        {"figure without caption", schemaDoc(R"({"type":"figure","content":[{"type":"image","attrs":{"resourceId":"r"}}]})"),
         "error: Invalid content for node figure"},
    });
}

TEST(SchemaValidation, ContentFormsAndTextMerging)
{
    // The values false, 0 and "" count as no content, while an empty object is an error. Marks are
    // sorted before neighbours are compared, so italic+bold and bold+italic merge into "ab". In a
    // paragraph a separator becomes a hardBreak, and the empty text around a lone one is left out.
    // In a code block, CR LF, CR and U+2029 each become one LF, and the next text node joins on:
    // a, b, c and d end up on four lines of one node.
    runSchemaCases({
        {"content false", schemaDoc(R"({"type":"paragraph","content":false})"), R"({"content":[{"type":"paragraph"}],"type":"doc"})"},
        {"content zero", schemaDoc(R"({"type":"paragraph","content":0})"), R"({"content":[{"type":"paragraph"}],"type":"doc"})"},
        {"content empty text", schemaDoc(R"({"type":"paragraph","content":""})"), R"({"content":[{"type":"paragraph"}],"type":"doc"})"},
        {"content object", schemaDoc(R"({"type":"paragraph","content":{}})"), "error: Invalid content for node paragraph"},
        {"adjacent same marks merge",
         schemaPara(R"({"type":"text","text":"a","marks":[{"type":"italic"},{"type":"bold"}]},{"type":"text","text":"b","marks":[{"type":"bold"},{"type":"italic"}]})"),
         R"({"content":[{"content":[{"marks":[{"type":"bold"},{"type":"italic"}],"text":"ab","type":"text"}],"type":"paragraph"}],"type":"doc"})"},
        {"different marks stay apart",
         schemaPara(R"({"type":"text","text":"a"},{"type":"text","text":"b","marks":[{"type":"bold"}]})"),
         R"({"content":[{"content":[{"text":"a","type":"text"},{"marks":[{"type":"bold"}],"text":"b","type":"text"}],"type":"paragraph"}],"type":"doc"})"},
        {"CR LF becomes a hard break", schemaPara(R"({"type":"text","text":"one\r\ntwo"})"),
         R"({"content":[{"content":[{"text":"one","type":"text"},{"type":"hardBreak"},{"text":"two","type":"text"}],"type":"paragraph"}],"type":"doc"})"},
        {"lone separator gives only a break", schemaPara(R"({"type":"text","text":"\u2028"})"),
         R"({"content":[{"content":[{"type":"hardBreak"}],"type":"paragraph"}],"type":"doc"})"},
        {"code keeps one LF",
         schemaDoc(R"({"type":"codeBlock","content":[{"type":"text","text":"a\r\nb\rc\u2029"},{"type":"text","text":"d"}]})"),
         "{\"content\":[{\"attrs\":{\"language\":null},\"content\":[{\"text\":\"a\\nb\\nc\\nd\",\"type\":\"text\"}],"
         "\"type\":\"codeBlock\"}],\"type\":\"doc\"}"},
        {"text node loses attrs and content",
         schemaPara(R"({"type":"text","text":"a","attrs":{"x":1},"content":[{"type":"text","text":"b"}]})"),
         R"({"content":[{"content":[{"text":"a","type":"text"}],"type":"paragraph"}],"type":"doc"})"},
        {"undeclared attribute dropped", schemaDoc(R"({"type":"paragraph","attrs":{"foo":1}})"),
         R"({"content":[{"type":"paragraph"}],"type":"doc"})"},
        {"attrs on a rule dropped", schemaDoc(R"({"type":"horizontalRule","attrs":{"x":1}})"),
         R"({"content":[{"type":"horizontalRule"}],"type":"doc"})"},
    });
}

// Defaults are stored in two ways, and the expected strings fix which applies. Some are written
// out, such as language null or colspan 1; others are removed, such as textAlign "left", signature
// false or direction "right". Changing one from one group to the other changes the bytes of stored
// documents.
TEST(SchemaValidation, DefaultsAndStoredForms)
{
    // Some results depend on the surroundings. An image loses its wrap inside a figure, and a cell
    // keeps its formula over a paragraph but loses it beside a list. In the step case, shape
    // "process", the empty label and the unknown member x all go, leaving links as [{"to":"a"}].
    // An empty link list is dropped, so an end step may carry one.
    runSchemaCases({
        {"heading defaults", schemaDoc(R"({"type":"heading"})"),
         R"({"content":[{"attrs":{"anchorId":"00000000-0000-7000-8000-000000000001","collapsed":false,"level":1},"type":"heading"}],"type":"doc"})"},
        {"heading level 2.0 stored as 2", schemaDoc(R"({"type":"heading","attrs":{"level":2.0,"anchorId":"h"}})"),
         R"({"content":[{"attrs":{"anchorId":"h","collapsed":false,"level":2},"type":"heading"}],"type":"doc"})"},
        {"paragraph align left removed", schemaDoc(R"({"type":"paragraph","attrs":{"textAlign":"left"}})"),
         R"({"content":[{"type":"paragraph"}],"type":"doc"})"},
        {"paragraph align start removed", schemaDoc(R"({"type":"paragraph","attrs":{"textAlign":"start"}})"),
         R"({"content":[{"type":"paragraph"}],"type":"doc"})"},
        {"paragraph align center kept", schemaDoc(R"({"type":"paragraph","attrs":{"textAlign":"center"}})"),
         R"({"content":[{"attrs":{"textAlign":"center"},"type":"paragraph"}],"type":"doc"})"},
        {"code block language null", schemaDoc(R"({"type":"codeBlock"})"),
         R"({"content":[{"attrs":{"language":null},"type":"codeBlock"}],"type":"doc"})"},
        {"callout, toggle, list defaults",
         schemaDoc(R"({"type":"callout","content":[{"type":"paragraph"}]},{"type":"toggle","content":[{"type":"paragraph"}]},)"
             R"({"type":"orderedList","content":[{"type":"listItem","content":[{"type":"paragraph"}]}]})"),
         R"({"content":[{"attrs":{"tone":"info"},"content":[{"type":"paragraph"}],"type":"callout"},)"
         R"({"attrs":{"open":true},"content":[{"type":"paragraph"}],"type":"toggle"},)"
         R"({"attrs":{"start":1,"type":null},"content":[{"content":[{"type":"paragraph"}],"type":"listItem"}],"type":"orderedList"}],"type":"doc"})"},
        {"image signature false removed, figure wrap nulled",
         schemaDoc(R"({"type":"figure","content":[{"type":"image","attrs":{"resourceId":"r1","wrap":"left","signature":false}},{"type":"figureCaption"}]})"),
         R"({"content":[{"content":[{"attrs":{"alignment":null,"alt":null,"displayWidth":null,"resourceId":"r1","wrap":null},"type":"image"},{"type":"figureCaption"}],"type":"figure"}],"type":"doc"})"},
        {"image signature true kept", schemaDoc(R"({"type":"image","attrs":{"resourceId":"r1","signature":true}})"),
         R"({"content":[{"attrs":{"alignment":null,"alt":null,"displayWidth":null,"resourceId":"r1","signature":true,"wrap":null},"type":"image"}],"type":"doc"})"},
        {"cell formula dropped beside a list",
         schemaDoc(R"({"type":"table","content":[{"type":"tableRow","content":[{"type":"tableCell","attrs":{"formula":"=A1"},"content":[{"type":"paragraph"},{"type":"bulletList","content":[{"type":"listItem","content":[{"type":"paragraph"}]}]}]}]}]})"),
         R"({"content":[{"content":[{"content":[{"attrs":{"colspan":1,"colwidth":null,"rowspan":1},"content":[{"type":"paragraph"},{"content":[{"content":[{"type":"paragraph"}],"type":"listItem"}],"type":"bulletList"}],"type":"tableCell"}],"type":"tableRow"}],"type":"table"}],"type":"doc"})"},
        {"cell formula kept over paragraphs",
         schemaDoc(R"({"type":"table","content":[{"type":"tableRow","content":[{"type":"tableHeader","attrs":{"formula":"=A1","colspan":2,"colwidth":[100,100]},"content":[{"type":"paragraph"}]}]}]})"),
         R"({"content":[{"content":[{"content":[{"attrs":{"colspan":2,"colwidth":[100,100],"formula":"=A1","rowspan":1},"content":[{"type":"paragraph"}],"type":"tableHeader"}],"type":"tableRow"}],"type":"table"}],"type":"doc"})"},
        {"diagram direction right removed, step defaults",
         schemaDoc(R"({"type":"processDiagram","attrs":{"direction":"right"},"content":[{"type":"processStep","attrs":{"shape":"process","links":[{"to":"a","label":"","x":1}],"id":"a"}}]})"),
         R"({"content":[{"content":[{"attrs":{"color":null,"filled":false,"id":"a","links":[{"to":"a"}]},"type":"processStep"}],"type":"processDiagram"}],"type":"doc"})"},
        {"end step with empty links", schemaDoc(R"({"type":"processDiagram","attrs":{"direction":"down"},"content":[{"type":"processStep","attrs":{"shape":"end","links":[]}}]})"),
         R"({"content":[{"attrs":{"direction":"down"},"content":[{"attrs":{"color":null,"filled":false,"shape":"end"},"type":"processStep"}],"type":"processDiagram"}],"type":"doc"})"},
        {"step text lines joined",
         schemaDoc(R"({"type":"processDiagram","content":[{"type":"processStep","content":[{"type":"text","text":"a\r\nb"}]}]})"),
         "{\"content\":[{\"content\":[{\"attrs\":{\"color\":null,\"filled\":false},\"content\":[{\"text\":\"a\\nb\","
         "\"type\":\"text\"}],\"type\":\"processStep\"}],\"type\":\"processDiagram\"}],\"type\":\"doc\"}"},
    });
}

// Repeated, empty or missing anchors and block ids are repaired, not refused. The four tasks share
// one taskId without complaint, so only blockId has to be unique. A malformed taskId is an error
// instead, as the attribute tests show.
TEST(SchemaValidation, AnchorsAndTaskBlockIDsRepaired)
{
    const QByteArray task1 = R"({"type":"task","attrs":{"taskId":")" + kID + R"(","blockId":")" + kID2 + R"("}})";
    // Only the blockId is in upper case here. The taskId must stay lowercase, or the document
    // would be refused before any repair could be seen.
    const QByteArray taskUpper = R"({"type":"task","attrs":{"taskId":")" + kID + R"(","blockId":")" + kID2.toUpper() + R"("}})";
    const QByteArray taskMissing = R"({"type":"task","attrs":{"taskId":")" + kID + R"("}})";
    const QByteArray h = R"({"type":"heading","attrs":{"anchorId":"same"}})";
    // Three headings followed by four tasks, in one document so that they draw on the same
    // counter. The first use of an identifier keeps it, and later ones get a new one. Because
    // replacements are numbered as they are made, the results below also show the order of the
    // walk.
    const QByteArray stored = run(schemaDoc(h + "," + h + "," + R"({"type":"heading","attrs":{"anchorId":""}})" + ","
                                      + task1 + "," + task1 + "," + taskUpper + "," + taskMissing));
    const JSONValue tree = JSONValue::decode(stored);
    const auto &blocks = *tree.find(QStringLiteral("content"))->arrayValue();
    // Has to hold before the blocks are read by index below. Repair changes attributes and never
    // adds or removes a block.
    ASSERT_EQ(blocks.size(), 7u);
    // The "?" stands for a value that is not a string. It equals none of the expected identifiers,
    // so such a value shows up as an ordinary failed comparison.
    auto attr = [&](int i, const char *name) {
        return blocks[i].find(QStringLiteral("attrs"))->find(QString::fromLatin1(name))->stringValue().value_or("?");
    };
    // Numbers are handed out in document order: the second "same" gets 1, the empty anchor 2, the
    // repeated task 3, the upper-case blockId 4 and the missing one 5. Blocks 0 and 3 keep what
    // they had, being the first to use it.
    EXPECT_EQ(attr(0, "anchorId"), u"same");
    EXPECT_EQ(attr(1, "anchorId"), u"00000000-0000-7000-8000-000000000001");
    EXPECT_EQ(attr(2, "anchorId"), u"00000000-0000-7000-8000-000000000002");
    EXPECT_EQ(attr(3, "blockId"), QString::fromLatin1(kID2));
    EXPECT_EQ(attr(4, "blockId"), u"00000000-0000-7000-8000-000000000003");
    EXPECT_EQ(attr(5, "blockId"), u"00000000-0000-7000-8000-000000000004");
    EXPECT_EQ(attr(6, "blockId"), u"00000000-0000-7000-8000-000000000005");

    // Once repaired, validating the stored form again keeps every identifier.
    EXPECT_EQ(run(stored), stored);

    // Without a maker of its own, validation makes real identifiers.
    auto fresh = DocumentSchema::validate(JSONValue::decode(schemaDoc(R"({"type":"heading"})")));
    // The document may be read only after a successful result, hence the ASSERT.
    ASSERT_TRUE(fresh.isValid());
    const JSONValue *anchor = fresh.document().content->front().attr(QStringLiteral("anchorId"));
    ASSERT_NE(anchor, nullptr);
    // The real maker gives a different identifier each time, so only its form can be checked.
    EXPECT_TRUE(ID::isCanonical(*anchor->stringValue()));
}

// One row for each way an attribute can be refused. The rest of each document is kept valid, so
// that the message can only come from the attribute under test.
TEST(SchemaValidation, AttributeErrors)
{
    const QByteArray resource = R"(error: resourceId must be 1–128 letters, digits, "_" or "-")";
    // Puts the attributes on the single cell of a table. The paragraph is there because the cell's
    // content must be valid for the attribute error to be the one reported.
    auto cell = [](const QByteArray &attrs) {
        return schemaDoc(R"({"type":"table","content":[{"type":"tableRow","content":[{"type":"tableCell","attrs":)" + attrs
                   + R"(,"content":[{"type":"paragraph"}]}]}]})");
    };
    // Puts the attributes on the only step of a diagram. A link can therefore reach nothing but
    // that step itself, which is why the link cases give it the id "a" and point to "a".
    auto step = [](const QByteArray &attrs) {
        return schemaDoc(R"({"type":"processDiagram","content":[{"type":"processStep","attrs":)" + attrs + "}]}");
    };
    // The limit of 2000 characters includes the equals sign: the long case has "=" and 2000
    // digits, 2001 in all, and fails. An equals sign alone fails too, although it does start with
    // "=".
    const QByteArray formula = R"(error: tableCell formula must be null or start with "=", be at most 2000 characters and have no control characters or line breaks)";
    // Shared by a value that is not a list and a list that is too long.
    const QByteArray links = "error: processStep links must be null or a list of at most 8 links";
    // Several rows pin the order of checks. With nine links, b to i do not exist, yet the length
    // of the list is reported, so the length is checked before the targets. The end step's link
    // goes to a real step and still fails for being there. Null is not a general way to say
    // "default": signature accepts it, but open, collapsed and filled want true or false.
    // Fractions are refused, not rounded, as in level 2.5 and start 1.5.
    runSchemaCases({
        {"paragraph align", schemaDoc(R"({"type":"paragraph","attrs":{"textAlign":"middle"}})"),
         R"(error: paragraph textAlign must be null, "center", "right" or "justify")"},
        {"heading align", schemaDoc(R"({"type":"heading","attrs":{"textAlign":3}})"),
         R"(error: heading textAlign must be null, "center", "right" or "justify")"},
        {"heading level 5", schemaDoc(R"({"type":"heading","attrs":{"level":5}})"), "error: Unsupported heading level"},
        {"heading level 0", schemaDoc(R"({"type":"heading","attrs":{"level":0}})"), "error: Unsupported heading level"},
        {"heading level 2.5", schemaDoc(R"({"type":"heading","attrs":{"level":2.5}})"), "error: Unsupported heading level"},
        {"heading level text", schemaDoc(R"({"type":"heading","attrs":{"level":"2"}})"), "error: Unsupported heading level"},
        {"heading collapsed", schemaDoc(R"({"type":"heading","attrs":{"collapsed":1}})"), "error: heading collapsed must be true or false"},
        {"toggle open", schemaDoc(R"({"type":"toggle","attrs":{"open":null},"content":[{"type":"paragraph"}]})"),
         "error: toggle open must be true or false"},
        {"code language", schemaDoc(R"({"type":"codeBlock","attrs":{"language":1}})"), "error: codeBlock language must be null or a string"},
        {"image without resource", schemaDoc(R"({"type":"image"})"), resource},
        {"image resource with a dot", schemaDoc(R"({"type":"image","attrs":{"resourceId":"a.b"}})"), resource},
        {"image alt", schemaDoc(R"({"type":"image","attrs":{"resourceId":"r","alt":1}})"), "error: image alt must be null or a string"},
        {"image width", schemaDoc(R"({"type":"image","attrs":{"resourceId":"r","displayWidth":0}})"),
         "error: image displayWidth must be null or a positive number"},
        {"image alignment", schemaDoc(R"({"type":"image","attrs":{"resourceId":"r","alignment":"justify"}})"),
         R"(error: image alignment must be null, "left", "center" or "right")"},
        {"image wrap", schemaDoc(R"({"type":"image","attrs":{"resourceId":"r","wrap":"center"}})"),
         R"(error: image wrap must be null, "left" or "right")"},
        {"image signature text", schemaDoc(R"({"type":"image","attrs":{"resourceId":"r","signature":"yes"}})"),
         "error: image signature must be null, true or false"},
        {"attachment without resource", schemaDoc(R"({"type":"attachment","attrs":{"filename":"a"}})"), resource},
        {"attachment filename", schemaDoc(R"({"type":"attachment","attrs":{"resourceId":"r","filename":[]}})"),
         "error: attachment filename must be null or a string"},
        {"formula of one sign", cell(R"({"formula":"="})"), formula},
        {"formula with line feed", cell(R"({"formula":"=A1\nB"})"), formula},
        {"formula too long", cell(R"({"formula":"=)" + QByteArray(2000, '1') + R"("})"), formula},
        {"colspan 0", cell(R"({"colspan":0})"), "error: colspan must be an integer from 1 to 1000"},
        {"rowspan 1001", cell(R"({"rowspan":1001})"), "error: rowspan must be an integer from 1 to 1000"},
        {"one width for two columns", cell(R"({"colspan":2,"colwidth":[100]})"),
         "error: colwidth must be null or one width (1–10000) per spanned column"},
        {"width 10001", cell(R"({"colwidth":[10001]})"), "error: colwidth must be null or one width (1–10000) per spanned column"},
        {"task item checked", schemaDoc(R"({"type":"taskList","content":[{"type":"taskItem","attrs":{"checked":"no"},"content":[{"type":"paragraph"}]}]})"),
         "error: taskItem checked must be true or false"},
        {"task id upper case", schemaDoc(R"({"type":"task","attrs":{"taskId":")" + kID.toUpper() + R"("}})"),
         "error: task taskId must be a lowercase UUID"},
        {"event link missing", schemaDoc(R"({"type":"calendarEvent"})"), "error: calendarEvent linkId must be a lowercase UUID"},
        {"event collapsed", schemaDoc(R"({"type":"calendarEvent","attrs":{"linkId":")" + kID + R"(","collapsed":null}})"),
         "error: calendarEvent collapsed must be true or false"},
        {"callout tone", schemaDoc(R"({"type":"callout","attrs":{"tone":"loud"},"content":[{"type":"paragraph"}]})"),
         "error: callout tone must be info, note, success, warning or danger"},
        {"list start", schemaDoc(R"({"type":"orderedList","attrs":{"start":1.5},"content":[{"type":"listItem","content":[{"type":"paragraph"}]}]})"),
         "error: orderedList start must be an integer"},
        {"list type", schemaDoc(R"({"type":"orderedList","attrs":{"type":true},"content":[{"type":"listItem","content":[{"type":"paragraph"}]}]})"),
         "error: orderedList type must be null or a string"},
        {"diagram direction", schemaDoc(R"({"type":"processDiagram","attrs":{"direction":"up"},"content":[{"type":"processStep"}]})"),
         R"(error: processDiagram direction must be null, "right" or "down")"},
        {"step id", step(R"({"id":"a b"})"), R"(error: processStep id must be null or 1–32 letters, digits, "_" or "-")"},
        {"step shape", step(R"({"shape":"Diamond"})"),
         "error: processStep shape must be null or a lowercase letter then up to 31 letters or digits"},
        {"step note", step(R"({"note":"https://example.com"})"), "error: processStep note must be null or a link to a note"},
        {"step color", step(R"({"color":"pink"})"),
         "error: processStep color must be null or one of blue, teal, green, yellow, orange, red, purple, gray"},
        {"step filled", step(R"({"filled":null})"), "error: processStep filled must be true or false"},
        {"links not a list", step(R"({"links":{}})"), links},
        {"nine links", step(R"({"id":"a","links":[{"to":"a"},{"to":"b"},{"to":"c"},{"to":"d"},{"to":"e"},{"to":"f"},{"to":"g"},{"to":"h"},{"to":"i"}]})"), links},
        {"link without to", step(R"({"links":[{"label":"x"}]})"), "error: A processStep link must go to a step of its diagram"},
        {"link twice", step(R"({"id":"a","links":[{"to":"a"},{"to":"a"}]})"), "error: A processStep links to a step only once"},
        {"label 81", step(R"({"id":"a","links":[{"to":"a","label":")" + QByteArray(81, 'x') + R"("}]})"),
         "error: A link's label must be one line of at most 80 characters"},
        {"label with a tab", step(R"({"id":"a","links":[{"to":"a","label":"a\tb"}]})"),
         "error: A link's label must be one line of at most 80 characters"},
        {"end step with a link", step(R"({"id":"a","shape":"end","links":[{"to":"a"}]})"), "error: An end step has no links"},
        {"link to a missing step", step(R"({"id":"a","links":[{"to":"b"}]})"), "error: A processStep link must go to a step of its diagram"},
        {"repeated step id",
         schemaDoc(R"({"type":"processDiagram","content":[{"type":"processStep","attrs":{"id":"a"}},{"type":"processStep","attrs":{"id":"a"}}]})"),
         R"(error: processStep id "a" is not unique in its diagram)"},
    });
}

// Marks on a single text node "x". The script link row uses the delimiter R"x( because its text
// contains a closing parenthesis followed by a quote, which would end a plain raw string early.
TEST(SchemaValidation, Marks)
{
    // The value is inserted as it stands, so a case can also give something that is not a list,
    // such as false or {}.
    auto marked = [](const QByteArray &marks) { return schemaPara(R"({"type":"text","text":"x","marks":)" + marks + "}"); };
    // Wraps the expected marks in the rest of the stored document. Keys are in stored order here,
    // with marks before text and type, unlike in the input.
    auto stored = [](const QByteArray &marks) {
        return R"({"content":[{"content":[{"marks":)" + marks + R"(,"text":"x","type":"text"}],"type":"paragraph"}],"type":"doc"})";
    };
    // What is stored when there are no marks: the key is left out, not written as an empty list.
    const QByteArray plain = R"({"content":[{"content":[{"text":"x","type":"text"}],"type":"paragraph"}],"type":"doc"})";
    // One text for two conflicts: code with a mark such as bold, and superscript with subscript.
    // Code with a link and code with a colour have messages of their own.
    const QByteArray exclusive = "error: Invalid collection of marks: code excludes other marks, superscript excludes subscript";
    // Marks are stored in the order of their rank, whatever the input order: bold, italic, link,
    // subscript in the first row, where bold also loses an attribute it does not declare.
    // Duplicates are judged by type alone, so two links to different addresses still clash. An
    // empty list, false and null mean no marks, but true and {} are errors. Colours are stored in
    // upper case, and 72.0 is stored as 72, while 12.5 is refused.
    runSchemaCases({
        {"canonical order", marked(R"([{"type":"subscript"},{"type":"link","attrs":{"href":"https://a.b"}},{"type":"italic"},{"type":"bold","attrs":{"x":1}}])"),
         stored(R"([{"type":"bold"},{"type":"italic"},{"attrs":{"href":"https://a.b"},"type":"link"},{"type":"subscript"}])")},
        {"empty array", marked("[]"), plain},
        {"false", marked("false"), plain},
        {"null", marked("null"), plain},
        {"true", marked("true"), "error: Invalid marks"},
        {"object", marked("{}"), "error: Invalid marks"},
        {"unknown mark", marked(R"([{"type":"Bold"}])"), "error: Unknown mark"},
        {"mark not an object", marked(R"(["bold"])"), "error: Unknown mark"},
        {"bold twice", marked(R"([{"type":"bold"},{"type":"italic"},{"type":"bold"}])"), "error: Invalid collection of marks: duplicate bold"},
        {"two links", marked(R"([{"type":"link","attrs":{"href":"https://a"}},{"type":"link","attrs":{"href":"https://b"}}])"),
         "error: Invalid collection of marks: duplicate link"},
        {"two colours", marked(R"([{"type":"textColor","attrs":{"color":"#000000"}},{"type":"textColor","attrs":{"color":"#FFFFFF"}}])"),
         "error: Invalid collection of marks: duplicate textColor"},
        {"script link", marked(R"x([{"type":"link","attrs":{"href":"javascript:alert(1)"}}])x"),
         "error: link href must be an http(s), mailto or tel URL of at most 2048 characters"},
        {"link with a space", marked(R"([{"type":"link","attrs":{"href":"https://a b"}}])"),
         "error: link href must be an http(s), mailto or tel URL of at most 2048 characters"},
        {"note link", marked(R"([{"type":"link","attrs":{"href":"tovranotes://note/)" + kID + "#" + kID2 + R"("}}])"),
         stored(R"([{"attrs":{"href":"tovranotes://note/)" + kID + "#" + kID2 + R"("},"type":"link"}])")},
        {"code with bold", marked(R"([{"type":"code"},{"type":"bold"}])"), exclusive},
        {"code with link", marked(R"([{"type":"code"},{"type":"link","attrs":{"href":"https://example.com"}}])"),
         "error: Invalid collection of marks: code excludes link (19)"},
        {"code with colour", marked(R"([{"type":"code"},{"type":"highlight","attrs":{"color":"#FFFF00"}}])"),
         "error: Invalid collection of marks: code excludes colors"},
        {"super with sub", marked(R"([{"type":"superscript"},{"type":"subscript"}])"), exclusive},
        {"colour uppercased", marked(R"([{"type":"textColor","attrs":{"color":"#a1b2c3"}}])"),
         stored(R"([{"attrs":{"color":"#A1B2C3"},"type":"textColor"}])")},
        {"short colour", marked(R"([{"type":"textColor","attrs":{"color":"#abc"}}])"), "error: textColor color must be a #RRGGBB hex color"},
        {"highlight name", marked(R"([{"type":"highlight","attrs":{"color":"yellow"}}])"), "error: highlight color must be a #RRGGBB hex color"},
        {"family", marked(R"([{"type":"fontFamily","attrs":{"family":"slabSerif","x":1}}])"),
         stored(R"([{"attrs":{"family":"slabSerif"},"type":"fontFamily"}])")},
        {"bad family", marked(R"([{"type":"fontFamily","attrs":{"family":"Serif"}}])"),
         "error: fontFamily family must be one of serif, slabSerif, monospace, script, handwritten"},
        {"size 8", marked(R"([{"type":"fontSize","attrs":{"size":8}}])"), stored(R"([{"attrs":{"size":8},"type":"fontSize"}])")},
        {"size 72.0", marked(R"([{"type":"fontSize","attrs":{"size":72.0}}])"), stored(R"([{"attrs":{"size":72},"type":"fontSize"}])")},
        {"size 7", marked(R"([{"type":"fontSize","attrs":{"size":7}}])"), "error: fontSize size must be a whole number of points from 8 to 72"},
        {"size 73", marked(R"([{"type":"fontSize","attrs":{"size":73}}])"), "error: fontSize size must be a whole number of points from 8 to 72"},
        {"size 12.5", marked(R"([{"type":"fontSize","attrs":{"size":12.5}}])"), "error: fontSize size must be a whole number of points from 8 to 72"},
    });
}

// Builds `depth` nested nodes of `type` around one paragraph.
QByteArray nested(const char *type, int depth)
{
    // Both halves grow in the same loop, so the brackets always balance. Each closing piece is the
    // same, so the order of appending does not matter. Depth 0 gives the bare paragraph.
    QByteArray open, close;
    for (int i = 0; i < depth; ++i) {
        open += QByteArray(R"({"type":")") + type + R"(","content":[)";
        close += "]}";
    }
    return open + R"({"type":"paragraph"})" + close;
}

// Like nested(), but for lists, where one level takes two nodes: the list and its item.
QByteArray nestedLists(int depth)
{
    QByteArray open, close;
    for (int i = 0; i < depth; ++i) {
        // An item must begin with a paragraph, so each level writes one before the nested list.
        // The comma at the end is always followed by something: the next level's list or, at the
        // innermost level, the final paragraph.
        open += R"({"type":"bulletList","content":[{"type":"listItem","content":[{"type":"paragraph"},)";
        close += "]}]}";
    }
    return open + R"({"type":"paragraph"})" + close;
}

// Containers may be nested 32 deep. A list and its item count as one level together: 32 nested
// lists hold 64 such nodes and still pass.
TEST(SchemaValidation, NestingLimits)
{
    EXPECT_FALSE(run(schemaDoc(nested("blockquote", 32))).startsWith("error"));
    EXPECT_EQ(run(schemaDoc(nested("blockquote", 33))), "error: Containers are nested too deeply");
    EXPECT_FALSE(run(schemaDoc(nestedLists(32))).startsWith("error"));
    // This document has 135 levels of JSON brackets: two for the doc, four for each of the 33
    // lists and one for the paragraph. It still gets the message about containers, so the limit on
    // raw JSON depth must stay above what nested lists need.
    EXPECT_EQ(run(schemaDoc(nestedLists(33))), "error: Containers are nested too deeply");
    // Depth is counted along one branch, not over the document: 20 callouts beside 13 toggles
    // reach only 20. The first 7 characters are enough to tell stored bytes from an error.
    EXPECT_EQ(run(schemaDoc(nested("callout", 20) + "," + nested("toggle", 13))).left(7), "{\"conte");
    // The same pieces, now with the toggles in place of the innermost paragraph. That makes 20 +
    // 13 = 33 levels on one branch, one too many, and shows that different container types share
    // one count.
    EXPECT_EQ(run(schemaDoc(nested("callout", 20).replace(R"({"type":"paragraph"})", nested("toggle", 13)))),
              "error: Containers are nested too deeply");

    // Over-deep bytes are refused before parsing, malformed ones with the same message.
    const QByteArray deep = QByteArray(193, '[') + QByteArray(193, ']');
    // These brackets balance, so the text is well-formed JSON and only its depth can cause this
    // message. A shallow array gets the error about the document root instead.
    EXPECT_EQ(DocumentSchema::validate(deep).error().message(), u"Document is not valid JSON");
    EXPECT_EQ(DocumentSchema::validate(QByteArray(100000, '{')).error().message(), u"Document is not valid JSON");
    // Input that ends too early, or holds nothing at all, gives an ordinary error result and no
    // exception.
    EXPECT_EQ(DocumentSchema::validate(QByteArray("{\"type\":\"doc\"")).error().message(), u"Document is not valid JSON");
    EXPECT_EQ(DocumentSchema::validate(QByteArray()).error().message(), u"Document is not valid JSON");
    EXPECT_TRUE(DocumentSchema::validate(schemaDoc(R"({"type":"paragraph"})")).isValid());

    // A tree built in memory deeper than bytes could hold is refused, not recursed into.
    JSONValue deepTree = JSONValue::Object{{"type", "paragraph"}};
    // Every round adds an object and an array, so the value ends up about 4000 levels deep. It is
    // built directly because bytes of that depth would not get past the check above.
    for (int i = 0; i < 2000; ++i)
        deepTree = JSONValue::Object{{"type", "paragraph"}, {"content", JSONValue::Array{deepTree}}};
    auto result = DocumentSchema::validate(JSONValue::Object{{"type", "doc"}, {"content", JSONValue::Array{deepTree}}});
    // Paragraphs inside paragraphs would be invalid content as well. That the message is the one
    // for bad JSON shows that the depth is checked before the nodes are.
    EXPECT_EQ(result.error().message(), u"Document is not valid JSON");
}

// Repeats one row text the given number of times. Joining with commas avoids one after the last
// row, which would make the JSON invalid.
QByteArray tableOf(int rows, const QByteArray &row)
{
    QByteArrayList list;
    for (int i = 0; i < rows; ++i)
        list.append(row);
    return schemaDoc(R"({"type":"table","content":[)" + list.join(',') + "]}");
}

// Each limit is tested at the last accepted value and at the first refused one, so a comparison
// that is off by one fails on one side or the other.
TEST(SchemaValidation, SizeLimits)
{
    const QByteArray row = R"({"type":"tableRow","content":[{"type":"tableCell","content":[{"type":"paragraph"}]}]})";
    EXPECT_FALSE(run(tableOf(1000, row)).startsWith("error"));
    EXPECT_EQ(run(tableOf(1001, row)), "error: A table has at most 1000 rows");

    // The limit applies to the sum of the spans, not to the number of cells: 60 + 40 is exactly
    // 100 and passes, 60 + 41 is 101 and fails. Each span is far below the limit of 1000 for a
    // single colspan, so that rule cannot be the one that answers.
    auto spans = [](int a, int b) {
        return tableOf(1, R"({"type":"tableRow","content":[{"type":"tableCell","attrs":{"colspan":)" + QByteArray::number(a)
                              + R"(},"content":[{"type":"paragraph"}]},{"type":"tableCell","attrs":{"colspan":)"
                              + QByteArray::number(b) + R"(},"content":[{"type":"paragraph"}]}]})");
    };
    EXPECT_FALSE(run(spans(60, 40)).startsWith("error"));
    EXPECT_EQ(run(spans(60, 41)), "error: A table row spans at most 100 columns");

    // The steps have no id. This works for 100 of them because a missing id does not count as a
    // repeated one.
    auto diagram = [](int steps) {
        QByteArrayList list;
        for (int i = 0; i < steps; ++i)
            list.append(R"({"type":"processStep"})");
        return schemaDoc(R"({"type":"processDiagram","content":[)" + list.join(',') + "]}");
    };
    EXPECT_FALSE(run(diagram(100)).startsWith("error"));
    EXPECT_EQ(run(diagram(101)), "error: A process diagram has at most 100 steps");
}

// A result is either a whole document or an error. The heading is valid and comes first, but the
// image lacks its resourceId, and that fails the document as a whole.
TEST(SchemaValidation, ResultNeverHalfSucceeds)
{
    // The failure sits in the last block; nothing of the earlier ones comes back.
    auto result = DocumentSchema::validate(JSONValue::decode(schemaDoc(R"({"type":"heading"},{"type":"image"})")));
    ASSERT_FALSE(result.isValid());
    // Taking the value out of a failed result throws the validation error. It does not hand over
    // an empty or partial document.
    EXPECT_THROW(std::move(result).value(), DocumentValidationError);
    // Errors compare by their message, so two built separately from the same text are equal.
    EXPECT_EQ(DocumentValidationError(QStringLiteral("a")), DocumentValidationError(QStringLiteral("a")));
    // what() gives UTF-8: the é becomes the two bytes C3 A9.
    EXPECT_STREQ(DocumentValidationError(QStringLiteral("caf\u00e9")).what(), "caf\xC3\xA9");
}

// Byte-level forms that decode to the same value validate the same way from bytes.
TEST(SchemaValidation, FromBytesMatchesDecodedValue)
{
    // Both valid and invalid input is wanted here, since agreement is the point. The rows cover a
    // byte order mark, spacing, escaped letters in keys and values, and repeated keys, where both
    // ways must settle on the same one of the two. The heading row has no anchorId, so an
    // identifier is made and run() compares validity but not the documents.
    const QByteArray cases[] = {
        "\xEF\xBB\xBF" + schemaPara(R"({"type":"text","text":"bom"})"),
        R"( { "content" : [ { "type" : "paragraph" } ] , "type" : "doc" } )",
        R"({"typ\u0065":"d\u006fc","content":[{"type":"p\u0061ragraph","c\u006fntent":[{"text":"a\tb\u00e9\ud83d\ude00","type":"text"}]}]})",
        R"({"type":"paragraph","type":"doc","content":[{"type":"paragraph"}]})",
        R"({"type":"doc","type":"paragraph","content":[]})",
        R"({"type":"doc","content":[{"type":"paragraph","content":[{"type":"text","text":"x"}]}],"content":[{"type":"horizontalRule"}]})",
        schemaPara(R"({"type":"text","text":"zwölf Boxkämpfer jagen Viktor quer über den großen Sylter Deich","marks":[{"type":"bold"},{"type":"link","attrs":{"href":"https://example.org/ä"}}]})"),
        schemaPara(R"({"type":"text","text":"line\nbreak\r\nand\u2028more"})"),
        schemaDoc(R"({"type":"heading","attrs":{"level":2,"level":3,"extra":[1,{"a":null}]},"content":[{"type":"text","text":"h"}]})"),
        schemaDoc(R"({"type":"paragraph","unknown":{"deep":[true,false,null,-0.5e-3]}})"),
        schemaDoc(R"({"type":"paragraph","content":null})"),
        schemaDoc(R"({"type":"paragraph","content":0})"),
        schemaDoc(R"({"type":"paragraph","content":""})"),
        schemaDoc(R"({"type":"paragraph","content":"x"})"),
        schemaDoc(R"({"type":"paragraph","content":{}})"),
        schemaDoc(R"({"type":7})"),
        schemaDoc(R"(["paragraph"])"),
        schemaPara(R"({"type":"text","text":""})"),
        schemaPara(R"({"type":"text","text":5})"),
        R"({"type":"do"})",
        R"({})",
        R"([])",
    };
    // The comparison happens inside run(), which records any disagreement itself, so its return
    // value is not needed.
    for (const QByteArray &json : cases) {
        SCOPED_TRACE(json.toStdString());
        (void)run(json);
    }
    // Faults anywhere in the bytes, also inside members the walk never reads.
    const QByteArray broken[] = {
        schemaDoc(R"({"type":"paragraph","ignored":"\x"})"),
        schemaDoc(R"({"type":"paragraph","ignored":"\ud800"})"),
        schemaDoc(R"({"type":"paragraph","ignored":1e999})"),
        schemaDoc(R"({"type":"paragraph","ignored":"\u12"})"),
        schemaDoc("{\"type\":\"paragraph\",\"ignored\":\"\xC3\x28\"}"),
        schemaDoc("{\"type\":\"paragraph\",\"ignored\":\"tab\tinside\"}"),
        schemaDoc(R"({"type":"paragraph",})"),
        schemaDoc(R"({"type":"paragraph"} x)"),
        R"({"type":"doc","content":[{"type":"paragraph"}]} {})",
        R"({"type":"doc","content":[{"type":"paragraph"}])",
        R"({"type":"doc","content":[{"type":"paragraph"}]}])",
        R"({"type":"doc","content":[{"type":"paragraph"}],"x":tru})",
        R"({"type":"doc","content":[{"type":"paragraph"}],"x":"open)",
    };
    // These go straight to the byte form. run() would return at the failed decode, before
    // validating the bytes at all. Skipping an unknown member must still check it: a lone
    // surrogate, a number too large for a double, broken UTF-8 or a raw tab inside "ignored"
    // spoils the whole document, as does anything but space after the root object.
    for (const QByteArray &json : broken) {
        SCOPED_TRACE(json.toStdString());
        EXPECT_EQ(DocumentSchema::validate(json).error().message(), u"Document is not valid JSON");
    }
}

// The built-in empty document must already be in stored form: accepted, equal after validation and
// the same byte for byte. It therefore needs at least one block, because a doc with an empty
// content list is refused.
TEST(SchemaValidation, EmptyDocumentRoundTrips)
{
    const QByteArray empty = DocNode::emptyDocument().encoded();
    // No maker is passed, so an identifier made here would be a real one. The equality checks
    // below hold only as long as the empty document needs none.
    auto result = DocumentSchema::validate(empty);
    ASSERT_TRUE(result.isValid());
    EXPECT_EQ(result.document(), DocNode::emptyDocument());
    EXPECT_EQ(result.document().encoded(), empty);
}

} // namespace
} // namespace tovra
