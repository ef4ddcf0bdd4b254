// The paper editor's window part: the tool row (the tools, then the chosen tool's own controls,
// the page and zoom labels and an end slot where the note's pane puts its menus), the page
// sidebar and the canvas. A read-only editor shows "Read only" in place of the tools. Main
// thread only.
#pragma once

#include <QtCore/QPointer>
#include <QtWidgets/QWidget>

#include <map>

class QAbstractButton;
class QHBoxLayout;
class QLabel;
class QToolButton;

namespace tovra {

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
    QWidget *toolRow() const { return m_toolRow; }
    // Where the note's pane adds its own buttons, at the row's end.
    QHBoxLayout *endSlot() const { return m_end; }
    QAbstractButton *toolButton(PaperTool tool) const;
    QLabel *pageLabel() const { return m_page; }
    QLabel *zoomLabel() const { return m_zoom; }
    void setSidebarVisible(bool shows);

    // "Page 2 of 5"; "124 %".
    static QString pageText(int index, int count);
    static QString zoomText(double zoom);

private:
    void refreshTools();
    void refreshOptions();
    void refreshLabels();

    PaperEditor &m_editor;
    PaperCanvasView *m_canvas;
    QWidget *m_toolRow;
    QWidget *m_options;
    QHBoxLayout *m_optionsRow;
    QHBoxLayout *m_end;
    QLabel *m_page;
    QLabel *m_zoom;
    PaperPageSidebar *m_sidebar;
    std::map<int, QToolButton *> m_tools;
};

} // namespace tovra
