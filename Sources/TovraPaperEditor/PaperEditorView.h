// The paper editor's window part: the tool bar (Undo, Redo, the tools, the page label, the zoom
// menu, Add Page and an end slot where the note's pane puts its menus), under it the chosen
// tool's own controls, the page sidebar and the canvas. The tool bar and the controls wrap onto
// more lines where the window is too narrow for them, never narrowing a text. A read-only editor shows "Read only" in
// place of Undo, Redo and the tools, and no controls row. Main thread only.
#pragma once

#include <QtCore/QPointer>
#include <QtWidgets/QWidget>

#include <QtGui/QColor>

#include <functional>
#include <map>
#include <optional>
#include <type_traits>
#include <vector>

class QAbstractButton;
class QHBoxLayout;
class QLabel;
class QSlider;
class QToolButton;

namespace tovra {

class FlowLayout;
class PaperCanvasView;
class PaperEditor;
class PaperPageSidebar;
enum class PaperTool;

class PaperEditorView : public QWidget {
    Q_OBJECT
public:
    explicit PaperEditorView(PaperEditor &editor, QWidget *parent = nullptr);

    PaperEditor &editor() const { return m_editor; }
    PaperCanvasView *canvas() const { return m_canvas; }
    PaperPageSidebar *pageSidebar() const { return m_sidebar; }
    // The tool bar, and the row of the chosen tool's controls under it.
    QWidget *toolBar() const { return m_toolBar; }
    QWidget *toolRow() const { return m_toolRow; }
    // Where the note's pane adds its own buttons, at the row's end.
    QHBoxLayout *endSlot() const { return m_end; }
    QAbstractButton *toolButton(PaperTool tool) const;
    QLabel *pageLabel() const { return m_page; }
    // The zoom menu's button, labelled with the zoom.
    QToolButton *zoomMenu() const { return m_zoom; }
    QToolButton *undoButton() const { return m_undo; }
    QToolButton *redoButton() const { return m_redo; }
    QToolButton *addPageButton() const { return m_addPage; }
    // The custom colour chooser; replaced in tests. The colour picked, none when cancelled.
    std::function<std::optional<QColor>(const QColor &current)> askColor;
    // "#1F3A93" for a colour, upper case; none for text that is not "#" and six hex digits.
    static QString hexString(const QColor &color);
    static std::optional<QColor> colorOf(const QString &hex);
    void setSidebarVisible(bool shows);

    // "Page 2 of 5"; "124 %".
    static QString pageText(int index, int count);
    static QString zoomText(double zoom);

private:
    void refreshTools();
    void refreshOptions();
    void refreshLabels();
    void brushControls(const QString &brush, bool opacity);
    void selectionControls();
    // One checkable button per choice, the current one checked.
    template <typename Choice>
    void picker(const std::vector<Choice> &choices, Choice current, std::type_identity_t<std::function<void(Choice)>> choose);
    QToolButton *button(const QString &text, const std::function<void()> &action, bool enabled = true);
    QToolButton *swatchButton(const QString &hex, bool chosen, const QString &tip, const std::function<void()> &action);

    PaperEditor &m_editor;
    PaperCanvasView *m_canvas;
    QWidget *m_toolBar;
    QWidget *m_toolRow;
    QWidget *m_options;
    FlowLayout *m_optionsRow;
    QHBoxLayout *m_end;
    QLabel *m_page;
    QToolButton *m_zoom;
    QToolButton *m_undo = nullptr;
    QToolButton *m_redo = nullptr;
    QToolButton *m_addPage = nullptr;
    QPointer<QSlider> m_dragging; // a slider held down: the row is not rebuilt under it
    PaperPageSidebar *m_sidebar;
    std::map<int, QToolButton *> m_tools;
};

} // namespace tovra
