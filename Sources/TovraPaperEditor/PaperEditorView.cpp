/*
 * Lays out the editor's window part from top to bottom: a command bar, a row of options for the
 * tool in hand, then the page sidebar beside the canvas. Clicks go out to the editor, its tool
 * state or the canvas, and the view changes when their signals come back through refreshTools,
 * refreshOptions and refreshLabels. The options row is thrown away and rebuilt at each refresh, so
 * its controls keep no state of their own, and a slider being dragged holds the rebuild off.
 * Whether the sidebar shows depends on the host's choice, the view's width and a click that
 * insists on it.
 */
#include "TovraPaperEditor/PaperEditorView.h"

#include "TovraPaperEditor/PaperCanvasView.h"
#include "TovraPaperEditor/PaperEditor.h"
#include "TovraPaperEditor/PaperPageSidebar.h"
#include "TovraPaperEditor/PaperSymbols.h"
#include "TovraPaperEditor/PaperToolStrip.h"
#include "TovraPaperEngine/PaperRenderer.h"
#include "TovraPaperEditor/PaperTools.h"

#include "TovraPaperEngine/PaperUndoManager.h"

#include <QtCore/QVariantAnimation>
#include <QtGui/QActionGroup>
#include <QtGui/QPainter>
#include <QtWidgets/QCheckBox>
#include <QtWidgets/QStyleOptionButton>
#include <QtWidgets/QStylePainter>
#include <QtWidgets/QColorDialog>
#include <QtWidgets/QFrame>
#include <QtWidgets/QMenu>
#include <QtWidgets/QSlider>
#include <QtWidgets/QHBoxLayout>
#include <QtWidgets/QLabel>
#include <QtWidgets/QButtonGroup>
#include <QtWidgets/QToolBar>
#include <QtWidgets/QToolButton>
#include <QtWidgets/QVBoxLayout>

#include <cmath>

namespace tovra {

namespace {

// WCAG contrast of two opaque colours, 1 to 21.
double contrast(const QColor &a, const QColor &b)
{
    // Relative luminance: each sRGB channel is made linear, then weighted by how bright the eye
    // finds it. The weights add up to 1, so white gives 1 and black 0.
    const auto luminance = [](const QColor &c) {
        const auto linear = [](double v) { return v <= 0.04045 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4); };
        return 0.2126 * linear(c.redF()) + 0.7152 * linear(c.greenF()) + 0.0722 * linear(c.blueF());
    };
    const double la = luminance(a), lb = luminance(b);
    // The lighter colour goes on top, so the order of the arguments doesn't matter. White on black
    // gives 1.05 / 0.05 = 21, and equal colours give 1.
    return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

// Lays `top` at `alpha` over `below` and gives an opaque colour. The alpha the two colours carry
// themselves is not read, so the caller passes the strength apart.
QColor over(const QColor &top, double alpha, const QColor &below)
{
    const auto mix = [alpha](double t, double b) { return t * alpha + b * (1 - alpha); };
    return QColor::fromRgbF(float(mix(top.redF(), below.redF())), float(mix(top.greenF(), below.greenF())),
                            float(mix(top.blueF(), below.blueF())));
}

// Lines of a swatch read against the row at 3:1, as controls' edges should: the accent's ring
// made lighter on a dark row (darker on a light one) where it is too close to it.
QColor readableOn(QColor line, const QColor &row)
{
    const bool dark = row.lightnessF() < 0.5;
    // The bound of twelve steps is needed: lighter() multiplies the brightness, so black stays
    // black however often it is called. A line can therefore come back still under 3:1.
    for (int i = 0; i < 12 && contrast(line, row) < 3; ++i)
        line = dark ? line.lighter(112) : line.darker(112);
    return line;
}

QIcon swatch(const QColor &color, bool chosen, const QPalette &palette)
{
    return QIcon(PaperEditorView::swatchPicture(color, chosen, palette));
}

// The width a text of digits takes when every digit is as wide as the widest: a label sized so
// keeps still while its numbers change.
int fixedDigitsWidth(const QFontMetrics &metrics, const QString &text)
{
    QChar widest = QLatin1Char('0');
    for (char digit = '1'; digit <= '9'; ++digit)
        if (metrics.horizontalAdvance(QLatin1Char(digit)) > metrics.horizontalAdvance(widest))
            widest = QLatin1Char(digit);
    // Letters and spaces keep their own widths. Where 8 is the widest digit, "Page 11 of 20" is
    // measured as "Page 88 of 88", so texts with as many digits in the same places measure the
    // same.
    QString wide = text;
    for (QChar &c : wide)
        if (c.isDigit())
            c = widest;
    return metrics.horizontalAdvance(wide);
}

// A check box whose box stands out from the bar it sits on: in a dark scheme the text-field
// colour the style fills it with is darker than the bar, so it takes the buttons' colour there.
class BarCheckBox : public QCheckBox {
public:
    using QCheckBox::QCheckBox;

protected:
    void paintEvent(QPaintEvent *) override
    {
        QStylePainter painter(this);
        QStyleOptionButton option;
        initStyleOption(&option);
        const QColor bar = option.palette.color(QPalette::Window);
        // The colour is changed in the option's copy of the palette. Setting it on the widget
        // would raise a palette change from within its own painting.
        if (option.palette.color(QPalette::Base).lightness() < bar.lightness())
            option.palette.setColor(QPalette::Base, option.palette.color(QPalette::Button));
        painter.drawControl(QStyle::CE_CheckBox, option);
    }
};

QLabel *secondary(const QString &text, QWidget *parent)
{
    auto *label = new QLabel(text, parent);
    // A role, not a copied colour: the label follows a change of scheme.
    label->setForegroundRole(QPalette::PlaceholderText);
    return label;
}

// Makes the look and the checked state; the caller connects the click. An empty text is for
// buttons that get an icon afterwards.
QToolButton *optionButton(const QString &text, bool checked, QWidget *parent)
{
    auto *button = new QToolButton(parent);
    paperChoiceButton(button);
    button->setText(text);
    button->setCheckable(true);
    button->setChecked(checked);
    button->setAutoRaise(true);
    return button;
}

// A few controls side by side, `spacing` apart: one item of a row, which overflows whole.
std::pair<QWidget *, QHBoxLayout *> group(QWidget *parent, int spacing)
{
    auto *box = new QWidget(parent);
    auto *line = new QHBoxLayout(box);
    line->setContentsMargins(0, 0, 0, 0);
    line->setSpacing(spacing);
    return {box, line};
}

QFrame *horizontalDivider(QWidget *parent)
{
    auto *line = new QFrame(parent);
    line->setFrameShape(QFrame::HLine);
    line->setFrameShadow(QFrame::Plain);
    line->setForegroundRole(QPalette::Mid);
    return line;
}

// An empty answer tells picker to write the choice's title instead. With `if constexpr` the other
// branch isn't compiled for eraser modes, so PaperTools::symbol needs no overload for them.
template <typename Choice>
QString symbolOf(Choice choice)
{
    if constexpr (std::is_same_v<Choice, PaperEraserMode>)
        return {};
    else
        return PaperTools::symbol(choice);
}

// A swatch is its picture, with no room around it; one with a text beside it is as wide as the
// style draws the two, without the two spaces a tool button pads its text with.
class SwatchButton : public QToolButton {
public:
    using QToolButton::QToolButton;
    QSize sizeHint() const override
    {
        if (text().isEmpty())
            return {PaperEditorView::swatchSide, PaperEditorView::swatchSide};
        // The style's label: within its frame, the icon and 4 beside it, then the text.
        const int end = std::max(3, style()->pixelMetric(QStyle::PM_DefaultFrameWidth, nullptr, this));
        const int text = fontMetrics().size(Qt::TextShowMnemonic, this->text()).width();
        return {end + iconSize().width() + 4 + text + end, PaperEditorView::swatchSide};
    }
    QSize minimumSizeHint() const override { return sizeHint(); }
};

// The page sidebar and the line after it, slid in from the left: the sidebar keeps its width and
// shows its right part while the slot is narrower.
class SidebarSlot : public QWidget {
public:
    // The extra point is the dividing line at the right edge.
    static constexpr int fullWidth = PaperPageSidebar::sidebarWidth + 1;

