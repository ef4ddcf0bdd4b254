#include "TovraAI/NoteAssistant.h"
#include "TovraPlatform/Unicode.h"

#include "../Support/ScriptedModel.h"
#include "TestBlocks.h"

#include <gtest/gtest.h>

namespace tovra {
namespace {

using testing::paragraph;

Block kindBlock(BlockKind kind, const QString &text = {})
{
    Block block;
    block.kind = std::move(kind);
    if (!text.isEmpty())
        block.inlines = {Inline::run(text)};
    return block;
}

// A transformation that upper-cases and records what it is given.
struct Recorder {
    std::vector<QString> seen;
    QString operator()(const QString &text)
    {
        seen.push_back(text);
        return text.toUpper();
    }
};

TEST(NoteAssistant, TheInputLimitCountsCharactersOfTheTrimmedText)
{
    const QString e = QStringLiteral("e\u0301"); // one character, two code units
    EXPECT_EQ(NoteAssistant::markdown({paragraph(e.repeated(6000))}).size(), 12000);
    EXPECT_THROW(NoteAssistant::markdown({paragraph(e.repeated(6001))}), NoteAssistant::TooLong);
    // The empty paragraphs around the text write only line breaks, which don't count.
    EXPECT_NO_THROW(NoteAssistant::markdown({paragraph(QString()), paragraph(QString(6000, QLatin1Char('a'))),
                                             paragraph(QString())}));
    const QString start = NoteAssistant::markdownStart({paragraph(QString(10000, QLatin1Char('a')))});
    EXPECT_EQ(start, QString(6000, QLatin1Char('a')));
    EXPECT_EQ(NoteAssistant::markdown({}), QString());
}

TEST(NoteAssistant, ASummaryBecomesOneCalloutWithTheModelsList)
{
    const std::vector<Block> blocks =
        NoteAssistant::summaryBlocks(QStringLiteral("# Trip\n\n- Book the train\n- Pack light\n"), std::nullopt);
    ASSERT_EQ(blocks.size(), 4u);
    ASSERT_TRUE(blocks[0].list);
    const ListLevel &callout = blocks[0].list->levels.at(0);
    EXPECT_EQ(callout.kind, ListKind::callout(CalloutTone::info));
    EXPECT_EQ(blocks[0].inlines, (std::vector<Inline>{Inline::run(QStringLiteral("Summary"), MarkSet::bold)}));
    EXPECT_TRUE(blocks[1].kind.isParagraph());
    EXPECT_EQ(blocks[1].plainText(), QStringLiteral("Trip"));
    EXPECT_EQ(blocks[1].list->levels, std::vector<ListLevel>{callout});
    for (int i : {2, 3}) {
        ASSERT_EQ(blocks[i].list->levels.size(), 2u);
        EXPECT_EQ(blocks[i].list->levels[0], callout);
        EXPECT_EQ(blocks[i].list->levels[1].kind, ListKind::bullet());
        EXPECT_FALSE(blocks[i].list->continuation);
    }
    EXPECT_EQ(blocks[3].plainText(), QStringLiteral("Pack light"));

    // Code, tables and dividers are left out; nothing left gives nothing at all.
    const std::vector<Block> kept = NoteAssistant::summaryBlocks(
        QStringLiteral("- One\n\n```\ncode\n```\n\n| a | b |\n|---|---|\n| 1 | 2 |\n\n---\n"),
        std::nullopt);
    ASSERT_EQ(kept.size(), 2u);
    EXPECT_EQ(kept[1].plainText(), QStringLiteral("One"));
    EXPECT_TRUE(NoteAssistant::summaryBlocks(QStringLiteral("```\nonly code\n```"), std::nullopt).empty());
    EXPECT_TRUE(NoteAssistant::summaryBlocks(QStringLiteral("  \n"), std::nullopt).empty());
}

TEST(NoteAssistant, OnlyTheNotesOwnLinksSurvive)
{
    const std::vector<Block> note{paragraph(std::vector<Inline>{Inline::run(QStringLiteral("See "), {}),
                                             Inline::run(QStringLiteral("plan"), {}, QStringLiteral("https://a.test/plan"))})};
    const QSet<QString> allowed = NoteAssistant::links(note);
    EXPECT_EQ(allowed, QSet<QString>{QStringLiteral("https://a.test/plan")});
    const std::vector<Block> read = NoteAssistant::blocksFromMarkdown(
        QStringLiteral("[plan](https://a.test/plan) and **[other](https://evil.test/)**"), allowed);
    ASSERT_EQ(read.size(), 1u);
    std::vector<std::pair<QString, std::optional<QString>>> runs;
    for (const Inline &run : read[0].inlines)
        runs.emplace_back(run.text, run.link);
    EXPECT_EQ(runs.front(), std::make_pair(QStringLiteral("plan"), std::optional<QString>(QStringLiteral("https://a.test/plan"))));
    EXPECT_EQ(read[0].inlines.back().text, QStringLiteral("other"));
    EXPECT_FALSE(read[0].inlines.back().link);
    EXPECT_EQ(read[0].inlines.back().marks, MarkSet::bold);
    // An empty set drops every link; no set keeps them all.
    const std::vector<Block> unlinked =
        NoteAssistant::blocksFromMarkdown(QStringLiteral("[a](https://a.test/plan)"), QSet<QString>{});
    for (const Inline &run : unlinked.at(0).inlines)
        EXPECT_FALSE(run.link);
    EXPECT_TRUE(NoteAssistant::blocksFromMarkdown(QStringLiteral("[a](https://x.test/)"), std::nullopt)[0].inlines[0].link);
}

TEST(NoteAssistant, ActionItemsBecomeOneTaskList)
{
    const std::vector<Block> blocks = NoteAssistant::checklist({
        {QStringLiteral("Call the\r\nplumber "), QStringLiteral("by\nFriday")},
        {QStringLiteral("   "), std::nullopt},
        {QString(700, QLatin1Char('t')), QString(100, QLatin1Char('d'))},
        {QStringLiteral("Water plants"), QStringLiteral("  ")},
    });
    ASSERT_EQ(blocks.size(), 3u);
    EXPECT_EQ(blocks[0].inlines, (std::vector<Inline>{Inline::run(QStringLiteral("Call the plumber")),
                                                      Inline::run(QStringLiteral(" (by Friday)"), MarkSet::italic)}));
    EXPECT_EQ(blocks[1].inlines[0].text.size(), 500);
    EXPECT_EQ(blocks[1].inlines[1].text, QStringLiteral(" (") + QString(60, QLatin1Char('d')) + QLatin1Char(')'));
    EXPECT_EQ(blocks[2].inlines.size(), 1u); // a due text of spaces cleans to nothing
    for (const Block &block : blocks) {
        ASSERT_TRUE(block.list);
        EXPECT_EQ(block.list->levels.size(), 1u);
        EXPECT_EQ(block.list->levels[0].kind, ListKind::task());
        EXPECT_EQ(block.list->levels[0].listID, blocks[0].list->levels[0].listID);
        EXPECT_FALSE(block.list->checked);
    }
    EXPECT_TRUE(NoteAssistant::checklist({}).empty());
}

TEST(NoteAssistant, TitlesAreCleanedToOneLine)
{
    const struct {
        QString answer;
        QString title;
    } rows[] = {
        {QStringLiteral("\"**Weekend in Lisbon**\"\nA second line"), QStringLiteral("Weekend in Lisbon")},
        {QStringLiteral("# Garden plans"), QStringLiteral("Garden plans")},
        {QStringLiteral("\u201C`_Budget_`\u201D\t"), QStringLiteral("Budget")},
        {QStringLiteral("\n\n  Plain  "), QStringLiteral("Plain")},
        {QStringLiteral("\"' \u2018\u2019 # * _ `"), QString()},
        {QString(200, QLatin1Char('x')), QString(120, QLatin1Char('x'))},
        {QStringLiteral("Rock 'n' roll"), QStringLiteral("Rock 'n' roll")},
    };
    for (const auto &row : rows)
        EXPECT_EQ(NoteAssistant::cleanTitle(row.answer), row.title) << row.answer.toStdString();
}

TEST(NoteAssistant, TextsForTranslationGoOutAndComeBackInOrder)
{
    const Inline bold = Inline::run(QStringLiteral("bold"), MarkSet::bold);
    const Inline linked = Inline::run(QStringLiteral("site"), {}, QStringLiteral("https://a.test/"));
    TableData table({{TableCell::withText(QStringLiteral("h1"), true), TableCell::withText(QStringLiteral("h2"), true)},
                     {TableCell::withText(QStringLiteral("c1")), TableCell::withText(QStringLiteral(" "))}});
    const std::vector<Block> blocks{
        paragraph(std::vector<Inline>{Inline::run(QStringLiteral("plain ")), bold, linked}),
        paragraph(std::vector<Inline>{Inline::run(QStringLiteral("plain ")), bold}),
        paragraph(std::vector<Inline>{Inline::run(QStringLiteral("one")), Inline::hardBreak(), Inline::run(QStringLiteral("two"))}),
        kindBlock(BlockKind::codeBlock(), QStringLiteral("let x")),
        kindBlock(BlockKind::caption(), QStringLiteral("A caption")),
        kindBlock(BlockKind::image(ImageAttributes{QStringLiteral("r1"), QStringLiteral("alt text")})),
        paragraph(QStringLiteral("  \t")),
        kindBlock(BlockKind::table(table)),
        kindBlock(BlockKind::heading(2), QStringLiteral("Head")),
    };
    EXPECT_EQ(NoteAssistant::translatableTexts(blocks),
              (std::vector<QString>{QStringLiteral("plain "), QStringLiteral("bold"), QStringLiteral("site"),
                                    QStringLiteral("plain bold"), QStringLiteral("one\ntwo"), QStringLiteral("h1"),
                                    QStringLiteral("h2"), QStringLiteral("c1"), QStringLiteral("Head")}));

    Recorder upper;
    const std::vector<Block> out = NoteAssistant::visitTexts(blocks, std::ref(upper));
    EXPECT_EQ(out[0].inlines, (std::vector<Inline>{Inline::run(QStringLiteral("PLAIN ")),
                                                   Inline::run(QStringLiteral("BOLD"), MarkSet::bold),
                                                   Inline::run(QStringLiteral("SITE"), {}, QStringLiteral("https://a.test/"))}));
    EXPECT_EQ(out[1].inlines, std::vector<Inline>{Inline::run(QStringLiteral("PLAIN BOLD"))}); // bold is lost
    for (std::size_t i = 3; i <= 6; ++i)
        EXPECT_EQ(out[i], blocks[i]);
    EXPECT_EQ(out[7].kind.tableData()->rows[1][0].plainText(), QStringLiteral("C1"));
    EXPECT_EQ(out[8].plainText(), QStringLiteral("HEAD"));
    EXPECT_TRUE(out[8].kind.isHeading());

    // Two lines with an empty line between them: a run, two hard breaks and a run.
    const std::vector<Block> broken =
        NoteAssistant::replacingTexts({blocks[2]}, {QStringLiteral("uno\n\ndos")});
    EXPECT_EQ(broken[0].inlines, (std::vector<Inline>{Inline::run(QStringLiteral("uno")), Inline::hardBreak(),
                                                      Inline::hardBreak(), Inline::run(QStringLiteral("dos"))}));
    // Too few replacements: the first ones land, the rest stay.
    const std::vector<Block> partly = NoteAssistant::replacingTexts(blocks, {QStringLiteral("A"), QStringLiteral("B")});
    EXPECT_EQ(partly[0].inlines[0].text, QStringLiteral("A"));
    EXPECT_EQ(partly[0].inlines[1].text, QStringLiteral("B"));
    EXPECT_EQ(partly[0].inlines[2].text, QStringLiteral("site"));
    EXPECT_EQ(partly[1], blocks[1]);
}

TEST(NoteAssistant, TheModelIsAskedWithFixedInstructionsAndPrompts)
{
    auto model = std::make_shared<testing::ScriptedModel>();
    ModelNoteAssistant assistant(model);
    model->replies[QStringLiteral("Summarize")] = QStringLiteral("- a");
    model->replies[QStringLiteral("Write")] = QStringLiteral("\"Title\"");
    model->replies[QStringLiteral("List")] =
        QStringLiteral(R"({"items": [{"title": "Book seats", "due": "by Friday"}, {"title": "Pay", "due": ""}, {"title": "Ask", "due": " "}]})");
    EXPECT_EQ(assistant.summary(QStringLiteral("Note")), QStringLiteral("- a"));
    EXPECT_EQ(assistant.title(QStringLiteral("Note")), QStringLiteral("\"Title\""));
    EXPECT_EQ(assistant.actionItems(QStringLiteral("Note")),
              (std::vector<ActionItem>{{QStringLiteral("Book seats"), QStringLiteral("by Friday")},
                                       {QStringLiteral("Pay"), std::nullopt},
                                       {QStringLiteral("Ask"), QStringLiteral(" ")}}));
    const std::vector<testing::ScriptedModel::Call> calls = model->calls();
    ASSERT_EQ(calls.size(), 3u);
    EXPECT_EQ(calls[0].prompt, QStringLiteral("Summarize this note in 3 to 6 short Markdown bullet points:\n\nNote"));
    EXPECT_EQ(calls[1].prompt,
              QStringLiteral("Write a short title (at most 8 words) for this note. Answer with the title only:\n\nNote"));
    EXPECT_EQ(calls[2].prompt, QStringLiteral("List the action items in this note:\n\nNote"));
    for (const auto &call : calls)
        EXPECT_EQ(call.instructions, ModelNoteAssistant::instructions());
    EXPECT_TRUE(calls[0].schema.isEmpty());
    EXPECT_TRUE(calls[2].schema.contains(QStringLiteral("under 15 words")));

    const auto kindOf = [&](const std::function<void()> &call) {
        try {
            call();
        } catch (const ModelFailure &failure) {
            return std::optional(failure.kind());
        }
        return std::optional<ModelFailure::Kind>();
    };
    using K = ModelFailure::Kind;
    model->replies[QStringLiteral("List")] = QStringLiteral(R"({"items": [{"title": "x"}]})");
    EXPECT_EQ(kindOf([&] { assistant.actionItems(QStringLiteral("Note")); }), K::declined);
    model->failures[QStringLiteral("Summarize")] = K::tooLong;
    EXPECT_EQ(kindOf([&] { assistant.summary(QStringLiteral("Note")); }), K::tooLong);
    model->state = OnDeviceAvailability::notReady;
    EXPECT_EQ(kindOf([&] { assistant.title(QStringLiteral("Note")); }), K::unavailable);
}

} // namespace
} // namespace tovra
