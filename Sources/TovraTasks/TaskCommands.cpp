/*
 * Implements the two halves of a task command: patches that change a record's fields and can be
 * inverted for undo, and questions asked of a command's variant payload. Patch fields pass through
 * a pair of templates, so plain and two-level optionals are handled alike. The command methods
 * depend on the payload's alternative, and name() also on the order in which the alternatives are
 * declared.
 */
#include "TovraTasks/TaskCommands.h"

namespace tovra {

namespace {

// For a two-level field T is itself an optional, so a patch holding an absent value clears the
// field, while an unset patch leaves it alone.
template <typename T>
void applyField(const std::optional<T> &patch, T &field)
{
    if (patch)
        field = *patch;
}

// The inverse of one field: unset stays unset; set takes the record's current value.
template <typename T>
std::optional<T> inverseField(const std::optional<T> &patch, const T &current)
{
    if (!patch)
        return std::nullopt;
    // When the current value is itself absent, the result is still set and holds that absence.
    // Undoing a due given to a task that had none therefore clears it again.
    return current;
}

// Merges the lambdas into one visitor. std::visit needs a handler for each alternative, so a new
// Payload type without one doesn't compile.
template <class... Ts>
struct Overloaded : Ts... {
    using Ts::operator()...;
};
template <class... Ts>
Overloaded(Ts...) -> Overloaded<Ts...>;

} // namespace

bool TaskPatch::isEmpty() const
{
    // Tests the outer optional only: a patch that clears the due is not empty.
    return !title && !details && !due && !flagged && !priority && !assignee && !status && !waitingOn
        && !nextCheck;
}

TaskRecord TaskPatch::applied(const TaskRecord &record) const
{
    TaskRecord out = record;
    applyField(title, out.title);
    applyField(details, out.details);
    applyField(due, out.due);
    applyField(flagged, out.flagged);
    applyField(priority, out.priority);
    applyField(assignee, out.assignee);
    applyField(status, out.status);
    applyField(waitingOn, out.waitingOn);
    applyField(nextCheck, out.nextCheck);
    return out;
}

// Must be given the record as it was before applied(); taken afterwards, it would hold the new
// values and undo nothing.
TaskPatch TaskPatch::inverse(const TaskRecord &record) const
{
    TaskPatch p;
    p.title = inverseField(title, record.title);
    p.details = inverseField(details, record.details);
    p.due = inverseField(due, record.due);
    p.flagged = inverseField(flagged, record.flagged);
    p.priority = inverseField(priority, record.priority);
    p.assignee = inverseField(assignee, record.assignee);
    p.status = inverseField(status, record.status);
    p.waitingOn = inverseField(waitingOn, record.waitingOn);
    p.nextCheck = inverseField(nextCheck, record.nextCheck);
    return p;
}

// A field being cleared is named as well, since it is set in the patch.
QStringList TaskPatch::fieldNames() const
{
    QStringList names;
    if (title)
        names << QStringLiteral("title");
    if (details)
        names << QStringLiteral("details");
    if (due)
        names << QStringLiteral("due");
    if (flagged)
        names << QStringLiteral("flagged");
    if (priority)
        names << QStringLiteral("priority");
    if (assignee)
        names << QStringLiteral("assignee");
    if (status)
        names << QStringLiteral("status");
    if (waitingOn)
        names << QStringLiteral("waitingOn");
    if (nextCheck)
        names << QStringLiteral("nextCheck");
    return names;
}

bool TaskDocumentChange::isSatisfied(const QSet<QString> &blockIDs) const
{
    // blockID() picks the inserted or the removed block's id by kind, so one lookup serves both.
    const bool present = blockIDs.contains(blockID());
    return kind == Kind::insert ? present : !present;
}

QString TaskCommand::name() const
{
    // Indexed by the payload's position in Payload: Create is 0 and gives "create", Uncomplete is
    // 14 and gives "uncomplete". A type added to or moved within the variant needs the same change
    // here, and the compiler won't notice a mismatch.
    static const char *const names[] = {
        "create",  "createMany", "update",      "complete",     "reopen",
        "trash",   "restore",    "move",        "convertToChecklist", "setReminders",
        "snooze",  "setRepeat",  "createFollowUp", "responseReceived", "uncomplete",
    };
    return QString::fromLatin1(names[payload.index()]);
}

QStringList TaskCommand::taskIDs() const
{
    // A follow-up yields two ids, the new task first and then the one it follows. Trash and
    // Restore pass on their lists as they are, even when empty.
    return std::visit(
        Overloaded{
            [](const Create &c) { return QStringList{c.record.id}; },
            [](const CreateMany &c) {
                QStringList ids;
                for (const TaskRecord &r : c.records)
                    ids << r.id;
                return ids;
            },
            [](const Update &c) { return QStringList{c.id}; },
            [](const Complete &c) { return QStringList{c.id}; },
            [](const Reopen &c) { return QStringList{c.id}; },
            [](const Trash &c) { return c.ids; },
            [](const Restore &c) { return c.ids; },
            [](const Move &c) { return QStringList{c.id}; },
            [](const ConvertToChecklist &c) { return QStringList{c.id}; },
            [](const SetReminders &c) { return QStringList{c.taskID}; },
            [](const Snooze &c) { return QStringList{c.taskID}; },
            [](const SetRepeat &c) { return QStringList{c.taskID}; },
            [](const CreateFollowUp &c) { return QStringList{c.record.id, c.of}; },
            [](const ResponseReceived &c) { return QStringList{c.id}; },
            [](const Uncomplete &c) { return QStringList{c.id}; },
        },
        payload);
}

bool TaskCommand::changesFieldsOnly() const
{
    // An alternative not listed here answers false, so a new command counts as touching blocks
    // until it is added.
    return std::holds_alternative<Update>(payload) || std::holds_alternative<Complete>(payload)
        || std::holds_alternative<Reopen>(payload) || std::holds_alternative<SetReminders>(payload)
        || std::holds_alternative<Snooze>(payload) || std::holds_alternative<SetRepeat>(payload)
        || std::holds_alternative<ResponseReceived>(payload)
        || std::holds_alternative<Uncomplete>(payload);
}

} // namespace tovra
