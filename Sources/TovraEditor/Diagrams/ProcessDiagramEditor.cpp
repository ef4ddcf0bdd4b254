/*
 * Builds a step editor with a scrolling preview on top, an editable list of rows below it and
 * Cancel and Done at the foot. Edits go to the model first, and its signals then drive syncRows,
 * refreshState, relayoutPreview and reportChange, so the widgets follow the model rather than each
 * other. Keys arrive through an application-wide event filter, become commands in commandFor and
 * are carried out by run. The preview canvas paints the layout it was last handed and sends clicks
 * back to the editor, which selects and focuses the matching row. The outcome leaves through
 * m_done, with a diagram for Done and nullopt for Cancel or Escape.
 */
#include "TovraEditor/Diagrams/ProcessDiagramEditor.h"

#include "TovraText/AppPasteboard.h"

#include <QtCore/QMimeData>
#include <QtCore/QPropertyAnimation>
#include <QtCore/QTimer>
#include <QtGui/QKeyEvent>
#include <QtGui/QPainter>
#include <QtGui/QPainterPath>
#include <QtWidgets/QApplication>
#include <QtWidgets/QButtonGroup>
#include <QtWidgets/QLabel>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QMenu>
#include <QtWidgets/QPlainTextEdit>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QScrollArea>
#include <QtWidgets/QScrollBar>
#include <QtWidgets/QToolButton>
#include <QtWidgets/QVBoxLayout>

#include <algorithm>