    explicit SidebarSlot(QWidget *parent) : QWidget(parent)
    {
        setObjectName(QStringLiteral("pageSidebarSlot"));
        m_line = new QFrame(this);
        m_line->setObjectName(QStringLiteral("pageSidebarDivider"));
        m_line->setFrameShape(QFrame::VLine);
        m_line->setFrameShadow(QFrame::Plain);
        m_line->setForegroundRole(QPalette::Mid);
        setFixedWidth(fullWidth);
        hide();
    }
    // Comes after the constructor because the sidebar is built with the slot as its parent. Until
    // then m_sidebar is null, and place() lays out the line alone.
    void hold(QWidget *sidebar)
    {
        m_sidebar = sidebar;
        m_sidebar->hide();
        place();
    }

protected:
    void resizeEvent(QResizeEvent *) override { place(); }

private:
    // Runs at every change of width, so a slide needs to animate just the slot's width. At full
    // width the sidebar starts at x 0; at width 1 it starts at minus its own width, clipped away
    // entirely, and the line alone is left.
    void place()
    {
        if (m_sidebar)
            m_sidebar->setGeometry(width() - fullWidth, 0, PaperPageSidebar::sidebarWidth, height());
        m_line->setGeometry(width() - 1, 0, 1, height());
        m_line->raise();
    }

