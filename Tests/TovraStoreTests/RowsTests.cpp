/*
 * Checks how stored rows and time texts are read back into records, and how bad values degrade
 * instead of failing. The fixture opens an in-memory database, migrates it and adds one notebook.
 * Tests then write raw SQL, which can hold values that are no valid times, and read it through the
 * column lists and row readers of tovra::Rows. A required time that can't be read becomes
 * Instant(0), while an optional one becomes absent. The timestamp test needs no database and
 * compares texts with what they read as.
 */
#include "TovraStore/LocalSchema.h"
#include "TovraStore/NoteRows.h"
#include "TovraStore/TaskRows.h"
#include "TovraStore/Timestamp.h"

#include "TovraFoundation/ISODate.h"

#include <gtest/gtest.h>

namespace tovra {
namespace {

class Rows : public ::testing::Test {
protected:
    void SetUp() override
    {
        // googletest builds a new fixture for each test, so rows written by one test are not seen
        // by another.
        db = Connection::memory(std::nullopt, Connection::Mode::readWrite);
        Migrator::migrate(*db, std::nullopt, localMigrations(), Instant(0));
        // The notebook's created_at has month 13, so its reader has to fall back to Instant(0),
        // while updated_at is well formed.
        db->executeScript("INSERT INTO notebooks (id, name, is_default, created_at, updated_at)"
                          " VALUES ('nb', 'D', 1, '2024-13-01T00:00:00.000Z', '2024-01-01T00:00:00.000Z')");
    }
    NoteSummary summaryOf(const char *insert)
    {
        // Notes are cleared first and the query takes the first row, so the insert must leave a
        // note behind: the result is dereferenced unchecked. The prefix "n." has to match the
        // alias in the FROM clause.
        db->executeScript("DELETE FROM notes;");
        db->executeScript(insert);
        return *db->queryOne(("SELECT " + tovra::Rows::summaryColumns(QStringLiteral("n.")) + " FROM notes n").toStdString(),
                             {}, tovra::Rows::summary);
    }
    std::unique_ptr<Connection> db;
};

TEST_F(Rows, SummariesFallBackInsteadOfFailing)
{
    // The tags are linked in the order b, a, c but expected as a, b, c, so the summary must not
    // depend on insertion order.
    db->executeScript("INSERT INTO tags (id, name, name_key, created_at, updated_at) VALUES"
                      " ('b', 'b', 'b', 't', 't'), ('a', 'a', 'a', 't', 't'), ('c', 'c', 'c', 't', 't')");
    const NoteSummary s = summaryOf(
        "INSERT INTO notes (id, notebook_id, title, document_schema_version, created_at, updated_at, deleted_at, body_kind)"
        " VALUES ('n', 'nb', 'T', 19, '2024-13-01T00:00:00.000Z', '2024-02-03T04:05:06.789Z', 'not a time', 'text');"
        "INSERT INTO note_tags (note_id, tag_id) VALUES ('n', 'b'), ('n', 'a'), ('n', 'c');");
    // Creation time is required and falls back to the epoch, whereas the unreadable deleted_at
    // below becomes absent. The note therefore still counts as not deleted.
    EXPECT_EQ(s.createdAt, Instant(0));
    EXPECT_EQ(s.updatedAt.millis(), 1706933106789);
    EXPECT_FALSE(s.deletedAt);
    EXPECT_EQ(s.tagIDs, (std::vector<QString>{"a", "b", "c"}));
    EXPECT_EQ(s.bodyKind, BodyKind::text);
    EXPECT_FALSE(s.location);
    const auto notebook = db->queryOne("SELECT id, name, is_default, created_at, updated_at, stack_id FROM notebooks",
                                       {}, tovra::Rows::notebook);
    EXPECT_EQ(notebook->createdAt, Instant(0));
    EXPECT_TRUE(notebook->isDefault);
    EXPECT_FALSE(notebook->stackID);
}

// Stored text from another device, an archive or a hand-edited database: overflowing days
// and second 60 carry over; fields past their widest bounds are no time.
TEST(Timestamp, StoredTextsCarryOverflowsAndFallBackToTheGeneralReader)
{
    // Day 31 and second 60 are the widest accepted values, whatever the month or minute.
    // 2024-02-30 is one day past the leap day and becomes 1 March, but day 32, second 61, hour 24,
    // minute 60 and months 0 and 13 give no time. Texts without milliseconds or with an offset are
    // read too and written back in UTC: 10:20:30+01:00 becomes 09:20:30Z.
    const struct {
        const char *text;
        const char *reads; // as written back, or null for no time
    } cases[] = {
        {"2024-02-30T12:00:00.000Z", "2024-03-01T12:00:00.000Z"},
        {"2023-02-29T00:00:00.000Z", "2023-03-01T00:00:00.000Z"},
        {"2024-04-31T08:00:00.000Z", "2024-05-01T08:00:00.000Z"},
        {"2016-12-31T23:59:60.000Z", "2017-01-01T00:00:00.000Z"},
        {"2024-02-29T12:00:00.123Z", "2024-02-29T12:00:00.123Z"},
        {"0000-01-01T00:00:00.000Z", "0000-01-01T00:00:00.000Z"},
        {"9999-12-31T23:59:59.999Z", "9999-12-31T23:59:59.999Z"},
        {"2024-01-01T24:00:00.000Z", nullptr},
        {"2024-01-01T00:60:00.000Z", nullptr},
        {"2024-01-01T00:00:61.000Z", nullptr},
        {"2024-01-32T00:00:00.000Z", nullptr},
        {"2024-00-10T00:00:00.000Z", nullptr},
        {"2024-13-01T00:00:00.000Z", nullptr},
        {"2024-03-05T10:20:30Z", "2024-03-05T10:20:30.000Z"},
        {"2024-03-05T10:20:30.000+01:00", "2024-03-05T09:20:30.000Z"},
        {"", nullptr},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.text);
        const auto read = Timestamp::date(QString::fromLatin1(c.text));
        // This must stop the test on a mismatch, since the branch below builds a string from
        // reads, which is null for texts that are no time.
        ASSERT_EQ(read.has_value(), c.reads != nullptr);
        if (read) {
            EXPECT_EQ(ISODate::string(*read), QString::fromLatin1(c.reads));
        }
    }
    // Both ends of the four-digit years are exact to the millisecond. Year 0 lies before 1970, so
    // its count is negative.
    EXPECT_EQ(Timestamp::date(u"0000-01-01T00:00:00.000Z")->millis(), -62167219200000);
    EXPECT_EQ(Timestamp::date(u"9999-12-31T23:59:59.999Z")->millis(), 253402300799999);
}

TEST_F(Rows, SummariesReadOverflowingStoredTimes)
{
    const NoteSummary s = summaryOf(
        "INSERT INTO notes (id, notebook_id, title, document_schema_version, created_at, updated_at, deleted_at, body_kind)"
        " VALUES ('n', 'nb', 'T', 19, '2024-02-30T12:00:00.000Z', '2024-03-02T00:00:00.000Z',"
        " '2016-12-31T23:59:60.000Z', 'text');");
    // Unlike month 13, an overflowing day or second in a row is still a time: 30 February moves to
    // 1 March at the same hour, and second 60 moves into the next year.
    EXPECT_EQ(ISODate::string(s.createdAt), "2024-03-01T12:00:00.000Z");
    ASSERT_TRUE(s.deletedAt);
    EXPECT_EQ(ISODate::string(*s.deletedAt), "2017-01-01T00:00:00.000Z");
}

TEST_F(Rows, TaskMomentsRoundTripAndBrokenOnesReadAsAbsent)
{
    struct Case {
        const char *what;
        std::optional<When> when;
        const char *overrideSQL; // applied after the insert, or null
        bool expectPresent;
    } cases[] = {
        {"no moment", std::nullopt, nullptr, false},
        {"a day", When::date(*LocalDate::parse(u"2025-02-28"), QStringLiteral("Europe/Berlin")), nullptr, true},
        {"an instant", When::instant(Instant::fromMillis(1706933106789), QStringLiteral("UTC")), nullptr, true},
        {"a day that does not exist", When::date(*LocalDate::parse(u"2025-02-28"), QStringLiteral("UTC")),
         "UPDATE tasks SET due_date = '2025-02-30'", false},
        {"no zone", When::date(*LocalDate::parse(u"2025-02-28"), QStringLiteral("UTC")),
         "UPDATE tasks SET due_zone = NULL, due_kind = NULL, due_date = NULL", false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        db->executeScript("DELETE FROM tasks;");
        // The four values from whenValues land at indexes 4 to 7 and are bound to ?5 to ?8: kind,
        // date, instant and zone. No ?4 stands in the statement, but SQLite numbers parameters up
        // to the highest, so the fourth slot still needs a filler.
        SQLValues values = {QStringLiteral("k"), QStringLiteral("n"), QStringLiteral("b"), QStringLiteral("done")};
        for (const SQLValue &v : tovra::Rows::whenValues(c.when))
            values.push_back(v);
        db->execute("INSERT INTO tasks (id, note_id, block_id, status, due_kind, due_date, due_at, due_zone, created_at,"
                    " updated_at, priority) VALUES (?, ?, ?, 'open', ?5, ?6, ?7, ?8, 't', 't', 'high')",
                    {values[0], values[1], values[2], SQLValue(), values[4], values[5], values[6], values[7]});
        // The row is valid until this runs, so only the changed columns can make the due
        // unreadable. The day 2025-02-30 reads as no due at all, whereas the same overflow in a
        // timestamp would carry over.
        if (c.overrideSQL)
            db->executeScript(c.overrideSQL);
        const TaskRecord t = *db->queryOne(std::string("SELECT ") + tovra::Rows::kTaskColumns + " FROM tasks", {},
                                           tovra::Rows::task);
        EXPECT_EQ(t.due.has_value(), c.expectPresent);
        if (c.expectPresent && c.when) {
            EXPECT_EQ(*t.due, *c.when);
        }
        EXPECT_EQ(t.priority, TaskPriority::high);
        // The text 't' is no time, so creation falls back to the epoch in each case, and a broken
        // due doesn't keep the rest of the task from being read.
        EXPECT_EQ(t.createdAt, Instant(0));
    }
    // 0.0625 s is 62.5 ms and exact in binary, so this is a true tie, and it rounds up to 063.
    EXPECT_EQ(tovra::Rows::whenValues(When::instant(Instant(0.0625), QStringLiteral("UTC")))[2],
              SQLValue(QStringLiteral("1970-01-01T00:00:00.063Z")));
}

} // namespace
} // namespace tovra
