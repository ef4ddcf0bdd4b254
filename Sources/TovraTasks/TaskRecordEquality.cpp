#include "TovraTasks/TaskRecord.h"

namespace tovra {

// Kept apart from TaskRecord.cpp: it is the only part of the record that needs the document tree's code.
bool operator==(const TaskRecord &a, const TaskRecord &b)
{
    return a.id == b.id && a.noteID == b.noteID && a.blockID == b.blockID && a.title == b.title
        && a.details == b.details && a.status == b.status && a.due == b.due
        && a.flagged == b.flagged && a.priority == b.priority && a.assignee == b.assignee
        && a.waitingOn == b.waitingOn && a.nextCheck == b.nextCheck
        && a.followUpOf == b.followUpOf && a.seriesID == b.seriesID
        && a.occurrenceKey == b.occurrenceKey && a.completedAt == b.completedAt
        && a.deletedAt == b.deletedAt && a.createdAt == b.createdAt
        && a.updatedAt == b.updatedAt && a.revision == b.revision && a.position == b.position;
}

} // namespace tovra