namespace tovra {

namespace {

constexpr double previewHeight = 180;
// The drawing starts 12 points into the preview's content: 8 of padding, 4 of drawing area.
constexpr double drawingInset = 12;

// A plain HLine frame is drawn in the WindowText colour, so that role is given the softer Mid
// colour here.
QFrame *divider(QWidget *parent)
{
    auto *line = new QFrame(parent);
    line->setFrameShape(QFrame::HLine);
    line->setFrameShadow(QFrame::Plain);
    line->setFixedHeight(1);
    QPalette pal = line->palette();
    pal.setColor(QPalette::WindowText, pal.color(QPalette::Mid));
    line->setPalette(pal);
    return line;
}

// Auto-exclusive buttons exclude each other only among siblings, so the segments of one control
// must be created with the same parent.
QToolButton *segment(const QString &text, const QString &symbol, QWidget *parent)
{
    auto *b = new QToolButton(parent);
    b->setText(text);
    b->setIcon(processSymbol(symbol, parent->palette().color(QPalette::WindowText)));
    b->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    b->setCheckable(true);
    b->setAutoExclusive(true);
    return b;
}

} // namespace

// Takes ownership of the model by becoming its parent, so the caller must not delete it. The
// parent is set before build, which makes the model an earlier child than the widgets; the
// destructor has to allow for that.
ProcessDiagramEditor::ProcessDiagramEditor(ProcessEditorModel *model, OnChange onChange, Done done, QWidget *parent)
    : QWidget(parent), m_model(model), m_onChange(std::move(onChange)), m_done(std::move(done))
{
    m_model->setParent(this);
    build();
}

ProcessDiagramEditor::ProcessDiagramEditor(const ProcessDiagram &diagram, std::optional<int> focusing,
                                           OnChange onChange, Done done, QWidget *parent)
    : ProcessDiagramEditor(new ProcessEditorModel(diagram, focusing), std::move(onChange), std::move(done), parent)
{
}

ProcessDiagramEditor::~ProcessDiagramEditor()
{
    // The model goes first among the children; nothing may reach it while the rows go.
    qApp->removeEventFilter(this);
    // Deleting a row that holds the keyboard focus makes the application emit focusChanged, and
    // that handler selects in the model and uses the rows. It is cut off first, along with the
    // model's own signals, so neither runs while the list is being torn down.
    disconnect(qApp, nullptr, this, nullptr);
    m_model->disconnect(this);
    delete m_listArea;
}

void ProcessDiagramEditor::build()
{
    setBackgroundRole(QPalette::Window);
    setAutoFillBackground(true);
    auto *stack = new QVBoxLayout(this);
    stack->setContentsMargins(0, 0, 0, 0);
    stack->setSpacing(0);

    m_previewArea = new QScrollArea(this);
    m_previewArea->setFixedHeight(int(previewHeight));
    m_previewArea->setFrameShape(QFrame::NoFrame);
    m_previewArea->setBackgroundRole(QPalette::Base);
    m_previewArea->setWidgetResizable(false);
    m_previewArea->setAccessibleDescription(QStringLiteral("Click or tap a step to edit it."));
    // The canvas is created without a parent; setWidget hands it to the scroll area, whose
    // viewport then becomes the parent that setDrawing measures.
    m_canvas = new ProcessPreviewCanvas(this);
    m_previewArea->setWidget(m_canvas);
    stack->addWidget(m_previewArea);
    stack->addWidget(divider(this));

    auto *header = new QHBoxLayout;
    header->setContentsMargins(12, 6, 12, 6);
    header->setSpacing(10);
    auto *direction = new QWidget(this);
    direction->setAccessibleName(QStringLiteral("Direction"));
    auto *segments = new QHBoxLayout(direction);
    segments->setContentsMargins(0, 0, 0, 0);
    segments->setSpacing(0);
    m_right = segment(QStringLiteral("Right"), QStringLiteral("arrow.right"), direction);
    m_down = segment(QStringLiteral("Down"), QStringLiteral("arrow.down"), direction);
    segments->addWidget(m_right);
    segments->addWidget(m_down);
    // The handlers listen to clicked, which setChecked does not emit, so refreshState can check a
    // segment without sending the direction back to the model.
    connect(m_right, &QAbstractButton::clicked, this, [this] { m_model->setDirection(ProcessDirection::right); });
    connect(m_down, &QAbstractButton::clicked, this, [this] { m_model->setDirection(ProcessDirection::down); });
    header->addWidget(direction);
    header->addStretch(1);
    m_more = new QToolButton(this);
    m_more->setAutoRaise(true);
    m_more->setMinimumSize(24, 24);
    m_more->setPopupMode(QToolButton::InstantPopup);
    m_more->setStyleSheet(QStringLiteral("QToolButton::menu-indicator { image: none; width: 0px; }"));
    m_more->setIcon(processSymbol(QStringLiteral("ellipsis.circle"), palette().color(QPalette::WindowText)));
    m_more->setAccessibleName(QStringLiteral("More"));
    m_moreMenu = new QMenu(m_more);
    m_more->setMenu(m_moreMenu);
    // The menu is filled each time it opens, because whether templates are offered depends on the
    // model at that moment.
    connect(m_moreMenu, &QMenu::aboutToShow, this, [this] { rebuildMoreMenu(); });
    header->addWidget(m_more);
    stack->addLayout(header);
    stack->addWidget(divider(this));

    m_listArea = new QScrollArea(this);
    m_listArea->setFrameShape(QFrame::NoFrame);
    m_listArea->setWidgetResizable(true);
    m_listArea->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_list = new QWidget(m_listArea);
    m_list->setAcceptDrops(true);
    // Drops on the list are handled in eventFilter, not in a widget class of its own.
    m_list->installEventFilter(this);
    m_listLayout = new QVBoxLayout(m_list);
    m_listLayout->setContentsMargins(12, 6, 12, 6);
    m_listLayout->setSpacing(4);
    auto *add = new QToolButton(m_list);
    add->setAutoRaise(true);
    add->setText(QStringLiteral("Add Step"));
    add->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    add->setIcon(processSymbol(QStringLiteral("plus.circle"), palette().color(QPalette::Highlight)));
    connect(add, &QToolButton::clicked, this, [this] { addStep(m_model->selection()); });
    m_addStep = add;
    // The button and the stretch go in before there are rows. syncRows inserts the rows from index
    // 0, so these two stay behind them.
    m_listLayout->addWidget(add, 0, Qt::AlignLeft);
    m_listLayout->addStretch(1);
    // The drop line is a child of the list but not in its layout; eventFilter places it by hand,
    // and it never shifts the rows.
    m_dropLine = new QFrame(m_list);
    m_dropLine->setAutoFillBackground(true);
    m_dropLine->setBackgroundRole(QPalette::Highlight);
    m_dropLine->hide();
    m_listArea->setWidget(m_list);
    stack->addWidget(m_listArea, 1);
    stack->addWidget(divider(this));

    auto *footer = new QHBoxLayout;
    footer->setContentsMargins(12, 12, 12, 12);
    footer->setSpacing(12);
    m_hint = new QLabel(QStringLiteral("Ctrl+Up Ctrl+Down move  ·  Ctrl+Alt+S shape  ·  Ctrl+Alt+L add way"), this);
    m_hint->setFont(processCalloutFont());
    // The Linux key names are longer than the symbols: the hint wraps rather than lose a command.
    m_hint->setWordWrap(true);
    // Setting a policy drops the label's own height-for-width; without it the footer stays one
    // line high and cuts the wrapped line.
    QSizePolicy hintPolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    hintPolicy.setHeightForWidth(true);
    m_hint->setSizePolicy(hintPolicy);
    m_hint->setMinimumWidth(40);
    // The role, not its colour now: the hint follows a change of appearance.
    m_hint->setForegroundRole(QPalette::PlaceholderText);
    footer->addWidget(m_hint, 1);
    m_cancel = new QPushButton(QStringLiteral("Cancel"), this);
    // Return on Cancel once Tab has reached it presses it, as Return on the focused Done does.
    m_cancel->setAutoDefault(true);
    connect(m_cancel, &QPushButton::clicked, this, [this] {
        if (m_done)
            m_done(std::nullopt);
    });
    m_doneButton = new QPushButton(QStringLiteral("Done"), this);
    m_doneButton->setDefault(true);
    m_doneButton->setToolTip(QStringLiteral("Done (Ctrl+Return)"));
    connect(m_doneButton, &QPushButton::clicked, this, [this] { run(ProcessEditorCommand::done); });
    footer->addWidget(m_cancel);
    footer->addWidget(m_doneButton);
    stack->addLayout(footer);

    // syncRows goes first, so that new rows have widgets before the rest of the state is brought
    // up to date.
    connect(m_model, &ProcessEditorModel::rowsChanged, this, [this] {
        syncRows();
        refreshState();
        relayoutPreview();
        reportChange();
    });
    connect(m_model, &ProcessEditorModel::directionChanged, this, [this] {
        refreshState();
        relayoutPreview();
        reportChange();
    });
    // A selection is not part of the diagram, so this handler redraws but does not call
    // reportChange.
    connect(m_model, &ProcessEditorModel::selectionChanged, this, [this] {
        refreshState();
        relayoutPreview();
    });
    // These signals concern what the rows themselves show, so the preview stays as it is and no
    // change is reported.
    auto refreshRows = [this] {
        for (auto &[id, row] : m_rows)
            row->refresh();
    };
    connect(m_model, &ProcessEditorModel::shapePickerChanged, this, refreshRows);
    connect(m_model, &ProcessEditorModel::wayPickerChanged, this, refreshRows);
    connect(m_model, &ProcessEditorModel::noteTitlesChanged, this, refreshRows);
    connect(m_model, &ProcessEditorModel::pickNoteChanged, this, refreshRows);
    connect(m_model, &ProcessEditorModel::previewWidthChanged, this, [this] { relayoutPreview(); });
    // A command can also come in through the model's keyPress. It passes the same isEnabled test
    // as a key caught by the event filter, and then the same run.
    connect(m_model, &ProcessEditorModel::keyPressChanged, this, [this] {
        if (const auto press = m_model->keyPress(); press && m_model->isEnabled(press->command))
            run(press->command);
    });
    // Focus going to nothing or outside the editor is ignored, so m_focus and the selection
    // outlast a visit to another window. Focus on a widget inside that is not a step field, such
    // as Done, clears m_focus but leaves the selection alone.
    connect(qApp, &QApplication::focusChanged, this, [this](QWidget *, QWidget *now) {
        if (!now || (now != this && !isAncestorOf(now)))
            return;
        m_focus = processField(now);
        if (m_focus)
            m_model->select(m_focus->row);
    });
    // Installed on the application so that keys meant for any descendant are seen before that
    // widget handles them. eventFilter narrows this to the editor and its children.
    qApp->installEventFilter(this);

    // The first fill is done by hand, since the signals report only later changes. reportChange is
    // left out, so building the editor does not call m_onChange.
    syncRows();
    refreshState();
    relayoutPreview();
}

// QFontInfo gives the size of the font really in use; a QFont set in pixels would report its point
// size as -1.
bool ProcessDiagramEditor::largeText() const { return QFontInfo(font()).pointSizeF() >= 16; }

void ProcessDiagramEditor::copy(const QString &text)
{
    AppPasteboard::copy([&](QMimeData &data) {
        data.setText(text);
        return true;
    });
}

ProcessStepRow *ProcessDiagramEditor::row(QUuid id) const
{
    const auto it = m_rows.find(id);
    return it == m_rows.end() ? nullptr : it->second;
}

void ProcessDiagramEditor::rebuildMoreMenu()
{
    m_moreMenu->clear();
    const QColor ink = palette().color(QPalette::WindowText);
    if (m_model->offersTemplates()) {
        m_moreMenu->addSection(QStringLiteral("Start From a Template"));
        for (ProcessTemplate t : allProcessTemplates) {
            QAction *a = m_moreMenu->addAction(title(t));
            connect(a, &QAction::triggered, this, [this, t] {
                m_model->apply(t);
                if (!m_model->rows().empty())
                    setFocusField(ProcessEditorField::text(m_model->rows().front().id));
            });
        }
        m_moreMenu->addSeparator();
    }
    QAction *copyAction = m_moreMenu->addAction(processSymbol(QStringLiteral("doc.on.doc"), ink),
                                                QStringLiteral("Copy as Mermaid"));
    // When the model has no valid result, the working diagram is copied instead, so the command
    // has something to copy in an unfinished state too.
    connect(copyAction, &QAction::triggered, this,
            [this] { copy(m_model->result().value_or(m_model->working()).mermaidBlock()); });
}

// Records the field, selects its row and then moves the keyboard focus. Passing nullopt only
// clears m_focus. A row without a widget, or a way outside the row's chips, leaves the row
// selected but the keyboard focus where it was: with two chips, only ways 0 and 1 are accepted.
void ProcessDiagramEditor::setFocusField(const std::optional<ProcessEditorField> &field)
{
    m_focus = field;
    if (!field)
        return;
    m_model->select(field->row);
    ProcessStepRow *r = row(field->row);
    if (!r)
        return;
    QWidget *target = r->textField();
    if (field->kind == ProcessEditorField::Kind::label) {
        const auto chips = r->chips();
        if (field->way < 0 || field->way >= int(chips.size()))
            return;
        target = chips[std::size_t(field->way)]->labelField();
    }
    target->setFocus(Qt::OtherFocusReason);
    // A row just added is laid out on the next turn.
    QTimer::singleShot(0, target, [this, target] { m_listArea->ensureWidgetVisible(target, 0, 0); });
}

// setFocusField finds the new row only once rowsChanged has run syncRows, which is where the row's
// widget is made. Returns nullopt, with the focus unchanged, when the model adds nothing.
std::optional<QUuid> ProcessDiagramEditor::addStep(QUuid after)
{
    const std::optional<QUuid> id = m_model->addStep(after);
    if (id)
        setFocusField(ProcessEditorField::text(*id));
    return id;
}

// Carries out a command in the model and then repairs the focus. Done is handled apart: without a
// result it does nothing, and the editor stays open.
void ProcessDiagramEditor::run(ProcessEditorCommand command)
{
    if (command == ProcessEditorCommand::done) {
        if (const std::optional<ProcessDiagram> result = m_model->result(); result && m_done)
            m_done(result);
        return;
    }
    // Copied before perform, because the edit can move the focus, and the focusChanged handler
    // would then overwrite m_focus.
    const std::optional<ProcessEditorField> saved = m_focus;
    if (!m_model->perform(command))
        return;
    switch (command) {
    case ProcessEditorCommand::moveUp:
    case ProcessEditorCommand::moveDown:
        // Restored on the next turn, when the moved row has settled in its new place in the list.
        if (saved)
            QTimer::singleShot(0, this, [this, saved] { setFocusField(saved); });
        break;
    case ProcessEditorCommand::removeEmptyStep:
        // The row that had the focus is gone, so the focus goes to the row the model has selected
        // now. With no row selected it is left alone.
        if (m_model->index(m_model->selection()))
            setFocusField(ProcessEditorField::text(m_model->selection()));
        break;
    default:
        break;
    }
}

// Brings the row widgets in line with the model, matched by id rather than by position, so a
// widget keeps its state when its row moves. A new id gets a widget, a changed order refills the
// layout, and widgets whose id has left the model are dropped later.
void ProcessDiagramEditor::syncRows()
{
    const auto &rows = m_model->rows();
    bool ordered = true, stale = false;
    for (std::size_t i = 0; i < rows.size(); ++i) {
        // operator[] adds a null entry for an unknown id, and the reference lets the new widget be
        // stored straight into it.
        ProcessStepRow *&widget = m_rows[rows[i].id];
        if (!widget) {
            widget = new ProcessStepRow(m_model, rows[i].id, this, [this](QUuid id) { addStep(id); }, m_list);
            ordered = false;
        } else if (m_listLayout->indexOf(widget) != int(i)) {
            ordered = false;
        }
    }
    if (!ordered) {
        // Taking a widget out of the layout and back keeps it, so focus follows a moved row.
        for (auto &[id, widget] : m_rows)
            m_listLayout->removeWidget(widget);
        for (std::size_t i = 0; i < rows.size(); ++i) {
            ProcessStepRow *widget = m_rows[rows[i].id];
            m_listLayout->insertWidget(int(i), widget);
            widget->show();
        }
    }
    for (auto &[id, widget] : m_rows) {
        if (m_model->index(id))
            widget->refresh();
        else
            stale = true;
    }
    // A move takes a row out and puts it back in two edits; its widget (and focus) survives
    // until the next turn of the event loop.
    if (stale)
        QTimer::singleShot(0, this, [this] {
            // The model is asked again here, not when the timer was set, so a row that has come
            // back in the meantime keeps its widget. erase returns the next iterator, which is why
            // the loop header does not advance.
            for (auto it = m_rows.begin(); it != m_rows.end();) {
                if (m_model->index(it->first)) {
                    ++it;
                    continue;
                }
                m_listLayout->removeWidget(it->second);
                it->second->hide();
                it->second->deleteLater();
                it = m_rows.erase(it);
            }
        });
}

void ProcessDiagramEditor::refreshState()
{
    m_doneButton->setEnabled(m_model->result().has_value());
    // With 99 rows one more can still be added; at 100 the button is disabled.
    m_addStep->setEnabled(m_model->rows().size() <= 99);
    (m_model->direction() == ProcessDirection::right ? m_right : m_down)->setChecked(true);
}

const ProcessDiagramLayout &ProcessDiagramEditor::previewLayout() const { return m_canvas->diagramLayout(); }

// Lays the diagram out afresh, hands it to the canvas and follows the selected step. Unless the
// model sets a width, the layout gets the preview's width less 32, but at least 80: an area 400
// wide gives 368, one 100 wide gives 80 rather than 68.
void ProcessDiagramEditor::relayoutPreview()
{
    const double w = m_previewArea->width();
    const double layoutWidth = std::max(80.0, m_model->previewWidth().value_or(w - 32));
    const bool dark = processDark(this);
    const ProcessDiagram preview = m_model->preview();
    auto layout = std::make_unique<ProcessDiagramLayout>(preview, layoutWidth, 13, dark);
    std::optional<int> selected;
    // The previewed diagram may have fewer nodes than the model has rows. A selection beyond them
    // is dropped here, and targetPoint relies on that when it indexes the nodes.
    if (const std::optional<int> i = m_model->index(m_model->selection()); i && *i < int(layout->nodes().size()))
        selected = *i;
    m_canvas->setDrawing(std::move(layout), selected, dark);
    m_previewArea->setAccessibleName(QStringLiteral("Preview: ") + preview.spokenText());
    // targetPoint reads the layout and selection from the canvas, so it must come after
    // setDrawing.
    const std::optional<QPointF> target = targetPoint();
    // Scrolls only when the target has moved, so a redraw that leaves it in place does not undo
    // the user's own scrolling. Until m_appeared is set, the preview jumps instead of gliding.
    if (target && target != m_lastTarget)
        scrollPreviewTo(*target, m_appeared);
    m_lastTarget = target;
}

// The scroll offset that centres the selected node, kept within the scrollable range; 24 is the
// inset on both sides. In an area 400 wide with a drawing of 600, a node centred at 500 asks for
// 500 + 12 - 200 = 312 and gets the limit, 224. One centred at 100 asks for -88 and gets 0.
std::optional<QPointF> ProcessDiagramEditor::targetPoint() const
{
    const std::optional<int> i = m_canvas->selectedIndex();
    if (!i)
        return std::nullopt;
    const QRectF b = previewLayout().nodes()[std::size_t(*i)].frame;
    const QSizeF size = previewLayout().size();
    const double w = m_previewArea->width(), h = m_previewArea->height();
    const double x = std::min(std::max(0.0, b.center().x() + drawingInset - w / 2), std::max(0.0, size.width() + 24 - w));
    const double y = std::min(std::max(0.0, b.center().y() + drawingInset - h / 2), std::max(0.0, size.height() + 24 - h));
    return QPointF(x, y);
}

void ProcessDiagramEditor::scrollPreviewTo(QPointF point, bool animated)
{
    QScrollBar *bars[] = {m_previewArea->horizontalScrollBar(), m_previewArea->verticalScrollBar()};
    // Adding a half rounds to the nearest whole value, which works because targetPoint never
    // returns negative coordinates.
    const int values[] = {int(point.x() + 0.5), int(point.y() + 0.5)};
    for (int k = 0; k < 2; ++k) {
        if (!animated || scrollAnimationMillis <= 0) {
            bars[k]->setValue(values[k]);
            continue;
        }
        // No start value is set, so the animation runs from wherever the bar stands. It belongs to
        // the bar and deletes itself when it stops.
        auto *animation = new QPropertyAnimation(bars[k], "value", bars[k]);
        animation->setDuration(scrollAnimationMillis);
        animation->setEndValue(values[k]);
        animation->start(QAbstractAnimation::DeleteWhenStopped);
    }
}

// Takes a point in canvas coordinates and removes the inset that paintEvent adds, because the
// layout starts at its own origin. A point at (112, 62) is looked up at (100, 50). Returns false
// when no step is selected by it.
bool ProcessDiagramEditor::clickPreview(QPointF point)
{
    const QPointF p = point - QPointF(drawingInset, drawingInset);
    if (!m_model->selectStep(p, previewLayout()) || !m_model->index(m_model->selection()))
        return false;
    const QUuid id = m_model->selection();
    scrollListTo(id);
    setFocusField(ProcessEditorField::text(id));
    return true;
}

// Centres the row in the visible list. A row at 400 that is 60 high in a viewport of 300 gives 400
// + 30 - 150 = 280; the scroll bar limits values outside its range.
void ProcessDiagramEditor::scrollListTo(QUuid id)
{
    ProcessStepRow *r = row(id);
    if (!r)
        return;
    QScrollBar *bar = m_listArea->verticalScrollBar();
    bar->setValue(r->y() + r->height() / 2 - m_listArea->viewport()->height() / 2);
}

// The destination is a gap counted in the list as it stands, with the dragged row still in it. An
// id the model no longer holds is ignored.
void ProcessDiagramEditor::dropRow(QUuid rowID, int destination)
{
    if (const std::optional<int> from = m_model->index(rowID))
        m_model->moveSteps({*from}, destination);
}

// While the model has no result, an empty diagram is reported, so the receiver hears of that state
// too.
void ProcessDiagramEditor::reportChange()
{
    if (!m_onChange)
        return;
    m_onChange(m_model->result().value_or(ProcessDiagram{}));
}

void ProcessDiagramEditor::appear()
{
    const auto &rows = m_model->rows();
    if (!rows.empty()) {
        // Keeps the starting step within the rows: with three rows, 7 becomes 2 and -1 becomes 0.
        const int start = std::min(int(rows.size()) - 1, std::max(0, m_model->focusStep().value_or(0)));
        const QUuid id = rows[std::size_t(start)].id;
        if (m_model->focusesOnAppear())
            setFocusField(ProcessEditorField::text(id));
        else
            m_model->select(id);
    }
    // The final positions are set after a delay, without animation. Only then is m_appeared set,
    // and later changes of selection may glide.
    QTimer::singleShot(appearDelayMillis, this, [this] {
        if (m_model->index(m_model->selection()))
            scrollListTo(m_model->selection());
        if (const std::optional<QPointF> target = targetPoint())
            scrollPreviewTo(*target, false);
        m_appeared = true;
    });
}

void ProcessDiagramEditor::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    // m_appeared is set only when the timer in appear fires, so the property keeps a second show
    // event before that from starting appear again.
    if (!m_appeared && !property("appearing").toBool()) {
        setProperty("appearing", true);
        relayoutPreview();
        appear();
    }
}

