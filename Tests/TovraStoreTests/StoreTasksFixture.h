// The StoreTasks fixture: a library whose clock the test moves, documents with task rows,
// and direct looks at the task tables.
#pragma once

#include "TovraFoundation/ID.h"
#include "TovraFoundation/ISODate.h"
#include "TovraCore/PlainText.h"
#include "TovraStore/NoteStore.h"
#include "TovraStore/TaskWriter.h"

#include "StoreTestSupport.h"

#include <gtest/gtest.h>

#include <QtCore/QHash>
#include <QtCore/QTemporaryDir>

#include <atomic>
#include <functional>

namespace tovra::test {

// Blocks until the work is done. Qt rethrows an exception stored in the future from this call, so
// a failure reaches the test.
inline void wait(QFuture<void> future)
{
    future.waitForFinished();
}

// Seconds since 1970, which is 2027-01-15T08:00:00Z. Tests reach other times by adding to it, such
// as 86400 for a day later.
constexpr double kStart = 1.8e9;

// Documents only take lower-case record ids: short names stand for one fixed id each.
inline QString uid(const QString &name)
{
    // One table serves the whole test program, so a name keeps its id from one test to the next.
    // It has no lock; call uid from one thread.
    static QHash<QString, QString> ids;
    // A name of 36 characters is taken to be an id already and returned unchanged, case included.
    // That lets helpers accept either form, and calling uid twice does no harm.
    if (name.size() == 36)
        return name;
    auto it = ids.find(name);
    if (it == ids.end())
        it = ids.insert(name, ID::make());
    return *it;
}
inline QString uid(const char *name)
{
    return uid(QString::fromUtf8(name));
}
inline TaskBlock taskBlock(const char *task, const char *block)
{
    return TaskBlock{uid(task), uid(block)};
}

// Document entries: "p:text" a paragraph, "t:task:block" a task row, "e:link" an event card,
// "s:resource" a signature picture.
inline DocNode doc(std::initializer_list<const char *> entries)
{
    std::vector<Block> blocks;
    for (const char *entry : entries) {
        // Every colon splits, so "p:a:b" gives a paragraph with just "a".
        const QStringList parts = QString::fromUtf8(entry).split(QLatin1Char(':'));
        Block b;
        if (parts[0] == QLatin1String("p")) {
            // value(1) allows a missing part: "p" and "p:" both make an empty paragraph. The other
            // entries index their parts directly and need all of them.
            if (!parts.value(1).isEmpty())
                b.inlines.push_back(Inline::run(parts[1]));
        } else if (parts[0] == QLatin1String("t")) {
            b.kind = BlockKind::taskRef(TaskBlock{uid(parts[1]), uid(parts[2])});
        } else if (parts[0] == QLatin1String("e")) {
            b.kind = BlockKind::eventRef(EventBlock{uid(parts[1])});
        } else {
            // Any other prefix ends up here, not just "s". The resource id is used as written,
            // without going through uid.
            ImageAttributes image;
            image.resourceID = parts[1];
            image.signature = true;
            b.kind = BlockKind::image(image);
        }
        blocks.push_back(std::move(b));
    }
    return Blocks::build(blocks);
}

// A library whose clock the test moves, with task rows written straight into it.
class StoreTasks : public ::testing::Test {
protected:
    void SetUp() override { open(); }
    void open()
    {
        // The new store is opened before the assignment releases the old one. A test that needs
        // the old one closed first has to reset store before calling open() again.
        store = NoteStore::open(m_dir.filePath(QStringLiteral("tovranotes.sqlite3")),
                                [this] { return Instant(m_now.load()); });
    }
    // Reads and then writes m_now in two steps, so only one thread should move the clock.
    void tick(double seconds = 1) { m_now = m_now.load() + seconds; }