    QWidget *m_sidebar = nullptr;
    QFrame *m_line;
};

} // namespace

// Builds the rows first, then connects the editor's signals, then runs each refresh once. The
// refreshes use the buttons, the slot and the strips without testing most of them, so they can't
// move up.
PaperEditorView::PaperEditorView(PaperEditor &editor, QWidget *parent) : QWidget(parent), m_editor(editor), m_alive(&editor)
{
    setObjectName(QStringLiteral("paperEditorView"));
    auto *rows = new QVBoxLayout(this);
    rows->setContentsMargins(0, 0, 0, 0);
    rows->setSpacing(0);

    auto *barBox = new QWidget(this);
    m_toolBar = paperStrip(QStringLiteral("paperToolBar"), 34, 4, barBox);
    auto *barInsets = new QHBoxLayout(barBox);
    barInsets->setContentsMargins(paperStripInsets(*m_toolBar, 10, 0, 10, 0));
    barInsets->addWidget(m_toolBar);
    m_sidebarAction = new QAction(paperSymbol(QStringLiteral("sidebar.left")), QString(), this);
    m_sidebarAction->setObjectName(QStringLiteral("pageSidebarToggle"));
    // Goes by what is on screen, not by the host's choice, as the two differ in a narrow view.
    // Hiding just asks: the view changes when setSidebarVisible(false) comes back, which also
    // drops the insistence.
    connect(m_sidebarAction, &QAction::triggered, this, [this] {
        if (m_sidebarShown) {
            emit sidebarToggled(false);
            return;
        }
        // "Show Pages" where the sidebar gave way shows it there, the canvas narrower; the
        // choice stored stays "shown", so a wider window shows it too.
        m_sidebarInsisted = true;
        // With the host's choice already "shown", its answer might bring no change, so the sidebar
        // is slid in here. A setSidebarVisible(true) that follows finds it shown and starts no
        // second slide.
        if (m_sidebarWanted)
            refreshSidebar(true);
        emit sidebarToggled(true);
    });
    m_toolBar->addAction(m_sidebarAction);
    barButton(m_sidebarAction)->setObjectName(QStringLiteral("pageSidebarToggle"));
    m_toolBar->addWidget(paperStripDivider(18, m_toolBar));
    // Gives both the action, for the caller to connect, and its button, to be kept for later. The
    // action is added to the bar before barButton runs, since the button exists from then on.
    const auto command = [this](const QString &name, const QString &symbol, const QString &title) {
        auto *action = new QAction(paperSymbol(symbol), title, this);
        action->setToolTip(title);
        m_toolBar->addAction(action);
        QToolButton *made = barButton(action);
        made->setObjectName(name);
        return std::pair{action, made};
    };
    // Undo and redo are made for an editable view alone, which is why refreshLabels tests m_undo
    // before it touches either.
    if (editor.isEditable()) {
        QAction *undo = nullptr;
        QAction *redo = nullptr;
        std::tie(undo, m_undo) = command(QStringLiteral("undo"), QStringLiteral("arrow.uturn.backward"), QStringLiteral("Undo"));
        std::tie(redo, m_redo) = command(QStringLiteral("redo"), QStringLiteral("arrow.uturn.forward"), QStringLiteral("Redo"));
        connect(undo, &QAction::triggered, this, [this] { m_editor.undo(); });
        connect(redo, &QAction::triggered, this, [this] { m_editor.redo(); });
        m_toolBar->addWidget(paperStripDivider(18, m_toolBar));
        auto *group = new QActionGroup(this);
        group->setExclusive(true);
        for (PaperTool tool : PaperTools::allTools()) {
            // Having the group as parent puts the action into it; no separate call adds it.
            auto *action = new QAction(paperSymbol(PaperTools::symbol(tool)), PaperTools::title(tool), group);
            paperChoiceButton(action);
            action->setCheckable(true);
            action->setToolTip(QStringLiteral("%1 (%2)").arg(PaperTools::title(tool)).arg(PaperTools::key(tool).toUpper()));
            m_toolBar->addAction(action);
            // The picture tool opens the chooser; it is never drawn as the chosen one.
            QToolButton *made = barButton(action, tool == PaperTool::image);
            made->setObjectName(QStringLiteral("tool.") + PaperTools::rawValue(tool));
            // Keyed by the tool's number, which refreshTools compares with the tool in hand and
            // toolButton looks up.
            m_tools[int(tool)] = made;
            connect(action, &QAction::triggered, this, [this, tool] {
                // The group has already checked the clicked button; the picture tool leaves the
                // tool in hand, and its check goes back there before the chooser opens.
                if (tool == PaperTool::image)
                    refreshTools();
                // The canvas is asked, not the tool state, so that it can act on the choice. The
                // checks follow once the tool state reports its change.
                m_canvas->choose(tool);
            });
        }
    } else {
        // Takes the place of the undo, redo and tool buttons, so a read-only bar says why they are
        // absent.
        auto *readOnly = new PaperStripItem(
            [](QWidget *parent) {
                auto [box, line] = group(parent, 4);
                auto *eye = new QLabel(box);
                eye->setPixmap(paperSymbol(QStringLiteral("eye")).pixmap(QSize(16, 16), QIcon::Disabled));
                auto *text = secondary(QStringLiteral("Read only"), box);
                text->setObjectName(QStringLiteral("readOnly"));
                text->setToolTip(QStringLiteral(
                    "Paper Notes can be viewed here; editing them is turned off on this computer (Settings › Labs)."));
                box->setToolTip(text->toolTip());
                line->addWidget(eye);
                line->addWidget(text);
                return box;
            },
            this);
        m_toolBar->addAction(readOnly);
    }
    // The page label and what follows keep to the bar's right end.
    auto *spacer = new QWidget(m_toolBar);
    spacer->setMinimumWidth(8);
    // Expanding takes up all the spare width and pushes what comes after it to the right; the
    // minimum of 8 keeps a gap when there is none to spare.
    spacer->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    m_toolBar->addWidget(spacer);
    auto *page = new PaperStripItem(
        [this](QWidget *parent) {
            auto *label = secondary(QString(), parent);
            label->setObjectName(QStringLiteral("pageText"));
            label->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
            // Run once by hand for the first text, then at each labelsChanged. It reads the editor
            // afresh every time, so the signal carries no values.
            const auto follow = [this, label] {
                label->setText(pageText(m_editor.currentPageIndex(), int(m_editor.pages().size())));
                label->setAccessibleName(label->text());
                // As wide as its widest digits: turning pages doesn't shift the bar. Its least
                // width is its whole text's, which the bar never squeezes.
                const QFontMetrics metrics = label->fontMetrics();
                // The hint less the text's own width is the label's padding, and the widest text's
                // width is added to that. A hint of 84 for a text of 80, with 88 for the widest
                // digits, gives 92.
                label->setMinimumWidth(label->sizeHint().width() - metrics.horizontalAdvance(label->text())
                                       + fixedDigitsWidth(metrics, label->text()));
            };
            follow();
            // The label is the connection's context, so the connection ends with the label and
            // `follow` can't run on a deleted one.
            connect(this, &PaperEditorView::labelsChanged, label, follow);
            return label;
        },
        this);
    m_toolBar->addAction(page);
    m_page = qobject_cast<QLabel *>(m_toolBar->widgetForAction(page));
    auto *zoomMenu = new QMenu(this);
    zoomMenu->addAction(QStringLiteral("Zoom In"), this, [this] { m_editor.zoomIn(); });
    zoomMenu->addAction(QStringLiteral("Zoom Out"), this, [this] { m_editor.zoomOut(); });
    zoomMenu->addAction(QStringLiteral("Actual Size"), this, [this] { m_editor.actualSize(); });
    zoomMenu->addAction(QStringLiteral("Fit Width"), this, [this] { m_editor.fitWidth(); });
    zoomMenu->addSeparator();
    for (const double step : PaperEditor::zoomSteps())
        zoomMenu->addAction(QStringLiteral("%1 %").arg(int(step * 100)), this, [this, step] { m_editor.setZoom(step); });
    // The menu's own action sits on the bar, so its text doubles as the zoom readout. The 100 %
    // set here is replaced by refreshLabels at the constructor's end.
    QAction *zoom = m_zoomAction = zoomMenu->menuAction();
    zoom->setText(zoomText(1));
    zoom->setToolTip(QStringLiteral("Zoom"));
    m_toolBar->addAction(zoom);
    m_zoom = qobject_cast<QToolButton *>(m_toolBar->widgetForAction(zoom));
    m_zoom->setObjectName(QStringLiteral("zoomMenu"));
    m_zoom->setToolButtonStyle(Qt::ToolButtonTextOnly);
    m_zoom->setFixedHeight(22);
    m_zoom->setFocusPolicy(Qt::TabFocus);
    // The whole button opens the menu, as a zoom readout has no action of its own to trigger.
    m_zoom->setPopupMode(QToolButton::InstantPopup);
    if (editor.isEditable()) {
        auto [add, made] = command(QStringLiteral("addPage"), QStringLiteral("doc.badge.plus"), QStringLiteral("Add Page"));
        m_addPage = made;
        connect(add, &QAction::triggered, this, [this] { m_editor.addPage(); });
    }
    m_exports = new QMenu(this);
    m_exportAction = m_exports->menuAction();
    m_exportAction->setIcon(paperSymbol(QStringLiteral("square.and.arrow.up")));
    m_exportAction->setText(QStringLiteral("Export"));
    m_exportAction->setToolTip(QStringLiteral("Export"));
    // Hidden until setExports brings at least one entry, so the bar never offers an empty menu.
    m_exportAction->setVisible(false);
    m_toolBar->addAction(m_exportAction);
    QToolButton *exportButton = qobject_cast<QToolButton *>(m_toolBar->widgetForAction(m_exportAction));
    exportButton->setObjectName(QStringLiteral("exportMenu"));
    exportButton->setAccessibleName(QStringLiteral("Export"));
    exportButton->setFixedHeight(22);
    exportButton->setFocusPolicy(Qt::TabFocus);
    exportButton->setPopupMode(QToolButton::InstantPopup);
    rows->addWidget(barBox);
    rows->addWidget(horizontalDivider(this));

    m_toolRow = new QWidget(this);
    m_toolRow->setObjectName(QStringLiteral("paperToolRow"));
    m_options = paperStrip(QStringLiteral("paperToolRowLine"), 26, 10, m_toolRow);
    auto *row = new QVBoxLayout(m_toolRow);
    row->setContentsMargins(paperStripInsets(*m_options, 12, 5, 12, 5));
    row->addWidget(m_options);
    // Without editing there are no options to show, so the row and the line below it go, and the
    // canvas starts right under the bar.
    m_toolRow->setVisible(editor.isEditable());
    rows->addWidget(m_toolRow);
    if (editor.isEditable())
        rows->addWidget(horizontalDivider(this));

    auto *body = new QHBoxLayout;
    body->setSpacing(0);
    // The order matters: the slot, then the sidebar as its child, then hold(), which hides the
    // sidebar and lays it out.
    auto *slot = new SidebarSlot(this);
    m_sidebarSlot = slot;
    m_sidebar = new PaperPageSidebar(editor, slot);
    slot->hold(m_sidebar);
    body->addWidget(slot);
    m_canvas = new PaperCanvasView(editor, this);
    // Passed on as the view's own signal, since undoText, redoText and canPerform below answer
    // from the canvas.
    connect(m_canvas, &PaperCanvasView::historyChanged, this, &PaperEditorView::historyChanged);
    // The canvas alone stretches, so it takes up whatever width the slot gives away during a
    // slide, and gives it back.
    body->addWidget(m_canvas, 1);
    rows->addLayout(body, 1);

    // A new tool moves the check and swaps the row; a new width or colour changes just the row.
    // Both are refreshed, as the signal doesn't say which it was.
    connect(&editor.tools(), &PaperToolState::changed, this, [this] {
        refreshTools();
        refreshOptions();
    });
    connect(&editor, &PaperEditor::selectionChanged, this, &PaperEditorView::refreshOptions);
    connect(&editor, &PaperEditor::revisionChanged, this, &PaperEditorView::refreshLabels);
    // A group made or undone changes what the selection's buttons offer; no other row reads the document.
    connect(&editor, &PaperEditor::revisionChanged, this, [this] {
        if (m_editor.tools().tool() == PaperTool::lasso)
            refreshOptions();
    });
    connect(&editor, &PaperEditor::currentPageIDChanged, this, &PaperEditorView::refreshLabels);
    connect(&editor, &PaperEditor::zoomChanged, this, &PaperEditorView::refreshLabels);
    // Without a slide the slot is set up even if nothing changed, which gives it its first state.
    // The width isn't final yet; resizeEvent decides again once it is.
    refreshSidebar(false);
    refreshTools();
    refreshOptions();
    refreshLabels();
}

// Before the rows go: ending the box changes the note, which they answer. Then nothing of the
// editor reaches what is left of this view.
PaperEditorView::~PaperEditorView()
{
    m_canvas->endTextEditing();
    // The disconnects take the editor's address and call its tools(), so they run just where
    // m_alive says the editor still exists.
    if (m_alive) {
        disconnect(&m_editor, nullptr, this, nullptr);
        disconnect(&m_editor.tools(), nullptr, this, nullptr);
    }
}

// Gives an action's button the bar's common look and keyboard behaviour. The action must already
// be on m_toolBar, or there is no button to find and the calls below would go through a null
// pointer. The accessible name is copied here, so a later change of the action's text has to set
// it again, as refreshSidebar does.
QToolButton *PaperEditorView::barButton(QAction *action, bool neverChosen)
{
    auto *made = qobject_cast<QToolButton *>(m_toolBar->widgetForAction(action));
    paperSymbolButton(made, neverChosen);
    made->setFocusPolicy(Qt::TabFocus); // a tool bar's own buttons take no focus
    made->setAccessibleName(action->text());
    return made;
}

QToolButton *PaperEditorView::sidebarToggle() const
{
    return qobject_cast<QToolButton *>(m_toolBar->widgetForAction(m_sidebarAction));
}

QToolButton *PaperEditorView::exportMenu() const
{
    return qobject_cast<QToolButton *>(m_toolBar->widgetForAction(m_exportAction));
}

// Replaces the whole menu. clear() deletes the actions the menu made, and their connections go
// with them, so entries from an earlier call can't fire.
void PaperEditorView::setExports(const std::vector<Export> &exports)
{
    m_exports->clear();
    for (const Export &entry : exports) {
        QAction *action = m_exports->addAction(entry.title);
        // An entry without an action stays in the list, greyed out, instead of being dropped.
        action->setEnabled(bool(entry.action));
        if (entry.action)
            connect(action, &QAction::triggered, this, entry.action);
    }
    m_exportAction->setVisible(!exports.empty());
}

// Null for a tool without a button, which in a read-only view is every tool.
QAbstractButton *PaperEditorView::toolButton(PaperTool tool) const
{
    const auto found = m_tools.find(int(tool));
    return found == m_tools.end() ? nullptr : found->second;
}

// The host's choice, kept apart from what is on screen. Choosing "hidden" also forgets that the
// user insisted, so a later "shown" goes by the view's width again. The change slides when the
// view is on screen and is immediate otherwise.
void PaperEditorView::setSidebarVisible(bool shows)
{
    m_sidebarWanted = shows;
    if (!shows)
        m_sidebarInsisted = false;
    refreshSidebar(isVisible());
}

void PaperEditorView::changeEvent(QEvent *event)
{
    QWidget::changeEvent(event);
    // The width buttons draw their capsules in the scheme's text colour.
    if (event->type() == QEvent::PaletteChange)
        refreshOptions();
}

void PaperEditorView::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    // The width may have crossed the limit. No slide is started, so the sidebar keeps step with
    // the window's edge while it is dragged.
    refreshSidebar(false);
}

