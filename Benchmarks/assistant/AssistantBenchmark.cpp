// The assistant's work on a 10,000-note library of fortunes (fixed seed):
// - related_notes_vs_fts: relatedNotes(to: 8) for 300 notes, beside running the same MATCH
//   statement alone with the expression made beforehand;
// - describe_all_vs_store: describing every note with the keyword writer in passes of 8
//   without pauses, beside the same passes' store reads and saves of words computed
//   beforehand.
// Lines: `name: ratio (figure ms, floor ms)`.
#include "BenchDocuments.h"
#include "BenchSupport.h"

#include "TovraAI/Topics.h"
#include "TovraStore/NoteStore.h"
#include "TovraStore/NoteWriter.h"
#include "TovraStore/PreparedDocument.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QDir>
#include <QtCore/QFile>

#include <algorithm>
#include <chrono>
#include <map>

using namespace tovra;

namespace {

// The library stays here between runs, and main only checks that the file exists. After a change
// to the corpus, the number of notes or the way they are built, the folder has to be deleted or
// the old library is measured again.
const QString kCacheDir = QStringLiteral("/tmp/tovra-bench-assistant-10k");
const QString kCache = kCacheDir + QStringLiteral("/tovranotes.sqlite3");
constexpr int kNotes = 10000;
// An upper bound: the query that picks the notes uses it as its LIMIT and may return fewer.
constexpr int kRelatedRuns = 300;

// Works in batches of 1,000: the documents are prepared first, then written in one transaction on
// the writer's queue, so the lock isn't held during preparation. kNotes must be a multiple of
// 1,000; 10,500 would produce 11,000 notes.
void buildLibrary(const QStringList &corpus)
{
    std::fprintf(stderr, "building %d notes into %s (once)\n", kNotes, qPrintable(kCache));
    auto store = NoteStore::open(kCache);
    StoreWriter &writer = store->writerForTesting();
    for (int start = 0; start < kNotes; start += 1000) {
        std::vector<std::pair<QString, PreparedDocument>> prepared;
        for (int i = start; i < start + 1000; ++i) {
            // The note's number is the seed, so each note draws its own text and a rebuild draws
            // the same again. At least one paragraph must come back, since the first one supplies
            // the title.
            const QStringList paras = bench::paragraphs(corpus, 1200, unsigned(i + 1));
            prepared.emplace_back(paras.front().left(60), PreparedDocument::prepare(bench::paragraphDocument(paras)));
        }
        writer.queue().sync([&] {
            writer.db().transaction("IMMEDIATE", [&] {
                for (const auto &[title, doc] : prepared)
                    NoteWriter(writer).createNote(std::nullopt, title, doc);
            });
        });
    }
}

// Uses the steady clock, which is not moved by changes to the system time.
template <typename F>
double millis(F &&fn)
{
    const auto start = std::chrono::steady_clock::now();
    fn();
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
}

void line(const char *name, double figure, double floor)
{
    std::printf("%s: %.2f (%.1f ms, %.1f ms)\n", name, figure / floor, figure, floor);
    std::fflush(stdout);
}

// Passes of 8 until none is waiting; `words` gives each candidate's words.
template <typename W>
int describeAll(NoteStore &store, W words)
{
    int described = 0;
    for (;;) {
        // Asks for nine but handles eight: the ninth only tells whether another pass is needed.
        // With 20 notes waiting, all describable, the passes see 9, 9 and 4 candidates and save 8,
        // 8 and 4.
        const std::vector<TopicCandidate> candidates = store.topics().notesNeedingTopics(9).result();
        for (std::size_t i = 0; i < candidates.size() && i < 8; ++i) {
            if (!store.topics().isDescribable(candidates[i].noteID).result())
                continue;
            store.topics().saveTopics(words(candidates[i]), candidates[i], QStringLiteral("bench/1")).waitForFinished();
            ++described;
        }
        if (candidates.size() <= 8)
            return described;
    }
}

// The keyword writer, keeping what it made for each text.
class RecordingWriter final : public TopicWriter {
public:
    explicit RecordingWriter(NoteStore &store) : m_keywords(store) {}
    bool isAvailable() const override { return true; }
    QString modelName() const override { return m_keywords.modelName(); }
    // Keyed by the text itself, so notes with the same text share one entry. The assignment stores
    // the words and hands the caller a copy.
    std::vector<QString> topics(const QString &text) override { return made[text] = m_keywords.topics(text); }
    std::map<QString, std::vector<QString>> made;

private:
    KeywordTopicWriter m_keywords;
};

// Makes an FTS5 expression in which each word is a quoted string, so characters with a meaning in
// the query syntax are taken literally. A quote inside a word is doubled: a"b and cat become
// "a""b" OR "cat".
QString quotedOr(const std::vector<QString> &words)
{
    QStringList quoted;
    for (const QString &w : words)
        quoted << QLatin1Char('"') + QString(w).replace(QLatin1Char('"'), QStringLiteral("\"\"")) + QLatin1Char('"');
    return quoted.join(QStringLiteral(" OR "));
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    QDir().mkpath(kCacheDir);
    if (!QFile::exists(kCache))
        buildLibrary(bench::fortunes());
    auto store = NoteStore::open(kCache);
    // The library on disk still holds the topics of an earlier run; without clearing them there
    // would be nothing left to describe.
    store->topics().clearTopics().waitForFinished();

    // Describing with the keyword writer, keeping its words for the floor.
    RecordingWriter keywords(*store);
    TopicIndexer indexer(*store, keywords, keywords.modelName());
    const double describe = millis([&] {
        while (indexer.pass(8).more) {
        }
    });
    const int precomputed = int(keywords.made.size());
    // Cleared again so that the floor finds the same notes waiting as the indexer did.
    store->topics().clearTopics().waitForFinished();
    // The floor: the same passes' reads and saves, with the words made above.
    const double storeOnly = millis([&] {
        // The words are looked up by text instead of being worked out, but normalizing them still
        // counts towards the floor.
        describeAll(*store, [&](const TopicCandidate &c) { return TopicTerms::normalize(keywords.made[c.text]); });
    });
    std::fprintf(stderr, "described %d notes\n", precomputed);
    line("describe_all_vs_store", describe, storeOnly);

    // Related notes for a fixed set of notes beside the MATCH statement alone.
    std::vector<QString> ids;
    std::vector<QString> expressions;
    StoreReader &reader = store->reader();
    // Reads the words that the floor pass has just saved, so it must come after it. The callback
    // adds to ids and expressions together, so equal indexes belong to the same note.
    reader.queue().sync([&] {
        reader.db().query(
            "SELECT note_id, terms FROM note_topics WHERE terms != '' ORDER BY note_id LIMIT ?", {kRelatedRuns},
            [&](const Row &r) {
                ids.push_back(r.text(0));
                QSet<QString> source;
                for (const QString &w : r.text(1).split(QLatin1Char('\n'), Qt::SkipEmptyParts))
                    if (w.size() >= 3)
                        source.insert(w.toLower());
                // A set has no fixed order, so the words are sorted before at most 40 are kept;
                // otherwise the choice could change between runs. The lines tea, Tea, ox and cup
                // end up as cup and tea: ox is too short and the two spellings merge.
                std::vector<QString> sorted(source.begin(), source.end());
                std::sort(sorted.begin(), sorted.end());
                sorted.resize(std::min<std::size_t>(sorted.size(), 40));
                expressions.push_back(quotedOr(sorted));
                return 0;
            });
    });
    std::size_t found = 0;
    for (const QString &id : ids) // warm the page cache
        found += store->topics().relatedNotes(id, 8).result().size();
    const auto [related, match] = bench::interleavedMedians(
        5,
        [&] {
            for (const QString &id : ids)
                store->topics().relatedNotes(id, 8).result();
        },
        [&] {
            for (std::size_t i = 0; i < ids.size(); ++i)
                reader.queue().sync([&] {
                    // Binds the note's prepared expression, its own ID to leave it out of the
                    // matches, and a limit of 32 rows, ordered by rank.
                    reader.db().query(
                        "SELECT n.id, t.terms FROM note_topics_fts f JOIN notes n ON n.seq = f.rowid\n"
                        "JOIN note_topics t ON t.note_id = n.id\n"
                        "WHERE note_topics_fts MATCH ? AND n.id != ? AND n.deleted_at IS NULL\n"
                        "  AND n.notebook_id NOT IN (SELECT notebook_id FROM ai_excluded_notebooks)\n"
                        "ORDER BY f.rank LIMIT ?",
                        {expressions[i], ids[i], 32}, [](const Row &r) { return r.text(0); });
                });
        });
    std::fprintf(stderr, "related notes found for %zu notes: %zu\n", ids.size(), found);
    line("related_notes_vs_fts", related, match);
    return 0;
}
