// The object on a task block's U+FFFC: the task block it shows and the text view it lives
// in. The canvas hosts its `TaskRowView` while the paragraph is near the viewport; the
// attachment keeps the row weakly so that a reload reaches it. The attachment renderer puts
// one on every task paragraph and hands it a changed block after undo, redo or a paste.
// Main thread only.
#pragma once

#include "TovraCore/Blocks.h"
#include "TovraEditor/HostedObject.h"

#include <QtCore/QPointer>

#include <memory>
#include <optional>

namespace tovra {

class BlockAttribute;
class TaskRowView;
class AttributeValue;
class TovraTextView;

class TaskAttachment final : public HostedObject, public std::enable_shared_from_this<TaskAttachment> {
public:
    static constexpr double rowHeight = 28;
    static constexpr double minimumWidth = 120;

    // The text view is checked through its lifetime token before every use.
    TaskAttachment(TaskBlock block, TovraTextView *textView);
    ~TaskAttachment() override;

    QString kind() const override { return QStringLiteral("taskRow"); }
    // The column less the line padding, at least 120 points, 28 high.
    QSizeF size(double available) const override;
    bool hasWidget() const override { return true; }
    QWidget *createWidget(QWidget *parent) const override;
    // A spare row of another task shows this one; false when the widget is no task row.
    bool adoptWidget(QWidget *widget) const;
    void reload(QWidget *widget) const override;

    const TaskBlock &block() const { return m_block; }
    // A changed block is stored and the row reloaded; an equal one changes nothing.
    void setBlock(const TaskBlock &block) const;
    // Null once the text view has gone.
    TovraTextView *textView() const;
    TaskRowView *rowView() const;
    // The row stops showing this task (it shows another one now).
    void forgetRow(const TaskRowView *row) const;
    void reloadRow() const;

    // The attachment to put on a task paragraph's U+FFFC, whose attachment now is `existing`;
    // none when that one takes the paragraph's block instead.
    static std::optional<AttributeValue> make(TovraTextView *textView, const AttributeValue *existing,
                                              const BlockAttribute &block);

private:
    mutable TaskBlock m_block;
    TovraTextView *m_textView;
    std::weak_ptr<const int> m_textViewLifetime;
    mutable QPointer<TaskRowView> m_row;
};

} // namespace tovra
