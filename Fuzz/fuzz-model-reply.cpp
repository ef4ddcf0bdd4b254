// A model's reply: read as topic words, as an answer with its sources and as action items;
// as a summary's Markdown back to blocks; as a title; and as translated texts put back into
// blocks. What comes through is normalised within its limits, and nothing else escapes but a
// declined failure.
#include "FuzzSupport.h"

#include "TovraAI/NoteAssistant.h"
#include "TovraAI/OnDeviceModel.h"
#include "TovraAI/Questions.h"
#include "TovraAI/Topics.h"
#include "TovraPlatform/Unicode.h"

using namespace tovra;

namespace {

using P = OnDeviceModel::GuidedProperty;

// Reads the reply against one set of properties and pools the texts of all of them, so the term
// normaliser and the word splitter both run on the whole list. A declined reply returns early,
// which lets the caller go on to its next set.
void readAs(const QString &reply, const std::vector<P> &properties)
{
    JSONValue value;
    try {
        value = OnDeviceModel::readGuidedReply(reply, properties);
    } catch (const ModelFailure &failure) {
        FUZZ_CHECK(failure.kind() == ModelFailure::Kind::declined);
        return;
    }
    FUZZ_CHECK(value.isObject());
    std::vector<QString> all;
    for (const P &p : properties)
        for (const QString &text : OnDeviceModel::texts(value, p.name))
            all.push_back(text);
    const std::vector<QString> terms = TopicTerms::normalize(all);
    FUZZ_CHECK(terms.size() <= std::size_t(TopicTerms::maxTerms));
    for (const QString &term : terms) {
        FUZZ_CHECK(!term.isEmpty() && Unicode::graphemeCount(term) <= TopicTerms::maxLength);
        // Two spaces at most means three words at most: "a b c" passes, "a b c d" has three spaces
        // and fails.
        FUZZ_CHECK(term.count(QLatin1Char(' ')) <= 2);
        // Normalising a finished term must give back that term alone, so terms can be normalised
        // again without changing.
        FUZZ_CHECK(TopicTerms::normalize({term}) == std::vector<QString>{term});
    }
    for (const QString &text : all)
        for (const QString &word : Passages::words(text))
            FUZZ_CHECK(!Passages::commonWords().contains(word));
}

// Runs one reply through action items, summary, title and block translation in turn. Only the
// action items may decline; the later steps stand outside the try, so an exception from them ends
// the run as a failure.
void readAsNoteAssistant(const QString &reply)
{
    try {
        const std::vector<ActionItem> items = ModelNoteAssistant::readItems(reply);
        for (const Block &block : NoteAssistant::checklist(items)) {
            FUZZ_CHECK(block.list && block.list->levels.size() == 1);
            FUZZ_CHECK(Unicode::graphemeCount(block.inlines.front().text) <= NoteAssistant::actionTitleLimit);
            FUZZ_CHECK(!block.plainText().contains(QLatin1Char('\n')));
        }
    } catch (const ModelFailure &failure) {
        FUZZ_CHECK(failure.kind() == ModelFailure::Kind::declined);
    }

    // With a single allowed address, a link in the reply to anywhere else must not survive in the
    // summary blocks.
    const QSet<QString> allowed{QStringLiteral("https://example.test/a")};
    const std::vector<Block> summary = NoteAssistant::summaryBlocks(reply, allowed);
    // A summary is either nothing or at least two blocks; a single block fails.
    FUZZ_CHECK(summary.empty() || summary.size() >= 2);
    for (const Block &block : summary) {
        FUZZ_CHECK(!block.kind.isAtom() && !block.kind.isCodeBlock() && !block.kind.isHeading());
        FUZZ_CHECK(block.list && !block.list->levels.empty());
        for (const Inline &run : block.inlines)
            FUZZ_CHECK(!run.link || allowed.contains(*run.link));
    }

    const QString title = NoteAssistant::cleanTitle(reply);
    FUZZ_CHECK(Unicode::graphemeCount(title) <= NoteAssistant::titleLimit);
    // An empty title has no lines, hence at most one and not exactly one.
    FUZZ_CHECK(NoteAssistant::lines(title).size() <= 1);

    // The reply's lines as translations of the blocks it reads back to.
    const std::vector<Block> blocks = NoteAssistant::blocksFromMarkdown(reply, std::nullopt);
    const std::vector<QString> texts = NoteAssistant::translatableTexts(blocks);
    const std::vector<QString> lines = NoteAssistant::lines(reply);
    // The reply can have more or fewer lines than there are translatable texts. Either way the
    // block count, each kind's tag and each list must stay as they were.
    const std::vector<Block> replaced = NoteAssistant::replacingTexts(blocks, lines);
    // Checked before the loop, which indexes both vectors by the size of the first.
    FUZZ_CHECK(replaced.size() == blocks.size());
    for (std::size_t i = 0; i < blocks.size(); ++i)
        FUZZ_CHECK(replaced[i].kind.tag() == blocks[i].kind.tag() && replaced[i].list == blocks[i].list);
    // Putting the blocks' own texts back must change nothing, which holds only if both functions
    // walk the texts in the same order.
    FUZZ_CHECK(NoteAssistant::replacingTexts(blocks, texts) == blocks);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    const QString reply = QString::fromUtf8(fuzz::bytes(data, size));
    readAs(reply, {{QStringLiteral("concepts"), P::Type::texts, {}},
                   {QStringLiteral("subjects"), P::Type::texts, {}},
                   {QStringLiteral("translations"), P::Type::texts, {}}});
    readAs(reply, {{QStringLiteral("answer"), P::Type::text, {}}, {QStringLiteral("sources"), P::Type::integers, {}}});
    readAsNoteAssistant(reply);
    return 0;
}
