// The "showcase" mode: a sample library seeded into the run's throwaway folder, then a numbered
// gallery of the main screens. The pieces here are pure where they can be, so tests reach them.
// Main thread.
#pragma once

#include "TovraSelfTest/SelfTestTask.h"

#include "TovraNotes/Library/NoteItem.h"
#include "TovraCore/Blocks.h"
#include "TovraCore/Entities.h"

#include <QtCore/QStringList>

#include <memory>
#include <optional>
#include <vector>

class QTimeZone;

namespace tovra {
struct TaskRecord;
class AccountService;
class AppModel;
class HTTPTransport;
struct LocalDate;
}

namespace tovra::SelfTest {

// ---- Sample notes ----

// The identifiers the seeding makes before the documents: lists shared between notes and the
// two attachments.
struct SampleIDs {
    QString listA, listB, listC;
    QString roadmap;   // "Roadmap.png"
    QString boardDeck; // "Board deck.pdf"
};

std::vector<Block> groceryRunBlocks();
std::vector<Block> readingListBlocks(const SampleIDs &ids);
std::vector<Block> typeSpecimenBlocks();
std::vector<Block> productStrategyBlocks(const SampleIDs &ids);
// Both links go to `strategyNoteID`; the second carries `prioritiesAnchor` when there is one.
std::vector<Block> teamHandbookBlocks(const QString &strategyNoteID, const std::optional<QString> &prioritiesAnchor);
std::vector<Block> imageLayoutBlocks(const SampleIDs &ids);

// ---- Lookups: the first exact match (case and spaces count, nothing trimmed) ----

std::optional<Tag> tagNamed(const std::vector<Tag> &tags, const QString &name);
NoteItemPtr rowTitled(const std::vector<NoteItemPtr> &rows, const QString &title);
// Every block's inlines, in order.
std::vector<Inline> allInlines(const std::vector<Block> &blocks);
// The link texts of runs that link to a note with an anchor, in order.
QStringList anchoredNoteLinkTargets(const std::vector<Inline> &inlines);
// The anchor of the first block whose plain text is `text`.
std::optional<QString> anchorOfBlock(const std::vector<Block> &blocks, const QString &text);

// ---- Versions ----

// The note's blocks with "An earlier opening paragraph, since rewritten." after the first;
// throws "the note has no blocks" for none.
std::vector<Block> editedBlocks(std::vector<Block> blocks);
// At most the first `count` blocks.
std::vector<Block> firstBlocks(const std::vector<Block> &blocks, std::size_t count);

// ---- Task dates ----

// The weekday (Monday 1 … Sunday 7) a weekly repeat of a task due on `day` falls on.
int repeatWeekday(const LocalDate &day);
// The five tasks of "Weekly plan" for a week from `today`: overdue, due today, timed tomorrow at
// 14:00, completed, and due in four days.
std::vector<TaskRecord> showcaseWeekTasks(const QString &noteID, const LocalDate &today, const QTimeZone &zone);

// ---- The mode and its steps ----

Task<> showcase();
// Pictures the sidebar alone at once as "9-sidebar.png", without a settling pause; its account
// row shows `account` as the main window's does (none: as the row starts).
void renderSidebar(AppModel *model, const AccountService *account, const QString &folder);
// Types `text` into the search field, waits for its results after the field's pause, then for
// the window to settle.
Task<> searchFor(AppModel *model, QString text);

Task<> showcaseTasks(AppModel *model, QString folder);
Task<> showcaseTaskDialog(AppModel *model, QString folder);
Task<> showcaseCalendar(AppModel *model, QString folder);
Task<> showcasePDF(AppModel *model, QString folder);
Task<> showcaseRecognizedText(AppModel *model, QString folder);
Task<> showcaseCalendarPage(AppModel *model, QString folder);
// Its staged services send requests through `transport`; by default one that refuses them all.
Task<> showcaseStorage(AppModel *model, QString folder, std::shared_ptr<HTTPTransport> transport = nullptr);

} // namespace tovra::SelfTest
