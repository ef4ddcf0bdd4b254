// The live row of a task block: a drawn round checkbox, the editable title, the detail button
// (reference, trash, waiting, due, reminder, repeat and flag signs) and the menu button. The
// row asks the text view for its state at each reload; titles, completion and the menu go
// through the task editing of the text view. Main thread only.
#pragma once

#include "TovraFoundation/Instant.h"
#include "TovraTasks/TaskRecord.h"

#include <QtWidgets/QAbstractButton>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QWidget>

#include <memory>
#include <optional>
#include <vector>

class QLocale;
class QPainter;
class QTimeZone;

namespace tovra {

class TaskAttachment;
class TaskRowView;
class TovraTextView;
struct TaskIndicators;

// One part of a row's detail text: a symbol's name, its text (none for a sign alone) and tone.
struct TaskDetailPart {
    enum class Tone { secondary, red, orange };
    QString symbol;
    QString text;
    Tone tone = Tone::secondary;
    friend bool operator==(const TaskDetailPart &, const TaskDetailPart &) = default;
};

// The state a row shows for its block.
struct TaskRowState {
    enum class Kind { task, reference, draft, unavailable };
    Kind kind = Kind::unavailable;
    std::optional<TaskRecord> record; // task and reference
    bool isHome() const { return kind == Kind::task; }
    friend bool operator==(const TaskRowState &, const TaskRowState &) = default;
};

class TaskCheckbox final : public QAbstractButton {
public:
    explicit TaskCheckbox(QWidget *parent = nullptr);
    bool isTaskChecked() const { return m_checked; }
    void setTaskChecked(bool checked);
    bool isCanceled() const { return m_canceled; }
    void setCanceled(bool canceled);
    QSize sizeHint() const override { return QSize(18, 18); }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    static void drawBox(QPainter &painter, const QRectF &bounds, bool checked, bool canceled, const QColor &ring,
                        const QColor &fill);

    bool m_checked = false;
    bool m_canceled = false;
};

// Keys and focus of a row's title go to the row first.
class TaskTitleField final : public QLineEdit {
public:
    explicit TaskTitleField(TaskRowView *row, QWidget *parent = nullptr);

protected:
    void keyPressEvent(QKeyEvent *event) override;
    void focusInEvent(QFocusEvent *event) override;
    void focusOutEvent(QFocusEvent *event) override;
    void contextMenuEvent(QContextMenuEvent *event) override;

private:
    TaskRowView *m_row;
};

// A flat button that draws the detail parts.
class TaskDetailButton final : public QAbstractButton {
public:
    explicit TaskDetailButton(QWidget *parent = nullptr);
    void setParts(std::vector<TaskDetailPart> parts);
    const std::vector<TaskDetailPart> &parts() const { return m_parts; }
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    std::vector<TaskDetailPart> m_parts;
};

class TaskRowView final : public QWidget {
public:
    enum class CommitReason { newline, endEditing };

    TaskRowView(std::shared_ptr<const TaskAttachment> attachment, QWidget *parent);
    ~TaskRowView() override;

    const TaskAttachment &attachment() const { return *m_attachment; }
    TaskCheckbox *checkbox() const { return m_checkbox; }
    TaskTitleField *titleField() const { return m_title; }
    // Null until the row has had details to show.
    TaskDetailButton *detailButton() const { return m_detail; }
    QAbstractButton *moreButton() const { return m_more; }

    // The rows alive now showing a task of `view`, in no particular order.
    static std::vector<TaskRowView *> rowsOf(const TovraTextView &view);

    // Shows the current state; a title being typed is kept.
    void reload();
    // Shows another task row from now on, as a row made for it would (a spare row reused).
    void showAttachment(std::shared_ptr<const TaskAttachment> attachment);
    // Keyboard focus into the title, caret at the end, when it is editable and shown.
    void focusTitle();
    bool isEditingTitle() const;
    std::optional<QString> titleBeforeEditing() const { return m_titleBeforeEditing; }

    // The detail text's parts, in order; `now`, zone and locale give the due's short text.
    static std::vector<TaskDetailPart> detailText(const TaskRecord &record, bool reference,
                                                  const std::optional<QString> &noteTitle,
                                                  const TaskIndicators &indicators, Instant now,
                                                  const QTimeZone &zone, const QLocale &locale);
    // The parts as one plain line, three spaces apart (signs without text read as their name).
    static QString plainDetailText(const std::vector<TaskDetailPart> &parts);

    // Gives the row's and its controls' accessible names (set as soon as assistive
    // technologies listen).
    void giveAccessibleNames();

    void toggleCompletion();
    void showDetails();
    void showMenu();

    // Called by the title field.
    void beganEditing();
    void endedEditing();
    // True when the row took the key.
    bool titleKey(QKeyEvent *event);

protected:
    void changeEvent(QEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void showEvent(QShowEvent *event) override;
    void contextMenuEvent(QContextMenuEvent *event) override;

private:
    void layoutRow();
    void showMenu(QPoint at);
    void commit(CommitReason reason);
    void setTitle(const QString &title, bool completed);
    // Greyed for a completed or unavailable task, in the text colour else.
    void setTitleGreyed(bool greyed);
    void showTitleColor();
    void selectOwnCharacter();

    std::shared_ptr<const TaskAttachment> m_attachment;
    TaskCheckbox *m_checkbox;
    TaskTitleField *m_title;
    TaskDetailButton *m_detail = nullptr;
    QAbstractButton *m_more;
    std::optional<QString> m_titleBeforeEditing;
    QString m_spokenName = QStringLiteral("Task");
    bool m_handlingCommand = false;
    bool m_titleGreyed = false;
};

// The row's small drawn signs, by symbol name, in `box`.
void drawTaskSymbol(QPainter &painter, const QString &name, const QRectF &box, const QColor &color);

} // namespace tovra
