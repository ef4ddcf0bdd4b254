/*
 * Collects registered edits into an open group, turns the closed group into one command on a
 * QUndoStack, and replays its records against the storage on undo and redo. A group closes when a
 * queued call arrives from the event loop, when the outermost endGroup() runs without event
 * grouping, or before any undo or redo. Consecutive typing steps may merge on the stack.
 * Registration is ignored while isReplaying() or paused holds.
 */
#include "TovraText/TextUndo.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QMetaObject>
#include <QtGui/QUndoStack>

#include <algorithm>

namespace tovra {

namespace {

constexpr int typingCommandID = 1;

// Where the caret stood after a replacement.
qsizetype endAfter(const TextUndo::Record &r)
{
    return r.range.location + r.after.length();
}

} // namespace

// One closed step on the stack. It is pushed already applied, so the first redo, which
// QUndoStack runs on push, does nothing.
class TextUndo::Command final : public QUndoCommand {
public:
    Command(TextUndo &owner, Group group, bool mayMerge)
        : QUndoCommand(group.name), m_owner(owner), m_group(std::move(group)), m_mayMerge(mayMerge)
    {
    }

    // QUndoStack offers a merge only between commands with the same id other than -1, so only
    // typing steps are offered. Since the id follows the name, renaming a typing step to something
    // else also ends merging into it.
    int id() const override { return m_group.name == TextUndo::typingName ? typingCommandID : -1; }

    bool mergeWith(const QUndoCommand *other) override
    {
        const auto *next = dynamic_cast<const Command *>(other);
        if (!next || !next->m_mayMerge || next->m_group.name != m_group.name)
            return false;
        // Custom records have no place in the text, so the caret is taken from the last record
        // that is not custom.
        const Record *last = nullptr;
        for (auto it = m_group.records.rbegin(); it != m_group.records.rend() && !last; ++it)
            if (!it->isCustom())
                last = &*it;
        if (!last || last->isAttributeChange() || next->m_group.records.empty()
            || next->m_group.records.front().isCustom() || next->m_group.records.front().isAttributeChange())
            return false;
        const Record &first = next->m_group.records.front();
        const qsizetype caret = endAfter(*last);
        // The next step has to start or end at the caret. After one character typed at 4 the caret
        // is 5: more typing replaces {5, 0} and starts there, while a backspace replaces {4, 1}
        // and ends there. Typing elsewhere becomes a new step.
        if (first.range.location != caret && first.range.end() != caret)
            return false;
        for (const Record &r : next->m_group.records)
            m_group.records.push_back(r);
        m_group.keepsSelection = m_group.keepsSelection && next->m_group.keepsSelection;
        return true;
    }

    void undo() override { m_owner.replay(m_group, true); }
    void redo() override
    {
        if (m_skipRedo) {
            m_skipRedo = false;
            return;
        }
        m_owner.replay(m_group, false);
    }