// Decides from three things: the host's choice, room for sidebar and canvas together, and the
// user's insistence. Wanted with room shows it; wanted without room hides it unless insisted on;
// not wanted hides it in any case.
void PaperEditorView::refreshSidebar(bool slide)
{
    // A view too narrow for both gives its width to the canvas; the host's choice stays. Once
    // there is room again, the sidebar gives way again next time.
    const bool room = width() >= SidebarSlot::fullWidth + leastCanvasWidth;
    if (room)
        m_sidebarInsisted = false;
    const bool shows = m_sidebarWanted && (room || m_sidebarInsisted);
    // With a slide asked for, an unchanged state is left alone. Without one the slot is set again
    // even then, which the constructor relies on.
    if (shows != m_sidebarShown || !slide) {
        m_sidebarShown = shows;
        slideSidebar(slide);
    }
    // The text says what the next click does, so it goes by what shows now and is set on every
    // pass, changed or not.
    const QString text = shows ? QStringLiteral("Hide Pages") : QStringLiteral("Show Pages");
    m_sidebarAction->setText(text);
    m_sidebarAction->setToolTip(text);
    if (QToolButton *toggle = sidebarToggle())
        toggle->setAccessibleName(text);
}

// Brings the slot to the state in m_sidebarShown, which refreshSidebar sets just before. At rest
// the slot has its full width, shown or hidden; narrower widths occur during a slide alone.
void PaperEditorView::slideSidebar(bool slide)
{
    auto *slot = static_cast<SidebarSlot *>(m_sidebarSlot);
    const bool shows = m_sidebarShown;
    if (!slide) {
        if (m_slide) {
            // Where a slide is on its way, it arrives; it was going where the choice says.
            if (m_slide->endValue().toInt() == (shows ? SidebarSlot::fullWidth : 0))
                return;
            // stop() doesn't emit finished(), so the old slide's closing step can't run after the
            // state set below.
            m_slide->stop();
            delete m_slide;
        }
        slot->setFixedWidth(SidebarSlot::fullWidth);
        slot->setVisible(shows);
        m_sidebar->setVisible(shows);
        return;
    }
    // A hidden slot keeps its full width, so it has to count as 0 here. One caught in the middle
    // of a slide, say at 120, turns round from 120 instead of jumping.
    const int from = slot->isHidden() ? 0 : slot->width();
    if (m_slide) {
        m_slide->stop();
        delete m_slide;
    }
    // Shown for a slide out as well: the sidebar has to stay in sight until it has gone, and the
    // finished step hides it then.
    m_sidebar->show();
    slot->setFixedWidth(from);
    slot->show();
    auto *slideBy = new QVariantAnimation(this);
    slideBy->setDuration(sidebarSlideMilliseconds);
    slideBy->setEasingCurve(QEasingCurve::InOutQuad);
    slideBy->setStartValue(from);
    slideBy->setEndValue(shows ? SidebarSlot::fullWidth : 0);
    // Each step resizes the slot, whose resizeEvent moves the sidebar, and the layout hands the
    // rest to the canvas.
    connect(slideBy, &QVariantAnimation::valueChanged, slot, [slot](const QVariant &width) { slot->setFixedWidth(width.toInt()); });
    // Reads m_sidebarShown at the end, not the value at the start. The full width goes back on
    // even when hiding, so that the slot can later be shown at once without a slide.
    connect(slideBy, &QVariantAnimation::finished, this, [this, slot] {
        slot->setFixedWidth(SidebarSlot::fullWidth);
        slot->setVisible(m_sidebarShown);
        m_sidebar->setVisible(m_sidebarShown);
    });
    m_slide = slideBy;
    slideBy->start(QAbstractAnimation::DeleteWhenStopped);
}

