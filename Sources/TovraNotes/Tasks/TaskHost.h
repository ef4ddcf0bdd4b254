// What the task repository and the reminder scheduler need from the library around them; the
// presentation and the saving controller implement these. Main thread only.
#pragma once

#include "TovraNotes/Support/Reporter.h"
#include "TovraNotes/Support/SaveSnapshot.h"

#include <QtCore/QString>

#include <cstdint>
#include <optional>
#include <set>

namespace tovra {

class SaveQueue;

// Errors, notices and the task details.
class TaskNotices : public Reporter {
public:
    // A short notice for the user; none clears it.
    virtual void setNotice(const std::optional<QString> &notice) = 0;
    // Shows the task's details; none closes them.
    virtual void setShowingTaskDetails(const std::optional<QString> &taskID) = 0;
};

// The notes' saves, which task commands queue behind and number with.
class NoteSaves {
public:
    virtual ~NoteSaves() = default;
    virtual SaveQueue &saveQueue() = 0;
    // The note's next save number.
    virtual std::uint64_t nextSaveNumber(const QString &noteID) = 0;
    // Notes whose editors hold changes the store doesn't have yet.
    virtual std::set<QString> notesWithUnsavedWork() const = 0;
    // Tells the note's autosaver, when it has one, that its document changed.
    virtual void noteDocumentChanged(const QString &noteID, SnapshotProvider snapshot) = 0;
};

} // namespace tovra