    void rename(const QString &name)
    {
        m_group.name = name;
        // The command's own text has to follow the name, because the stack's undoText() and
        // redoText() read it.
        setText(name);
    }

private:
    TextUndo &m_owner;
    Group m_group;
    bool m_mayMerge;
    bool m_skipRedo = true;
};

TextUndo::TextUndo(TextStorage &storage) : m_storage(storage), m_stack(std::make_unique<QUndoStack>()) {}

TextUndo::~TextUndo()
{
    *m_alive = false;
}

TextUndo::Group &TextUndo::openGroup()
{
    if (!m_open) {
        m_open = std::make_unique<Group>();
        // Edits made before control returns to the event loop share one group. m_closeScheduled
        // keeps a single call in flight: if the group is closed early, a group opened before that
        // call arrives is closed by it. Without an application object nothing is queued.
        if (groupsByEvent && !m_closeScheduled && QCoreApplication::instance()) {
            m_closeScheduled = true;
            std::weak_ptr<bool> alive = m_alive;
            QMetaObject::invokeMethod(
                QCoreApplication::instance(),
                [this, alive] {
                    // The call can arrive after this object is gone, so the weak pointer is tested
                    // before any member is touched.
                    if (alive.expired())
                        return;
                    m_closeScheduled = false;
                    if (m_depth == 0)
                        closeOpenGroup();
                },
                Qt::QueuedConnection);
        }
    }
    return *m_open;
}

void TextUndo::registerReplacement(TextRange range, const AttributedText &before, const AttributedText &after)
{
    if (isReplaying() || paused)
        return;
    if (before == after)
        return;
    Group &g = openGroup();
    // A group keeps the selection only if every record in it was registered so. The first record
    // decides alone, whatever the group's initial value.
    g.keepsSelection = keepingSelection && (g.records.empty() || g.keepsSelection);
    g.records.push_back(Record{range, before, after, {}, {}, {}, {}});
}

void TextUndo::registerAttributeChange(std::vector<AttributedText::AttributeWrite> before,
                                       std::vector<AttributedText::AttributeWrite> after)
{
    if (isReplaying() || paused || before.empty())
        return;
    const auto same = [](const AttributedText::AttributeWrite &a, const AttributedText::AttributeWrite &b) {
        return a.range == b.range && a.attributes == b.attributes;
    };
    if (std::equal(before.begin(), before.end(), after.begin(), after.end(), same))
        return;
    // The range spans from the first write to the end of the last, so `before` has to be in
    // ascending order: writes at {3, 2} and {10, 4} give {3, 11}.
    const qsizetype start = before.front().range.location;
    const TextRange range(start, before.back().range.end() - start);
    Group &g = openGroup();
    g.keepsSelection = keepingSelection && (g.records.empty() || g.keepsSelection);
    g.records.push_back(Record{range, {}, {}, {}, {}, std::move(before), std::move(after)});
}

void TextUndo::registerCustom(const QString &name, std::function<void()> undo, std::function<void()> redo)
{
    if (isReplaying() || paused)
        return;
    Group &g = openGroup();
    // A name the group already has wins over the custom action's.
    if (g.name.isEmpty())
        g.name = name;
    g.keepsSelection = false;
    g.records.push_back(Record{{}, {}, {}, std::move(undo), std::move(redo), {}, {}});
}

void TextUndo::beginGroup()
{
    openGroup();
    ++m_depth;
}

void TextUndo::endGroup()
{
    Q_ASSERT(m_depth > 0);
    if (m_depth > 0)
        --m_depth;
    if (m_depth == 0 && !groupsByEvent)
        closeOpenGroup();
}

void TextUndo::closeOpenGroup()
{
    if (!m_open)
        return;
    // The group is taken out of m_open before the push, and an empty one is dropped so that it
    // leaves no blank step and does not clear the redo steps.
    std::unique_ptr<Group> group = std::move(m_open);
    m_depth = 0;
    if (group->records.empty())
        return;
    if (group->name.isEmpty())
        group->name = typingName;
    const bool typing = group->name == typingName;
    // Read before m_coalescing is updated below: the first typing step after another kind of step,
    // an undo or a redo may not merge backwards, but the typing step after it may. The stack owns
    // the pushed command and deletes it if it is merged.
    const bool mayMerge = typing && m_coalescing;
    m_stack->push(new Command(*this, std::move(*group), mayMerge));
    m_coalescing = typing;
}

void TextUndo::setActionName(const QString &name)
{
    if (isReplaying() || paused)
        return;
    if (m_open) {
        m_open->name = name;
        return;
    }
    // With no open group, the step that undo would take back next is renamed. The stack hands out
    // only const commands, hence the cast.
    if (m_stack->index() > 0)
        if (auto *top = const_cast<Command *>(dynamic_cast<const Command *>(m_stack->command(m_stack->index() - 1))))
            top->rename(name);
}

bool TextUndo::canUndo() const
{
    return (m_open && !m_open->records.empty()) || m_stack->canUndo();
}

bool TextUndo::canRedo() const
{
    // Pushing the open group will discard the undone steps, so redo is already refused while it
    // holds records.
    return !(m_open && !m_open->records.empty()) && m_stack->canRedo();
}

QString TextUndo::undoActionName() const
{
    if (m_open && !m_open->records.empty())
        return m_open->name.isEmpty() ? typingName : m_open->name;
    return m_stack->undoText();
}

QString TextUndo::redoActionName() const
{
    return canRedo() ? m_stack->redoText() : QString();
}

void TextUndo::undo()
{
    step(true);
}

void TextUndo::redo()
{
    step(false);
}

void TextUndo::step(bool undoing)
{
    // Edits still in the open group become a step first, so undo takes them back, and redo finds
    // nothing to redo after them.
    closeOpenGroup();
    if (undoing ? !m_stack->canUndo() : !m_stack->canRedo())
        return;
    if (willUndoOrRedo)
        willUndoOrRedo();
    // Typing after an undo or redo must start a new step rather than grow the one now on top.
    m_coalescing = false;
    if (undoing)
        m_stack->undo();
    else
        m_stack->redo();
    if (didUndoOrRedo)
        didUndoOrRedo();
}

void TextUndo::removeAllActions()
{
    m_open.reset();
    m_depth = 0;
    m_coalescing = false;
    m_stack->clear();
}

int TextUndo::count() const
{
    return m_stack->count();
}

void TextUndo::replay(const Group &group, bool undoing)
{
    // Both flags stay up through the storage's edit report, sent by endEditing(), and through
    // didReplay.
    bool &flag = undoing ? m_undoing : m_redoing;
    flag = true;
    m_storage.undoOrRedoInProgress = true;
    // If the group has only custom records, this stays an empty range at the end of the text as it
    // was before the replay.
    TextRange restored(m_storage.length(), 0);
    m_storage.beginEditing();
    if (undoing) {
        // Backwards, because each record's offsets fit the text as it stood right after that
        // record was made.
        for (auto it = group.records.rbegin(); it != group.records.rend(); ++it) {
            if (it->isCustom()) {
                it->customUndo();
                continue;
            }
            if (it->isAttributeChange()) {
                m_storage.setAttributes(it->runsBefore);
                restored = it->range;
                continue;
            }
            // What is replaced now has the length of `after`: if {4, 2} became three characters,
            // undo replaces {4, 3} and reports {4, 2}. The last record replayed decides the
            // restored range.
            m_storage.replaceCharacters(TextRange(it->range.location, it->after.length()), it->before);
            restored = TextRange(it->range.location, it->before.length());
        }
    } else {
        for (const Record &r : group.records) {
            if (r.isCustom()) {
                r.customRedo();
                continue;
            }
            if (r.isAttributeChange()) {
                m_storage.setAttributes(r.runsAfter);
                restored = r.range;
                continue;
            }
            m_storage.replaceCharacters(TextRange(r.range.location, r.before.length()), r.after);
            restored = TextRange(r.range.location, r.after.length());
        }
    }
    m_storage.endEditing();
    m_replayKeepsSelection = group.keepsSelection;
    // Clamped again, since records replayed later may have shortened the text.
    // m_replayKeepsSelection holds the group's value only during this call.
    if (didReplay)
        didReplay(restored.clamped(m_storage.length()));
    m_replayKeepsSelection = false;
    m_storage.undoOrRedoInProgress = false;
    flag = false;
}

} // namespace tovra