void ProcessDiagramEditor::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    relayoutPreview();
}

void ProcessDiagramEditor::changeEvent(QEvent *event)
{
    QWidget::changeEvent(event);
    // The drawing's colours, texts included, are fixed when it is laid out.
    // A palette may arrive while the editor is still being built.
    if (event->type() == QEvent::PaletteChange && m_previewArea && m_canvas)
        relayoutPreview();
}

std::optional<ProcessEditorCommand> ProcessDiagramEditor::commandFor(const QKeyEvent &event) const
{
    // Keys on the number pad carry KeypadModifier, which is removed so that they match as well.
    // The other modifiers must match exactly, so Ctrl+Shift+Up is not a command.
    const Qt::KeyboardModifiers mods = event.modifiers() & ~Qt::KeypadModifier;
    const int key = event.key();
    if (mods == Qt::ControlModifier) {
        switch (key) {
        case Qt::Key_Up: return ProcessEditorCommand::moveUp;
        case Qt::Key_Down: return ProcessEditorCommand::moveDown;
        case Qt::Key_Backspace: return ProcessEditorCommand::removeEmptyStep;
        case Qt::Key_Return:
        case Qt::Key_Enter: return ProcessEditorCommand::done;
        default: break;
        }
    } else if (mods == (Qt::ControlModifier | Qt::AltModifier)) {
        if (key == Qt::Key_S)
            return ProcessEditorCommand::chooseShape;
        if (key == Qt::Key_L)
            return ProcessEditorCommand::addWay;
    }
    return std::nullopt;
}