QString PaperEditorView::pageText(int index, int count)
{
    // No current page, or no pages at all, reads as the first.
    const int n = index >= 0 && index < count ? index + 1 : 1;
    return QStringLiteral("Page %1 of %2").arg(n).arg(std::max(count, 0));
}

QString PaperEditorView::zoomText(double zoom)
{
    // Rounded, as a plain cast cuts off: 0.29 * 100 comes out just under 29 and would read "28 %".
    return QStringLiteral("%1 %").arg(int(std::lround(zoom * 100)));
}

// Sets the checks from the tool state, which also undoes a check that a click put on the picture
// tool. setChecked doesn't emit triggered, so this can't choose a tool again.
void PaperEditorView::refreshTools()
{
    const PaperTool chosen = m_editor.tools().tool();
    for (const auto &[tool, button] : m_tools)
        button->defaultAction()->setChecked(tool == int(chosen));
}

// Six upper-case digits after the "#", with any alpha dropped; an invalid colour becomes
// "#000000". Red 1, green 0.5 and blue 0 give 255, 128 and 0, so "#FF8000". The padding to two
// digits keeps the length at the 7 that colorOf asks for.
QString PaperEditorView::hexString(const QColor &color)
{
    const QColor rgb = color.isValid() ? color.toRgb() : QColor(Qt::black);
    const auto channel = [](double c) { return int(std::lround(std::clamp(c, 0.0, 1.0) * 255)); };
    return QStringLiteral("#%1%2%3")
        .arg(channel(rgb.redF()), 2, 16, QLatin1Char('0'))
        .arg(channel(rgb.greenF()), 2, 16, QLatin1Char('0'))
        .arg(channel(rgb.blueF()), 2, 16, QLatin1Char('0'))
        .toUpper();
}

// The way back from hexString. Short forms such as "#FFF", colour names and an empty text give
// nullopt, and the callers fall back to black.
std::optional<QColor> PaperEditorView::colorOf(const QString &hex)
{
    if (hex.size() != 7 || !hex.startsWith(QLatin1Char('#')))
        return std::nullopt;
    bool ok = false;
    const uint value = QStringView(hex).mid(1).toUInt(&ok, 16);
    if (!ok)
        return std::nullopt;
    // Takes one byte a channel, red highest: "#FFF3B0" gives 255, 243 and 176. The colour is
    // opaque.
    return QColor(int((value >> 16) & 0xff), int((value >> 8) & 0xff), int(value & 0xff));
}

// Adds one item that shows or overflows as a whole. The function is moved into the item and
// outlives this call, so callers capture names, indices and colours by value and reach the tool
// state through `this`.
void PaperEditorView::addOption(std::function<QWidget *(QWidget *parent)> make, bool lineBefore)
{
    auto *item = new PaperStripItem(std::move(make), m_options);
    if (lineBefore)
        item->setLineBefore(16);
    m_options->addAction(item);
}

// A plain text button in an item of its own. Whether it is enabled is fixed here; a change in the
// selection rebuilds the row instead of updating the button.
void PaperEditorView::button(const QString &text, const std::function<void()> &action, bool enabled)
{
    addOption([this, text, action, enabled](QWidget *parent) {
        auto *made = new QToolButton(parent);
        made->setText(text);
        made->setEnabled(enabled);
        connect(made, &QToolButton::clicked, this, action);
        return made;
    });
}

QPixmap PaperEditorView::swatchPicture(const QColor &color, bool chosen, const QPalette &palette)
{
    // A 16-point circle, its 1-point rim, 2 points of room, then the 2-point ring.
    QPixmap picture(swatchSide, swatchSide);
    picture.fill(Qt::transparent);
    QPainter painter(&picture);
    painter.setRenderHint(QPainter::Antialiasing);
    const QPointF centre(swatchSide / 2.0, swatchSide / 2.0);
    painter.setPen(Qt::NoPen);
    painter.setBrush(color);
    painter.drawEllipse(centre, 8, 8);
    // The rim is the text colour at a quarter, more where the swatch would melt into the row
    // (black on a dark row, white on a light one).
    const QColor row = palette.color(QPalette::Window);
    const QColor text = palette.color(QPalette::WindowText);
    double alpha = 0.25;
    // A margin over 3:1, so that the rim still reads once smoothed into its neighbours.
    while (alpha < 1 && contrast(over(text, alpha, color), row) < 3.5 && contrast(color, row) < 3)
        alpha += 0.05;
    painter.setBrush(Qt::NoBrush);
    // The steps of 0.05 can carry alpha a little past 1, hence the limit.
    painter.setPen(QPen(over(text, std::min(alpha, 1.0), color), 1));
    painter.drawEllipse(centre, 7.5, 7.5);
    if (chosen) {
        painter.setPen(QPen(readableOn(palette.color(QPalette::Highlight), row), 2));
        painter.drawEllipse(centre, 11, 11);
    }
    return picture;
}

