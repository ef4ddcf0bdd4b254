/*
 * Keeps each note's topic words in two tables: note_topics holds the words, content hash and
 * revision, and note_topics_fts a searchable copy keyed by the note's seq. Work starts with
 * notesNeedingTopics, whose candidates go back through saveTopics with new words or through
 * touchTopics to confirm the old ones. Both store the candidate's revision, which takes the note
 * off the list until its revision differs. Changes run on the writer, and look-ups on the reader
 * or background reader. Deleted notes and those in excluded notebooks are not offered, given
 * words, counted in the status or returned as related.
 */
#include "TovraStore/NoteStore.h"

#include "TovraPlatform/Unicode.h"
#include "TovraStore/SearchIndex.h"
#include "TovraStore/StoreError.h"

#include <QtCore/QCryptographicHash>

#include <algorithm>

namespace tovra {

namespace {

// Undoes the line feed join made by saveTopics. Empty text gives an empty vector, because empty
// parts are skipped.
std::vector<QString> topicLines(const QString &terms)
{
    std::vector<QString> out;
    for (const QString &line : terms.split(QLatin1Char('\n'), Qt::SkipEmptyParts))
        out.push_back(line);
    return out;
}

// The same split, made for comparing: "Tea" and "tea" become one entry.
QSet<QString> lowercasedTopicSet(const QString &terms)
{
    QSet<QString> out;
    for (const QString &line : terms.split(QLatin1Char('\n'), Qt::SkipEmptyParts))
        out.insert(line.toLower());
    return out;
}

// Every note's words (NULL) or those of one notebook's notes, trashed ones included.
void clearTopicRows(Connection &db, const SQLValue &notebookID)
{
    // One binding serves both cases, since with NULL the first test holds for every row. The
    // full-text rows are keyed by notes.seq and the note_topics rows by note id, so each table
    // needs its own sub-select.
    db.execute("DELETE FROM note_topics_fts WHERE ?1 IS NULL\n"
               "  OR rowid IN (SELECT seq FROM notes WHERE notebook_id = ?1)",
               {notebookID});
    db.execute("DELETE FROM note_topics WHERE ?1 IS NULL\n"
               "  OR note_id IN (SELECT id FROM notes WHERE notebook_id = ?1)",
               {notebookID});
}

} // namespace

QString StoreTopics::topicHash(const QString &text)
{
    // The result has 32 hex digits. It is compared with hashes already stored, so another digest
    // or length would make every described note look changed.
    return QString::fromLatin1(QCryptographicHash::hash(text.toUtf8(), QCryptographicHash::Sha256).left(16).toHex());
}

QFuture<std::vector<TopicCandidate>> StoreTopics::notesNeedingTopics(int limit)
{
    // The lambda copies the arguments but holds only a pointer to this object, which must
    // therefore outlive the returned future. The same goes for the other methods here.
    return m_store.onBackgroundReader([this, limit] {
        struct NeedRow {
            QString id, title;
            QByteArray json;
            std::int64_t schema;
            std::optional<QString> hash;
            std::int64_t revision;
        };
        // The left join keeps notes without a topic row, and the revision test adds those
        // described at another revision: a note at 5 with 4 stored is listed, and one with 5
        // stored is not. SQLite reads a negative LIMIT as no limit, so a negative argument is
        // raised to 0 and gives no rows.
        const std::vector<NeedRow> rows = m_store.backgroundReader().db().query(
            "SELECT n.id, n.title, d.document_json, n.document_schema_version, t.content_hash, n.revision\n"
            "FROM notes n JOIN note_documents d ON d.note_id = n.id\n"
            "LEFT JOIN note_topics t ON t.note_id = n.id\n"
            "WHERE n.deleted_at IS NULL\n"
            "  AND n.notebook_id NOT IN (SELECT notebook_id FROM ai_excluded_notebooks)\n"
            "  AND (t.note_id IS NULL OR t.note_revision != n.revision)\n"
            "ORDER BY n.updated_at DESC LIMIT ?",
            {std::max(limit, 0)},
            [](const Row &r) {
                return NeedRow{r.text(0), r.text(1), r.bytes(2), r.integer(3), r.optionalText(4), r.integer(5)};
            });
        std::vector<TopicCandidate> out;
        out.reserve(rows.size());
        for (const NeedRow &row : rows) {
            const std::optional<SearchIndex::DocumentText> stored = SearchIndex::storedText(row.json, row.schema);
            // Without a readable body the candidate is still made, from the title and a line feed.
            // The text is cut before it is hashed, so an edit beyond inputLimit raises no
            // difference in the hash, and touchTopics can confirm the old words.
            const QString text = Unicode::graphemePrefix(row.title + QLatin1Char('\n') + (stored ? stored->body : QString()),
                                                         inputLimit);
            out.push_back({row.id, row.title, text, topicHash(text), row.hash, row.revision});
        }
        return out;
    });
}

QFuture<bool> StoreTopics::isDescribable(const QString &noteID)
{
    return m_store.onBackgroundReader([this, noteID] {
        return m_store.backgroundReader().db()
            .queryOne("SELECT EXISTS (SELECT 1 FROM notes WHERE id = ? AND deleted_at IS NULL\n"
                      "  AND notebook_id NOT IN (SELECT notebook_id FROM ai_excluded_notebooks))",
                      {noteID}, [](const Row &r) { return r.boolean(0); })
            .value_or(false);
    });
}

QFuture<void> StoreTopics::saveTopics(const std::vector<QString> &words, const TopicCandidate &candidate,
                                      const QString &model)
{
    return m_store.onWriter([this, words, candidate, model] {
        StoreWriter &writer = *m_store.m_writer;
        Connection &db = writer.db();
        // The check of the note and the writes share one transaction, so the two tables change
        // together or not at all.
        db.transaction("IMMEDIATE", [&] {
            struct Live {
                std::int64_t seq;
                bool keptOut;
            };
            // The note is looked up again because it may have been deleted, or its notebook
            // excluded, since the candidate was made. The title is column 1, so the exclusion flag
            // is read from column 2.
            const std::optional<Live> live = db.queryOne(
                "SELECT n.seq, n.title, n.notebook_id IN (SELECT notebook_id FROM ai_excluded_notebooks)\n"
                "FROM notes n WHERE n.id = ? AND n.deleted_at IS NULL",
                {candidate.noteID}, [](const Row &r) { return Live{r.integer(0), r.boolean(2)}; });
            if (!live || live->keptOut)
                return;
            QStringList lines;
            for (const QString &word : words)
                lines << word;
            const QString terms = lines.join(QLatin1Char('\n'));
            // A second save overwrites the note's row. The revision stored is the candidate's and
            // not the note's current one: if the note went from 5 to 6 in the meantime, 5 is
            // stored and the note is listed again.
            db.execute("INSERT INTO note_topics (note_id, content_hash, terms, model, checked_at, note_revision)\n"
                       "VALUES (?1, ?2, ?3, ?4, ?5, ?6)\n"
                       "ON CONFLICT (note_id) DO UPDATE SET content_hash = excluded.content_hash, terms = excluded.terms,\n"
                       "  model = excluded.model, checked_at = excluded.checked_at, note_revision = excluded.note_revision",
                       {candidate.noteID, candidate.contentHash, terms, model, writer.now().text,
                        SQLValue::integer(candidate.revision)});
            // SQLite has no upsert for virtual tables, so the old full-text row is deleted first.
            // With no words, only the note_topics row remains: the note counts as described but
            // can't be found by topic.
            db.execute("DELETE FROM note_topics_fts WHERE rowid = ?", {SQLValue::integer(live->seq)});
            if (!words.empty())
                db.execute("INSERT INTO note_topics_fts (rowid, terms) VALUES (?, ?)",
                           {SQLValue::integer(live->seq), terms});
        });
    });
}

QFuture<void> StoreTopics::touchTopics(const TopicCandidate &candidate)
{
    return m_store.onWriter([this, candidate] {
        StoreWriter &writer = *m_store.m_writer;
        // This only updates, so a note without a topic row stays undescribed. Words and hash are
        // left as they are, which suits only a candidate whose isUnchanged() is true.
        writer.db().execute("UPDATE note_topics SET checked_at = ?, note_revision = ? WHERE note_id = ?",
                            {writer.now().text, SQLValue::integer(candidate.revision), candidate.noteID});
    });
}

QFuture<void> StoreTopics::clearTopics()
{
    return m_store.onWriter([this] {
        Connection &db = m_store.m_writer->db();
        db.transaction("IMMEDIATE", [&] { clearTopicRows(db, SQLValue()); });
    });
}

QFuture<TopicIndexStatus> StoreTopics::topicIndexStatus()
{
    return m_store.onBackgroundReader([this] {
        // A topic row from another revision doesn't count as described: with 10 notes, 7 topic
        // rows and 2 of those outdated, the result is 5 of 10.
        return m_store.backgroundReader().db()
            .queryOne("SELECT count(*), count(t.note_id) FILTER (WHERE t.note_revision = n.revision)\n"
                      "FROM notes n LEFT JOIN note_topics t ON t.note_id = n.id\n"
                      "WHERE n.deleted_at IS NULL AND n.notebook_id NOT IN (SELECT notebook_id FROM "
                      "ai_excluded_notebooks)",
                      {},
                      [](const Row &r) {
                          // The struct takes the described count first, while the query returns
                          // the total first.
                          return TopicIndexStatus{int(r.integer(1)), int(r.integer(0))};
                      })
            .value_or(TopicIndexStatus{});
    });
}

QFuture<std::optional<std::vector<QString>>> StoreTopics::topics(const QString &noteID)
{
    return m_store.onReader([this, noteID] {
        const std::optional<QString> terms = m_store.m_reader->db().queryOne(
            "SELECT terms FROM note_topics WHERE note_id = ?", {noteID}, [](const Row &r) { return r.text(0); });
        // A note saved with no words gives an empty vector, which differs from the nullopt of a
        // note that has no row.
        return terms ? std::optional(topicLines(*terms)) : std::nullopt;
    });
}

QFuture<QSet<QString>> StoreTopics::notebooksKeptOutOfAI()
{
    return m_store.onReader([this] {
        QSet<QString> out;
        for (const QString &id : m_store.m_reader->db().query("SELECT notebook_id FROM ai_excluded_notebooks", {},
                                                              [](const Row &r) { return r.text(0); }))
            out.insert(id);
        return out;
    });
}

QFuture<void> StoreTopics::setNotebook(const QString &notebookID, bool keptOutOfAI)
{
    return m_store.onWriter([this, notebookID, keptOutOfAI] {
        Connection &db = m_store.m_writer->db();
        db.transaction("IMMEDIATE", [&] {
            if (!db.queryOne("SELECT EXISTS (SELECT 1 FROM notebooks WHERE id = ?)", {notebookID},
                             [](const Row &r) { return r.boolean(0); })
                     .value_or(false))
                throw StoreError(StoreError::Kind::notFound);
            if (keptOutOfAI) {
                db.execute("INSERT OR IGNORE INTO ai_excluded_notebooks (notebook_id) VALUES (?)", {notebookID});
                // Runs in the transaction that records the exclusion. A later saveTopics sees the
                // exclusion and writes nothing, and words saved earlier are removed here.
                clearTopicRows(db, notebookID);
            } else {
                // The removed words don't come back; without topic rows, the notebook's notes are
                // listed by notesNeedingTopics again.
                db.execute("DELETE FROM ai_excluded_notebooks WHERE notebook_id = ?", {notebookID});
            }
        });
    });
}

QFuture<std::vector<NoteSummary>> StoreTopics::relatedNotes(const QString &noteID, int limit)
{
    return m_store.onReader([this, noteID, limit]() -> std::vector<NoteSummary> {
        if (limit < 1)
            return {};
        Connection &db = m_store.m_reader->db();
        const std::optional<QString> own = db.queryOne(
            "SELECT t.terms FROM note_topics t JOIN notes n ON n.id = t.note_id\n"
            "WHERE t.note_id = ? AND n.deleted_at IS NULL\n"
            "  AND n.notebook_id NOT IN (SELECT notebook_id FROM ai_excluded_notebooks)",
            {noteID}, [](const Row &r) { return r.text(0); });
        if (!own)
            return {};
        QSet<QString> source;
        // Words under three characters are left out of both the search and the count of shared
        // words.
        for (const QString &word : lowercasedTopicSet(*own))
            if (Unicode::graphemeCount(word) >= 3)
                source.insert(word);
        if (source.isEmpty())
            return {};
        // A QSet has no fixed order, so sorting makes the choice of the first 40 words repeatable.
        QStringList sorted(source.begin(), source.end());
        std::sort(sorted.begin(), sorted.end()); // UTF-16 order equals code point order outside surrogates
        QStringList quoted;
        // Quotes make each word a literal FTS5 string, so a topic such as OR or a hyphen isn't
        // read as query syntax. Inner quotes are doubled: a"b becomes "a""b".
        for (const QString &word : sorted.mid(0, 40))
            quoted << QLatin1Char('"') + QString(word).replace(QLatin1Char('"'), QStringLiteral("\"\""))
                          + QLatin1Char('"');
        struct Candidate {
            QString id;
            QString terms;
        };
        // Fetches four times the limit, since the shared-word test below rejects some hits: a
        // limit of 5 reads up to 20. Lower rank is better in FTS5, so ascending order puts the
        // best first.
        const std::vector<Candidate> candidates = db.query(
            "SELECT n.id, t.terms FROM note_topics_fts f JOIN notes n ON n.seq = f.rowid\n"
            "JOIN note_topics t ON t.note_id = n.id\n"
            "WHERE note_topics_fts MATCH ? AND n.id != ? AND n.deleted_at IS NULL\n"
            "  AND n.notebook_id NOT IN (SELECT notebook_id FROM ai_excluded_notebooks)\n"
            "ORDER BY f.rank LIMIT ?",
            {quoted.join(QStringLiteral(" OR ")), noteID, SQLValue::integer(std::int64_t(limit) * 4)},
            [](const Row &r) { return Candidate{r.text(0), r.text(1)}; });
        std::vector<QString> kept;
        for (const Candidate &candidate : candidates) {
            if (int(kept.size()) >= limit)
                break;
            int shared = 0;
            // Counts whole topics, ignoring case, against all of the note's usable words and not
            // just the 40 searched for. A hit inside a longer topic doesn't count by itself.
            for (const QString &word : lowercasedTopicSet(candidate.terms))
                shared += source.contains(word) ? 1 : 0;
            if (shared >= 2)
                kept.push_back(candidate.id);
        }
        if (kept.empty())
            return {};
        std::vector<NoteSummary> summaries = m_store.m_reader->summaries(kept);
        std::vector<NoteSummary> out;
        // Puts the summaries back in rank order, whatever order they were returned in, and skips
        // an id that has none.
        for (const QString &id : kept)
            for (NoteSummary &summary : summaries)
                if (summary.id == id) {
                    out.push_back(std::move(summary));
                    break;
                }
        return out;
    });
}

// A token missing from the index gets no entry in counts, so callers must read absence as zero.
// The doc column counts the rows holding a term, however often each repeats it.
QFuture<WordFrequencies> StoreTopics::wordFrequencies(const std::vector<QString> &tokens)
{
    return m_store.onBackgroundReader([this, tokens] {
        Connection &db = m_store.backgroundReader().db();
        // A temporary vocabulary view of the full-text table, on this connection only.
        db.execute("CREATE VIRTUAL TABLE IF NOT EXISTS temp.notes_fts_words USING fts5vocab(main, 'notes_fts', 'row')");
        WordFrequencies out;
        out.documents = db.queryOne("SELECT count(*) FROM notes", {}, [](const Row &r) { return r.integer(0); })
                            .value_or(0);
        // One look-up per word: the vocabulary answers `term = ?` without scanning itself.
        for (const QString &token : tokens)
            if (const std::optional<std::int64_t> count = db.queryOne(
                    "SELECT doc FROM temp.notes_fts_words WHERE term = ?", {token}, [](const Row &r) { return r.integer(0); }))
                out.counts[token] = *count;
        return out;
    });
}

} // namespace tovra