    QString note(const char *title = "Note")
    {
        return get(store->notes().createNote(std::nullopt, QString::fromUtf8(title))).id;
    }
    void save(const QString &id, const DocNode &document)
    {
        // Moves the clock first, so the save gets a later time than whatever was written before
        // it.
        tick();
        get(store->notes().saveDocument(id, document));
    }
    template <typename F>
    auto onWriter(F &&fn)
    {
        // Runs fn on the writer's own queue and waits for its result, inside a transaction that
        // takes SQLite's write lock at the start. fn should use the writer it is given: calling
        // text(), count() or exec() from inside would enter the queue and a transaction a second
        // time.
        return store->writerForTesting().queue().sync([&] {
            StoreWriter &writer = store->writerForTesting();
            return writer.db().transaction("IMMEDIATE", [&] { return fn(writer); });
        });
    }
    void exec(const char *sql, const SQLValues &values = {})
    {
        onWriter([&](StoreWriter &w) { return w.db().execute(sql, values); });
    }
    QString text(const char *sql, const SQLValues &values = {})
    {
        // Only the first column of the first row counts. NULL and no row get different words, so a
        // test can tell an unset column from a missing record.
        return onWriter([&](StoreWriter &w) {
            return w.db().queryOne(sql, values, [](const Row &r) { return r.isNull(0) ? QStringLiteral("NULL") : r.text(0); })
                .value_or(QStringLiteral("none"));
        });
    }
    std::int64_t count(const char *sql, const SQLValues &values = {})
    {
        return onWriter([&](StoreWriter &w) {
            // -1 means the query gave no row, which a plain count(*) never does.
            return w.db().queryOne(sql, values, [](const Row &r) { return r.integer(0); }).value_or(-1);
        });
    }
    void addTask(const QString &id, const QString &noteID, const QString &blockID, int position = 0)
    {
        // Writes the task row alone and leaves the note's document untouched. id and blockID may
        // be short names, but noteID goes in as given and must be the real id.
        exec("INSERT INTO tasks (id, note_id, block_id, title, note_position, created_at, updated_at)"
             " VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?6)",
             {uid(id), noteID, uid(blockID), QStringLiteral("Task ") + id, position, stampText()});
    }
    QString stampText() const { return ISODate::string(Instant(m_now.load())); }
    // "note position deleted_with revision" of a task.
    QString taskState(const QString &id)
    {
        return text("SELECT note_id || ' ' || note_position || ' ' || coalesce(deleted_with, '-') || ' ' || revision"
                    " FROM tasks WHERE id = ?",
                    {uid(id)});
    }
    QString activity(const QString &id)
    {
        // rowid settles the order of entries that share a timestamp, and the outer coalesce makes
        // a task without history read as an empty string.
        return text("SELECT coalesce(group_concat(action || fields || coalesce(operation_id, ''), ' '), '')"
                    " FROM (SELECT * FROM task_activity WHERE task_id = ? ORDER BY at, rowid)",
                    {uid(id)});
    }
    void addPending(const QString &opID, const std::vector<TaskDocumentChange> &changes)
    {
        // Puts a pending operation in place without performing it. opID is stored as given while
        // operation() looks up uid(op), so pass a full id if it is to be read back that way.
        exec("INSERT INTO operations (id, entity, entity_id, command, payload, state, created_at)"
             " VALUES (?, 'task', '', 'create', ?, 'pending', ?)",
             {opID, TaskWriter::payload({QStringLiteral("t1")}, changes), stampText()});
    }

    // Members are destroyed in reverse order: the store goes first, while the clock value it reads
    // and the directory holding its file still exist.
    QTemporaryDir m_dir;
    std::atomic<double> m_now{kStart};
    std::unique_ptr<NoteStore> store;
};

// Commands performed through the store, with the outbox and history looked at directly.
class TaskCommands : public StoreTasks {
protected:
    TaskRecord record(const char *name, const QString &noteID)
    {
        TaskRecord t;
        t.id = uid(name);
        t.noteID = noteID;
        // The block has its own name, so a document row for record("a", note) is written
        // "t:a:block-a".
        t.blockID = uid(QStringLiteral("block-") + QString::fromUtf8(name));
        t.title = QStringLiteral("Task ") + QString::fromUtf8(name);
        return t;
    }
    TaskCommandResult run(const TaskCommand &command, const QString &op, const std::vector<TaskDocumentSave> &docs = {})
    {
        // Each command runs a second after the last. Giving the same op name again sends the same
        // operation id, which is how a test repeats a command.
        tick();
        return get(store->tasks().perform(command, uid(op), docs));
    }
    TaskCommandResult run(const TaskCommand &command, const char *op, const std::vector<TaskDocumentSave> &docs = {})
    {
        return run(command, QString::fromUtf8(op), docs);
    }
    std::optional<TaskError> failure(const TaskCommand &command, const QString &op,
                                     const std::vector<TaskDocumentSave> &docs = {})
    {
        // Only a TaskException becomes a result; any other exception goes on to the test. No value
        // means the command succeeded and its changes stay.
        try {
            run(command, op, docs);
        } catch (const TaskException &e) {
            return e.error();
        }
        return std::nullopt;
    }
    // "action[fields]" entries in order, fields left out when NULL.
    QString history(const QString &taskID)
    {
        return text("SELECT coalesce(group_concat(action || coalesce(fields, ''), ' '), '')"
                    " FROM (SELECT * FROM task_activity WHERE task_id = ? ORDER BY at, rowid)",
                    {uid(taskID)});
    }
    QString operation(const QString &op)
    {
        // The last part is 1 or 0 for whether applied_at is set: a pending create that was not
        // applied reads "create pending 0".
        return text("SELECT command || ' ' || state || ' ' || (applied_at IS NOT NULL) FROM operations WHERE id = ?",
                    {uid(op)});
    }
    QString column(const char *name, const QString &taskID)
    {
        // A column name can't be bound as a parameter, so it is joined into the SQL. An expression
        // works too, such as coalesce(deleted_with, '-'). The temporary bytes live until text()
        // returns.
        return text((QStringLiteral("SELECT ") + QLatin1String(name) + QStringLiteral(" FROM tasks WHERE id = ?"))
                        .toUtf8()
                        .constData(),
                    {uid(taskID)});
    }
    QString body(const QString &noteID) { return plainText(get(store->notes().note(noteID)).second); }
    static QString kinds(const std::vector<TaskDocumentChange> &changes)
    {
        QStringList out;
        for (const TaskDocumentChange &c : changes)
            out.append(c.kind == TaskDocumentChange::Kind::insert ? QStringLiteral("insert") : QStringLiteral("remove"));
        return out.join(QLatin1Char(' '));
    }
};

} // namespace tovra::test
