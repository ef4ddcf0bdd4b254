// A request to show the task sheet: what it is for (a new task in a note, on a day, with no
// note, or an edit of a task), which window shows it and an assignee to start with. At most
// one is pending in the application (`PresentationController::taskDialog`). A value type.
#pragma once

#include "TovraTasks/LocalDate.h"

#include <QtCore/QString>

#include <cstdint>
#include <optional>

namespace tovra {

struct TaskDialogRequest {
    // Which window presents the sheet; its top-level object name starts with the origin's name.
    enum class Origin { main, tasks, calendar };

    struct Context {
        enum class Kind { note, date, edit, global };
        Kind kind = Kind::global;
        QString id;                          // note: the note; edit: the task
        std::optional<std::int64_t> position; // note: the block index of the new task's block
        LocalDate day;                        // date

        static Context note(QString noteID, std::optional<std::int64_t> position)
        {
            return {Kind::note, std::move(noteID), position, {}};
        }
        static Context date(LocalDate day) { return {Kind::date, {}, std::nullopt, day}; }
        static Context edit(QString taskID) { return {Kind::edit, std::move(taskID), std::nullopt, {}}; }
        static Context global() { return {}; }

        // Equal cases with equal payloads; an absent position differs from a present one.
        friend bool operator==(const Context &a, const Context &b)
        {
            if (a.kind != b.kind)
                return false;
            switch (a.kind) {
            case Kind::note:
                return a.id == b.id && a.position == b.position;
            case Kind::date:
                return a.day == b.day;
            case Kind::edit:
                return a.id == b.id;
            case Kind::global:
                return true;
            }
            return true;
        }
    };

    QString id;
    Context context;
    Origin origin = Origin::main;
    std::optional<QString> assignee;

    // A request with a fresh id.
    static TaskDialogRequest make(Context context, Origin origin, std::optional<QString> assignee = std::nullopt);
    bool isEdit() const { return context.kind == Context::Kind::edit; }
    // "main", "tasks" or "calendar".
    static QString prefix(Origin origin);

    friend bool operator==(const TaskDialogRequest &, const TaskDialogRequest &) = default;
};

} // namespace tovra