// A round colour button for the options row. `chosen` is fixed for the button's life: choosing
// another swatch rebuilds the row with new ones.
QToolButton *PaperEditorView::swatchButton(const QString &hex, bool chosen, const QString &tip,
                                           const std::function<void()> &action, QWidget *parent)
{
    auto *made = new SwatchButton(parent);
    paperChoiceButton(made);
    // Checked while chosen, for a screen reader; the ring is its look.
    paperSymbolButton(made, true);
    made->setFixedSize(swatchSide, swatchSide);
    made->setIconSize(QSize(swatchSide, swatchSide));
    made->setCheckable(true);
    made->setChecked(chosen);
    made->setToolTip(tip);
    made->setAccessibleName(tip);
    // The picture has the palette's colours painted in, so a change of scheme needs a new one;
    // changeEvent gets it by rebuilding the row.
    made->setIcon(swatch(colorOf(hex).value_or(Qt::black), chosen, palette()));
    connect(made, &QToolButton::clicked, this, [made, chosen, action] {
        // Qt has flipped the check by the time clicked arrives, so it is set back. This comes
        // before the action, which can lead to refreshOptions clearing the row this button sits
        // in.
        made->setChecked(chosen); // a click changes the choice through the tool state, not here
        action();
    });
    return made;
}

// The caller sets the value and then connects valueChanged, in that order, so the first value
// isn't taken for a change by the user. It also handles sliderReleased, to clear m_dragging.
std::pair<QWidget *, QSlider *> PaperEditorView::namedSlider(QWidget *parent, const QString &label,
                                                             const QString &name, const QString &accessible,
                                                             std::pair<int, int> range, int width)
{
    auto [box, line] = group(parent, 10); // the slider stays beside its name
    line->addWidget(secondary(label, box));
    auto *slider = new QSlider(Qt::Horizontal, box);
    slider->setObjectName(name);
    slider->setAccessibleName(accessible);
    slider->setRange(range.first, range.second);
    slider->setFixedWidth(width);
    // From here until the release, refreshOptions leaves the row alone.
    connect(slider, &QSlider::sliderPressed, this, [this, slider] { m_dragging = slider; });
    line->addWidget(slider);
    return {box, slider};
}

// Up to three items for one brush: widths, colours and, if asked for, opacity. A choice goes two
// ways: into the tool state under the brush's name, for strokes to come, and through
// restyleSelection to the objects selected now. That call takes colour, width and opacity, and
// nullopt stands for the ones not being changed.
void PaperEditorView::brushControls(const QString &brush, bool opacity)
{
    addOption([this, brush](QWidget *parent) {
        PaperToolState &tools = m_editor.tools();
        auto [box, line] = group(parent, 2);
        const std::vector<double> presets = tools.widthPresets(brush);
        const double k = brush == QLatin1String("highlighter") ? 0.4 : 1.2;
        const auto stored = tools.widthIndex().find(brush);
        // With nothing stored for the brush, the second width is marked; for colours further down
        // it is the first.
        const int chosenWidth = stored != tools.widthIndex().end() ? stored->second : 1;
        // The view's: the holders' palettes follow a change of scheme only after the view's.
        const QColor ink = palette().color(QPalette::WindowText);
        for (int i = 0; i < int(presets.size()); ++i) {
            const double w = presets[std::size_t(i)];
            // The index as stored: one past the presets marks none, though strokes use the last.
            auto *made = optionButton(QString(), chosenWidth == i, box);
            paperSymbolButton(made);
            QPixmap capsule(16, 10);
            capsule.fill(Qt::transparent);
            {
                // The inner block ends the painter before the pixmap is made into an icon.
                QPainter painter(&capsule);
                painter.setRenderHint(QPainter::Antialiasing);
                // The bar shows the width scaled, kept between 1.5 and 8 in a picture 10 high. A
                // pen width of 2 gives 2.4; a highlighter width of 16 gives 6.4, where the pens'
                // factor would make it 19.2 and have it cut to 8.
                const double h = std::min(std::max(w * k, 1.5), 8.0);
                painter.setPen(Qt::NoPen);
                painter.setBrush(ink);
                painter.drawRoundedRect(QRectF(0, (10 - h) / 2, 16, h), h / 2, h / 2);
            }
            made->setIcon(QIcon(capsule));
            made->setIconSize(capsule.size());
            made->setToolTip(QStringLiteral("Width %1 pt").arg(w));
            made->setAccessibleName(QStringLiteral("Width %1 points").arg(w));
            connect(made, &QToolButton::clicked, this, [this, brush, i, w] {
                m_editor.tools().setWidthIndex(brush, i);
                m_editor.restyleSelection(std::nullopt, w, std::nullopt);
            });
            line->addWidget(made);
        }
        return box;
    });

    addOption([this, brush](QWidget *parent) {
        PaperToolState &tools = m_editor.tools();
        auto [box, line] = group(parent, 6);
        const std::vector<QString> hexes = tools.colorPresets(brush);
        // The index as stored: the custom colour's, or one out of range, marks no preset.
        const auto stored = tools.colorIndex().find(brush);
        const int chosenColor = stored != tools.colorIndex().end() ? stored->second : 0;
        for (int i = 0; i < int(hexes.size()); ++i) {
            const QString hex = hexes[std::size_t(i)];
            const bool chosen = chosenColor == i;
            // The tool state stores the preset's index, while the selection is given the colour
            // itself.
            line->addWidget(swatchButton(hex, chosen, PaperColor::nameOf(hex), [this, brush, i, hex] {
                m_editor.tools().setColorIndex(brush, i);
                m_editor.restyleSelection(hex, std::nullopt, std::nullopt);
            }, box));
        }
        // Shows the brush's present colour, preset or not, and isn't marked as chosen.
        auto *custom = swatchButton(tools.color(brush), false, QStringLiteral("Other Colour…"), [this, brush] {
            // Read at the click, so that the chooser opens on the colour in use then.
            const QColor current = colorOf(m_editor.tools().color(brush)).value_or(Qt::black);
            std::optional<QColor> picked;
            // A callback, where one is set, stands in for Qt's dialog. Both ways end in an empty
            // `picked` when the user cancels, and then neither the tool nor the selection changes.
            if (askColor) {
                picked = askColor(current);
            } else {
                const QColor chosen = QColorDialog::getColor(current, this, QStringLiteral("Custom colour"));
                if (chosen.isValid())
                    picked = chosen;
            }
            if (!picked)
                return;
            const QString hex = hexString(*picked);
            m_editor.tools().choose(hex, brush);
            m_editor.restyleSelection(hex, std::nullopt, std::nullopt);
        }, box);
        custom->setObjectName(QStringLiteral("customColor"));
        custom->setAccessibleName(QStringLiteral("Custom colour"));
        // Undoes what swatchButton set up for presets: the check, and the fixed width, which would
        // leave no room for the text. The height stays fixed, and SwatchButton::sizeHint gives the
        // new width.
        custom->setCheckable(false);
        custom->setMinimumWidth(0);
        custom->setMaximumWidth(QWIDGETSIZE_MAX);
        custom->setText(QStringLiteral("…"));
        custom->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
        line->addWidget(custom);
        return box;
    }, true);

    if (!opacity)
        return;
    addOption([this, brush](QWidget *parent) {
        auto [box, slider] = namedSlider(parent, QStringLiteral("Opacity"), QStringLiteral("opacity"),
                                         QStringLiteral("Opacity"), {10, 100}, 100);
        // Set before valueChanged is connected, so building the row doesn't store an opacity or
        // restyle the selection. The slider counts in percent: 0.4 stands at 40.
        slider->setValue(int(std::lround(m_editor.tools().effectiveOpacity(brush) * 100)));
        connect(slider, &QSlider::valueChanged, this, [this, brush, slider](int value) {
            // Read before setOpacity: a change it signals can reach refreshOptions, which clears
            // m_dragging when no slider is held down.
            const bool dragged = m_dragging == slider;
            m_editor.tools().setOpacity(brush, value / 100.0);
            // A key or a click beside the handle is an edit of its own; a drag restyles at its end.
            if (!dragged)
                m_editor.restyleSelection(std::nullopt, std::nullopt, m_editor.tools().effectiveOpacity(brush));
        });
        connect(slider, &QSlider::sliderReleased, this, [this, brush] {
            // Cleared first, so that the rebuild isn't held back. refreshOptions is called
            // outright because the refreshes during the drag were skipped.
            m_dragging = nullptr;
            // One restyle for the whole drag, at its end.
            m_editor.restyleSelection(std::nullopt, std::nullopt, m_editor.tools().effectiveOpacity(brush));
            refreshOptions();
        });
        return box;
    }, true);
}

