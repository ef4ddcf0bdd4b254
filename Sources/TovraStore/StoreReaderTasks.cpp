// The reader's task, history, reminder, series, delivery and app-value queries.
#include "TovraStore/StoreReader.h"

#include "TovraStore/Rows.h"
#include "TovraStore/TaskRows.h"
#include "TovraStore/StoreWriter.h"

namespace tovra {

namespace {

// Keeps one column list for every query that Rows::task decodes, so the columns and their order
// can't drift apart. The tail is pasted in as SQL text, so values go in bound parameters, not in
// it.
std::string taskQuery(const char *tail)
{
    return std::string("SELECT ") + Rows::kTaskColumns + " FROM tasks " + tail;
}

// Drops the rows a decoder gave up on and keeps the others in query order, so one bad row shortens
// the list instead of failing the read: {a, nullopt, b} becomes {a, b}.
template <typename T>
std::vector<T> present(std::vector<std::optional<T>> rows)
{
    std::vector<T> out;
    for (auto &r : rows)
        if (r)
            out.push_back(std::move(*r));
    return out;
}

} // namespace

std::vector<TaskRecord> StoreReader::allTasks()
{
    static const std::string sql = taskQuery("ORDER BY id");
    return m_db->query(sql, {}, Rows::task);
}

std::vector<TaskRecord> StoreReader::tasks(const QString &noteID)
{
    static const std::string sql = taskQuery("WHERE note_id = ? ORDER BY note_position, id");
    return m_db->query(sql, {noteID}, Rows::task);
}

std::vector<TaskRecord> StoreReader::tasks(const std::vector<QString> &ids)
{
    // The ids travel as one JSON array in a single parameter, so the SQL stays the same for any
    // number of them. An empty list matches nothing, a repeated id still gives one row, and rows
    // come in id order, not in the order asked for.
    static const std::string sql = taskQuery("WHERE id IN (SELECT value FROM json_each(?)) ORDER BY id");
    return m_db->query(sql, {StoreWriter::jsonArray(ids)}, Rows::task);
}

std::vector<TaskActivity> StoreReader::taskActivity(const QString &taskID)
{
    return m_db->query("SELECT id, task_id, action, at, operation_id, fields FROM task_activity WHERE task_id = ?"
                       " ORDER BY at, id",
                       {taskID}, Rows::activity);
}

std::vector<Reminder> StoreReader::allReminders()
{
    static const std::string sql =
        std::string("SELECT ") + Rows::kReminderColumns + " FROM reminders ORDER BY created_at, id";
    return present(m_db->query(sql, {}, Rows::reminder));
}

std::vector<Reminder> StoreReader::reminders(const QString &taskID)
{
    static const std::string sql =
        std::string("SELECT ") + Rows::kReminderColumns + " FROM reminders WHERE task_id = ? ORDER BY created_at, id";
    return present(m_db->query(sql, {taskID}, Rows::reminder));
}

std::vector<TaskSeries> StoreReader::allSeries()
{
    static const std::string sql = std::string("SELECT ") + Rows::kSeriesColumns + " FROM task_series ORDER BY id";
    return present(m_db->query(sql, {}, Rows::series));
}

std::vector<ReminderDelivery> StoreReader::reminderDeliveries()
{
    auto decode = [](const Row &r) -> std::optional<ReminderDelivery> {
        const auto state = DeliveryStates::fromRaw(r.text(3));
        const auto fireAt = Rows::optionalTime(r, 2);
        if (!state || !fireAt)
            return std::nullopt;
        return ReminderDelivery{r.text(0), r.integer(1), *fireAt, *state};
    };
    // Keeps deliveries that are still scheduled, that fire no earlier than 90 days ago, or that
    // belong to their reminder's current generation. An old delivery of generation 2 thus drops
    // out once its reminder reaches 3. Times compare as text, so the cutoff must have the layout
    // fire_at is stored in.
    return present(m_db->query(
        "SELECT d.reminder_id, d.generation, d.fire_at, d.state FROM reminder_deliveries d"
        " WHERE d.state = 'scheduled' OR d.fire_at >= strftime('%Y-%m-%dT%H:%M:%fZ', 'now', '-90 days')"
        " OR EXISTS (SELECT 1 FROM reminders r WHERE r.id = d.reminder_id AND r.generation = d.generation)"
        " ORDER BY d.fire_at DESC",
        {}, decode));
}

std::optional<QString> StoreReader::appValue(const QString &key)
{
    return m_db->queryOne("SELECT value FROM app_meta WHERE key = ?", {key}, [](const Row &r) { return r.text(0); });
}

} // namespace tovra
