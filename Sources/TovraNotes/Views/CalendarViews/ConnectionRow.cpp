#include "TovraNotes/Views/CalendarViews/ConnectionRow.h"

#include "TovraFoundation/UserText.h"

#include "TovraNotes/Tasks/CalendarService.h"
#include "TovraNotes/Views/CalendarViews/CalendarConnectOptions.h"
#include "TovraNotes/Views/CalendarViews/CalendarSwatch.h"
#include "TovraNotes/Views/CalendarViews/CalendarViewParts.h"
#include "TovraNotes/Views/Common/SchemeTint.h"
#include "TovraPlatform/Continuation.h"
#include "TovraPlatform/RelativeTime.h"

#include <QtWidgets/QCheckBox>
#include <QtWidgets/QHBoxLayout>
#include <QtWidgets/QLabel>
#include <QtWidgets/QProgressBar>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QVBoxLayout>

namespace tovra {

QString ConnectionRow::providerName(CalendarProviderKind kind) { return CalendarConnectOptions::title(kind); }

QString ConnectionRow::statusText(const CalendarConnection &connection, Instant now, const QLocale &locale)
{
    const QString name = providerName(connection.provider) + QStringLiteral(" \u00B7 ");
    const bool troubled = connection.status != ConnectionStatus::connected;
    if (troubled && connection.lastError && !connection.lastError->isEmpty())
        return name + *connection.lastError;
    if (connection.status == ConnectionStatus::needsReconnect)
        return name + QStringLiteral("Sign in again");
    if (connection.status == ConnectionStatus::failing)
        return name + QStringLiteral("Couldn't refresh");
    if (!connection.lastSuccess)
        return name + QStringLiteral("Connected");
    return name + QStringLiteral("Updated ")
        + relativeTime(connection.lastSuccess->secondsSince1970 - now.secondsSince1970, locale);
}

ConnectionRow::ConnectionRow(CalendarService &calendar, CalendarConnection connection, QWidget *parent)
    : QWidget(parent), m_calendar(calendar), m_connection(std::move(connection))
{
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(6);
    auto *header = new QHBoxLayout;
    auto *texts = new QVBoxLayout;
    m_account = new QLabel(this);
    m_account->setTextFormat(Qt::PlainText);
    QFont medium = m_account->font();
    medium.setWeight(QFont::Medium);
    m_account->setFont(medium);
    m_status = calendarCaption(QString(), this, false);
    m_status->setWordWrap(false);
    texts->addWidget(m_account);
    texts->addWidget(m_status);
    header->addLayout(texts, 1);
    m_progress = new QProgressBar(this);
    m_progress->setRange(0, 0);
    m_progress->setTextVisible(false);
    m_progress->setFixedSize(40, 8);
    m_refresh = new QPushButton(QStringLiteral("Refresh"), this);
    m_reconnect = new QPushButton(QStringLiteral("Reconnect\u2026"), this);
    m_disconnect = new QPushButton(QStringLiteral("Disconnect\u2026"), this);
    header->addWidget(m_progress);
    header->addWidget(m_refresh);
    header->addWidget(m_reconnect);
    header->addWidget(m_disconnect);
    layout->addLayout(header);
    m_failure = calendarCaption(QString(), this, false);
    showInTint(m_failure, TextTint::red);
    m_failure->hide();
    layout->addWidget(m_failure);
    m_switchLayout = new QVBoxLayout;
    m_switchLayout->setContentsMargins(8, 0, 0, 0);
    m_switchLayout->setSpacing(4);
    layout->addLayout(m_switchLayout);

    connect(m_refresh, &QPushButton::clicked, this, [this] { m_calendar.refresh(m_connection); });
    connect(m_reconnect, &QPushButton::clicked, this, &ConnectionRow::reconnect);
    connect(m_disconnect, &QPushButton::clicked, this, [this] { emit disconnectRequested(m_connection); });
    m_outside += connect(&calendar, &CalendarSync::calendarsChanged, this, &ConnectionRow::rebuildSwitches);
    update();
    rebuildSwitches();
}

void ConnectionRow::setConnection(CalendarConnection connection)
{
    if (connection == m_connection)
        return;
    m_connection = std::move(connection);
    update();
}

void ConnectionRow::reconnect()
{
    if (m_reconnecting)
        return;
    m_reconnecting = true;
    m_failure->hide();
    update();
    QPointer<ConnectionRow> self(this);
    const CalendarProviderKind provider = m_connection.provider;
    whenFinished(&m_calendar, m_calendar.reconnect(m_connection), [self, provider](QFuture<void> done) {
        if (!self)
            return;
        if (const std::optional<QString> failure = connectFailure(done, provider)) {
            self->m_failure->setText(*failure);
            self->m_failure->show();
        }
        self->m_reconnecting = false;
        self->update();
        emit self->reconnectFinished();
    });
}

void ConnectionRow::update()
{
    m_account->setText(m_connection.account);
    m_status->setText(statusText(m_connection, m_calendar.seams().clock()));
    const bool connected = m_connection.status == ConnectionStatus::connected;
    showInTint(m_status, connected ? std::nullopt : std::optional(TextTint::orange));
    m_status->setForegroundRole(connected ? QPalette::PlaceholderText : QPalette::WindowText);
    m_progress->setVisible(m_reconnecting);
    m_reconnect->setVisible(!m_reconnecting && m_connection.status == ConnectionStatus::needsReconnect);
    m_refresh->setVisible(!m_reconnecting && m_connection.status != ConnectionStatus::needsReconnect);
}

void ConnectionRow::rebuildSwitches()
{
    // Later: the switch being toggled may be the one asking.
    for (QCheckBox *box : m_switches) {
        box->parentWidget()->hide();
        box->parentWidget()->deleteLater();
    }
    m_switches.clear();
    for (const CalendarInfo &info : m_calendar.calendars()) {
        if (info.connectionID != m_connection.id)
            continue;
        auto *line = new QWidget(this);
        auto *row = new QHBoxLayout(line);
        row->setContentsMargins(0, 0, 0, 0);
        row->setSpacing(6);
        auto *box = new QCheckBox(line);
        box->setChecked(info.selected);
        box->setAccessibleName(info.name);
        auto *swatch = new CalendarSwatch(info.color, line);
        swatch->setFixedHeight(12);
        // Its buddy makes an "&" a shortcut letter.
        auto *name = new QLabel(asMenuText(info.name), line);
        name->setTextFormat(Qt::PlainText);
        name->setBuddy(box);
        row->addWidget(box);
        row->addWidget(swatch);
        row->addWidget(name, 1);
        m_switchLayout->addWidget(line);
        m_switches.push_back(box);
        connect(box, &QCheckBox::toggled, this, [this, id = info.id()](bool on) {
            for (const CalendarInfo &calendar : m_calendar.calendars())
                if (calendar.id() == id) {
                    m_calendar.setVisible(calendar, on);
                    return;
                }
        });
    }
}

ConnectionRow::~ConnectionRow() { m_outside.cut(); }

} // namespace tovra
