/*
 * Holds one task's values while the sheet edits them and derives what a commit sends. The
 * constructor fills the draft from a record or from defaults, setters change single fields, and
 * the commit then reads the title's verdict, the blocks and the reminders. The description lives
 * in its editor alone; m_descriptionEmpty is a cached verdict on it, refreshed by the editor's
 * change callback, which the snapshot and the first-line lookup consult before they read any
 * blocks.
 */
#include "TovraNotes/Library/TaskDraft.h"
#include "TovraText/AppPasteboard.h"

#include "TovraEditor/NoteEditorView.h"
#include "TovraFoundation/ID.h"
#include "TovraNotes/Session/EditorSession.h"
#include "TovraText/EditorStyle.h"

#include <QtCore/QTextBoundaryFinder>
#include <QtCore/QTimer>

namespace tovra {

TaskDraft::TaskDraft(std::optional<TaskRecord> editing, std::optional<QString> originNoteID,
                     std::function<Instant()> clock, QObject *parent)
    : QObject(parent), m_operationID(ID::make()), m_editing(std::move(editing)),
      m_originNoteID(std::move(originNoteID)), m_clock(clock ? std::move(clock) : [] { return Instant::now(); }),
      m_noteTitle(QStringLiteral("Tasks Inbox")), m_style(std::make_unique<EditorStyle>(13, false))
{
    // A new task gets its ids before anything is stored, so a repeated create names the same task
    // and block.
    m_taskID = m_editing ? m_editing->id : ID::make();
    m_blockID = m_editing ? m_editing->blockID : ID::make();
    std::vector<Block> blocks;
    if (m_editing && m_editing->details)
        blocks = Blocks::flatten(*m_editing->details);
    // The editor gets at least one paragraph, also for a task without details.
    if (blocks.empty())
        blocks.push_back(Block{});
    m_description = new NoteEditorView(NoteEditorView::PreparedContent::prepare(blocks, *m_style), *m_style);
    m_description->setMaxContentWidth(10000);
    m_description->setMinimumHorizontalInset(24);
    m_descriptionEmpty = isBlank(blocks);
    QPointer<TaskDraft> self(this);
    m_description->onChange = [self] {
        if (self)
            self->descriptionEdited();
    };
    // The repeat rule and the reminders are not filled here. For an edit the caller has to set
    // both before the commit: saving compares them with the stored ones and would otherwise take
    // those off.
    if (m_editing) {
        setTitle(m_editing->title);
        m_completed = m_editing->status == TaskStatus::completed;
        m_due = m_editing->due;
        m_assignee = m_editing->assignee;
        m_priority = m_editing->priority;
        m_flagged = m_editing->flagged;
        m_noteID = m_editing->noteID;
    }
}

TaskDraft::~TaskDraft()
{
    // Null when the host has already deleted the editor, and then this does nothing. It runs in
    // the body because m_style, which the editor draws with, still exists here.
    delete m_description.data();
}

NoteEditorView *TaskDraft::description() const
{
    return m_description.data();
}

void TaskDraft::descriptionEdited()
{
    // Notifies only when the description turns blank or stops being blank; more typing in a filled
    // one emits nothing from here.
    if (m_description)
        assign(m_descriptionEmpty, isBlank(m_description->blocks()));
}

void TaskDraft::setTitle(const QString &title)
{
    // "Buy milk", a line break and "two litres" leaves "Buy milk" as the title through the second
    // call below and sends "two litres" on to the description.
    const std::optional<EditorSession::TitleSplit> split = EditorSession::splitTitle(title);
    if (!split) {
        assign(m_title, title);
        return;
    }
    setTitle(split->title);
    QPointer<NoteEditorView> description = m_description;
    // With the draft as context the call is dropped if the draft goes first; the editor is checked
    // separately, since its host may delete it alone.
    QTimer::singleShot(0, this, [description, rest = split->rest, first = split->title] {
        if (!description)
            return;
        TovraTextView &text = description->textView();
        text.selection().setSelectedRange(TextRange(text.string().size(), 0));
        description->moveIntoBody(rest, first, AppPasteboard::forPaste());
    });
}

void TaskDraft::setPreset(const std::optional<Preset> &preset)
{
    // Preset has no equality, so assign can't tell whether it changed.
    m_preset = preset;
    emit changed();
}

std::vector<Block> TaskDraft::descriptionBlocks() const
{
    return m_description ? m_description->blocks() : std::vector<Block>{Block{}};
}

TaskDraft::Snapshot TaskDraft::snapshot() const
{
    // Position, note title, error and the commit flags are left out, so they never count as a
    // change by the user.
    Snapshot shot;
    shot.noteID = m_noteID;
    shot.title = m_title;
    shot.completed = m_completed;
    shot.due = m_due;
    shot.rule = m_rule;
    shot.reminders = m_reminders;
    if (m_preset)
        shot.preset = m_preset->at;
    shot.assignee = m_assignee;
    shot.priority = m_priority;
    shot.flagged = m_flagged;
    // A blank description stays an empty list, so one empty paragraph equals three.
    if (!m_descriptionEmpty)
        shot.description = descriptionBlocks();
    return shot;
}

bool TaskDraft::isBlank(const std::vector<Block> &blocks)
{
    // An empty list is blank; a block holding only spaces is not.
    return std::none_of(blocks.cbegin(), blocks.cend(),
                        [](const Block &block) { return block.kind.isAtom() || !block.plainText().isEmpty(); });
}

qsizetype TaskDraft::visibleLength(const QString &text)
{
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
    qsizetype count = 0;
    // A letter followed by a combining accent is two code units but one step here, so it counts
    // once.
    while (finder.toNextBoundary() != -1)
        ++count;
    return count;
}

std::optional<QString> TaskDraft::titleProblem() const
{
    const QString normalized = TaskRecord::normalizeTitle(m_title);
    if (normalized.isEmpty())
        return QStringLiteral("A task needs a title.");
    // 500 visible characters pass; 501 pass only when an edit leaves the stored title as it was.
    if (visibleLength(normalized) <= titleLimit)
        return std::nullopt;
    // An old long title may be kept as it is.
    if (m_editing && m_editing->title == normalized)
        return std::nullopt;
    return QStringLiteral("A title can have at most %1 characters.").arg(titleLimit);
}

std::optional<QString> TaskDraft::descriptionFirstLine() const
{
    if (m_descriptionEmpty)
        return std::nullopt;
    for (const Block &block : descriptionBlocks()) {
        const QString line = TaskRecord::normalizeTitle(block.plainText());
        if (!line.isEmpty())
            return line;
    }
    return std::nullopt;
}

void TaskDraft::useDescriptionFirstLineAsTitle()
{
    const std::optional<QString> line = descriptionFirstLine();
    if (!line || !m_description)
        return;
    setTitle(*line);
    TovraTextView &text = m_description->textView();
    for (const Projection::Paragraph &paragraph : text.structure().paragraphs(TextRange(0, text.string().size()))) {
        // The same test as in descriptionFirstLine, so the paragraph deleted is the one whose text
        // became the title.
        if (TaskRecord::normalizeTitle(text.string().mid(paragraph.content.location, paragraph.content.length))
                .isEmpty())
            continue;
        const TextRange whole = paragraph.full();
        text.selection().setSelectedRange(whole);
        text.keys().doCommand(EditorCommand::deleteBackward);
        // The deletion shifts the ranges of the paragraphs after it, so the loop can't go on.
        break;
    }
}

std::vector<Reminder> TaskDraft::allReminders() const
{
    std::vector<Reminder> all = m_reminders;
    if (m_preset) {
        Reminder reminder;
        reminder.id = ID::make();
        reminder.taskID = m_taskID;
        reminder.kind = Reminder::Kind::absolute(m_preset->at);
        reminder.dateOnlyHour = 9;
        reminder.dateOnlyMinute = 0;
        reminder.generation = 1;
        reminder.enabled = true;
        reminder.createdAt = m_clock();
        all.push_back(reminder);
    }
    return all;
}

std::optional<DocNode> TaskDraft::details(const std::vector<Block> &blocks)
{
    if (isBlank(blocks))
        return std::nullopt;
    return Blocks::build(blocks);
}

} // namespace tovra
