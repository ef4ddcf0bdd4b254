#include "TovraPaperEditor/PaperEditorView.h"

#include "TovraPaperEditor/PaperCanvasView.h"
#include "TovraPaperEditor/PaperEditor.h"
#include "TovraPaperEditor/PaperPageSidebar.h"
#include "TovraPaperEngine/PaperRenderer.h"
#include "TovraPaperEditor/PaperTools.h"

#include <QtGui/QPainter>
#include <QtWidgets/QButtonGroup>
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

    m_toolRow = new QWidget(this);
    m_toolRow->setObjectName(QStringLiteral("paperToolRow"));
    auto *row = new QHBoxLayout(m_toolRow);
    row->setContentsMargins(8, 4, 8, 4);
    row->setSpacing(2);
    auto *group = new QButtonGroup(m_toolRow);
    if (editor.isEditable()) {
        for (PaperTool tool : PaperTools::allTools()) {
            auto *button = new QToolButton(m_toolRow);
            button->setObjectName(QStringLiteral("tool.") + PaperTools::rawValue(tool));
            button->setText(PaperTools::title(tool));
            button->setToolTip(QStringLiteral("%1 (%2)").arg(PaperTools::title(tool)).arg(PaperTools::key(tool).toUpper()));
            button->setCheckable(true);
            button->setAutoRaise(true);
            group->addButton(button);
            row->addWidget(button);
            m_tools[int(tool)] = button;
            connect(button, &QToolButton::clicked, this, [this, tool] { m_canvas->choose(tool); });
        }
    } else {
        auto *readOnly = new QLabel(QStringLiteral("Read only"), m_toolRow);
        readOnly->setObjectName(QStringLiteral("readOnly"));
        row->addWidget(readOnly);
    }
    row->addSpacing(12);
    m_options = new QWidget(m_toolRow);
    m_optionsRow = new QHBoxLayout(m_options);
    m_optionsRow->setContentsMargins(0, 0, 0, 0);
    m_optionsRow->setSpacing(2);
    row->addWidget(m_options);
    row->addStretch();
    m_page = new QLabel(m_toolRow);
    m_page->setObjectName(QStringLiteral("pageText"));
    row->addWidget(m_page);
    row->addSpacing(8);
    m_zoom = new QLabel(m_toolRow);
    m_zoom->setObjectName(QStringLiteral("zoomText"));
    row->addWidget(m_zoom);
    m_end = new QHBoxLayout;
    row->addLayout(m_end);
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
    if (count <= 0)
        return {};
    return QStringLiteral("Page %1 of %2").arg(index + 1).arg(count);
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

void PaperEditorView::refreshOptions()
{
    while (QLayoutItem *item = m_optionsRow->takeAt(0)) {
        delete item->widget();
        delete item;
    }
    if (!m_editor.isEditable())
        return;
    PaperToolState &tools = m_editor.tools();
    switch (tools.tool()) {
    case PaperTool::pen:
    case PaperTool::highlighter: {
        const QString brush = tools.brush();
        if (tools.tool() == PaperTool::pen)
            for (PaperPen pen : PaperTools::allPens()) {
                auto *button = optionButton(PaperTools::title(pen), tools.pen() == pen, m_options);
                connect(button, &QToolButton::clicked, this, [this, pen] { m_editor.tools().setPen(pen); });
                m_optionsRow->addWidget(button);
            }
        m_optionsRow->addSpacing(8);
        const std::vector<QString> colors = tools.colorPresets(brush);
        for (int i = 0; i < int(colors.size()); ++i) {
            auto *button = new QToolButton(m_options);
            button->setAutoRaise(true);
            button->setToolTip(PaperColor::nameOf(colors[std::size_t(i)]));
            const bool chosen = tools.color(brush).compare(colors[std::size_t(i)], Qt::CaseInsensitive) == 0;
            button->setIcon(swatch(PaperPalette::rgb(colors[std::size_t(i)]).value_or(Qt::black), chosen));
            connect(button, &QToolButton::clicked, this, [this, brush, i] { m_editor.tools().setColorIndex(brush, i); });
            m_optionsRow->addWidget(button);
        }
        m_optionsRow->addSpacing(8);
        const std::vector<double> widths = tools.widthPresets(brush);
        for (int i = 0; i < int(widths.size()); ++i) {
            auto *button = optionButton(QString::number(widths[std::size_t(i)]), tools.width(brush) == widths[std::size_t(i)],
                                        m_options);
            connect(button, &QToolButton::clicked, this, [this, brush, i] { m_editor.tools().setWidthIndex(brush, i); });
            m_optionsRow->addWidget(button);
        }
        break;
    }
    case PaperTool::eraser:
        for (PaperEraserMode mode : PaperTools::allEraserModes()) {
            auto *button = optionButton(PaperTools::title(mode), tools.eraserMode() == mode, m_options);
            connect(button, &QToolButton::clicked, this, [this, mode] { m_editor.tools().setEraserMode(mode); });
            m_optionsRow->addWidget(button);
        }
        break;
    case PaperTool::shape:
        for (PaperShapeKind kind : PaperTools::allShapeKinds()) {
            auto *button = optionButton(PaperTools::title(kind), tools.shapeKind() == kind, m_options);
            connect(button, &QToolButton::clicked, this, [this, kind] { m_editor.tools().setShapeKind(kind); });
            m_optionsRow->addWidget(button);
        }
        break;
    case PaperTool::lasso: {
        const bool some = !m_editor.selection().empty();
        for (const auto &[title, action] : std::vector<std::pair<QString, std::function<void()>>>{
                 {QStringLiteral("Group"), [this] { m_editor.group(); }},
                 {QStringLiteral("Ungroup"), [this] { m_editor.ungroup(); }},
                 {QStringLiteral("Delete"), [this] { m_editor.deleteSelection(); }}}) {
            auto *button = new QToolButton(m_options);
            button->setText(title);
            button->setAutoRaise(true);
            button->setEnabled(some);
            connect(button, &QToolButton::clicked, this, action);
            m_optionsRow->addWidget(button);
        }
        break;
    }
    case PaperTool::sticky:
        for (const QString &name : PaperColor::stickyNames()) {
            auto *button = new QToolButton(m_options);
            button->setAutoRaise(true);
            button->setToolTip(name);
            button->setIcon(swatch(PaperPalette::sticky(name), tools.stickyColor() == name));
            connect(button, &QToolButton::clicked, this, [this, name] { m_editor.tools().setStickyColor(name); });
            m_optionsRow->addWidget(button);
        }
        break;
    case PaperTool::text:
    case PaperTool::image:
        break;
    }
}

void PaperEditorView::refreshLabels()
{
    m_page->setText(pageText(m_editor.currentPageIndex(), int(m_editor.pages().size())));
    m_zoom->setText(zoomText(m_editor.zoom()));
}

} // namespace tovra
