// Speed of the note merge on real English text (the fortunes corpus, fixed seed): a long
// note rebased with one edit on each side, against validating and encoding the merged
// document once; and the block alignment at its cell cap, which holds the writer's queue.
#include "BenchDocuments.h"
#include "BenchSupport.h"

#include "TovraCore/DocumentSchema.h"
#include "TovraMerge/NoteMerge.h"

using namespace tovra;

namespace {

// `count` distinct paragraphs: fortunes in a fixed random order, each with its number.
QStringList distinctParagraphs(const QStringList &corpus, int count, unsigned seed)
{
    const QStringList drawn = bench::paragraphs(corpus, qsizetype(count) * 400, seed);
    QStringList out;
    for (int i = 0; i < count; ++i)
        out << drawn[i % drawn.size()] + QStringLiteral(" (%1/%2)").arg(seed).arg(i);
    return out;
}

JSONValue stored(const QStringList &paragraphs)
{
    return DocumentSchema::validate(bench::paragraphDocument(paragraphs).json()).document().json();
}

} // namespace

int main()
{
    const QStringList corpus = bench::fortunes();
    if (corpus.isEmpty())
        return 1;

    // A 10,000-paragraph note; ours edits paragraph 100, theirs paragraph 9,000.
    const QStringList paragraphs = distinctParagraphs(corpus, 10000, 3);
    QStringList oursText = paragraphs, theirsText = paragraphs;
    oursText[100] += QStringLiteral(" And ours.");
    theirsText[9000] += QStringLiteral(" And theirs.");
    const JSONValue base = stored(paragraphs), ours = stored(oursText), theirs = stored(theirsText);
    std::optional<NoteMerge::Result> merged;
    const double rebase = bench::medianMillis(9, [&] { merged = NoteMerge::mergeDocuments(base, ours, theirs); });
    if (!merged || merged->overlaps != 0) {
        std::fprintf(stderr, "the rebase did not merge cleanly\n");
        return 1;
    }
    const double floor = bench::medianMillis(9, [&] {
        const auto validated = DocumentSchema::validate(merged->value);
        (void)validated.document().json().encoded();
    });
    bench::report("rebase_10k_paragraphs_one_edit_a_side", rebase, "ms");
    bench::report("rebase_10k_paragraphs_floor_validate_and_encode", floor, "ms");
    bench::report("rebase_10k_paragraphs_over_floor", rebase / floor, "x");

    // The alignment at its cap: 1,999 paragraphs, every one changed on the other side
    // (2,000 x 2,000 cells for the exact pass and again for the pairing by block key).
    const JSONValue capBase = stored(distinctParagraphs(corpus, 1999, 5));
    const JSONValue capOther = stored(distinctParagraphs(corpus, 1999, 6));
    const JSONValue::Array &a = *capBase.find(QStringLiteral("content"))->arrayValue();
    const JSONValue::Array &b = *capOther.find(QStringLiteral("content"))->arrayValue();
    std::optional<NoteMerge::Alignment> alignment;
    const double cap = bench::medianMillis(5, [&] { alignment = NoteMerge::align(a, b); });
    if (!alignment) {
        std::fprintf(stderr, "the alignment at the cap failed\n");
        return 1;
    }
    bench::report("align_1999_changed_paragraphs_at_cap", cap, "ms");
    bench::report("align_1999_changed_paragraphs_target", 500, "ms");
    return 0;
}