bool ProcessDiagramEditor::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == m_list) {
        const QByteArray rowType(ProcessStepRow::rowMimeType);
        // Counts the rows whose middle lies at or above y, which gives the gap for the drop. With
        // rows 40 high at 6, 50 and 94, the middles are 26, 70 and 114: y = 60 gives 1, and y =
        // 200 gives 3, the end of the list.
        auto destination = [this](int y) {
            int index = 0;
            for (const ProcessEditorModel::Row &r : m_model->rows()) {
                const ProcessStepRow *w = row(r.id);
                if (w && y < w->y() + w->height() / 2)
                    break;
                ++index;
            }
            return index;
        };
        switch (event->type()) {
        case QEvent::DragEnter:
        case QEvent::DragMove: {
            // Drag enter and drag move events both derive from QDropEvent, so one cast serves the
            // two cases.
            auto *drag = static_cast<QDropEvent *>(event);
            if (!drag->mimeData()->hasFormat(QString::fromLatin1(rowType)))
                return true;
            drag->acceptProposedAction();
            // The drop line: between the rows, where the dragged row would land.
            const int to = destination(int(drag->position().y()));
            const auto &rows = m_model->rows();
            int y = 0;
            // Before a row, the line takes the lower 2 pixels of the 4-pixel gap above it. After
            // the last row it starts just below, since QRect's bottom is the last pixel inside.
            if (to < int(rows.size()) && row(rows[std::size_t(to)].id))
                y = row(rows[std::size_t(to)].id)->y() - 2;
            else if (!rows.empty() && row(rows.back().id))
                y = row(rows.back().id)->geometry().bottom() + 1;
            m_dropLine->setGeometry(8, std::max(0, y), m_list->width() - 16, 2);
            m_dropLine->show();
            m_dropLine->raise();
            return true;
        }
        case QEvent::DragLeave:
            m_dropLine->hide();
            return true;
        case QEvent::Drop: {
            m_dropLine->hide();
            auto *drop = static_cast<QDropEvent *>(event);
            const QUuid id(QString::fromLatin1(drop->mimeData()->data(QString::fromLatin1(rowType))));
            // Text that is not a UUID gives a null id, and a row from another diagram has an id
            // this model does not know; both are left unaccepted.
            if (!id.isNull() && m_model->index(id)) {
                dropRow(id, destination(int(drop->position().y())));
                drop->acceptProposedAction();
            }
            return true;
        }
        default:
            break;
        }
        return QWidget::eventFilter(watched, event);
    }
    if (event->type() != QEvent::KeyPress && event->type() != QEvent::ShortcutOverride)
        return QWidget::eventFilter(watched, event);
    auto *widget = qobject_cast<QWidget *>(watched);
    if (!widget || (widget != this && !isAncestorOf(widget)))
        return QWidget::eventFilter(watched, event);
    auto *key = static_cast<QKeyEvent *>(event);
    const std::optional<ProcessEditorCommand> command = commandFor(*key);
    const bool plain = (key->modifiers() & ~Qt::KeypadModifier) == Qt::NoModifier;
    const bool inText = qobject_cast<QLineEdit *>(widget) || qobject_cast<QPlainTextEdit *>(widget);
    // In a text field Delete keeps its editing meaning. Elsewhere it removes the selected step,
    // and the index test here is what allows the dereference further down.
    const bool deletes = plain && key->key() == Qt::Key_Delete && !inText && m_model->index(m_model->selection());
    const bool cancels = plain && key->key() == Qt::Key_Escape;
    // Qt sends ShortcutOverride before it looks for a shortcut. Accepting it makes the key arrive
    // as an ordinary KeyPress, which is handled below, instead of triggering a shortcut elsewhere.
    if (event->type() == QEvent::ShortcutOverride) {
        if ((command && m_model->isEnabled(*command)) || deletes || cancels)
            event->accept();
        return false;
    }
    // A disabled command is not consumed, so the key goes on to the focused widget and keeps its
    // usual effect there.
    if (command && m_model->isEnabled(*command)) {
        run(*command);
        return true;
    }
    if (deletes) {
        m_model->removeSteps({*m_model->index(m_model->selection())});
        return true;
    }
    if (cancels) {
        if (m_done)
            m_done(std::nullopt);
        return true;
    }
    return QWidget::eventFilter(watched, event);
}

