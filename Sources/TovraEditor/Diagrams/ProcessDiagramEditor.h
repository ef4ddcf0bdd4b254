// The process diagram editor: a live, clickable preview of the diagram, a header with the
// direction and the More menu (templates, Copy as Mermaid), one step row per row of its
// ProcessEditorModel, and a footer with Cancel and Done. It tells its host about every change
// of the rows or the direction (`onChange`) and, once per ending, how the editing ended
// (`done`); it never closes itself. Keyboard commands act on the selected row before the text
// fields see the keys, and only while enabled. Main thread only.
#pragma once

#include "TovraEditor/Diagrams/ProcessEditorControls.h"
#include "TovraText/Diagrams/ProcessDiagramLayout.h"
#include "TovraText/Diagrams/ProcessEditorModel.h"

#include <QtWidgets/QWidget>

#include <functional>
#include <map>
#include <memory>
#include <optional>

class QAbstractButton;
class QFrame;
class QLabel;
class QMenu;
class QPushButton;
class QScrollArea;
class QToolButton;
class QVBoxLayout;

namespace tovra {

class ProcessPreviewCanvas;

class ProcessDiagramEditor : public QWidget, public ProcessFocusHost {
    Q_OBJECT
public:
    using OnChange = std::function<void(const ProcessDiagram &)>;
    // With the finished diagram, or none for Cancel. Called from inside a button's or a key's
    // handling: a host that ends the editing here deletes the editor with deleteLater.
    using Done = std::function<void(const std::optional<ProcessDiagram> &)>;

    // Over a model the host made; the editor takes it as a child and keeps it for its life.
    ProcessDiagramEditor(ProcessEditorModel *model, OnChange onChange, Done done, QWidget *parent = nullptr);
    ProcessDiagramEditor(const ProcessDiagram &diagram, std::optional<int> focusing, OnChange onChange, Done done,
                         QWidget *parent = nullptr);
    ~ProcessDiagramEditor() override;

    ProcessEditorModel *model() const { return m_model; }
    static QPixmap swatch(std::optional<ProcessColor> color, bool filled) { return processSwatch(color, filled); }
    // Writes the text through the application's pasteboard policy.
    static void copy(const QString &text);

    // ProcessFocusHost.
    std::optional<ProcessEditorField> focusField() const override { return m_focus; }
    void setFocusField(const std::optional<ProcessEditorField> &field) override;
    bool largeText() const override;

    void run(ProcessEditorCommand command);
    std::optional<QUuid> addStep(QUuid after);

    // Delays and animation lengths; tests set them to 0.
    int appearDelayMillis = 250;
    int scrollAnimationMillis = 250;

    // Pieces for the host's wiring and for tests.
    ProcessStepRow *row(QUuid id) const;
    QMenu *moreMenu() const { return m_moreMenu; }
    void rebuildMoreMenu();
    QAbstractButton *rightButton() const { return m_right; }
    QAbstractButton *downButton() const { return m_down; }
    QAbstractButton *addStepButton() const { return m_addStep; }
    QPushButton *cancelButton() const { return m_cancel; }
    QPushButton *doneButton() const { return m_doneButton; }
    QLabel *hintLabel() const { return m_hint; }
    QScrollArea *previewArea() const { return m_previewArea; }
    ProcessPreviewCanvas *previewCanvas() const { return m_canvas; }
    QScrollArea *listArea() const { return m_listArea; }
    // The preview's layout as drawn now.
    const ProcessDiagramLayout &previewLayout() const;
    // The preview scroll offset that centres the selected box, held in range; none without one.
    std::optional<QPointF> targetPoint() const;
    // A click at a point of the preview's drawing area (its own coordinates).
    bool clickPreview(QPointF point);
    // Drops a dragged row before the row at `destination` (the drop line's position).
    void dropRow(QUuid row, int destination);

protected:
    void showEvent(QShowEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void changeEvent(QEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void build();
    void syncRows();
    void refreshState();
    void relayoutPreview();
    void appear();
    void scrollListTo(QUuid row);
    void scrollPreviewTo(QPointF point, bool animated);
    void reportChange();
    std::optional<ProcessEditorCommand> commandFor(const QKeyEvent &event) const;

    ProcessEditorModel *m_model;  // Owned as a child.
    OnChange m_onChange;
    Done m_done;
    std::optional<ProcessEditorField> m_focus;
    std::map<QUuid, ProcessStepRow *> m_rows;
    bool m_appeared = false;

    QScrollArea *m_previewArea = nullptr;
    ProcessPreviewCanvas *m_canvas = nullptr;
    QAbstractButton *m_right = nullptr;
    QAbstractButton *m_down = nullptr;
    QToolButton *m_more = nullptr;
    QMenu *m_moreMenu = nullptr;
    QScrollArea *m_listArea = nullptr;
    QWidget *m_list = nullptr;
    QVBoxLayout *m_listLayout = nullptr;
    QFrame *m_dropLine = nullptr;
    QAbstractButton *m_addStep = nullptr;
    QLabel *m_hint = nullptr;
    QPushButton *m_cancel = nullptr;
    QPushButton *m_doneButton = nullptr;
    std::optional<QPointF> m_lastTarget;
};

// The preview's drawing: the diagram 12 points in from its top-left corner (8 of padding and 4
// of drawing area), the selected step highlighted. Paints only the exposed rectangle.
class ProcessPreviewCanvas : public QWidget {
    Q_OBJECT
public:
    explicit ProcessPreviewCanvas(ProcessDiagramEditor *editor);
    void setDrawing(std::unique_ptr<ProcessDiagramLayout> layout, std::optional<int> selected, bool dark);
    const ProcessDiagramLayout &diagramLayout() const { return *m_layout; }
    std::optional<int> selectedIndex() const { return m_selected; }
    bool isDark() const { return m_dark; }
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;

private:
    ProcessDiagramEditor *m_editor;  // Not owned; the parent's owner.
    std::unique_ptr<ProcessDiagramLayout> m_layout;
    std::optional<int> m_selected;
    bool m_dark = false;
};

} // namespace tovra
