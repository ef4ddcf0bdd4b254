/*
 * Keeps a task block and the row widget that shows it in step: a row is created or a spare one
 * adopted, m_row remembers it weakly, and a changed block reaches it through reloadRow. Holders
 * share the attachment as a pointer to const, which is why the block and the row pointer change
 * through const methods. Creating or adopting a row calls shared_from_this, so the attachment has
 * to be owned by a shared_ptr, as make arranges.
 */
#include "TovraEditor/TaskAttachment.h"

#include "TovraEditor/BlockDecoration.h"
#include "TovraEditor/TaskRowView.h"
#include "TovraEditor/TovraTextView.h"
#include "TovraText/BlockAttribute.h"

#include <algorithm>

namespace tovra {

TaskAttachment::TaskAttachment(TaskBlock block, TovraTextView *textView)
    : m_block(std::move(block)), m_textView(textView),
      m_textViewLifetime(textView ? textView->taskView().lifetime() : std::weak_ptr<const int>())
{
}

TaskAttachment::~TaskAttachment() = default;

TovraTextView *TaskAttachment::textView() const
{
    // A null text view leaves an empty token, which counts as expired, so the result is null in
    // that case too.
    return m_textViewLifetime.expired() ? nullptr : m_textView;
}

TaskRowView *TaskAttachment::rowView() const
{
    return m_row.data();
}

QSizeF TaskAttachment::size(double available) const
{
    return QSizeF(std::max(available - 2 * BlockDecoration::linePadding, minimumWidth), rowHeight);
}

QWidget *TaskAttachment::createWidget(QWidget *parent) const
{
    auto *row = new TaskRowView(shared_from_this(), parent);
    m_row = row;
    row->reload();
    return row;
}

void TaskAttachment::forgetRow(const TaskRowView *row) const
{
    // Another row may have taken over by now, and the comparison keeps that newer one registered.
    if (m_row.data() == row)
        m_row = nullptr;
}

bool TaskAttachment::adoptWidget(QWidget *widget) const
{
    auto *row = dynamic_cast<TaskRowView *>(widget);
    if (!row)
        return false;
    row->showAttachment(shared_from_this());
    m_row = row;
    return true;
}

void TaskAttachment::reload(QWidget *) const
{
    reloadRow();
}

void TaskAttachment::reloadRow() const
{
    if (m_row)
        m_row->reload();
}

void TaskAttachment::setBlock(const TaskBlock &block) const
{
    if (block == m_block)
        return;
    m_block = block;
    reloadRow();
}

std::optional<AttributeValue> TaskAttachment::make(TovraTextView *textView, const AttributeValue *existing,
                                                  const BlockAttribute &block)
{
    // An empty result has two meanings: the block is no task, or the existing attachment took the
    // block and keeps its row.
    const TaskBlock *task = block.kind().taskBlock();
    if (!task)
        return std::nullopt;
    if (existing)
        if (const auto *current = existing->as<TaskAttachment>()) {
            current->setBlock(*task);
            return std::nullopt;
        }
    return AttributeValue(std::shared_ptr<const TaskAttachment>(std::make_shared<const TaskAttachment>(*task, textView)));
}

} // namespace tovra
