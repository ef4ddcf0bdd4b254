#include "TovraNotes/Views/TaskInspector/ReminderCenterView.h"

#include "TovraNotes/Library/TaskController.h"
#include "TovraNotes/Tasks/ReminderScheduler.h"
#include "TovraNotes/Tasks/TaskRepository.h"
#include "TovraNotes/Views/NotePane/PanePlaceholder.h"
#include "TovraNotes/Views/NotePane/PaneSymbols.h"
#include "TovraNotes/Views/TaskInspector/TaskReminderViews.h"

#include <QtWidgets/QHBoxLayout>
#include <QtWidgets/QLabel>
#include <QtWidgets/QMenu>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QScrollArea>
#include <QtWidgets/QToolButton>
#include <QtWidgets/QVBoxLayout>

#include <memory>

namespace tovra {

ReminderCenterView::ReminderCenterView(TaskInspectorParts parts, QWidget *parent)
    : QWidget(parent), m_parts(std::move(parts))
{
    setObjectName(QStringLiteral("reminderCenter"));
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    m_bannerRow = new QWidget(this);
    m_bannerRow->setObjectName(QStringLiteral("reminderBanner"));
    m_bannerRow->setAutoFillBackground(true);
    // A role, not a colour copied now: the fill follows the appearance.
    m_bannerRow->setBackgroundRole(QPalette::AlternateBase);
    auto *bannerLine = new QHBoxLayout(m_bannerRow);
    bannerLine->setContentsMargins(10, 10, 10, 10);
    // Drawn, as the rows' bell is: no font's character, which a desktop without one shows as a box.
    auto *slashed = new QLabel(m_bannerRow);
    slashed->setObjectName(QStringLiteral("symbol"));
    slashed->setForegroundRole(QPalette::PlaceholderText);
    showSymbol(slashed, QStringLiteral("bell.slash"));
    bannerLine->addWidget(slashed, 0, Qt::AlignTop);
    m_banner = new QLabel(m_bannerRow);
    m_banner->setWordWrap(true);
    bannerLine->addWidget(m_banner, 1);
    column->addWidget(m_bannerRow);

    // The rows scroll, past a screenful of alerts, and wrap their titles: a long title never
    // widens the window.
    m_scroll = new QScrollArea(this);
    m_scroll->setObjectName(QStringLiteral("reminderRows"));
    m_scroll->setFrameShape(QFrame::NoFrame);
    m_scroll->setWidgetResizable(true);
    m_scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_list = new QWidget(m_scroll);
    m_rows = new QVBoxLayout(m_list);
    m_rows->setContentsMargins(12, 8, 12, 8);
    m_rows->addStretch();
    m_scroll->setWidget(m_list);
    column->addWidget(m_scroll, 1);
    m_empty = new QWidget(this);
    m_empty->setObjectName(QStringLiteral("remindersEmpty"));
    // As the window's other empty states: the symbol over the title and the description.
    panePlaceholder(QStringLiteral("No Upcoming Reminders"),
                    QStringLiteral("Add reminders in a task's details. The next two weeks show here."), m_empty,
                    QStringLiteral("bell"));
    column->addWidget(m_empty, 1);

    if (m_parts.reminders) {
        m_outside += connect(m_parts.reminders, &ReminderScheduler::upcomingChanged, this, &ReminderCenterView::refresh);
        m_outside += connect(m_parts.reminders, &ReminderScheduler::authorizationChanged, this, &ReminderCenterView::refresh);
    }
    refresh();
}

QString ReminderCenterView::bannerText() const { return m_bannerRow->isHidden() ? QString() : m_banner->text(); }

QStringList ReminderCenterView::rowTexts() const { return m_rowTexts; }

void ReminderCenterView::refresh()
{
    const NotificationAuthorization authorization =
        m_parts.reminders ? m_parts.reminders->authorization() : NotificationAuthorization::authorized;
    // Without a notification settings page here, the banner only explains.
    switch (authorization) {
    case NotificationAuthorization::denied:
        m_banner->setText(QStringLiteral(
            "Notifications are off for TovraNotes. Reminders show here and in the app while it's open."));
        break;
    case NotificationAuthorization::notDetermined:
        m_banner->setText(QStringLiteral("TovraNotes asks to send notifications when you add your first reminder."));
        break;
    case NotificationAuthorization::authorized:
        break;
    }
    m_bannerRow->setHidden(authorization == NotificationAuthorization::authorized);

    while (m_rows->count() > 1) {
        QLayoutItem *item = m_rows->takeAt(0);
        // A row's context menu may be open: the row goes once that has returned.
        if (QWidget *row = item->widget()) {
            row->hide();
            row->deleteLater();
        }
        delete item;
    }
    m_rowTaskIDs.clear();
    m_rowTexts.clear();
    static const std::vector<ReminderPlanner::Alert> none;
    const auto &upcoming = m_parts.reminders ? m_parts.reminders->upcoming() : none;
    for (const ReminderPlanner::Alert &alert : upcoming) {
        auto *row = new QWidget(m_list);
        row->setObjectName(QStringLiteral("reminderRow"));
        auto *line = new QHBoxLayout(row);
        line->setContentsMargins(0, 4, 0, 4);
        auto *texts = new QVBoxLayout;
        auto *title = new QLabel(alert.task->title, row);
        title->setObjectName(QStringLiteral("reminderTitle"));
        title->setTextFormat(Qt::PlainText);
        // Any width, its height following the width it gets.
        QSizePolicy fits(QSizePolicy::Ignored, QSizePolicy::Preferred);
        fits.setHeightForWidth(true);
        title->setSizePolicy(fits);
        title->setWordWrap(true);
        auto *label = new QLabel(alert.reminder.label(alert.task.get()), row);
        label->setFont(TaskInspectorText::caption(label->font()));
        label->setForegroundRole(QPalette::PlaceholderText);
        texts->addWidget(title);
        texts->addWidget(label);
        line->addLayout(texts, 1);
        auto *when = new QLabel(TaskInspectorText::moment(alert.fireAt), row);
        when->setForegroundRole(QPalette::PlaceholderText);
        line->addWidget(when);
        const int index = int(m_rowTaskIDs.size());
        row->setContextMenuPolicy(Qt::CustomContextMenu);
        connect(row, &QWidget::customContextMenuRequested, this, [this, row, index](const QPoint &at) {
            std::unique_ptr<QMenu> menu(rowMenu(index));
            menu->exec(row->mapToGlobal(at));
        });
        m_rows->insertWidget(m_rows->count() - 1, row);
        m_rowTaskIDs.push_back(alert.task->id);
        m_rowTexts.append(alert.task->title + QLatin1Char('\n') + label->text());
    }
    m_scroll->setHidden(upcoming.empty());
    m_empty->setHidden(!upcoming.empty());
}

QMenu *ReminderCenterView::rowMenu(int row)
{
    auto *menu = new QMenu(this);
    if (row < 0 || row >= int(m_rowTaskIDs.size()))
        return menu;
    // The task the row showed when the menu opened: a planning pass meanwhile may reorder the rows.
    menu->addAction(QStringLiteral("Open in Note"), this, [this, taskID = m_rowTaskIDs[std::size_t(row)]] {
        if (m_parts.tasks)
            m_parts.tasks->openTask(taskID);
    });
    return menu;
}

ReminderCenterView::~ReminderCenterView() { m_outside.cut(); }

} // namespace tovra
