/*
 * Runs three-way merges on small notes and compares what comes out with a written expectation and,
 * in most tests, with a count of overlaps. Helpers build blocks as compact JSON text, and a
 * wrapper turns a list of them into a validated document, so inputs and expected results reach the
 * comparison in the same stored form. The tests then go from whole documents through single values
 * and inline text to note payloads. Most are tables of cases run by one loop, with base, ours and
 * theirs passed in that order. Other tests hand in raw JSON, to cover input that the merge must
 * refuse or tidy up.
 */
#include "TovraCore/DocumentSchema.h"
#include "TovraMerge/NoteMerge.h"

#include <gtest/gtest.h>

namespace tovra {
namespace {

// Decodes without the schema check that doc() makes, so a test can pass values which that check
// would refuse or fill in. The literal has to be valid JSON, since nothing here looks at a
// decoding failure.
JSONValue json(const char *text) { return JSONValue::decode(QByteArray(text)); }

// A document in stored form, from compact JSON of its blocks.
JSONValue doc(const QString &blocks)
{
    // The blocks are pasted between the brackets as text, so they must already be valid JSON
    // separated by commas, as join() leaves them.
    const auto raw = JSONValue::decode(QStringLiteral("{\"type\":\"doc\",\"content\":[%1]}").arg(blocks).toUtf8());
    // The callback returns the same text on each call. Whatever validation takes from it is
    // therefore equal in a merged document's inputs and in the expected document, where a fresh
    // random value would make equal documents differ.
    auto validated = DocumentSchema::validate(raw, [] { return QStringLiteral("generated"); });
    // ASSERT_TRUE can't be used in a function that returns a value, so the failure is recorded
    // with ADD_FAILURE and the raw JSON is returned. The test goes on, but it counts as failed
    // even if the later comparisons hold.
    if (!validated.isValid())
        ADD_FAILURE() << validated.error().message().toStdString();
    return validated.isValid() ? validated.document().json() : raw;
}

// The text goes into the JSON without escaping, so it must not contain a quote, a backslash or a
// control character. Non-ASCII letters are fine, as the bytes are read as UTF-8.
QString p(const char *text) { return QStringLiteral("{\"type\":\"paragraph\",\"content\":[{\"type\":\"text\",\"text\":\"%1\"}]}").arg(QString::fromUtf8(text)); }
// Gives the same block as p() for the same text, apart from the bold mark. A pair such as p("x")
// and bold("x") is thus a change of style with no change of wording.
QString bold(const char *text)
{
    return QStringLiteral("{\"type\":\"paragraph\",\"content\":[{\"type\":\"text\",\"marks\":[{\"type\":\"bold\"}],"
                          "\"text\":\"%1\"}]}")
        .arg(QString::fromUtf8(text));
}
// The level is fixed at 1 and the anchor is given by the caller, so two headings built with the
// same anchor stand for one heading that appears on both sides, as with "x" in the block cases.
QString h(const char *anchor, const char *text)
{
    // Both places are filled by one call of arg(). With two chained calls, a "%2" inside the
    // anchor would be replaced by the heading's text.
    return QStringLiteral("{\"type\":\"heading\",\"attrs\":{\"level\":1,\"anchorId\":\"%1\"},\"content\":[{\"type\":\"text\",\"text\":\"%2\"}]}")
        .arg(QString::fromUtf8(anchor), QString::fromUtf8(text));
}
// Both arguments are pieces of JSON, not plain text: alt brings its own quotes, as in "\"a\"",
// while width is a bare number such as "100". The resource stays "r1", so the sides of a case
// differ in these two attributes alone.
QString image(const char *alt, const char *width)
{
    return QStringLiteral("{\"type\":\"image\",\"attrs\":{\"resourceId\":\"r1\",\"alt\":%1,\"displayWidth\":%2}}")
        .arg(QString::fromUtf8(alt), QString::fromUtf8(width));
}
// Builds a table with one row and one cell that holds a single paragraph. Two sides that change
// the cell therefore change the same table, which the block cases expect to be settled as one
// unit.
QString table(const char *cell)
{
    return QStringLiteral("{\"type\":\"table\",\"content\":[{\"type\":\"tableRow\",\"content\":[{\"type\":\"tableCell\","
                          "\"content\":[%1]}]}]}")
        .arg(p(cell));
}
// Puts commas between blocks, as a JSON array needs, and none at the ends. A single block passes
// through unchanged.
QString join(std::initializer_list<QString> blocks) { return QStringList(blocks).join(QLatin1Char(',')); }

// The table sets out who wins for whole blocks. A deletion stands if the other side left the block
// alone, but gives way to an edit: with base a, b, ours a and theirs a, b2, the result is a, b2.
// Two different insertions in the same gap are both kept, ours first, so o and t between a and z
// give a, o, t, z. A paragraph turned into a heading on one side and reworded on the other yields
// both blocks.
TEST(MergeDocuments, BlockLevelCases)
{
    struct Case {
        const char *name;
        // These are comma-separated block lists, not documents; the loop wraps them with doc()
        // just before the merge.
        QString base, ours, theirs;
        std::optional<QString> expected; // none: the merge fails
        // Counts the places where both sides changed the same thing differently and one version
        // had to be chosen. In the image conflict, alt is b against c and the width is 300 against
        // 200, so ours is kept twice and the count is 2. When alt changes on one side and the
        // width on the other, both changes fit and the count is 0. The number is not looked at
        // when no result is expected.
        int overlaps;
    } cases[] = {
        {"ours equals theirs", join({p("a")}), join({p("x")}), join({p("x")}), join({p("x")}), 0},
        {"one side only", join({p("a"), p("b")}), join({p("a"), p("b")}), join({p("a"), p("c"), p("b")}),
         join({p("a"), p("c"), p("b")}), 0},
        {"different paragraphs edited", join({p("one"), p("two"), p("three")}),
         join({p("one!"), p("two"), p("three")}), join({p("one"), p("two"), p("three?")}),
         join({p("one!"), p("two"), p("three?")}), 0},
        {"deleted and unchanged", join({p("a"), p("b")}), join({p("a")}), join({p("a"), p("b")}), join({p("a")}), 0},
        {"deleted and edited", join({p("a"), p("b")}), join({p("a")}), join({p("a"), p("b2")}),
         join({p("a"), p("b2")}), 0},
        {"same insertion once", join({p("a")}), join({p("a"), p("n")}), join({p("a"), p("n")}),
         join({p("a"), p("n")}), 0},
        {"different insertions ours first", join({p("a"), p("z")}), join({p("a"), p("o"), p("z")}),
         join({p("a"), p("t"), p("z")}), join({p("a"), p("o"), p("t"), p("z")}), 0},
        {"paragraph to heading vs text edit", join({p("a")}), join({h("h1", "a")}), join({p("ab")}),
         join({h("h1", "a"), p("ab")}), 0},
        {"table edited on both sides", join({table("a")}), join({table("o")}), join({table("t")}),
         join({table("o")}), 1},
        {"image attributes on both sides", join({image("\"a\"", "100")}), join({image("\"b\"", "100")}),
         join({image("\"a\"", "200")}), join({image("\"b\"", "200")}), 0},
        {"image attribute conflict", join({image("\"a\"", "100")}), join({image("\"b\"", "300")}),
         join({image("\"c\"", "200")}), join({image("\"b\"", "300")}), 2},
        {"heading added twice at different places", join({p("a"), p("b")}), join({h("x", "H"), p("a"), p("b")}),
         join({p("a"), p("b"), h("x", "H")}), std::nullopt, 0},
    };
    for (const auto &c : cases) {
        // Adds the case's name to failures reported until the end of this pass, since the line
        // number is the same for the whole table.
        SCOPED_TRACE(c.name);
        const auto merged = NoteMerge::mergeDocuments(doc(c.base), doc(c.ours), doc(c.theirs));
        // Has to come before the checks below, which read through both optionals. The case that
        // ends here adds heading "x" at the front on ours and at the end on theirs; it expects no
        // result at all, rather than a document with the heading in one place or both.
        if (!c.expected) {
            EXPECT_FALSE(merged.has_value());
            continue;
        }
        // Guards the arrow accesses below. ASSERT_TRUE leaves the test body on failure, so a case
        // without a result also keeps the later cases of the table from running.
        ASSERT_TRUE(merged.has_value());
        // The expected blocks take the same way through doc() as the inputs, so details that
        // validation normalises can't cause a difference.
        EXPECT_EQ(merged->value, doc(*c.expected));
        EXPECT_EQ(merged->overlaps, c.overlaps);
    }
}

// Each case once wrote a paragraph twice: both sides kept it, and the alignment paired it
// with another paragraph of the same key on one side.
TEST(MergeDocuments, NoParagraphTwice)
{
    // This paragraph and the next are shared by most of the cases, so that an unchanged paragraph
    // is the same text on the three sides. Where a case rewords one, it changes a few characters
    // and leaves the rest, which keeps the new version recognisable as the old paragraph.
    const QString first = p("the first paragraph stays where it is");
    const QString edited = p("a paragraph that both sides edited here");
    // In the first case ours appends ", ours" and theirs puts "theirs: " in front. The two edits
    // touch different ends of the paragraph, so one paragraph with both is expected, after the one
    // that ours inserted.
    struct Case {
        const char *name;
        // For moves, place and wording are merged apart. A paragraph moved by ours and edited by
        // theirs ends at ours' place with theirs' words. If both sides move it, ours' place is
        // kept and theirs' edit still arrives. A new paragraph that both sides insert at different
        // places appears once, where ours put it.
        QString base, ours, theirs, expected;
    } cases[] = {
        {"edited on both sides with an insertion before it on one", join({first, edited}),
         join({first, p("something new to say"), p("a paragraph that both sides edited here, ours")}),
         join({first, p("theirs: a paragraph that both sides edited here")}),
         join({first, p("something new to say"), p("theirs: a paragraph that both sides edited here, ours")})},
        {"moved on one side, edited on the other", join({edited, first, p("and a third one at the end")}),
         join({first, p("and a third one at the end"), edited}),
         join({p("a paragraph that both sides edited here!"), first, p("and a third one at the end")}),
         join({first, p("and a third one at the end"), p("a paragraph that both sides edited here!")})},
        {"joined on one side, the first half edited on the other", join({edited, first}),
         join({p("a paragraph that both sides edited here the first paragraph stays where it is")}),
         join({p("a paragraph that both sides edited there"), first}),
         join({p("a paragraph that both sides edited there the first paragraph stays where it is")})},
        {"moved to different places on the two sides", join({edited, first, p("and a third one at the end")}),
         join({first, edited, p("and a third one at the end")}),
         join({first, p("and a third one at the end"), p("a paragraph that both sides edited here!")}),
         join({first, p("a paragraph that both sides edited here!"), p("and a third one at the end")})},
        {"the same paragraph inserted at two places", join({first, edited}),
         join({p("inserted on both sides alike"), first, edited}), join({first, edited, p("inserted on both sides alike")}),
         join({p("inserted on both sides alike"), first, edited})},
        // The inserted paragraph holds as much of the old one as its own restyled version does.
        {"restyled on both sides with a like paragraph inserted before it on one",
         join({first, p("release notes, part 8")}),
         join({first, bold("release notes, part 13"), bold("release notes, part 8")}),
         join({first, bold("release notes, part 8"), p("release notes, part 28")}),
         join({first, bold("release notes, part 13"), bold("release notes, part 8"), p("release notes, part 28")})},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const auto merged = NoteMerge::mergeDocuments(doc(c.base), doc(c.ours), doc(c.theirs));
        ASSERT_TRUE(merged.has_value());
        EXPECT_EQ(merged->value, doc(c.expected));
        // No case has a count of its own, because none is expected to report an overlap. That
        // includes the paragraph moved to two different places, where ours' place is taken without
        // counting it.
        EXPECT_EQ(merged->overlaps, 0);
    }
}

// Each case once wrote a paragraph twice: one side joined, split or moved it, so that its
// text sat in a block that wasn't its own version there, and the other side's version was
// written as well. The last once lost ours' half of a split: an edit beside an insertion
// was taken for a split. Found by MergeDuplication's random edit scripts.
TEST(MergeDocuments, NoParagraphTwiceWhenASideJoinedSplitOrMovedIt)
{
    // Turns plain texts into a document with one paragraph per text. The temporary byte array
    // behind constData() lives until the end of the statement, and p() copies the text before
    // that, so no pointer outlives its buffer.
    auto paragraphs = [](const QStringList &texts) {
        QStringList blocks;
        for (const QString &text : texts)
            blocks << p(text.toUtf8().constData());
        return doc(blocks.join(QLatin1Char(',')));
    };
    // The T numbers are part of the text and help to follow a paragraph through a case. Base uses
    // the lowest numbers and inserted paragraphs get higher ones, while the second half of a split
    // has no number. A block with two numbers is a join. In a correct result, a number that turns
    // up twice would point to a paragraph written twice.
    struct Case {
        const char *name;
        // In the case of seed 6940, ours joins T1 and T2 and adds T3, while theirs swaps T1 and T2
        // and rewords T1 to "vo ta vorune fa". The expected result has T3 first and then the
        // joined paragraph with the new words inside it. T1 and T2 must not stand next to it as
        // paragraphs of their own, although theirs still has them that way.
        QStringList base, ours, theirs, expected;
    } cases[] = {
        {"joined on ours, its first paragraph edited on both sides (seed 6190)",
         {"T1: milo ne mi neta pedu so fa faka talodu nesope zifa ne",
          "T2: ru lo zisofa tata zi neneta pene sosope mi so",
          "T3: neneta tazilo somi sofalo kadu zivozi fa rupe kakaru duso fa fadu lo",
          "T4: soduka kazi karulo ne vo karu volofa", "T5: lomi mivolo fa vo du mita pe",
          "T6: minepe ta karudu sozi ne loneru ru", "T7: tafa milo vo nezi",
          "T8: vo ka fa pe mipefa rusozi pemi vokavo ne", "T9: mivo ne lo farumi",
          "T10: so fa volo duduka fane midu faneta kalo du so lokape"},
         {"T1: milo ne mi neta pedu so fa faka talodu nesope zifa ne",
          "T2: ru lo zisofa tata zi neneta pene sosope mi so",
          "T3: neneta tazilo somi sofalo kadu zivozi fa rupe kakaru duso fa fadu lo",
          "T4: soduka kazi karulo ne vo karu volofa", "T5: lomi mivolo fa vo du mita pe",
          "T11: ka sota zi ru famika vo nevo", "T6: minepe ta karudu sozi ne loneru ru",
          "T7: milo vo nezi T8: vo kami ka fa pe mipefa rusozi pemi vokavo ne", "T9: mivo ne lo farumi",
          "T10: so fa volo duduka fane midu faneta kalo du so lokape"},
         {"T1: milo ne mi neta pedu so fa faka talodu nesope zifa ne",
          "T2: ru lo zisofa tata zi neneta pene sosope mi so",
          "T3: neneta tazilo somi sofalo kadu zivozi fa rupe kakaru duso fa fadu lo",
          "T13: voruvo mivo neso dulodu lodumi",
          "T12: ka sofaso vomi kasovo du fa peso kadu dupelo pezilo lo lorulo du",
          "T4: soduka kazi karulo ne vo karu volofa", "T5: lomi mivolo fa vo du mita pe",
          "T6: minepe ta karudu sozi ne loneru ru", "T7: tafa milo duka nezi",
          "T8: vo ka fa pe mipefa rusozi pemi vokavo ne", "T9: mivo ne lo farumi",
          "T10: so fa volo duduka fane midu faneta kalo du so lokape"},
         {"T1: milo ne mi neta pedu so fa faka talodu nesope zifa ne",
          "T2: ru lo zisofa tata zi neneta pene sosope mi so",
          "T3: neneta tazilo somi sofalo kadu zivozi fa rupe kakaru duso fa fadu lo",
          "T13: voruvo mivo neso dulodu lodumi",
          "T12: ka sofaso vomi kasovo du fa peso kadu dupelo pezilo lo lorulo du",
          "T4: soduka kazi karulo ne vo karu volofa", "T5: lomi mivolo fa vo du mita pe",
          "T11: ka sota zi ru famika vo nevo", "T6: minepe ta karudu sozi ne loneru ru",
          "T7: milo vo nezi T8: vo kami ka fa pe mipefa rusozi pemi vokavo ne", "T9: mivo ne lo farumi",
          "T10: so fa volo duduka fane midu faneta kalo du so lokape"}},
        {"joined on ours, moved and reworded on theirs (seed 6940)",
         {"T1: peru ta rusone fa", "T2: lo zimi volota fa zisoso ne"},
         {"T1: peru ta rusone fa T2: lo zimi volota fa zisoso ne", "T3: nedu peta fape vo"},
         {"T2: lo zimi volota fa zisoso ne", "T1: vo ta vorune fa"},
         {"T3: nedu peta fape vo", "T1: vo ta vorune fa T2: lo zimi volota fa zisoso ne"}},
        {"split on theirs, edited and moved on ours (seed 9593)",
         {"T1: vone dufa du ne", "T2: pesodu nefa nedu mifalo", "T3: so mitape ka mivo pe ru taso"},
         {"T3: so mitape ka mivo pe ru taso", "T1: vone dufa du ne", "T2: pesodu ru nefa nedu"},
         {"T2: pesodu", "T1: vone dufa du ne", "T4: fafavo nezimi ka karu mi du zimiru nevomi sotaso mi pefa taka",
          "nefa nedu mifalo", "T3: so mitape ka mivo pe ru taso"},
         {"T2: pesodu", "T4: fafavo nezimi ka karu mi du zimiru nevomi sotaso mi pefa taka", "nefa nedu mifalo",
          "T3: so mitape ka mivo pe ru taso", "T1: vone dufa du ne"}},
        {"split, cut short and joined on theirs, only moved on ours (seed 14694)",
         {"T1: pe famifa dumi dupe netalo kamifa ne lo", "T2: ka ka milo fa fa dufata",
          "T3: zizi lo fapeka neneka kapedu", "T4: vo lo sosolo taru ruso mikadu fafavo sofaso vo",
          "T5: duvo pefaru vone pe tavo faziso fakaso nefaka pelo zine ru", "T6: rufata zi loka lo zi",
          "T7: tazi lofa ru vodupe vone lozimi lonelo"},
         {"T1: pe famifa dumi dupe netalo kamifa ne lo", "T2: ka ka milo fa fa dufata",
          "T5: duvo pefaru vone pe tavo faziso fakaso nefaka pelo zine ru", "T3: zizi lo fapeka neneka kapedu",
          "T6: rufata zi loka lo zi", "T4: vo lo sosolo taru ruso mikadu fafavo sofaso vo",
          "T7: tazi lofa ru vodupe vone lozimi lonelo"},
         {"T1: pe famifa dumi dupe netalo kamifa ne lo", "T2: ka ka milo fa fa dufata",
          "T3: zizi lo fapeka neneka kapedu", "T4: vo T5: duvo pefaru vone pe tavo faziso fakaso nefaka pelo zine ru",
          "T6: rufata zi loka lo zi", "T7: tazi lofa ru vodupe vone lozimi lonelo"},
         {"T1: pe famifa dumi dupe netalo kamifa ne lo", "T2: ka ka milo fa fa dufata",
          "T4: vo T5: duvo pefaru vone pe tavo faziso fakaso nefaka pelo zine ru", "T3: zizi lo fapeka neneka kapedu",
          "T6: rufata zi loka lo zi", "T7: tazi lofa ru vodupe vone lozimi lonelo"}},
        {"joined on ours, edited on theirs (seed 18381)",
         {"T1: fa sopezi dufa fa ne voka volodu mi kasoru kata ru sonezi",
          "T2: pedu ruso pefaso ne pe somita vonelo vope so miruvo",
          "T3: rutata pelofa zipe sope lomita ne pe rulo rufane duneso",
          "T4: rurulo zipe vo ne rusoru fata taso lo volo mifa", "T5: pepe pe nepe ru duzipe",
          "T6: duvoso somi ka ka ne talofa tape tasodu zilomi fami pe"},
         {"T1: fa sopezi dufa fa ne voka volodu mi kasoru kata ru sonezi",
          "T2: pedu ruso pefaso ne pe somita vonelo vope so miruvo",
          "T7: zilovo ru vopefa favone T3: rutata pelofa zipe sope lomita ne pe rulo rufane duneso",
          "T5: pepe pe nepe ru duzipe",
          "T4: rurulo zipe vo ne rusoru fata taso lo volo mifa T6: duvoso somi ka ka ne talofa tape tasodu zilomi fami "
          "pe"},
         {"T6: duvoso somi ka ka ne talofa tape tasodu zilomi fami pe",
          "T1: fa sopezi dufa fa ne voka volodu mi kasoru kata ru sonezi",
          "T2: pedu ruso pefaso ne pe somita vonelo vope so miruvo",
          "T3: rutata pelofa zipe sope lomita ne pe rulo rufane duneso",
          "T4: rurulo zipe vo ne runeso fata taso lo volo mifa"},
         {"T4: rurulo zipe vo ne rusoru fata taso lo volo mifa T6: duvoso somi ka ka ne talofa tape tasodu zilomi fami "
          "pe",
          "T1: fa sopezi dufa fa ne voka volodu mi kasoru kata ru sonezi",
          "T2: pedu ruso pefaso ne pe somita vonelo vope so miruvo",
          "T7: zilovo ru vopefa favone T3: rutata pelofa zipe sope lomita ne pe rulo rufane duneso"}},
        {"split on theirs with the first half edited, edited on ours (seed 20750)",
         {"T1: duvomi lo lo ziruvo ka pe fadu ruloru", "T2: peka ne ta fapepe tatalo lodu lonefa sotazi lo",
          "T3: zizi mikaso duzi fa nezifa mi takata voso dumika du"},
         {"T1: duvomi lo lo ziruvo pe fadu ruloru", "T2: peka ne ta fapepe tatalo lodu lonefa sotazi lo"},
         {"T1: lotadu lo lo ziruvo", "ka pe fadu ruloru", "T2: peka ne ta", "fapepe tatalo lodu lonefa sotazi lo",
          "T3: zizi mikaso duzi fa nezifa mi takata voso dumika du"},
         {"T1: lotadu lo lo ziruvo", "ka pe fadu ruloru", "T2: peka ne ta", "fapepe tatalo lodu lonefa sotazi lo"}},
        {"joined on theirs, edited on ours (seed 21892)",
         {"T1: zivofa ka nefape faso vota vo pe loru", "T2: neduka fa dukadu pe",
          "T3: ruzizi ta lo duduru lozi runene ziso mi dumi ka kaduru lope", "T4: ne ne soduzi rupeta fazi vo"},
         {"T1: zivofa ka nefape faso vota vo pe loru", "T2: neduka fa loso pe",
          "T3: ruzizi ta lo duduru lozi runene ziso mi dumi ka kaduru lope", "T4: ne ne soduzi rupeta fazi vo"},
         {"T1: zivofa ka nefape faso vota", "vo pe loru",
          "T3: ruzizi ta lo duduru lozi runene ziso mi dumi ka kaduru lope",
          "T2: neduka fa dukadu pe T4: ne ne soduzi rupeta fazi vo"},
         {"T1: zivofa ka nefape faso vota", "vo pe loru",
          "T3: ruzizi ta lo duduru lozi runene ziso mi dumi ka kaduru lope",
          "T2: neduka fa dukadu pe T4: ne ne soduzi rupeta fazi vo"}},
        {"joined on ours, only moved on theirs (seed 23206)",
         {"T1: vokaru kaduta ta fa kadu ru rufaru zi pevo lo kafa ka ka",
          "T2: zi soka lofaso lozi lo fafata lotape du ta vofami mimi vovodu pelo",
          "T3: pevo dutata pemi zidu nezizi midu ka voso fata zitape tafaka vo",
          "T4: rupezi ne vo zi peduzi dupe lotazi so", "T5: ta ruso kasota mimi tavota lo ka rune pene ru fa"},
         {"T1: vokaru kaduta ta fa kadu ru rufaru", "zi pevo lo kafa ka ka",
          "T2: zi soka lofaso lozi lo fafata lotape du ta vofami mimi vovodu pelo T4: rupezi ne vo zi peduzi dupe "
          "lotazi so",
          "T5: ta ruso kasota mimi tavota lo ka rune pene ru fa"},
         {"T1: vokaru kaduta ta fa kadu ru rufaru zi pevo lo kafa ka ka",
          "T3: pevo dutata pemi zidu nezizi midu ka voso fata zitape tafaka vo",
          "T2: zi soka lofaso lozi lo fafata lotape du ta vofami mimi vovodu pelo",
          "T4: rupezi vo zi peduzi dupe lotazi so", "T5: ta ruso kasota mimi tavota lo ka rune pene ru fa"},
         {"T1: vokaru kaduta ta fa kadu ru rufaru", "zi pevo lo kafa ka ka",
          "T2: zi soka lofaso lozi lo fafata lotape du ta vofami mimi vovodu pelo T4: rupezi vo zi peduzi dupe lotazi "
          "so",
          "T5: ta ruso kasota mimi tavota lo ka rune pene ru fa"}},
        {"moved and edited on theirs beside a deleted paragraph alike by chance (seed 94079)",
         {"T1: ru ne zimi mita rumidu kaso pezifa ruso pe rumizi tavo fa", "T2: rulomi kakaru taneso fa ne",
          "T3: netavo ta sovodu pedumi ta lo", "T4: peso fa ru mita dulolo"},
         {"T1: ru ne zimi mita rumidu kaso pezifa ruso pe rumizi tavo fa T2: rulomi kakaru taneso fa ne",
          "T3: netavo ta sovodu pedumi ta lo", "T4: peso", "fa ru mita dulolo"},
         {"T5: mitaru ruvoru vovo du sozimi pemizi so neso lozivo", "T2: rulomi kakaru taneso fa ne",
          "T3: netavo ta sovodu pedumi ta lo", "T1: ru ne zimi mita rumidu kaso pezifa ruso pe tavo fa"},
         {"T5: mitaru ruvoru vovo du sozimi pemizi so neso lozivo", "T3: netavo ta sovodu pedumi ta lo", "T4: peso",
          "fa ru mita dulolo",
          "T1: ru ne zimi mita rumidu kaso pezifa ruso pe tavo fa T2: rulomi kakaru taneso fa ne"}},
        {"edited on theirs beside an insertion, no split for a conflict to keep (seed 197605)",
         {"T1: miso duka fami dukafa nelo dupe lo", "T2: sota ru nene du lofaru pe voso ne lonelo lo peka",
          "T3: ne kaziso dune talo kazivo vo lomiru zi favo fatazi",
          "T4: fa zilo loka dudu lo tapemi lofa kazi pesovo dulo voso"},
         {"T1: miso duka fami dukafa", "nelo dupe lo",
          "T2: sota ru nene du lofaru pe voso ne lonelo lo peka T3: ne kaziso dune talo kazivo vo lomiru zi mi favo "
          "fatazi",
          "T4: fa zilo loka dudu lo tapemi lofa kazi pesovo dulo voso"},
         {"T1: miso duka fami dukafa nelo dupe lo",
          "T5: sodu voru kafata ne kata dudufa mifa mitane pelota ta vo lodu ta",
          "T2: sota ru nene du pe voso ne lonelo lo peka",
          "T3: ne kaziso dune talo kazivo vo lomiru zi soduru favo fatazi",
          "T4: fa zilo loka dudu lo tapemi lofa kazi pesovo dulo voso"},
         {"T1: miso duka fami dukafa", "T5: sodu voru kafata ne kata dudufa mifa mitane pelota ta vo lodu ta",
          "nelo dupe lo",
          "T2: sota ru nene du lofaru pe voso ne lonelo lo peka T3: ne kaziso dune talo kazivo vo lomiru zi mi soduru "
          "favo fatazi",
          "T4: fa zilo loka dudu lo tapemi lofa kazi pesovo dulo voso"}},
        {"split on theirs with a short first half reworded, edited on ours (seed 143988)",
         {"T1: mi loka ru vota", "T2: pe falo sota tafa dudu so kape", "T3: nepe mivo ne zifa loneka nemizi so"},
         {"T1: vope mi loka ru vota", "T2: pe falo sota tafa dudu so kape", "T3: nepe mivo ne zifa loneka nemizi so"},
         {"T1: loka", "vo ru vota", "T2: pe falo sota tafa dudu so kape", "T3: nepe mivo ne zifa loneka nemizi so"},
         {"T1: loka", "vo ru vota", "T2: pe falo sota tafa dudu so kape", "T3: nepe mivo ne zifa loneka nemizi so"}},
    };
    // Shows which structure is kept when a split or join meets an edit. With seed 143988, theirs
    // splits T1 into "T1: loka" and "vo ru vota" while ours adds "vope" to the unsplit paragraph.
    // The expected result has theirs' two halves, without "vope", rather than the halves plus
    // ours' paragraph.
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const auto merged = NoteMerge::mergeDocuments(paragraphs(c.base), paragraphs(c.ours), paragraphs(c.theirs));
        ASSERT_TRUE(merged.has_value());
        // Only the document is compared in this loop, and Case has no field for a count. A change
        // in how many overlaps these merges report would not show up here.
        EXPECT_EQ(merged->value, paragraphs(c.expected));
    }
}

// Calls the merge of a single value directly, to pin down what a missing member means. Ours lacks
// "a" and theirs still has it with base's value 1, so the removal stands. For "b", ours has base's
// 2 and theirs has 3, so the changed value is taken. The result is {"b":3}, and neither member
// counts as an overlap.
TEST(MergeDocuments, AttributeRemovedOnOneSideIsRemoved)
{
    const JSONValue base = json(R"({"attrs":{"a":1,"b":2}})");
    const auto merged = NoteMerge::mergeValue(base[QStringLiteral("attrs")], json(R"({"b":2})"),
                                              json(R"({"a":1,"b":3})"), true);
    // Here the result itself is a plain struct and its value member is the optional, unlike in
    // mergeDocuments, where the whole result is optional. It is checked before the dereference in
    // the next line.
    ASSERT_TRUE(merged.value.has_value());
    EXPECT_EQ(*merged.value, json(R"({"b":3})"));
    EXPECT_EQ(merged.overlaps, 0);
}

// Covers input for which the caller must be ready to get no result. The faulty sides are built
// with json(), because doc() would record a test failure for an invalid document or fill in what
// is missing.
TEST(MergeDocuments, RefusesWhatCannotBeMergedSoundly)
{
    const JSONValue good = doc(p("a"));
    // The missing document is the base here, with two good and equal sides. That ours and theirs
    // agree is not enough to get a result.
    EXPECT_FALSE(NoteMerge::mergeDocuments(JSONValue(), good, good).has_value());
    // Ours has a different root type from the other two. Nothing is merged even though theirs
    // equals the base, in which case taking ours unchanged might seem enough.
    EXPECT_FALSE(NoteMerge::mergeDocuments(good, json(R"({"type":"paper"})"), good).has_value());
    // Two headings without an anchor share one key, so the merge would hold it twice.
    const JSONValue bare = json(R"({"type":"doc","content":[{"type":"paragraph"}]})");
    // Ours puts its heading before the empty paragraph and theirs puts its own after it. Their
    // texts, "o" and "t", differ, so these are two separate headings that merely lack an anchor.
    const JSONValue oursHeading = json(
        R"({"type":"doc","content":[{"type":"heading","attrs":{"level":1},"content":[{"type":"text","text":"o"}]},{"type":"paragraph"}]})");
    const JSONValue theirsHeading = json(
        R"({"type":"doc","content":[{"type":"paragraph"},{"type":"heading","attrs":{"level":1},"content":[{"type":"text","text":"t"}]}]})");
    EXPECT_FALSE(NoteMerge::mergeDocuments(bare, oursHeading, theirsHeading).has_value());
    // One heading without an anchor would validate only once an identifier is filled in.
    const JSONValue theirsEdit = json(R"({"type":"doc","content":[{"type":"paragraph","content":[{"type":"text","text":"x"}]}]})");
    // Theirs rewords the paragraph, so both sides differ from the base. The bare heading comes
    // from ours alone, which separates this case from the shared key above.
    EXPECT_FALSE(NoteMerge::mergeDocuments(bare, json(R"({"type":"doc","content":[{"type":"paragraph"},{"type":"heading","attrs":{"level":1}}]})"), theirsEdit)
                     .has_value());
}

// Pins the size at which the merge of block lists gives up: 1999 paragraphs a side still merge and
// 2000 do not. A change of the limit, or of how the size is counted, has to be made here as well.
TEST(MergeDocuments, BlockListsAtTheCellLimit)
{
    // Numbers the paragraphs, so blocks(3, "b") gives b0, b1 and b2. With prefixes "b" and "o", no
    // paragraph of ours equals one of base, so there is no equal stretch at the start or end that
    // could make the comparison smaller.
    auto blocks = [](int count, const char *prefix) {
        QStringList list;
        for (int i = 0; i < count; ++i)
            list << p(QStringLiteral("%1%2").arg(QString::fromUtf8(prefix)).arg(i).toUtf8().constData());
        return list.join(QLatin1Char(','));
    };
    // Theirs only appends, so the one large table is the one between base and ours.
    for (const int count : {1999, 2000}) {
        SCOPED_TRACE(count);
        const auto merged = NoteMerge::mergeDocuments(doc(blocks(count, "b")), doc(blocks(count, "o")),
                                                      doc(blocks(count, "b") + QLatin1Char(',') + p("end")));
        // Checks both sides of the limit with one line: a result must be there for 1999 and must
        // be absent for 2000.
        EXPECT_EQ(merged.has_value(), count == 1999);
        // A plain if instead of ASSERT_TRUE, as a missing result is what the second pass expects.
        // When there is one, it must hold ours' rewording of each paragraph followed by the
        // paragraph that theirs appended.
        if (merged) {
            EXPECT_EQ(merged->value, doc(blocks(count, "o") + QLatin1Char(',') + p("end")));
        }
    }
}

// A paper note is a document whose content is a paper block, and it goes through the same
// mergeDocuments() call as text. Its pictures must be merged one by one: if the block were settled
// as a unit, as the table is, one of the two moves would be lost.
TEST(MergeDocuments, PaperNotesGoToThePaperMerge)
{
    // Takes the x position of each picture as a bare JSON number and puts the pictures on one
    // page. Everything else is the same in each call, so the three documents differ only in these
    // positions.
    auto paperDoc = [](std::initializer_list<const char *> images) {
        QStringList objects;
        // Picture identifiers depend on the position in the list: the first ends in 10 and the
        // second in 11, in base, ours and theirs alike. Starting at 10 keeps the ending at two
        // digits, and so the identifier at its full length, for up to 90 pictures.
        int n = 0;
        for (const char *x : images)
            objects << QStringLiteral("{\"type\":\"paperImage\",\"attrs\":{\"id\":\"0190a1b2-c3d4-7e5f-8a6b-7c8d9e0f1a%1\","
                                      "\"resourceId\":\"r\",\"x\":%2,\"y\":0,\"w\":1,\"h\":1}}")
                           .arg(QString::number(10 + n++), QString::fromUtf8(x));
        return QStringLiteral("{\"type\":\"paper\",\"attrs\":{\"id\":\"0190a1b2-c3d4-7e5f-8a6b-7c8d9e0f1a00\"},\"content\":"
                              "[{\"type\":\"paperPage\",\"attrs\":{\"id\":\"0190a1b2-c3d4-7e5f-8a6b-7c8d9e0f1a01\",\"w\":100,"
                              "\"h\":100},\"content\":[%1]}]}")
            .arg(objects.join(QLatin1Char(',')));
    };
    // Ours moves the first picture; theirs moves the second: both moves arrive.
    const auto merged = NoteMerge::mergeDocuments(doc(paperDoc({"0", "0"})), doc(paperDoc({"5", "0"})),
                                                  doc(paperDoc({"0", "7"})));
    ASSERT_TRUE(merged.has_value());
    // Base has x at 0 and 0, ours 5 and 0, theirs 0 and 7. Each picture was moved on one side, so
    // the result takes 5 and 7 and the overlap count stays 0.
    EXPECT_EQ(merged->value, doc(paperDoc({"5", "7"})));
    EXPECT_EQ(merged->overlaps, 0);
}

// Works on bare inline arrays, without a document around them or validation. That is why the cases
// can include an empty text, an unknown member, or the number 5 in place of a node, which is
// expected back as {"value":5}.
TEST(MergeInline, TextCases)
{
    // Text and marks are merged separately: ours makes "two" bold, theirs turns "three" into "3",
    // and both arrive. Against a deletion, ours wins in either direction and one overlap is
    // counted, unlike for blocks, where the edit survives. The emoji case guards letters that take
    // two UTF-16 units in a QString: inserting a second equal one must not cut a pair in half.
    struct Case {
        const char *name;
        const char *base, *ours, *theirs, *expected;
        // Inserting X and Y at the same place keeps ours, "aXb", and counts 1. The same insertion
        // on both sides is written once and counts 0.
        int overlaps;
    } cases[] = {
        {"same place different insertions", R"([{"type":"text","text":"ab"}])", R"([{"type":"text","text":"aXb"}])",
         R"([{"type":"text","text":"aYb"}])", R"([{"type":"text","text":"aXb"}])", 1},
        {"same insertion", R"([{"type":"text","text":"ab"}])", R"([{"type":"text","text":"aXb"}])",
         R"([{"type":"text","text":"aXb"}])", R"([{"type":"text","text":"aXb"}])", 0},
        {"first and last word", R"([{"type":"text","text":"one two three"}])",
         R"([{"type":"text","text":"uno two three"}])", R"([{"type":"text","text":"one two tres"}])",
         R"([{"type":"text","text":"uno two tres"}])", 0},
        {"bold word and another edit", R"([{"type":"text","text":"one two three"}])",
         R"([{"type":"text","text":"one "},{"type":"text","text":"two","marks":[{"type":"bold"}]},{"type":"text","text":" three"}])",
         R"([{"type":"text","text":"one two 3"}])",
         R"([{"type":"text","text":"one "},{"type":"text","text":"two","marks":[{"type":"bold"}]},{"type":"text","text":" 3"}])",
         0},
        {"bold against italic", R"([{"type":"text","text":"a word b"}])",
         R"([{"type":"text","text":"a "},{"type":"text","text":"word","marks":[{"type":"bold"}]},{"type":"text","text":" b"}])",
         R"([{"type":"text","text":"a "},{"type":"text","text":"word","marks":[{"type":"italic"}]},{"type":"text","text":" b"}])",
         R"([{"type":"text","text":"a "},{"type":"text","text":"word","marks":[{"type":"bold"}]},{"type":"text","text":" b"}])",
         1},
        {"ours deletes what theirs made bold", R"([{"type":"text","text":"a word b"}])",
         R"([{"type":"text","text":"a b"}])",
         R"([{"type":"text","text":"a "},{"type":"text","text":"word ","marks":[{"type":"bold"}]},{"type":"text","text":"b"}])",
         R"([{"type":"text","text":"a b"}])", 1},
        {"theirs deletes what ours made bold", R"([{"type":"text","text":"a word b"}])",
         R"([{"type":"text","text":"a "},{"type":"text","text":"word ","marks":[{"type":"bold"}]},{"type":"text","text":"b"}])",
         R"([{"type":"text","text":"a b"}])",
         R"([{"type":"text","text":"a "},{"type":"text","text":"word ","marks":[{"type":"bold"}]},{"type":"text","text":"b"}])",
         1},
        {"runs joined, empty text dropped, extra members dropped", R"([{"type":"text","text":"abc"}])",
         R"([{"type":"text","text":"a"},{"type":"text","text":""},{"type":"text","text":"b","id":7},{"type":"text","text":"c"}])",
         R"([{"type":"text","text":"abc"}])", R"([{"type":"text","text":"abc"}])", 0},
        {"hard break kept with its marks", R"([{"type":"text","text":"ab"}])",
         R"([{"type":"text","text":"a"},{"type":"hardBreak","marks":[{"type":"bold"}]},{"type":"text","text":"b"}])",
         R"([{"type":"text","text":"abc"}])",
         R"([{"type":"text","text":"a"},{"type":"hardBreak","marks":[{"type":"bold"}]},{"type":"text","text":"bc"}])", 0},
        {"non-object element wrapped", R"([])", R"([5])", R"([])", R"([{"value":5}])", 0},
        {"astral letters", R"([{"type":"text","text":"a😀b"}])", R"([{"type":"text","text":"a😀😀b"}])",
         R"([{"type":"text","text":"a😀bc"}])", R"([{"type":"text","text":"a😀😀bc"}])", 0},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        // mergeInline() reports overlaps through this object instead of its result. A new one per
        // case keeps the count of one case out of the next.
        NoteMerge::Context context;
        // The arrays are dereferenced without a check, so base, ours and theirs must be JSON
        // arrays in each case, if only "[]". The decoded temporaries live until the whole
        // statement has finished, which covers the call.
        const auto merged = NoteMerge::mergeInline(*json(c.base).arrayValue(), *json(c.ours).arrayValue(),
                                                   *json(c.theirs).arrayValue(), context);
        ASSERT_TRUE(merged.has_value());
        // The merged array is wrapped in a JSONValue so that both sides of the comparison have the
        // same type.
        EXPECT_EQ(JSONValue(*merged), json(c.expected));
        EXPECT_EQ(context.overlaps, c.overlaps);
    }
}

// Pins the limit for inline text: a changed middle of 1999 characters merges and one of 2000
// doesn't. Raising or lowering the limit means changing both numbers.
TEST(MergeInline, MiddleStretchAtTheCellLimit)
{
    // Builds a single text node with count copies of one letter between "start " and " end". These
    // ends are equal on the three sides, so only the middle differs, and the texts may be longer
    // in total than 1999 characters and still merge.
    auto text = [](QChar middle, int count) {
        JSONValue::Object node{{QStringLiteral("type"), JSONValue("text")},
                               {QStringLiteral("text"), JSONValue(QStringLiteral("start ") + QString(count, middle) +
                                                                  QStringLiteral(" end"))}};
        return JSONValue::Array{JSONValue(node)};
    };
    NoteMerge::Context context;
    EXPECT_TRUE(NoteMerge::mergeInline(text(u'b', 1999), text(u'o', 1999), text(u'b', 1999), context).has_value());
    // Theirs is identical to base, so nothing is in dispute, yet no result is expected. The size
    // limit also holds when only ours has changed.
    EXPECT_FALSE(NoteMerge::mergeInline(text(u'b', 2000), text(u'o', 2000), text(u'b', 2000), context).has_value());
}

// Sets out how the members of a note are merged besides its document. From tags a and b, ours
// drops b and adds c, theirs drops a and adds d, and the result is c and d. A location changed on
// both sides comes from the side with the later updatedAt, which is not counted. A note restored
// by ours stays restored against a new deletion time from theirs, which does count.
TEST(MergeNotePayloads, MemberRules)
{
    struct Case {
        const char *name;
        const char *base, *ours, *theirs, *expected;
        // Not each difference between the sides counts. Two values of updatedAt, or two first
        // deletion times, are settled with a count of 0, whereas two different titles keep ours
        // and count 1. In that last case notebookId changed on theirs alone and becomes "y"
        // without adding to the count.
        int overlaps;
    } cases[] = {
        {"tags: additions survive, removals win", R"({"tagIds":["a","b"]})", R"({"tagIds":["a","c"]})",
         R"({"tagIds":["b","d"]})", R"({"tagIds":["c","d"]})", 0},
        {"later updatedAt wins", R"({})", R"({"updatedAt":"2024-05-01T10:00:00.000Z"})",
         R"({"updatedAt":"2024-05-02T09:00:00.000Z"})", R"({"updatedAt":"2024-05-02T09:00:00.000Z"})", 0},
        {"equal stamps keep ours", R"({})", R"({"updatedAt":"2024-05-01T10:00:00.000Z","id":"n"})",
         R"({"updatedAt":"2024-05-01T10:00:00.000Z","createdAt":"c"})",
         R"({"updatedAt":"2024-05-01T10:00:00.000Z","id":"n","createdAt":"c"})", 0},
        {"location follows the later edit", R"({"location":{"lat":1}})",
         R"({"location":{"lat":2},"updatedAt":"2024-05-01T10:00:00.000Z"})",
         R"({"location":{"lat":3},"updatedAt":"2024-05-02T09:00:00.000Z"})",
         R"({"location":{"lat":3},"updatedAt":"2024-05-02T09:00:00.000Z"})", 0},
        {"deleted at two times", R"({})", R"({"deletedAt":"2024-05-01T10:00:00.000Z"})",
         R"({"deletedAt":"2024-05-02T10:00:00.000Z"})", R"({"deletedAt":"2024-05-01T10:00:00.000Z"})", 0},
        {"restored against deleted again", R"({"deletedAt":"2024-05-01T10:00:00.000Z"})", R"({})",
         R"({"deletedAt":"2024-05-02T10:00:00.000Z"})", R"({})", 1},
        {"title on both sides", R"({"title":"a","notebookId":"x"})", R"({"title":"b","notebookId":"x"})",
         R"({"title":"c","notebookId":"y"})", R"({"title":"b","notebookId":"y"})", 1},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const auto merged = NoteMerge::mergeNotePayloads(json(c.base), json(c.ours), json(c.theirs));
        // The payloads in this table have no document on any side, and a result is still required.
        // A document is demanded only once one of the sides has it, as the next test shows.
        ASSERT_TRUE(merged.has_value());
        EXPECT_EQ(merged->value, json(c.expected));
        EXPECT_EQ(merged->overlaps, c.overlaps);
    }
}

// Puts documents inside payloads, to show that they are merged block by block and not chosen as
// one value: ours changes a to a1, theirs changes b to b2, and both changes end up in one
// document.
TEST(MergeNotePayloads, DocumentsMergeInsideAndMustExistOnEverySide)
{
    const JSONValue base = JSONValue(JSONValue::Object{{QStringLiteral("document"), doc(join({p("a"), p("b")}))}});
    const JSONValue ours = JSONValue(JSONValue::Object{{QStringLiteral("document"), doc(join({p("a1"), p("b")}))}});
    const JSONValue theirs = JSONValue(JSONValue::Object{{QStringLiteral("document"), doc(join({p("a"), p("b2")}))}});
    const auto merged = NoteMerge::mergeNotePayloads(base, ours, theirs);
    ASSERT_TRUE(merged.has_value());
    EXPECT_EQ(merged->value[QStringLiteral("document")], doc(join({p("a1"), p("b2")})));
    // Base and ours have a document and theirs is an empty object. This is refused instead of
    // being read as a removal, in contrast to mergeValue() above, where a missing member removes
    // it.
    EXPECT_FALSE(NoteMerge::mergeNotePayloads(base, ours, json("{}")).has_value());
    // A payload that is an array instead of an object is refused too, though the other two sides
    // are valid.
    EXPECT_FALSE(NoteMerge::mergeNotePayloads(base, ours, json("[]")).has_value());
}

} // namespace
} // namespace tovra