// The lasso's row. It is rebuilt when the selection or the document changes, so what is enabled is
// worked out here once.
void PaperEditorView::selectionControls()
{
    const std::vector<QString> &selection = m_editor.selection();
    if (selection.empty()) {
        addOption([](QWidget *parent) {
            return secondary(QStringLiteral("Draw around objects to select them; click one to select it."), parent);
        });
        return;
    }
    const QString count =
        selection.size() == 1 ? QStringLiteral("1 selected") : QStringLiteral("%1 selected").arg(selection.size());
    addOption([count](QWidget *parent) { return secondary(count, parent); });
    bool grouped = false;
    // One grouped object is enough to offer Ungroup, even if the others selected are loose.
    for (const PaperObject &object : m_editor.selectedObjects())
        grouped = grouped || object.group();
    button(QStringLiteral("Group"), [this] { m_editor.group(); }, selection.size() >= 2);
    button(QStringLiteral("Ungroup"), [this] { m_editor.ungroup(); }, grouped);
    addOption([this](QWidget *parent) {
        auto *arrange = new QToolButton(parent);
        arrange->setText(QStringLiteral("Arrange"));
        arrange->setPopupMode(QToolButton::InstantPopup);
        auto *menu = new QMenu(arrange);
        using Z = PaperOps::ZOrderChange;
        for (const auto &[title, change] :
             std::vector<std::pair<QString, Z>>{{QStringLiteral("Bring to Front"), Z::front},
                                                {QStringLiteral("Bring Forward"), Z::forward},
                                                {QStringLiteral("Send Backward"), Z::backward},
                                                {QStringLiteral("Send to Back"), Z::back}})
            menu->addAction(title, this, [this, change] { m_editor.arrange(change); });
        // The menu is the button's child, so it goes when the button does.
        arrange->setMenu(menu);
        return arrange;
    });
    if (m_editor.selectionIsRecognisedShape())
        button(QStringLiteral("Revert to Ink"), [this] { m_editor.revertToInk(); });
    button(QStringLiteral("Duplicate"), [this] { m_editor.duplicateSelection(); });
    button(QStringLiteral("Delete"), [this] { m_editor.deleteSelection(); });
    addOption([this](QWidget *parent) {
        auto [box, line] = group(parent, 6);
        for (const PaperColor &color : PaperColor::inkPresets())
            line->addWidget(swatchButton(color.hex, false, color.name, [this, hex = color.hex] {
                m_editor.restyleSelection(hex, std::nullopt, std::nullopt);
            }, box));
        return box;
    });
}

// A row of buttons of which one is chosen. The type_identity_t keeps `choose` out of template
// deduction, so callers can pass a lambda; Choice is deduced from the other two arguments.
template <typename Choice>
void PaperEditorView::picker(const QString &name, const std::vector<Choice> &choices, Choice current,
                             std::type_identity_t<std::function<void(Choice)>> choose)
{
    addOption([this, name, choices, current, choose](QWidget *parent) {
        auto [box, line] = group(parent, 2);
        box->setAccessibleName(name);
        // One segment always chosen: a click on the chosen one leaves it so, as the setting
        // it stands for doesn't change.
        auto *segments = new QButtonGroup(box);
        segments->setExclusive(true);
        for (const Choice choice : choices) {
            const QString symbol = symbolOf(choice);
            // A choice with a symbol shows just that and carries its title as tooltip and
            // accessible name; one without shows the title as text.
            auto *made = optionButton(symbol.isEmpty() ? PaperTools::title(choice) : QString(), choice == current, box);
            if (!symbol.isEmpty()) {
                paperSymbolButton(made);
                made->setIcon(paperSymbol(symbol));
                made->setToolTip(PaperTools::title(choice));
                made->setAccessibleName(PaperTools::title(choice));
            } else {
                paperChosenLook(made);
            }
            // A click on the segment already chosen calls this too, with the value already set.
            connect(made, &QToolButton::clicked, this, [choose, choice] { choose(choice); });
            segments->addButton(made);
            line->addWidget(made);
        }
        return box;
    });
}

// Clears the options row and builds it again from the tool state and the selection. In a read-only
// editor it is left empty.
void PaperEditorView::refreshOptions()
{
    // Rebuilt under a held slider, the drag would end in a deleted widget.
    if (m_dragging && m_dragging->isSliderDown())
        return;
    m_dragging = nullptr;
    // The control that has the keyboard keeps it in the rebuilt row (a slider moved by keys).
    QWidget *focused = window()->focusWidget();
    const QString kept = focused && m_options->isAncestorOf(focused) ? focused->objectName() : QString();
    // Notes the widgets of that name before clearing, because an old one can still be a child of
    // the strip after it. The search below skips those, so the focus lands on a new one. A control
    // without an object name doesn't get the focus back.
    const QList<QWidget *> old = kept.isEmpty() ? QList<QWidget *>() : m_options->findChildren<QWidget *>(kept);
    clearPaperStrip(m_options);
    if (m_editor.isEditable())
        buildOptions();
    if (kept.isEmpty())
        return;
    for (QWidget *made : m_options->findChildren<QWidget *>(kept))
        if (!old.contains(made)) {
            made->setFocus(Qt::OtherFocusReason);
            break;
        }
}

