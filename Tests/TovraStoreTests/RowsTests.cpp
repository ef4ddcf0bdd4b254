#include "TovraStore/LocalSchema.h"
#include "TovraStore/NoteRows.h"
#include "TovraStore/TaskRows.h"

#include <gtest/gtest.h>

namespace tovra {
namespace {

class Rows : public ::testing::Test {
protected:
    void SetUp() override
    {
        db = Connection::memory(std::nullopt, Connection::Mode::readWrite);
        Migrator::migrate(*db, std::nullopt, localMigrations(), Instant(0));
        db->executeScript("INSERT INTO notebooks (id, name, is_default, created_at, updated_at)"
                          " VALUES ('nb', 'D', 1, '2024-13-01T00:00:00.000Z', '2024-01-01T00:00:00.000Z')");
    }
    NoteSummary summaryOf(const char *insert)
    {
        db->executeScript("DELETE FROM notes;");
        db->executeScript(insert);
        return *db->queryOne(("SELECT " + tovra::Rows::summaryColumns(QStringLiteral("n.")) + " FROM notes n").toStdString(),
                             {}, tovra::Rows::summary);
    }
    std::unique_ptr<Connection> db;
};

TEST_F(Rows, SummariesFallBackInsteadOfFailing)
{
    db->executeScript("INSERT INTO tags (id, name, name_key, created_at, updated_at) VALUES"
                      " ('b', 'b', 'b', 't', 't'), ('a', 'a', 'a', 't', 't'), ('c', 'c', 'c', 't', 't')");
    const NoteSummary s = summaryOf(
        "INSERT INTO notes (id, notebook_id, title, document_schema_version, created_at, updated_at, deleted_at, body_kind)"
        " VALUES ('n', 'nb', 'T', 19, '2024-13-01T00:00:00.000Z', '2024-02-03T04:05:06.789Z', 'not a time', 'text');"
        "INSERT INTO note_tags (note_id, tag_id) VALUES ('n', 'b'), ('n', 'a'), ('n', 'c');");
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
        SQLValues values = {QStringLiteral("k"), QStringLiteral("n"), QStringLiteral("b"), QStringLiteral("done")};
        for (const SQLValue &v : tovra::Rows::whenValues(c.when))
            values.push_back(v);
        db->execute("INSERT INTO tasks (id, note_id, block_id, status, due_kind, due_date, due_at, due_zone, created_at,"
                    " updated_at, priority) VALUES (?, ?, ?, 'open', ?5, ?6, ?7, ?8, 't', 't', 'high')",
                    {values[0], values[1], values[2], SQLValue(), values[4], values[5], values[6], values[7]});
        if (c.overrideSQL)
            db->executeScript(c.overrideSQL);
        const TaskRecord t = *db->queryOne(std::string("SELECT ") + tovra::Rows::kTaskColumns + " FROM tasks", {},
                                           tovra::Rows::task);
        EXPECT_EQ(t.due.has_value(), c.expectPresent);
        if (c.expectPresent && c.when) {
            EXPECT_EQ(*t.due, *c.when);
        }
        EXPECT_EQ(t.priority, TaskPriority::high);
        EXPECT_EQ(t.createdAt, Instant(0));
    }
    EXPECT_EQ(tovra::Rows::whenValues(When::instant(Instant(0.0625), QStringLiteral("UTC")))[2],
              SQLValue(QStringLiteral("1970-01-01T00:00:00.063Z")));
}

} // namespace
} // namespace tovra
