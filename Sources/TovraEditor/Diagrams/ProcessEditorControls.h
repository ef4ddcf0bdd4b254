// The row controls of the process diagram editor: the step row with its shape button, colour
// menu, text field, linked-note line, follow-on line and actions menu; the way chips with their
// drag payload; the way picker and target menu; the shape icon and shape grid (the chips wrap
// in a FlowLayout). The controls keep no state of their own: they read the model and
// call its operations by row id. Main thread only.
#pragma once

#include "TovraEditor/FlowLayout.h"
#include "TovraText/Diagrams/ProcessEditorModel.h"

#include <QtWidgets/QAbstractButton>
#include <QtWidgets/QFrame>
#include <QtWidgets/QToolButton>
#include <QtWidgets/QWidget>

#include <functional>
#include <optional>
#include <vector>

class QLabel;
class QLineEdit;
class QMenu;
class QMimeData;
class QPlainTextEdit;
class QVBoxLayout;

namespace tovra {

// Where the editor's one focus value lives; the rows and chips read and move it.
class ProcessFocusHost {
public:
    virtual ~ProcessFocusHost() = default;
    virtual std::optional<ProcessEditorField> focusField() const = 0;
    virtual void setFocusField(const std::optional<ProcessEditorField> &field) = 0;
    // Stacked arrangements and fewer grid columns at large text sizes.
    virtual bool largeText() const = 0;
};

// The colour dot of a step colour: a 16 x 16 circle, filled or tinted, with a 1.5 rim.
QPixmap processSwatch(std::optional<ProcessColor> color, bool filled);
// Small drawn symbols standing in for named system images.
QIcon processSymbol(const QString &name, const QColor &color, int size = 16);
// Whether the widget's palette is a dark one.
bool processDark(const QWidget *widget);
// The font of the editor's secondary texts: 12 px.
QFont processCalloutFont();
// Field widgets carry their ProcessEditorField in these properties.
inline constexpr const char *fieldRowProperty = "processFieldRow";
inline constexpr const char *fieldWayProperty = "processFieldWay";  // -1 for a row's text
std::optional<ProcessEditorField> processField(const QWidget *widget);

class ProcessShapeIcon : public QWidget {
    Q_OBJECT
public:
    ProcessShapeIcon(ProcessShape shape, std::optional<ProcessColor> color, bool filled, QWidget *parent = nullptr);
    void set(ProcessShape shape, std::optional<ProcessColor> color, bool filled);
    const ProcessShape &shape() const { return m_shape; }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    ProcessShape m_shape;
    std::optional<ProcessColor> m_color;
    bool m_filled = false;
};

// The payload of a dragged way chip.
struct ProcessWayDrag {
    QUuid row;
    int way = 0;

    static constexpr const char *mimeType = "application/x-app.tovranotes.process-way";
    std::optional<int> wayIn(QUuid rowID) const;
    // {"row": upper-case UUID without braces, "way": integer}.
    QByteArray encoded() const;
    // Strict: a JSON object with a valid UUID text "row" and an integer "way"; other members ignored.
    static std::optional<ProcessWayDrag> decode(const QByteArray &json);
    static std::optional<ProcessWayDrag> from(const QMimeData *data);
    friend bool operator==(const ProcessWayDrag &, const ProcessWayDrag &) = default;
};

namespace ProcessTargetMenuItems {
// Fills a menu with "Back to (loop)" and "On to" sections of "N. name" items.
void fill(QMenu &menu, const std::vector<ProcessEditorModel::Target> &back,
          const std::vector<ProcessEditorModel::Target> &on, const std::optional<QString> &current,
          const std::function<void(const QString &)> &choose);
} // namespace ProcessTargetMenuItems

// The "add way" popover: a filter field over the steps a new way can go to.
class ProcessWayPicker : public QFrame {
    Q_OBJECT
public:
    ProcessWayPicker(std::vector<ProcessEditorModel::Target> back, std::vector<ProcessEditorModel::Target> on,
                     std::function<void(const QString &)> choose, QWidget *parent = nullptr);

    QLineEdit *filterField() const { return m_filter; }
    std::vector<ProcessEditorModel::Target> matching(const std::vector<ProcessEditorModel::Target> &targets) const;
    // Return in the filter: the first unlinked match of "On to", then of "Back to (loop)".
    void chooseFirst();
    // The rows shown now, in display order, and whether the "No matching steps" text shows.
    std::vector<QAbstractButton *> rowButtons() const;
    bool showsNoMatches() const;
    // The rows' number column: at least 18 wide, and as wide as the widest step number.
    int numberColumnWidth() const;

private:
    void rebuild();

