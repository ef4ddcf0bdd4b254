#include "TovraPlatform/Continuation.h"
#include "TovraStore/NoteStore.h"

#include <gtest/gtest.h>

#include <QtCore/QTemporaryDir>

#include <algorithm>

namespace tovra {
namespace {

// A search text and the full-text expression it reaches the table with.
struct Case {
    const char *text;
    const char *expr;
};

DocNode rankedParagraph(const QString &text)
{
    return DocNode(QStringLiteral("doc"), std::nullopt,
                   std::vector<DocNode>{DocNode(QStringLiteral("paragraph"), std::nullopt,
                                                std::vector<DocNode>{DocNode(QStringLiteral("text"), std::nullopt,
                                                                             std::nullopt, std::nullopt, text)})});
}

// Notes of different lengths and word counts, so that bm25 orders them by more than one
// thing, some of them in the trash.
class SearchRanking : public ::testing::Test {
protected:
    void SetUp() override
    {
        store = NoteStore::open(m_dir.filePath(QStringLiteral("tovranotes.sqlite3")),
                                [this] { return Instant(1.7e9 + double(++m_ticks) / 1000.0); });
        const char *const texts[] = {
            "river stone river", "stone", "a river runs by the old mill and the stone bridge",
            "river river river river stone stone", "mill pond", "the stone age of the river people",
            "rivers and streams", "stone walls stone floors stone roofs and one river",
            "riverside walk", "old mill by the river",
        };
        int i = 0;
        for (const char *text : texts) {
            const QString title = i % 3 == 0 ? QStringLiteral("River note %1").arg(i) : QStringLiteral("Note %1").arg(i);
            ids.push_back(resultOf(store->notes().createNote(std::nullopt, title, rankedParagraph(QString::fromUtf8(text)))).id);
            ++i;
        }
    }

    // The order SQL gives with the column filters and FTS5's own bm25, live notes only.
    std::vector<QString> reference(const QString &expr, int limit)
    {
        StoreReader &reader = store->reader();
        return reader.queue().sync([&] {
            SQLValues values;
            std::string clauses;
            const char *columns[] = {"title", "headings", "tags", "files", "tasks"};
            for (int k = 0; k < 5; ++k) {
                clauses += "WHEN n.seq IN (SELECT rowid FROM notes_fts WHERE notes_fts MATCH ?) THEN " + std::to_string(k) + " ";
                values.emplace_back(QLatin1String(columns[k]) + QStringLiteral(" : (") + expr + QLatin1Char(')'));
            }
            values.emplace_back(expr);
            values.push_back(SQLValue::integer(limit));
            return reader.db().query(
                "SELECT n.id, CASE " + clauses + "ELSE 5 END AS field FROM notes_fts JOIN notes n ON n.seq = notes_fts.rowid\n"
                    "WHERE notes_fts MATCH ? AND notes_fts.rank MATCH 'bm25(10.0, 4.0, 3.0, 2.0, 1.0, 2.0)'"
                    " AND n.deleted_at IS NULL ORDER BY field, notes_fts.rank LIMIT ?",
                values, [](const Row &r) { return r.text(0); });
        });
    }
    std::vector<QString> searched(const QString &text, int limit, const std::optional<NoteScope> &scope)
    {
        std::vector<QString> out;
        for (const SearchHit &hit : resultOf(store->search().search(text, scope, limit)))
            out.push_back(hit.id());
        return out;
    }

    std::unique_ptr<NoteStore> store;
    std::vector<QString> ids;

private:
    QTemporaryDir m_dir;
    int m_ticks = 0;
};

TEST_F(SearchRanking, OrdersAsBm25WithColumnFiltersForEveryLimit)
{
    const Case cases[] = {
        {"river", "\"river\"*"},
        {"stone", "\"stone\"*"},
        {"stone river", "\"stone\" \"river\"*"},
        {"\"the river\"", "\"the river\""},
        {"mill", "\"mill\"*"},
    };
    // Every note is in the default notebook: its scope ranks the same notes by another route.
    const std::vector<Notebook> notebooks = resultOf(store->organization().notebooks());
    const auto home = std::find_if(notebooks.begin(), notebooks.end(), [](const Notebook &n) { return n.isDefault; });
    ASSERT_NE(home, notebooks.end());
    const std::optional<NoteScope> scopes[] = {std::nullopt, NoteScope::notebook(home->id)};
    for (bool trashed : {false, true}) {
        if (trashed) {
            // The trash holds some of the best matches; they must not take places of live notes.
            for (std::size_t i : {0u, 3u, 7u})
                store->notes().trashNote(ids[i]).waitForFinished();
        }
        for (const Case &c : cases) {
            for (int limit : {1, 2, 3, 5, 20}) {
                for (const auto &scope : scopes) {
                    SCOPED_TRACE(std::string(c.text) + " limit " + std::to_string(limit) + (trashed ? " trashed" : "")
                                 + (scope ? " in notebook" : ""));
                    EXPECT_EQ(searched(QString::fromUtf8(c.text), limit, scope),
                              reference(QString::fromUtf8(c.expr), limit));
                }
            }
        }
    }
}

// Notes that score exactly alike keep the order in which the match meets them, whichever way
// the ranking is worked out; a limit cuts that order, it never reshuffles it.
TEST_F(SearchRanking, EqualScoresKeepTheOrderOfTheMatch)
{
    for (int i = 0; i < 12; ++i)
        store->notes().createNote(std::nullopt, QStringLiteral("Tie %1").arg(i, 2, 10, QLatin1Char('0')),
                                  rankedParagraph(QStringLiteral("gamma delta epsilon")))
            .waitForFinished();
    store->notes().createNote(std::nullopt, QStringLiteral("Twice"), rankedParagraph(QStringLiteral("gamma gamma epsilon")))
        .waitForFinished();
    const Case cases[] = {
        {"gamma", "\"gamma\"*"},
        {"epsilon", "\"epsilon\"*"},
        {"\"delta epsilon\"", "\"delta epsilon\""},
        {"gamma epsilon", "\"gamma\" \"epsilon\"*"},
    };
    for (const Case &c : cases) {
        for (int limit : {1, 4, 7, 13, 20}) {
            SCOPED_TRACE(std::string(c.text) + " limit " + std::to_string(limit));
            EXPECT_EQ(searched(QString::fromUtf8(c.text), limit, std::nullopt), reference(QString::fromUtf8(c.expr), limit));
        }
    }
}

// A row of the full-text table left without its note (a damaged index) that would rank
// first: the search gives what the plain SQL does, never a hit for it or a place short.
TEST_F(SearchRanking, AnIndexRowWithoutItsNoteIsLeftOut)
{
    StoreWriter &writer = store->writerForTesting();
    writer.queue().sync([&] {
        writer.db().execute("INSERT INTO notes_fts (rowid, title, body) VALUES (9999, 'river river', 'river river river')");
    });
    for (int limit : {1, 3, 20}) {
        SCOPED_TRACE("limit " + std::to_string(limit));
        const std::vector<QString> expected = reference(QStringLiteral("\"river\"*"), limit);
        EXPECT_EQ(searched(QStringLiteral("river"), limit, std::nullopt), expected);
        EXPECT_EQ(std::ssize(expected), std::min(limit, 8));
    }
}

} // namespace
} // namespace tovra
