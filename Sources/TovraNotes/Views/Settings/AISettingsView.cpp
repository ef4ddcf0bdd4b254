/*
 * Builds the assistant's settings page once, then keeps it in step with the AI service along two
 * paths. refresh() draws the model's state, the switch's availability and the describing progress;
 * refreshNotebooks() rebuilds the rows of kept-out notebooks. Buttons and the switch only pass the
 * user's wish to the service, whose signals lead back to these two methods. A timer that runs
 * between show and hide asks the service to read its counts again.
 */
#include "TovraNotes/Views/Settings/AISettingsView.h"

#include "TovraAI/OnDeviceModel.h"
#include "TovraNotes/Library/OrganizationController.h"
#include "TovraNotes/Services/AIService.h"
#include "TovraNotes/Views/List/ListSymbols.h"
#include "TovraNotes/Views/NotePane/PaneSymbols.h"

#include <QtCore/QTimer>
#include <QtGui/QFontDatabase>
#include <QtWidgets/QCheckBox>
#include <QtWidgets/QFormLayout>
#include <QtWidgets/QGroupBox>
#include <QtWidgets/QHBoxLayout>
#include <QtWidgets/QLabel>
#include <QtWidgets/QProgressBar>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QVBoxLayout>

namespace tovra {

namespace {

// Shared by the explanatory texts and the "None" line, so they wrap and dim alike. The parent owns
// the label.
QLabel *aiFooter(const QString &text, QWidget *parent)
{
    auto *label = new QLabel(text, parent);
    label->setWordWrap(true);
    // The role, not its colour now: the footer follows a change of appearance.
    label->setForegroundRole(QPalette::PlaceholderText);
    return label;
}

} // namespace

AISettingsView::AISettingsView(AIService &ai, OrganizationController &organization, QWidget *parent)
    : QWidget(parent), m_ai(ai), m_organization(organization)
{
    auto *layout = new QVBoxLayout(this);

    auto *model = new QGroupBox(QStringLiteral("On-Device Model"), this);
    auto *modelRow = new QHBoxLayout(model);
    m_icon = new QLabel(model);
    m_state = new QLabel(model);
    m_state->setObjectName(QStringLiteral("state"));
    m_state->setWordWrap(true);
    modelRow->addWidget(m_icon, 0, Qt::AlignTop);
    modelRow->addWidget(m_state, 1);
    layout->addWidget(model);

    auto *search = new QGroupBox(QStringLiteral("Search"), this);
    auto *searchLayout = new QVBoxLayout(search);
    m_switch = new QCheckBox(QStringLiteral("Search by meaning"), search);
    searchLayout->addWidget(m_switch);
    m_describedRow = new QWidget(search);
    auto *describedRow = new QHBoxLayout(m_describedRow);
    describedRow->setContentsMargins(0, 0, 0, 0);
    describedRow->setSpacing(8);
    describedRow->addWidget(new QLabel(QStringLiteral("Notes described"), m_describedRow));
    describedRow->addStretch();
    m_progress = new QProgressBar(m_describedRow);
    m_progress->setFixedWidth(120);
    // The bar carries no text of its own because the label after it gives the count.
    m_progress->setTextVisible(false);
    describedRow->addWidget(m_progress, 0, Qt::AlignVCenter);
    m_described = new QLabel(m_describedRow);
    m_described->setObjectName(QStringLiteral("described"));
    // With a fixed-width font the count changes width only when it gains or loses a character, not
    // with every new digit.
    m_described->setFont(QFontDatabase::systemFont(QFontDatabase::FixedFont));
    describedRow->addWidget(m_described, 0, Qt::AlignVCenter);
    searchLayout->addWidget(m_describedRow);
    m_describeAgain = new QPushButton(QStringLiteral("Describe All Notes Again"), search);
    searchLayout->addWidget(m_describeAgain, 0, Qt::AlignLeft);
    searchLayout->addWidget(aiFooter(
        QStringLiteral("In the background, TovraNotes picks a few words about each note from its own text. Search then "
                       "also finds notes by meaning, after the ones with your words, and an open note lists related "
                       "notes. Nothing leaves this computer."),
        search));
    layout->addWidget(search);

    auto *keptOut = new QGroupBox(QStringLiteral("Notebooks Kept Out of AI"), this);
    auto *keptOutLayout = new QVBoxLayout(keptOut);
    m_none = aiFooter(QStringLiteral("None. Right-click a notebook and choose Keep Out of AI."), keptOut);
    m_none->setObjectName(QStringLiteral("none"));
    keptOutLayout->addWidget(m_none);
    m_notebooks = new QWidget(keptOut);
    m_notebookRows = new QVBoxLayout(m_notebooks);
    m_notebookRows->setContentsMargins(0, 0, 0, 0);
    keptOutLayout->addWidget(m_notebooks);
    keptOutLayout->addWidget(aiFooter(
        QStringLiteral("Their notes are never described, suggested as related or used to answer questions, and get "
                       "no AI menu. This applies on this computer."),
        keptOut));
    layout->addWidget(keptOut);
    layout->addStretch();

    // Only set up here; showEvent() starts it, so a page that is built but not shown doesn't poll.
    m_refresh = new QTimer(this);
    m_refresh->setInterval(2000);
    connect(m_refresh, &QTimer::timeout, this, [this] { m_ai.refreshStatus(); });

    // toggled also fires when code sets the box to the value the service already has, so only a
    // real difference is written back. refresh() follows in either case, because the visibility of
    // the count row depends on the box.
    connect(m_switch, &QCheckBox::toggled, this, [this](bool on) {
        if (on != m_ai.meaningSearch())
            m_ai.setMeaningSearch(on);
        refresh();
    });
    connect(m_describeAgain, &QPushButton::clicked, this, [this] { m_ai.describeAllAgain(); });
    // The loop works only while the three signals share one signature, since the list's elements
    // must have the same type.
    for (auto signal : {&AIService::availabilityChanged, &AIService::statusChanged, &AIService::describingChanged})
        m_outside += connect(&m_ai, signal, this, &AISettingsView::refresh);
    m_outside += connect(&m_ai, &AIService::keptOutChanged, this, &AISettingsView::refreshNotebooks);
    // The rows show notebook names in the controller's order, so a change there calls for a
    // rebuild just as a change of the kept-out set does.
    m_outside += connect(&m_organization, &OrganizationController::notebooksChanged, this, &AISettingsView::refreshNotebooks);
    // If the search is on, this fires toggled and the handler above refreshes. If it is off, the
    // box is unchecked already and nothing fires, so the explicit refresh() is needed.
    m_switch->setChecked(m_ai.meaningSearch());
    refresh();
    refreshNotebooks();
}

// refresh() reads the box but never sets it, so this is where a setting changed while the page was
// hidden reaches the switch.
void AISettingsView::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    {
        // Blocked so that taking over the service's value doesn't run the toggled handler; the
        // refresh() at the end does that work once.
        const QSignalBlocker quiet(m_switch);
        m_switch->setChecked(m_ai.meaningSearch());
    }
    // Asked for at once, as the timer's first timeout comes a full interval after start().
    m_ai.refreshStatus();
    m_refresh->start();
    refresh();
}