// Preview canvas --------------------------------------------------------------------------------

ProcessPreviewCanvas::ProcessPreviewCanvas(ProcessDiagramEditor *editor) : QWidget(nullptr), m_editor(editor)
{
    setBackgroundRole(QPalette::Base);
    setAutoFillBackground(false);
    // Starts with the layout of an empty diagram, so that sizeHint and paintEvent can use m_layout
    // before the first setDrawing.
    m_layout = std::make_unique<ProcessDiagramLayout>(ProcessDiagram{}, 80, 13, false);
}

void ProcessPreviewCanvas::setDrawing(std::unique_ptr<ProcessDiagramLayout> layout, std::optional<int> selected,
                                      bool dark)
{
    m_layout = std::move(layout);
    m_selected = selected;
    m_dark = dark;
    const QWidget *viewport = parentWidget();
    const QSize want = sizeHint();
    const QSize least = viewport ? viewport->size() : QSize();
    // The canvas covers at least the viewport. A drawing of 300 by 100 wants 324 by 124, and in a
    // viewport of 400 by 180 it becomes 400 by 180.
    resize(std::max(want.width(), least.width()), std::max(want.height(), least.height()));
    update();
}

QSize ProcessPreviewCanvas::sizeHint() const
{
    const QSizeF s = m_layout->size();
    // Sizes are rounded up so that the drawing's edge is not cut off, and 24 adds the inset on
    // both sides: a width of 300.2 gives 325.
    return {int(std::ceil(s.width())) + 24, int(std::ceil(s.height())) + 24};
}

void ProcessPreviewCanvas::paintEvent(QPaintEvent *event)
{
    QPainter p(this);
    p.setClipRect(event->rect());
    p.fillRect(event->rect(), palette().color(QPalette::Base));
    p.setRenderHint(QPainter::Antialiasing);
    p.translate(drawingInset, drawingInset);
    // The highlight is painted before the drawing, so the node lies on top of it and 3 points show
    // around its frame.
    if (m_selected && *m_selected < int(m_layout->nodes().size())) {
        const QRectF box = m_layout->nodes()[std::size_t(*m_selected)].frame.adjusted(-3, -3, 3, 3);
        QPainterPath path;
        path.addRoundedRect(box, 8, 8);
        QColor accent = palette().color(QPalette::Highlight);
        QColor fill = accent;
        fill.setAlphaF(m_dark ? 0.28f : 0.16f);
        p.fillPath(path, fill);
        p.strokePath(path, QPen(accent, 2));
    }
    m_layout->draw(p, m_dark);
}

void ProcessPreviewCanvas::mouseReleaseEvent(QMouseEvent *event)
{
    if (event->button() == Qt::LeftButton)
        m_editor->clickPreview(event->position());
}

} // namespace tovra