    std::vector<ProcessEditorModel::Target> m_back;
    std::vector<ProcessEditorModel::Target> m_on;
    std::function<void(const QString &)> m_choose;
    QLineEdit *m_filter = nullptr;
    QWidget *m_list = nullptr;
    QVBoxLayout *m_listLayout = nullptr;
    QLabel *m_empty = nullptr;
};

// The shape popover: a grid of the twelve shapes; the current one highlighted.
class ProcessShapeGrid : public QFrame {
    Q_OBJECT
public:
    ProcessShapeGrid(ProcessShape current, std::optional<ProcessColor> color, bool filled,
                     std::function<void(const ProcessShape &)> choose, bool largeText, QWidget *parent = nullptr);
    int columns() const { return m_columns; }
    std::vector<QAbstractButton *> cells() const { return m_cells; }

private:
    int m_columns = 4;
    std::vector<QAbstractButton *> m_cells;
};

// One way of a step: label field, target menu, remove button; a drag source and drop target.
// The button of a way's target menu: its text wraps to at most three lines, the last cut
// with an ellipsis. It is as wide as its text on one line where there is room, and narrower,
// with more lines, where there isn't.
class ProcessTargetButton final : public QToolButton {
public:
    static constexpr int maxLines = 3;
    explicit ProcessTargetButton(QWidget *parent = nullptr);
    // The lines drawn at the present width.
    QStringList shownLines() const { return lines(width()); }
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QString shownText() const;
    QStringList lines(int width) const;
};

class ProcessWayChip : public QFrame {
    Q_OBJECT
public:
    ProcessWayChip(ProcessEditorModel *model, QUuid rowID, int way, ProcessFocusHost *focus, QWidget *parent = nullptr);
    // Shows the model's current way at this index.
    void refresh();
    // 180 when the label is wider than 180 points in the callout font, else none.
    static std::optional<int> labelFieldWidth(const QString &label);

    QLineEdit *labelField() const { return m_label; }
    ProcessTargetButton *targetButton() const { return m_target; }
    QToolButton *removeButton() const { return m_remove; }
    QMenu *targetMenu() const { return m_menu; }
    // Move Earlier, Move Later, Remove Way.
    QList<QAction *> chipActions() const;
    // The way one place earlier (-1) or later (1); at the ends the order stays.
    void moveBy(int step);
    void removeWay();
    int way() const { return m_way; }

protected:
    void paintEvent(QPaintEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void dragEnterEvent(QDragEnterEvent *event) override;
    void dropEvent(QDropEvent *event) override;

public:
    // What a drop of this payload does here; false when refused.
    bool drop(const QMimeData *data);

private:
    ProcessEditorModel *m_model;  // Not owned.
    QUuid m_row;
    int m_way;
    ProcessFocusHost *m_focus;  // Not owned.
    QLineEdit *m_label = nullptr;
    ProcessTargetButton *m_target = nullptr;
    QToolButton *m_remove = nullptr;
    QMenu *m_menu = nullptr;
    QAction *m_earlier = nullptr;
    QAction *m_later = nullptr;
    QAction *m_removeAction = nullptr;
    QPoint m_pressPos;
    bool m_pressed = false;
};

// One step of the editor's list.
class ProcessStepRow : public QWidget {
    Q_OBJECT
public:
    ProcessStepRow(ProcessEditorModel *model, QUuid rowID, ProcessFocusHost *focus,
                   std::function<void(QUuid)> addStep, QWidget *parent = nullptr);

    QUuid rowID() const { return m_row; }
    // Shows the row's step as the model holds it now; keeps the caret and focused fields.
    void refresh();
    QString prompt() const;

    QToolButton *shapeButton() const { return m_shapeButton; }
    QToolButton *swatchButton() const { return m_swatch; }
    QPlainTextEdit *textField() const { return m_text; }
    QToolButton *actionsButton() const { return m_actions; }
    QMenu *actionsMenu() const { return m_actionsMenu; }
    QMenu *colorMenu() const { return m_colorMenu; }
    // Rebuilds the actions menu from the model now (it is rebuilt on every show).
    void rebuildActions();
    QWidget *noteLine() const { return m_noteLine; }
    QWidget *followOn() const { return m_followOn; }
    std::vector<ProcessWayChip *> chips() const { return m_chips; }
    QAbstractButton *addWayButton() const { return m_addWay; }
    ProcessShapeGrid *shapePopup() const { return m_shapePopup; }
    ProcessWayPicker *wayPopup() const { return m_wayPopup; }
    bool isStacked() const { return m_stacked; }

    // The MIME type of a row dragged to another place in the list: the row id as text.
    static constexpr const char *rowMimeType = "application/x-app.tovranotes.process-row";

protected:
    void mousePressEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;
    void changeEvent(QEvent *event) override;

private:
    void arrange();
    void rebuildNoteLine();
    void rebuildFollowOn();
    void syncPopups();
    void linkNote();

    ProcessEditorModel *m_model;  // Not owned.
    QUuid m_row;
    ProcessFocusHost *m_focus;  // Not owned.
    std::function<void(QUuid)> m_addStep;
    bool m_stacked = false;
    QToolButton *m_shapeButton = nullptr;
    ProcessShapeIcon *m_shapeIcon = nullptr;
    QToolButton *m_swatch = nullptr;
    QMenu *m_colorMenu = nullptr;
    QPlainTextEdit *m_text = nullptr;
    QToolButton *m_actions = nullptr;
    QMenu *m_actionsMenu = nullptr;
    QWidget *m_details = nullptr;
    QWidget *m_noteLine = nullptr;
    QWidget *m_followOn = nullptr;
    std::vector<ProcessWayChip *> m_chips;
    QAbstractButton *m_addWay = nullptr;
    ProcessShapeGrid *m_shapePopup = nullptr;
    ProcessWayPicker *m_wayPopup = nullptr;
    QString m_noteKey;
    QString m_followKey;
    QString m_shown;
    QPoint m_pressPos;
    bool m_pressed = false;
};

} // namespace tovra