// The counterpart of showEvent(): counts that can't be seen aren't asked for.
void AISettingsView::hideEvent(QHideEvent *event)
{
    m_refresh->stop();
    QWidget::hideEvent(event);
}

// Draws from what the service holds and doesn't call refreshStatus(). That matters because it is
// itself connected to statusChanged: a request made here could keep setting off the next one.
void AISettingsView::refresh()
{
    const OnDeviceAvailability availability = m_ai.availability();
    const bool available = OnDeviceModel::isAvailable(availability);
    m_state->setText(OnDeviceModel::explanation(availability));
    // Drawn in its tint, green when the model is ready and orange when it isn't: a theme's icon
    // would keep its own colours.
    const QString symbol = available ? QStringLiteral("checkmark.seal.fill") : QStringLiteral("exclamationmark.triangle");
    // One text line high, so the icon sits level with the first line of a wrapped explanation.
    const int side = m_icon->fontMetrics().height();
    m_icon->setPixmap(listSymbolIcon(symbol, available ? QColor(0x2f, 0x9e, 0x44) : QColor(0xe0, 0x8a, 0x00), side)
                          .pixmap(side, side));
    m_icon->setProperty("symbol", symbol);
    m_icon->setProperty("tint", available ? QStringLiteral("green") : QStringLiteral("orange"));

    // Without a model the notes' own words still describe them.
    const bool canDescribe = m_ai.canDescribe();
    // Stays enabled while the search is on, even if nothing can be described, so it can still be
    // turned off. Once off in that state it is greyed and can't be turned on again until
    // describing is possible.
    m_switch->setEnabled(canDescribe || m_ai.meaningSearch());
    const std::optional<TopicIndexStatus> status = m_ai.status();
    // Before the first status arrives the row is hidden rather than shown with made-up zeros.
    const bool counted = m_switch->isChecked() && status.has_value();
    m_describedRow->setVisible(counted);
    m_describeAgain->setVisible(counted);
    m_describeAgain->setEnabled(canDescribe);
    if (!status)
        return;
    m_described->setText(QStringLiteral("%1 of %2").arg(status->described).arg(status->total));
    // QProgressBar takes a range of 0 to 0 as "busy" and animates, so with no notes the upper end
    // is 1.
    m_progress->setRange(0, std::max(status->total, 1));
    m_progress->setValue(status->described);
    // At 40 of 100 the bar shows; at 100 of 100 it shows only while a pass is running; with a
    // total of 0 it stays hidden.
    m_progress->setVisible(status->total >= 1 && (status->described < status->total || m_ai.describing()));
}

