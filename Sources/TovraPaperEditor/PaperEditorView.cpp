#include "TovraPaperEditor/PaperEditorView.h"

#include "TovraEditor/FlowLayout.h"
#include "TovraPaperEditor/PaperCanvasView.h"
#include "TovraPaperEditor/PaperEditor.h"
#include "TovraPaperEditor/PaperPageSidebar.h"
#include "TovraPaperEngine/PaperRenderer.h"
#include "TovraPaperEditor/PaperTools.h"

#include "TovraPaperEngine/PaperUndoManager.h"

#include <QtGui/QPainter>
#include <QtWidgets/QButtonGroup>
#include <QtWidgets/QCheckBox>
#include <QtWidgets/QColorDialog>
#include <QtWidgets/QMenu>
#include <QtWidgets/QSlider>
#include <QtWidgets/QHBoxLayout>
#include <QtWidgets/QLabel>
#include <QtWidgets/QToolButton>
#include <QtWidgets/QVBoxLayout>

#include <cmath>

namespace tovra {

namespace {

QIcon swatch(const QColor &color, bool chosen)
{
    QPixmap pixmap(18, 18);
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(chosen ? QPen(QColor(0, 122, 255), 2) : QPen(QColor(0, 0, 0, 60), 1));
    painter.setBrush(color);
    painter.drawEllipse(QRectF(2, 2, 14, 14));
    return QIcon(pixmap);
}

// Never narrower than its text: a row too long for its window widens the window instead.
void fixedWidth(QWidget *widget)
{
    widget->setSizePolicy(QSizePolicy::Fixed, widget->sizePolicy().verticalPolicy());
    widget->setMinimumWidth(widget->sizeHint().width());
}

QLabel *secondary(const QString &text, QWidget *parent)
{
    auto *label = new QLabel(text, parent);
    QPalette muted = label->palette();
    muted.setColor(QPalette::WindowText, muted.color(QPalette::PlaceholderText));
    label->setPalette(muted);
    fixedWidth(label);
    return label;
}

// A sentence about the tool: it wraps where the row is narrower than it.
QLabel *hint(const QString &text, QWidget *parent)
{
    auto *label = secondary(text, parent);
    label->setWordWrap(true);
    label->setMinimumWidth(0);
    label->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    return label;
}

QToolButton *optionButton(const QString &text, bool checked, QWidget *parent)
{
    auto *button = new QToolButton(parent);
    button->setText(text);
    button->setCheckable(true);
    button->setChecked(checked);
    button->setAutoRaise(true);
    return button;
}

} // namespace

PaperEditorView::PaperEditorView(PaperEditor &editor, QWidget *parent) : QWidget(parent), m_editor(editor)
{
    setObjectName(QStringLiteral("paperEditorView"));
    auto *rows = new QVBoxLayout(this);
    rows->setContentsMargins(0, 0, 0, 0);
    rows->setSpacing(0);

    m_toolBar = new QWidget(this);
    m_toolBar->setObjectName(QStringLiteral("paperToolBar"));
    auto *bar = new FlowLayout(2, 2, m_toolBar);
    bar->setContentsMargins(8, 4, 8, 4);
    bar->setKeepsItemsWhole(true);
    const auto barButton = [this](const QString &name, const QString &text, const QString &tip) {
        auto *button = new QToolButton(m_toolBar);
        button->setObjectName(name);
        button->setText(text);
        button->setToolTip(tip);
        button->setAccessibleName(tip);
        button->setAutoRaise(true);
        fixedWidth(button);
        return button;
    };
    if (editor.isEditable()) {
        m_undo = barButton(QStringLiteral("undo"), QStringLiteral("Undo"), QStringLiteral("Undo"));
        m_redo = barButton(QStringLiteral("redo"), QStringLiteral("Redo"), QStringLiteral("Redo"));
        connect(m_undo, &QToolButton::clicked, this, [this] { m_editor.undo(); });
        connect(m_redo, &QToolButton::clicked, this, [this] { m_editor.redo(); });
        bar->addWidget(m_undo);
        bar->addWidget(m_redo);
        bar->addItem(new QSpacerItem(8, 0, QSizePolicy::Fixed, QSizePolicy::Minimum));
        auto *group = new QButtonGroup(m_toolBar);
        for (PaperTool tool : PaperTools::allTools()) {
            auto *button = new QToolButton(m_toolBar);
            button->setObjectName(QStringLiteral("tool.") + PaperTools::rawValue(tool));
            button->setText(PaperTools::title(tool));
            button->setToolTip(QStringLiteral("%1 (%2)").arg(PaperTools::title(tool)).arg(PaperTools::key(tool).toUpper()));
            button->setCheckable(true);
            button->setAutoRaise(true);
            fixedWidth(button);
            group->addButton(button);
            bar->addWidget(button);
            m_tools[int(tool)] = button;
            connect(button, &QToolButton::clicked, this, [this, tool] { m_canvas->choose(tool); });
        }
    } else {
        auto *readOnly = new QLabel(QStringLiteral("Read only"), m_toolBar);
        readOnly->setObjectName(QStringLiteral("readOnly"));
        readOnly->setToolTip(
            QStringLiteral("Paper Notes can be viewed here; editing them is turned off on this computer (Settings › Labs)."));
        bar->addWidget(readOnly);
    }
    // The page label and what follows keep to the bar's right end.
    bar->setTrailingFrom(bar->count(), 8);
    m_page = new QLabel(m_toolBar);
    m_page->setObjectName(QStringLiteral("pageText"));
    bar->addWidget(m_page);
    bar->addItem(new QSpacerItem(6, 0, QSizePolicy::Fixed, QSizePolicy::Minimum));
    m_zoom = barButton(QStringLiteral("zoomMenu"), zoomText(1), QStringLiteral("Zoom"));
    m_zoom->setPopupMode(QToolButton::InstantPopup);
    auto *zoomMenu = new QMenu(m_zoom);
    zoomMenu->addAction(QStringLiteral("Zoom In"), this, [this] { m_editor.zoomIn(); });
    zoomMenu->addAction(QStringLiteral("Zoom Out"), this, [this] { m_editor.zoomOut(); });
    zoomMenu->addAction(QStringLiteral("Actual Size"), this, [this] { m_editor.actualSize(); });
    zoomMenu->addAction(QStringLiteral("Fit Width"), this, [this] { m_editor.fitWidth(); });
    zoomMenu->addSeparator();
    for (const double step : PaperEditor::zoomSteps())
        zoomMenu->addAction(QStringLiteral("%1 %").arg(int(step * 100)), this, [this, step] { m_editor.setZoom(step); });
    m_zoom->setMenu(zoomMenu);
    bar->addWidget(m_zoom);
    if (editor.isEditable()) {
        m_addPage = barButton(QStringLiteral("addPage"), QStringLiteral("Add Page"), QStringLiteral("Add Page"));
        connect(m_addPage, &QToolButton::clicked, this, [this] { m_editor.addPage(); });
        bar->addWidget(m_addPage);
    }
    m_end = new QHBoxLayout;
    m_end->setSpacing(2);
    bar->addLayout(m_end);
    rows->addWidget(m_toolBar);

    m_toolRow = new QWidget(this);
    m_toolRow->setObjectName(QStringLiteral("paperToolRow"));
    auto *row = new QVBoxLayout(m_toolRow);
    row->setContentsMargins(12, 5, 12, 5);
    m_options = new QWidget(m_toolRow);
    m_optionsRow = new FlowLayout(10, 4, m_options);
    m_optionsRow->setKeepsItemsWhole(true);
    row->addWidget(m_options);
    m_toolRow->setVisible(editor.isEditable());
    rows->addWidget(m_toolRow);

    auto *body = new QHBoxLayout;
    body->setSpacing(0);
    m_sidebar = new PaperPageSidebar(editor, this);
    body->addWidget(m_sidebar);
    m_canvas = new PaperCanvasView(editor, this);
    body->addWidget(m_canvas, 1);
    rows->addLayout(body, 1);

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
    refreshTools();
    refreshOptions();
    refreshLabels();
}

QAbstractButton *PaperEditorView::toolButton(PaperTool tool) const
{
    const auto found = m_tools.find(int(tool));
    return found == m_tools.end() ? nullptr : found->second;
}

void PaperEditorView::setSidebarVisible(bool shows) { m_sidebar->setVisible(shows); }

QString PaperEditorView::pageText(int index, int count)
{
    // No current page, or no pages at all, reads as the first.
    const int n = index >= 0 && index < count ? index + 1 : 1;
    return QStringLiteral("Page %1 of %2").arg(n).arg(std::max(count, 0));
}

QString PaperEditorView::zoomText(double zoom)
{
    return QStringLiteral("%1 %").arg(int(std::lround(zoom * 100)));
}

void PaperEditorView::refreshTools()
{
    const PaperTool chosen = m_editor.tools().tool();
    for (const auto &[tool, button] : m_tools)
        button->setChecked(tool == int(chosen));
}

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

std::optional<QColor> PaperEditorView::colorOf(const QString &hex)
{
    if (hex.size() != 7 || !hex.startsWith(QLatin1Char('#')))
        return std::nullopt;
    bool ok = false;
    const uint value = QStringView(hex).mid(1).toUInt(&ok, 16);
    if (!ok)
        return std::nullopt;
    return QColor(int((value >> 16) & 0xff), int((value >> 8) & 0xff), int(value & 0xff));
}

QToolButton *PaperEditorView::button(const QString &text, const std::function<void()> &action, bool enabled)
{
    auto *made = new QToolButton(m_options);
    made->setText(text);
    made->setEnabled(enabled);
    fixedWidth(made);
    connect(made, &QToolButton::clicked, this, action);
    m_optionsRow->addWidget(made);
    return made;
}

QToolButton *PaperEditorView::swatchButton(const QString &hex, bool chosen, const QString &tip,
                                           const std::function<void()> &action)
{
    auto *made = new QToolButton(m_options);
    made->setAutoRaise(true);
    made->setToolTip(tip);
    made->setAccessibleName(tip);
    made->setIcon(swatch(colorOf(hex).value_or(Qt::black), chosen));
    fixedWidth(made);
    connect(made, &QToolButton::clicked, this, action);
    return made;
}

void PaperEditorView::brushControls(const QString &brush, bool opacity)
{
    PaperToolState &tools = m_editor.tools();
    auto *widths = new QHBoxLayout;
    widths->setSpacing(2);
    const std::vector<double> presets = tools.widthPresets(brush);
    const double k = brush == QLatin1String("highlighter") ? 0.4 : 1.2;
    for (int i = 0; i < int(presets.size()); ++i) {
        const double w = presets[std::size_t(i)];
        auto *made = optionButton(QString(), tools.width(brush) == w, m_options);
        QPixmap capsule(26, 22);
        capsule.fill(Qt::transparent);
        {
            QPainter painter(&capsule);
            painter.setRenderHint(QPainter::Antialiasing);
            const double h = std::min(std::max(w * k, 1.5), 8.0);
            painter.setPen(Qt::NoPen);
            painter.setBrush(palette().color(QPalette::WindowText));
            painter.drawRoundedRect(QRectF(5, (22 - h) / 2, 16, h), h / 2, h / 2);
        }
        made->setIcon(QIcon(capsule));
        made->setIconSize(capsule.size());
        made->setToolTip(QStringLiteral("Width %1 pt").arg(w));
        made->setAccessibleName(QStringLiteral("Width %1 points").arg(w));
        fixedWidth(made);
        connect(made, &QToolButton::clicked, this, [this, brush, i, w] {
            m_editor.tools().setWidthIndex(brush, i);
            m_editor.restyleSelection(std::nullopt, w, std::nullopt);
        });
        widths->addWidget(made);
    }
    m_optionsRow->addLayout(widths);

    auto *colors = new QHBoxLayout;
    colors->setSpacing(6);
    const std::vector<QString> hexes = tools.colorPresets(brush);
    for (int i = 0; i < int(hexes.size()); ++i) {
        const QString hex = hexes[std::size_t(i)];
        const bool chosen = tools.color(brush).compare(hex, Qt::CaseInsensitive) == 0;
        colors->addWidget(swatchButton(hex, chosen, PaperColor::nameOf(hex), [this, brush, i, hex] {
            m_editor.tools().setColorIndex(brush, i);
            m_editor.restyleSelection(hex, std::nullopt, std::nullopt);
        }));
    }
    auto *custom = swatchButton(tools.color(brush), false, QStringLiteral("Other Colour…"), [this, brush] {
        const QColor current = colorOf(m_editor.tools().color(brush)).value_or(Qt::black);
        std::optional<QColor> picked;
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
    });
    custom->setObjectName(QStringLiteral("customColor"));
    custom->setText(QStringLiteral("…"));
    custom->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    fixedWidth(custom);
    colors->addWidget(custom);
    m_optionsRow->addLayout(colors);

    if (!opacity)
        return;
    auto *named = new QHBoxLayout; // the slider stays beside its name
    named->setSpacing(10);
    named->addWidget(secondary(QStringLiteral("Opacity"), m_options));
    auto *slider = new QSlider(Qt::Horizontal, m_options);
    slider->setObjectName(QStringLiteral("opacity"));
    slider->setAccessibleName(QStringLiteral("Opacity"));
    slider->setRange(10, 100);
    slider->setValue(int(std::lround(tools.effectiveOpacity(brush) * 100)));
    slider->setFixedWidth(100);
    connect(slider, &QSlider::sliderPressed, this, [this, slider] { m_dragging = slider; });
    connect(slider, &QSlider::valueChanged, this,
            [this, brush](int value) { m_editor.tools().setOpacity(brush, value / 100.0); });
    connect(slider, &QSlider::sliderReleased, this, [this, brush] {
        m_dragging = nullptr;
        // One restyle for the whole drag, at its end.
        m_editor.restyleSelection(std::nullopt, std::nullopt, m_editor.tools().effectiveOpacity(brush));
        refreshOptions();
    });
    named->addWidget(slider);
    m_optionsRow->addLayout(named);
}

void PaperEditorView::selectionControls()
{
    const std::vector<QString> &selection = m_editor.selection();
    if (selection.empty()) {
        m_optionsRow->addWidget(
            hint(QStringLiteral("Draw around objects to select them; click one to select it."), m_options));
        return;
    }
    m_optionsRow->addWidget(secondary(selection.size() == 1 ? QStringLiteral("1 selected")
                                                            : QStringLiteral("%1 selected").arg(selection.size()),
                                      m_options));
    bool grouped = false;
    for (const PaperObject &object : m_editor.selectedObjects())
        grouped = grouped || object.group();
    button(QStringLiteral("Group"), [this] { m_editor.group(); }, selection.size() >= 2);
    button(QStringLiteral("Ungroup"), [this] { m_editor.ungroup(); }, grouped);
    QToolButton *arrange = button(QStringLiteral("Arrange"), [] {});
    arrange->setPopupMode(QToolButton::InstantPopup);
    auto *menu = new QMenu(arrange);
    using Z = PaperOps::ZOrderChange;
    for (const auto &[title, change] : std::vector<std::pair<QString, Z>>{{QStringLiteral("Bring to Front"), Z::front},
                                                                         {QStringLiteral("Bring Forward"), Z::forward},
                                                                         {QStringLiteral("Send Backward"), Z::backward},
                                                                         {QStringLiteral("Send to Back"), Z::back}})
        menu->addAction(title, this, [this, change] { m_editor.arrange(change); });
    arrange->setMenu(menu);
    fixedWidth(arrange);
    if (m_editor.selectionIsRecognisedShape())
        button(QStringLiteral("Revert to Ink"), [this] { m_editor.revertToInk(); });
    button(QStringLiteral("Duplicate"), [this] { m_editor.duplicateSelection(); });
    button(QStringLiteral("Delete"), [this] { m_editor.deleteSelection(); });
    auto *inks = new QHBoxLayout;
    inks->setSpacing(6);
    for (const PaperColor &color : PaperColor::inkPresets())
        inks->addWidget(swatchButton(color.hex, false, color.name, [this, hex = color.hex] {
            m_editor.restyleSelection(hex, std::nullopt, std::nullopt);
        }));
    m_optionsRow->addLayout(inks);
}

template <typename Choice>
void PaperEditorView::picker(const std::vector<Choice> &choices, Choice current,
                             std::type_identity_t<std::function<void(Choice)>> choose)
{
    auto *segments = new QHBoxLayout;
    segments->setSpacing(2);
    for (const Choice choice : choices) {
        auto *made = optionButton(PaperTools::title(choice), choice == current, m_options);
        fixedWidth(made);
        connect(made, &QToolButton::clicked, this, [choose, choice] { choose(choice); });
        segments->addWidget(made);
    }
    m_optionsRow->addLayout(segments);
}

void PaperEditorView::refreshOptions()
{
    // Rebuilt under a held slider, the drag would end in a deleted widget.
    if (m_dragging && m_dragging->isSliderDown())
        return;
    m_dragging = nullptr;
    const std::function<void(QLayout *)> clear = [&clear](QLayout *layout) {
        while (QLayoutItem *item = layout->takeAt(0)) {
            if (QWidget *widget = item->widget()) {
                // Later, since a control's own signal may have asked for this; out of the row now.
                widget->hide();
                widget->setParent(nullptr);
                widget->deleteLater();
            } else if (QLayout *inner = item->layout()) {
                clear(inner);
            }
            delete item;
        }
    };
    clear(m_optionsRow);
    if (!m_editor.isEditable())
        return;
    PaperToolState &tools = m_editor.tools();
    const auto recognise = [this, &tools] {
        auto *toggle = new QCheckBox(QStringLiteral("Recognise Shapes"), m_options);
        toggle->setChecked(tools.autoRecognize());
        toggle->setToolTip(QStringLiteral(
            "Turn finished strokes into shapes when they look like one. Draw and hold always does."));
        fixedWidth(toggle);
        connect(toggle, &QCheckBox::toggled, this, [this](bool on) { m_editor.tools().setAutoRecognize(on); });
        m_optionsRow->addWidget(toggle);
    };
    switch (tools.tool()) {
    case PaperTool::pen: {
        picker(PaperTools::allPens(), tools.pen(), [this](PaperPen pen) { m_editor.tools().setPen(pen); });
        brushControls(tools.brush(), true);
        recognise();
        break;
    }
    case PaperTool::highlighter:
        brushControls(QStringLiteral("highlighter"), true);
        break;
    case PaperTool::eraser: {
        picker(PaperTools::allEraserModes(), tools.eraserMode(),
               [this](PaperEraserMode mode) { m_editor.tools().setEraserMode(mode); });
        auto *named = new QHBoxLayout; // the slider stays beside its name
        named->setSpacing(10);
        named->addWidget(secondary(QStringLiteral("Size"), m_options));
        auto *size = new QSlider(Qt::Horizontal, m_options);
        size->setObjectName(QStringLiteral("eraserSize"));
        size->setAccessibleName(QStringLiteral("Eraser size"));
        size->setRange(2, 40);
        size->setValue(int(std::lround(tools.eraserSize())));
        size->setFixedWidth(120);
        connect(size, &QSlider::sliderPressed, this, [this, size] { m_dragging = size; });
        connect(size, &QSlider::valueChanged, this, [this](int value) { m_editor.tools().setEraserSize(value); });
        connect(size, &QSlider::sliderReleased, this, [this] {
            m_dragging = nullptr;
            refreshOptions();
        });
        named->addWidget(size);
        m_optionsRow->addLayout(named);
        break;
    }
    case PaperTool::shape: {
        picker(PaperTools::allShapeKinds(), tools.shapeKind(),
               [this](PaperShapeKind kind) { m_editor.tools().setShapeKind(kind); });
        brushControls(QStringLiteral("ballpoint"), false);
        auto *fill = new QCheckBox(QStringLiteral("Fill"), m_options);
        fill->setObjectName(QStringLiteral("fill"));
        fill->setChecked(tools.shapeFill().has_value());
        fixedWidth(fill);
        connect(fill, &QCheckBox::toggled, this, [this](bool on) {
            m_editor.tools().setShapeFill(on ? std::optional<QString>(QStringLiteral("#FFF3B0")) : std::nullopt);
        });
        m_optionsRow->addWidget(fill);
        recognise();
        break;
    }
    case PaperTool::lasso:
        selectionControls();
        break;
    case PaperTool::sticky: {
        auto *stickies = new QHBoxLayout;
        stickies->setSpacing(6);
        for (const QString &name : PaperColor::stickyNames()) {
            QString title = name;
            title[0] = title[0].toUpper();
            auto *made = new QToolButton(m_options);
            made->setAutoRaise(true);
            made->setToolTip(title);
            made->setAccessibleName(title);
            made->setIcon(swatch(PaperPalette::sticky(name), tools.stickyColor() == name));
            fixedWidth(made);
            connect(made, &QToolButton::clicked, this, [this, name] {
                m_editor.tools().setStickyColor(name);
                m_editor.setSticky(name);
            });
            stickies->addWidget(made);
        }
        m_optionsRow->addLayout(stickies);
        break;
    }
    case PaperTool::text:
        m_optionsRow->addWidget(
            hint(QStringLiteral("Click on the page to add a text box. Format it with the Format menu."), m_options));
        break;
    case PaperTool::image:
        break;
    }
}

void PaperEditorView::refreshLabels()
{
    m_page->setText(pageText(m_editor.currentPageIndex(), int(m_editor.pages().size())));
    m_page->setAccessibleName(m_page->text());
    m_zoom->setText(zoomText(m_editor.zoom()));
    m_zoom->setAccessibleName(QStringLiteral("Zoom, %1 percent").arg(int(std::lround(m_editor.zoom() * 100))));
    fixedWidth(m_zoom);
    if (m_undo) {
        const PaperUndoManager &undo = m_editor.controller().undoManager();
        m_undo->setEnabled(undo.canUndo());
        m_redo->setEnabled(undo.canRedo());
    }
}

} // namespace tovra
