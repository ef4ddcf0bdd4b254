#include "TovraNotes/Views/CalendarViews/DesktopCalendarButton.h"

#include "TovraNotes/Tasks/CalendarService.h"
#include "TovraNotes/Views/CalendarViews/CalendarViewParts.h"
#include "TovraNotes/Views/Common/SchemeTint.h"
#include "TovraPlatform/Continuation.h"

#include <QtGui/QGuiApplication>
#include <QtWidgets/QLabel>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QVBoxLayout>

namespace tovra {

const QString &DesktopCalendarButton::unavailableText()
{
    static const QString text = QStringLiteral(
        "TovraNotes reads this computer's calendars from Evolution Data Server, which isn't running.");
    return text;
}

DesktopCalendarButton::DesktopCalendarButton(CalendarService &calendar, QWidget *parent)
    : QWidget(parent), m_calendar(calendar)
{
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(6);
    m_button = new QPushButton(this);
    m_button->setObjectName(QStringLiteral("connectDesktopCalendars"));
    m_button->setDefault(true);
    layout->addWidget(m_button, 0, Qt::AlignHCenter);
    auto caption = [this](const QString &name) {
        auto *label = new QLabel(this);
        label->setObjectName(name);
        label->setWordWrap(true);
        label->setAlignment(Qt::AlignHCenter);
        QFont font = label->font();
        font.setPointSizeF(font.pointSizeF() * 0.85);
        label->setFont(font);
        label->hide();
        return label;
    };
    m_note = caption(QStringLiteral("desktopCalendarsNote"));
    m_failure = caption(QStringLiteral("desktopCalendarsFailure"));
    showInTint(m_failure, TextTint::red);
    layout->addWidget(m_note);
    layout->addWidget(m_failure);
    connect(m_button, &QPushButton::clicked, this, &DesktopCalendarButton::connectCalendars);
    m_outside += connect(qGuiApp, &QGuiApplication::applicationStateChanged, this, [this](Qt::ApplicationState state) {
        if (state == Qt::ApplicationActive && isVisible())
            readAccess();
    });
    update();
}

void DesktopCalendarButton::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    readAccess();
}

void DesktopCalendarButton::readAccess()
{
    const int read = ++m_reads;
    whenFinished(this, m_calendar.desktopCalendarsAvailable(), [this, read](QFuture<bool> answered) {
        // A later read decides.
        if (read != m_reads)
            return;
        m_access = desktopCalendarAccess(answered.resultCount() > 0 && resultOf(answered));
        update();
        emit accessRead();
    });
}

void DesktopCalendarButton::connectCalendars()
{
    if (m_busy || m_access == DesktopCalendarAccess::refused)
        return;
    m_busy = true;
    m_failure->hide();
    update();
    QPointer<DesktopCalendarButton> self(this);
    CalendarService *calendar = &m_calendar;
    whenFinished(calendar, calendar->connect(CalendarProviderKind::eventKit), [self](QFuture<void> done) {
        if (!self)
            return;
        if (const std::optional<QString> failure = connectFailure(done, CalendarProviderKind::eventKit)) {
            self->m_failure->setText(*failure);
            self->m_failure->show();
        }
        self->m_busy = false;
        self->update();
        self->readAccess();
    });
}

void DesktopCalendarButton::update()
{
    const bool refused = m_access == DesktopCalendarAccess::refused;
    m_button->setText(m_busy ? QStringLiteral("Connecting\u2026") : QStringLiteral("Connect This Computer's Calendars"));
    m_button->setEnabled(!m_busy && !refused);
    m_note->setText(unavailableText());
    m_note->setVisible(refused);
}

DesktopCalendarButton::~DesktopCalendarButton() { m_outside.cut(); }

} // namespace tovra