// One case a tool. The pickers get their current value now, while the other items read the tool
// state when their widget is made.
void PaperEditorView::buildOptions()
{
    PaperToolState &tools = m_editor.tools();
    // Shared by the pens and the shapes, which both offer it as their last item.
    const auto recognise = [this] {
        addOption([this](QWidget *parent) {
            auto *toggle = new BarCheckBox(QStringLiteral("Recognise Shapes"), parent);
            toggle->setChecked(m_editor.tools().autoRecognize());
            toggle->setToolTip(QStringLiteral(
                "Turn finished strokes into shapes when they look like one. Draw and hold always does."));
            connect(toggle, &QCheckBox::toggled, this, [this](bool on) { m_editor.tools().setAutoRecognize(on); });
            return toggle;
        });
    };
    switch (tools.tool()) {
    case PaperTool::pen: {
        picker(QStringLiteral("Brush"), PaperTools::allPens(), tools.pen(), [this](PaperPen pen) { m_editor.tools().setPen(pen); });
        // Goes by the brush of the pen in hand, so each pen brings its own widths, colours and
        // opacity.
        brushControls(tools.brush(), true);
        recognise();
        break;
    }
    case PaperTool::highlighter:
        // This name is also what brushControls compares to pick the smaller scale for its width
        // pictures.
        brushControls(QStringLiteral("highlighter"), true);
        break;
    case PaperTool::eraser: {
        picker(QStringLiteral("Eraser"), PaperTools::allEraserModes(), tools.eraserMode(),
               [this](PaperEraserMode mode) { m_editor.tools().setEraserMode(mode); });
        addOption([this](QWidget *parent) {
            auto [box, size] = namedSlider(parent, QStringLiteral("Size"), QStringLiteral("eraserSize"),
                                           QStringLiteral("Eraser size"), {2, 40}, 120);
            size->setValue(int(std::lround(m_editor.tools().eraserSize())));
            // Goes to the tool state alone: nothing on the page has an eraser size to restyle.
            connect(size, &QSlider::valueChanged, this, [this](int value) { m_editor.tools().setEraserSize(value); });
            connect(size, &QSlider::sliderReleased, this, [this] {
                m_dragging = nullptr;
                // The change signals during the drag rebuilt nothing, so the row catches up here.
                refreshOptions();
            });
            return box;
        });
        break;
    }
    case PaperTool::shape: {
        picker(QStringLiteral("Shape"), PaperTools::allShapeKinds(), tools.shapeKind(),
               [this](PaperShapeKind kind) { m_editor.tools().setShapeKind(kind); });
        // Shapes are drawn with the ballpoint's settings, so a width or colour chosen here is the
        // ballpoint's too. Opacity is left out.
        brushControls(QStringLiteral("ballpoint"), false);
        addOption([this](QWidget *parent) {
            auto *fill = new BarCheckBox(QStringLiteral("Fill"), parent);
            fill->setObjectName(QStringLiteral("fill"));
            // The box stands for whether a fill is set at all. Ticking it sets this one colour,
            // and clearing it stores nullopt, so an earlier fill of another colour doesn't come
            // back.
            fill->setChecked(m_editor.tools().shapeFill().has_value());
            connect(fill, &QCheckBox::toggled, this, [this](bool on) {
                m_editor.tools().setShapeFill(on ? std::optional<QString>(QStringLiteral("#FFF3B0")) : std::nullopt);
            });
            return fill;
        });
        recognise();
        break;
    }
    case PaperTool::lasso:
        selectionControls();
        break;
    case PaperTool::sticky:
        addOption([this](QWidget *parent) {
            auto [box, line] = group(parent, 6);
            for (const QString &name : PaperColor::stickyNames()) {
                QString title = name;
                // Writes to the first character, so a sticky name must not be empty. The stored
                // name keeps its own case; just the tooltip is capitalised.
                title[0] = title[0].toUpper();
                auto *made = swatchButton(hexString(PaperPalette::sticky(name)), m_editor.tools().stickyColor() == name,
                                          title, [this, name] {
                                              // Stored for the notes to come, then handed to the
                                              // editor under the same name.
                                              m_editor.tools().setStickyColor(name);
                                              m_editor.setSticky(name);
                                          }, box);
                line->addWidget(made);
            }
            return box;
        });
        break;
    case PaperTool::text:
        addOption([](QWidget *parent) {
            return secondary(QStringLiteral("Click on the page to add a text box. Format it with the Format menu."),
                             parent);
        });
        break;
    // Has no options. The case is listed so that the switch covers the tool.
    case PaperTool::image:
        break;
    }
}

// Brings the page label, the zoom readout and the undo buttons up to date. The page label isn't
// touched directly; its own `follow` answers the signal.
void PaperEditorView::refreshLabels()
{
    emit labelsChanged();
    const QString zoom = zoomText(m_editor.zoom());
    // The text goes in before the measuring below, since the button's size hint is worked out from
    // the text it has.
    m_zoomAction->setText(zoom);
    // As wide as "400 %" in the widest digits, so the bar keeps still while zooming.
    const QFontMetrics metrics = m_zoom->fontMetrics();
    // Adds what the present text lacks: with "50 %" at 30 and the wide "400 %" at 40, the minimum
    // is the hint and 10 more. A zoom text wider than that adds nothing, so the hint alone counts.
    m_zoom->setMinimumWidth(m_zoom->sizeHint().width()
                            + std::max(0, fixedDigitsWidth(metrics, zoomText(4)) - metrics.horizontalAdvance(zoom)));
    m_zoom->setAccessibleName(QStringLiteral("Zoom, %1 percent").arg(int(std::lround(m_editor.zoom() * 100))));
    if (m_undo) {
        const PaperUndoManager &undo = m_editor.controller().undoManager();
        // An empty history greys the button out; the revision signal brings the view here after
        // each edit.
        m_undo->defaultAction()->setEnabled(undo.canUndo());
        m_redo->defaultAction()->setEnabled(undo.canRedo());
    }
}

QString PaperEditorView::undoText() const { return m_canvas->undoText(); }

QString PaperEditorView::redoText() const { return m_canvas->redoText(); }

// Answers for undo and redo alone; any other name is false without the canvas being asked.
bool PaperEditorView::canPerform(const QString &action) const
{
    return (action == QLatin1String("undo") || action == QLatin1String("redo")) && m_canvas->canPerform(action);
}

// Goes by way of the canvas, unlike the bar's Undo button, which calls the editor directly.
void PaperEditorView::undo() { m_canvas->undo(); }

void PaperEditorView::redo() { m_canvas->redo(); }

void PaperEditorView::paperInsertPicture() { m_canvas->paperInsertPicture(); }

} // namespace tovra
