// The paper editor's window part: the tool bar (the page sidebar's toggle, Undo, Redo, the tools,
// the page label, the zoom menu, Add Page and the host's Export menu), under it the row of the
// chosen tool's own controls, the page sidebar and the canvas. The bar and the row are one line
// each: what doesn't fit goes into the overflow menu at the line's end. The page sidebar shows
// while the host wants it and the view is wide enough for it beside a canvas of `leastCanvasWidth`,
// or where the user asked for it in a narrower one.
// A read-only editor shows "Read only" in place of Undo, Redo and the tools, and no controls row.
// Main thread only.
#pragma once

#include <QtCore/QPointer>
#include <QtCore/QVariantAnimation>
#include <QtWidgets/QWidget>

#include <QtGui/QColor>
#include <QtGui/QPixmap>

#include <functional>
#include <map>
#include <optional>
#include <type_traits>
#include <vector>

class QAbstractButton;
class QAction;
class QHBoxLayout;
class QLabel;
class QMenu;
class QSlider;
class QToolBar;
class QToolButton;

class QPalette;

namespace tovra {

class PaperCanvasView;
class PaperEditor;
class PaperPageSidebar;
enum class PaperTool;

class PaperEditorView : public QWidget {
    Q_OBJECT
public:
    explicit PaperEditorView(PaperEditor &editor, QWidget *parent = nullptr);
    // What is typed in an open text box goes into the note.
    ~PaperEditorView() override;

    PaperEditor &editor() const { return m_editor; }
    PaperCanvasView *canvas() const { return m_canvas; }
    PaperPageSidebar *pageSidebar() const { return m_sidebar; }
    // The tool bar, and the row of the chosen tool's controls under it (the line itself in its margins).
    QToolBar *toolBar() const { return m_toolBar; }
    QWidget *toolRow() const { return m_toolRow; }
    QToolBar *toolRowLine() const { return m_options; }
    QAbstractButton *toolButton(PaperTool tool) const;
    // "Hide Pages" while the sidebar shows, "Show Pages" while not.
    QToolButton *sidebarToggle() const;
    // Shown while the host gave entries.
    QToolButton *exportMenu() const;
    QLabel *pageLabel() const { return m_page; }
    // The zoom menu's button, labelled with the zoom.
    QToolButton *zoomMenu() const { return m_zoom; }
    QToolButton *undoButton() const { return m_undo; }
    QToolButton *redoButton() const { return m_redo; }
    QToolButton *addPageButton() const { return m_addPage; }
    // The custom colour chooser; replaced in tests. The colour picked, none when cancelled.
    std::function<std::optional<QColor>(const QColor &current)> askColor;
    // A colour swatch's picture: the colour in a circle with a faint rim in the text colour and,
    // when chosen, a ring in the accent colour around it, both of `palette`.
    static QPixmap swatchPicture(const QColor &color, bool chosen, const QPalette &palette);
    static constexpr int swatchSide = 24;
    // "#1F3A93" for a colour, upper case; none for text that is not "#" and six hex digits.
    static QString hexString(const QColor &color);
    static std::optional<QColor> colorOf(const QString &hex);
    // The host's choice; the sidebar still gives way to the canvas while the view is too narrow
    // for both, unless the user asked for it there. A change the user sees slides in or out.
    void setSidebarVisible(bool shows);
    bool sidebarWanted() const { return m_sidebarWanted; }
    // Whether the sidebar shows, or is on its way in; the toggle's text follows it.
    bool sidebarShown() const { return m_sidebarShown; }
    bool sidebarSliding() const { return m_slide; }
    static constexpr int sidebarSlideMilliseconds = 150;
    static constexpr int leastCanvasWidth = 320;

    // One entry of the Export menu, in the host's order; a null action lists the entry disabled.
    struct Export {
        QString title;
        std::function<void()> action;
    };
    void setExports(const std::vector<Export> &exports);

    // "Page 2 of 5"; "124 %".
    static QString pageText(int index, int count);
    static QString zoomText(double zoom);

    // The Edit menu's Undo and Redo from anywhere in the view outside the canvas and an open text
    // box (the page sidebar after a page was deleted or moved): the paper's history, as the tool
    // bar's buttons take it. The Paper menu's items reach the canvas from there too.
    Q_INVOKABLE QString undoText() const;
    Q_INVOKABLE QString redoText() const;
    Q_INVOKABLE bool canPerform(const QString &action) const;

public slots:
    void undo();
    void redo();
    // The Paper menu's "Insert Picture…", from the sidebar as from the canvas.
    void paperInsertPicture();

signals:
    // What Undo and Redo would take back or do again changed.
    void historyChanged();
    // The user asked for the sidebar shown or hidden; the host stores it and calls setSidebarVisible.
    void sidebarToggled(bool shows);
    // The page and zoom texts changed; made copies of the labels follow.
    void labelsChanged();

protected:
    void resizeEvent(QResizeEvent *event) override;
    void changeEvent(QEvent *event) override;

private:
    // `slide`: a change the user sees slides, else it is made at once.
    void refreshSidebar(bool slide);
    void slideSidebar(bool slide);
    void refreshTools();
    void refreshOptions();
    void buildOptions();
    void refreshLabels();
    void brushControls(const QString &brush, bool opacity);
    void selectionControls();
    // Adds an item to the row of controls, made by `make` for each place that shows it.
    // `lineBefore`: a line between the groups before it and this one, which goes with it.
    void addOption(std::function<QWidget *(QWidget *parent)> make, bool lineBefore = false);
    // One checkable button per choice, the current one checked: the choices' symbols where they
    // have them, else their titles; `name` is the group's, for accessibility.
    template <typename Choice>
    void picker(const QString &name, const std::vector<Choice> &choices, Choice current, std::type_identity_t<std::function<void(Choice)>> choose);
    void button(const QString &text, const std::function<void()> &action, bool enabled = true);
    // A slider beside its name, as one item; a held one keeps the row from being rebuilt.
    std::pair<QWidget *, QSlider *> namedSlider(QWidget *parent, const QString &label, const QString &name,
                                                const QString &accessible, std::pair<int, int> range, int width);
    QToolButton *swatchButton(const QString &hex, bool chosen, const QString &tip, const std::function<void()> &action,
                              QWidget *parent);
    QToolButton *barButton(QAction *action, bool neverChosen = false);

    PaperEditor &m_editor;
    QPointer<PaperEditor> m_alive; // the editor may go first
    PaperCanvasView *m_canvas;
    QToolBar *m_toolBar;
    QWidget *m_toolRow;
    QToolBar *m_options;
    QAction *m_sidebarAction;
    QMenu *m_exports;
    QAction *m_exportAction;
    QLabel *m_page;
    QToolButton *m_zoom;
    QAction *m_zoomAction;
    QToolButton *m_undo = nullptr;
    QToolButton *m_redo = nullptr;
    QToolButton *m_addPage = nullptr;
    QPointer<QSlider> m_dragging; // a slider held down: the row is not rebuilt under it
    PaperPageSidebar *m_sidebar;
    QWidget *m_sidebarSlot; // the sidebar and the line after it, as wide as they show
    QPointer<QVariantAnimation> m_slide;
    bool m_sidebarWanted = true;
    bool m_sidebarInsisted = false; // asked for where it would give way
    bool m_sidebarShown = false;
    std::map<int, QToolButton *> m_tools;
};

} // namespace tovra