// Rebuilds the rows from scratch instead of patching them. A notebook has a row exactly when its
// id is in the kept-out set.
void AISettingsView::refreshNotebooks()
{
    // takeAt() gives up the layout item, but the row widget remains a child of m_notebooks. Both
    // are deleted, or old rows would stay visible and letInButtons() would still find their
    // buttons.
    while (QLayoutItem *item = m_notebookRows->takeAt(0)) {
        delete item->widget();
        delete item;
    }
    const QSet<QString> &keptOut = m_ai.keptOut();
    m_none->setVisible(keptOut.isEmpty());
    for (const Notebook &notebook : m_organization.notebooks()) {
        if (!keptOut.contains(notebook.id))
            continue;
        auto *row = new QWidget(m_notebooks);
        auto *rowLayout = new QHBoxLayout(row);
        rowLayout->setContentsMargins(0, 0, 0, 0);
        auto *symbol = new QLabel(row);
        showSymbol(symbol, QStringLiteral("book.closed"));
        rowLayout->addWidget(symbol, 0, Qt::AlignVCenter);
        auto *name = new QLabel(notebook.name, row);
        name->setObjectName(QStringLiteral("notebookName"));
        name->setTextFormat(Qt::PlainText); // a notebook's name is never markup
        rowLayout->addWidget(name, 0, Qt::AlignVCenter);
        rowLayout->addStretch();
        auto *letIn = new QPushButton(QStringLiteral("Let In"), row);
        letIn->setProperty("notebookID", notebook.id);
        // The id is copied, since the loop's reference doesn't last until the click. The row isn't
        // removed here: it goes when keptOutChanged leads to a rebuild.
        connect(letIn, &QPushButton::clicked, this, [this, id = notebook.id] { m_ai.setNotebook(id, false); });
        rowLayout->addWidget(letIn, 0, Qt::AlignVCenter);
        m_notebookRows->addWidget(row);
    }
}

// Found through the widget tree rather than a list of its own, so there is nothing to keep in step
// with the rebuild. Children are listed in order of creation, which is the order of the rows.
QList<QPushButton *> AISettingsView::letInButtons() const
{
    QList<QPushButton *> out;
    for (QPushButton *button : m_notebooks->findChildren<QPushButton *>())
        out.push_back(button);
    return out;
}

// Cut while the widgets that refresh() and refreshNotebooks() touch still exist; the child widgets
// go later, in the base class's destructor.
AISettingsView::~AISettingsView() { m_outside.cut(); }

} // namespace tovra
