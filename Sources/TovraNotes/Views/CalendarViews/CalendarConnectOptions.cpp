/*
 * Shows three ways to add a calendar and runs the attempt when one is chosen. The constructor
 * builds either the full or the compact form, and both builders fill the same row slots, so the
 * later code works on rows whichever form is shown. What is visible, enabled or explained is then
 * decided in refresh(), from the service's connections, the attempt in progress, the last answer
 * about this computer's calendars and the stored client ids. connectProvider() and readAccess()
 * work asynchronously: they change that state when an answer arrives and call refresh() again.
 */
#include "TovraNotes/Views/CalendarViews/CalendarConnectOptions.h"

#include "TovraCalendarSync/CalendarSettings.h"
#include "TovraNotes/Support/Settings.h"
#include "TovraNotes/Tasks/CalendarService.h"
#include "TovraNotes/Views/CalendarViews/CalendarViewParts.h"
#include "TovraNotes/Views/CalendarViews/DesktopCalendarButton.h"
#include "TovraNotes/Views/Common/SchemeTint.h"
#include "TovraPlatform/Continuation.h"

#include <QtCore/QEvent>
#include <QtCore/QSettings>
#include <QtGui/QPainter>
#include <QtGui/QGuiApplication>
#include <QtWidgets/QHBoxLayout>
#include <QtWidgets/QLabel>
#include <QtWidgets/QProgressBar>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QToolButton>
#include <QtWidgets/QVBoxLayout>

namespace tovra {

namespace {

// The order on screen, walked by both builders and by refresh(). The rows themselves are stored by
// the enum's value, so reordering this list moves widgets without mixing up rows. This computer
// comes first, which the full form depends on: Google's "coming soon" text points to it as
// "above".
constexpr std::array<CalendarProviderKind, 3> connectOptionsOrder{
    CalendarProviderKind::eventKit, CalendarProviderKind::google, CalendarProviderKind::microsoft};

// A kind that is neither Google nor Microsoft gets the 'C' of this computer's calendars.
QChar providerInitial(CalendarProviderKind kind)
{
    return kind == CalendarProviderKind::google      ? QLatin1Char('G')
        : kind == CalendarProviderKind::microsoft    ? QLatin1Char('O')
                                                     : QLatin1Char('C');
}

// The compact rows' mark, painted: screen readers hear the row's name, not the initial.
class PaintedProviderBadge : public QWidget {
public:
    PaintedProviderBadge(CalendarProviderKind kind, int size, QWidget *parent)
        : QWidget(parent), m_letter(providerInitial(kind))
    {
        setObjectName(QStringLiteral("providerBadge"));
        setFixedSize(size, size);
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        // No pen for the circle, so it has no outline; the white pen set further down is for the
        // letter.
        painter.setPen(Qt::NoPen);
        // The palette is read at each paint, so a repaint after a change of appearance picks up
        // the new colour without a listener.
        painter.setBrush(QGuiApplication::palette().color(QPalette::PlaceholderText));
        painter.drawEllipse(QRectF(rect()));
        QFont bold = font();
        bold.setBold(true);
        painter.setFont(bold);
        painter.setPen(Qt::white);
        painter.drawText(rect(), Qt::AlignCenter, QString(m_letter));
    }

private:
    QChar m_letter;
};

// The provider's mark: its initial in a filled circle.
QLabel *connectOptionsBadge(CalendarProviderKind kind, int size, bool tint, QWidget *parent)
{
    const QChar letter = providerInitial(kind);
    auto *badge = new QLabel(QString(letter), parent);
    badge->setFixedSize(size, size);
    badge->setAlignment(Qt::AlignCenter);
    // The highlight colour marks out the tinted badge, and the muted one suits the rest; the full
    // form asks for the tint on this computer's row alone.
    const QColor fill = tint ? QGuiApplication::palette().color(QPalette::Highlight)
                             : QGuiApplication::palette().color(QPalette::PlaceholderText);
    // Half the side as the radius turns the square label into a circle: a size of 24 gives 12px.
    badge->setStyleSheet(QStringLiteral("border-radius: %1px; background: %2; color: white; font-weight: bold;")
                             .arg(size / 2)
                             .arg(fill.name()));
    return badge;
}

// A rich-text link takes its colour when its text is read: this gives it the label's link
// colour again whenever the palette changes (a change of appearance).
class OnlineAccountsLinkColour : public QObject {
public:
    using QObject::QObject;
    // Static, so the link's first text and every later recolouring are produced by the same code.
    // Both values go into one arg() call, which fills the two places in a single pass, so a
    // percent sign in the text can't be taken for a placeholder. The text is escaped because the
    // label reads it as HTML.
    static void write(QLabel *link)
    {
        link->setText(QStringLiteral("<a href=\"online-accounts\" style=\"color: %1\">%2</a>")
                          .arg(link->palette().color(QPalette::Link).name(),
                               CalendarConnectOptions::onlineAccountsText().toHtmlEscaped()));
    }
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        // The label's own palette already holds the new colours when this event reaches it, so
        // writing the text again is enough.
        if (event->type() == QEvent::PaletteChange)
            if (auto *link = qobject_cast<QLabel *>(watched))
                write(link);
        // The event is passed on, as the label still has its own work to do for it.
        return false;
    }
};

// "Add a Google or Outlook account to this computer…", a caption-sized link that opens the
// desktop's online accounts settings; it wraps rather than widen a narrow panel.
QLabel *onlineAccountsLink(CalendarService &calendar, QWidget *parent)
{
    auto *link = new QLabel(parent);
    link->setObjectName(QStringLiteral("addOnlineAccount"));
    link->setTextFormat(Qt::RichText);
    // Written once by hand: the filter installed next answers palette changes that come later, not
    // the palette the label starts with.
    OnlineAccountsLinkColour::write(link);
    // The filter is the link's child and is deleted with it.
    link->installEventFilter(new OnlineAccountsLinkColour(link));
    link->setWordWrap(true);
    link->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    link->setTextInteractionFlags(Qt::LinksAccessibleByMouse | Qt::LinksAccessibleByKeyboard);
    link->setFocusPolicy(Qt::StrongFocus);
    link->setCursor(Qt::PointingHandCursor);
    link->setToolTip(CalendarConnectOptions::onlineAccountsHelp());
    link->setAccessibleName(CalendarConnectOptions::onlineAccountsText());
    link->setAccessibleDescription(CalendarConnectOptions::onlineAccountsHelp());
    QFont caption = link->font();
    // A size relative to the label's own font, so it follows the user's choice: 10 points become
    // 8.5.
    caption.setPointSizeF(caption.pointSizeF() * 0.85);
    link->setFont(caption);
    // The service is the context object, so the connection ends when either the link or the
    // service is destroyed and the captured reference isn't used after that. The link's href is
    // just a marker: the label reports the click instead of opening it, and the handler ignores
    // its value. Without an opener set on the service, a click does nothing.
    QObject::connect(link, &QLabel::linkActivated, &calendar, [&calendar] {
        if (calendar.openOnlineAccounts)
            calendar.openOnlineAccounts();
    });
    return link;
}

QProgressBar *connectOptionsSpinner(QWidget *parent)
{
    auto *progress = new QProgressBar(parent);
    // An empty range makes the bar a busy indicator, since a sign-in has no measurable progress.
    progress->setRange(0, 0);
    progress->setTextVisible(false);
    progress->setFixedSize(40, 8);
    // Hidden explicitly, so that showing the row doesn't show the bar too; refresh() shows it
    // while its provider connects.
    progress->hide();
    return progress;
}

} // namespace

// This computer's case leaves the switch for the last return, so every path yields a text. Without
// a default label, the compiler can warn when a new kind has no case.
QString CalendarConnectOptions::title(CalendarProviderKind kind)
{
    switch (kind) {
    case CalendarProviderKind::google:
        return QStringLiteral("Google Calendar");
    case CalendarProviderKind::microsoft:
        return QStringLiteral("Microsoft Outlook");
    case CalendarProviderKind::eventKit:
        break;
    }
    return QStringLiteral("Calendars on this computer");
}

QString CalendarConnectOptions::panelName(CalendarProviderKind kind)
{
    switch (kind) {
    case CalendarProviderKind::google:
        return QStringLiteral("Google");
    case CalendarProviderKind::microsoft:
        return QStringLiteral("Outlook");
    case CalendarProviderKind::eventKit:
        break;
    }
    return QStringLiteral("This Computer");
}

// The flag matters for the two sign-ins; this computer's text is the same either way.
QString CalendarConnectOptions::detail(CalendarProviderKind kind, bool offered)
{
    switch (kind) {
    case CalendarProviderKind::google:
        return offered ? QStringLiteral("Sign in with your Google account.")
                       : QStringLiteral("Coming soon. Meanwhile, add Google to this computer (above).");
    case CalendarProviderKind::microsoft:
        return offered ? QStringLiteral("Sign in with your Microsoft account: Outlook.com or Microsoft 365. A work or "
                                        "school account may need its administrator's approval.")
                       : QStringLiteral("Coming soon. Outlook and Microsoft 365 work through this computer's "
                                        "calendars meanwhile.");
    case CalendarProviderKind::eventKit:
        break;
    }
    return QStringLiteral("The calendars of Evolution Data Server, with any Google, Outlook or Exchange account added "
                          "to this computer's online accounts. One click; recommended.");
}

// Built on the first call and kept until the program ends, so callers may hold the reference.
const QString &CalendarConnectOptions::onlineAccountsText()
{
    static const QString text = QStringLiteral("Add a Google or Outlook account to this computer\u2026");
    return text;
}

const QString &CalendarConnectOptions::onlineAccountsHelp()
{
    static const QString text = QStringLiteral("Accounts added in Settings \u203A Online Accounts show up here with "
                                               "this computer's calendars.");
    return text;
}

bool CalendarConnectOptions::offered(CalendarProviderKind kind)
{
    // This computer needs no client id. Whether it can connect depends on the access that
    // readAccess() asks for, which refresh() weighs instead of this answer.
    if (kind == CalendarProviderKind::eventKit)
        return true;
    const CalendarSettings::Sources sources = CalendarSettings::builtIn();
    const bool google = kind == CalendarProviderKind::google;
    const QString key = QString::fromLatin1(google ? CalendarSettings::googleClientIDKey
                                                   : CalendarSettings::microsoftClientIDKey);
    // Read from the settings at each call, so a refresh() after a settings change sees the new id.
    // A key that was never stored reads as an empty text, which leaves the decision to the
    // built-in client.
    const QString own = Settings().backing().value(key).toString();
    return CalendarSettings::offersSignIn(own, google ? CalendarSettings::hasBuiltInGoogle(sources)
                                                      : CalendarSettings::hasBuiltInMicrosoft(sources));
}

CalendarConnectOptions::CalendarConnectOptions(CalendarService &calendar, bool compact, QWidget *parent)
    : QWidget(parent), m_calendar(calendar), m_compact(compact)
{
    setObjectName(compact ? QStringLiteral("connectOptionsCompact") : QStringLiteral("connectOptions"));
    // The form is built before the connections below are made, because refresh() dereferences the
    // widgets of all three rows.
    if (compact)
        buildCompact();
    else
        buildFull();
    // The senders here outlive or don't belong to this view, so the connections are collected for
    // the destructor to cut.
    m_outside += connect(&calendar, &CalendarSync::connectionsChanged, this, &CalendarConnectOptions::refresh);
    m_outside += connect(&Settings::changes(), &SettingsSignals::changed, this, &CalendarConnectOptions::refresh);
    m_outside += connect(qGuiApp, &QGuiApplication::applicationStateChanged, this, [this](Qt::ApplicationState state) {
        if (state == Qt::ApplicationActive)
            readAccess();
    });
    // Drawn once before access is known: it starts as allowed, so this computer's option looks
    // available until the first answer says otherwise.
    refresh();
    readAccess();
}

// Fills the title, detail, button and progress of every row. The notice exists for this computer
// alone and the "Coming Soon" label for the two sign-ins alone; the other pointers stay null, so
// code that uses them must check the kind or the pointer first.
void CalendarConnectOptions::buildFull()
{
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(14);
    for (const CalendarProviderKind kind : connectOptionsOrder) {
        Row &r = row(kind);
        const bool desktop = kind == CalendarProviderKind::eventKit;
        r.row = new QWidget(this);
        auto *column = new QVBoxLayout(r.row);
        column->setContentsMargins(0, 0, 0, 0);
        column->setSpacing(6);
        auto *line = new QHBoxLayout;
        line->setSpacing(10);
        line->addWidget(connectOptionsBadge(kind, 24, desktop, r.row), 0, Qt::AlignTop);
        auto *texts = new QVBoxLayout;
        texts->setSpacing(2);
        r.title = new QLabel(title(kind), r.row);
        if (desktop) {
            QFont medium = r.title->font();
            medium.setWeight(QFont::Medium);
            r.title->setFont(medium);
        }
        // A starting text: for the sign-ins, refresh() puts the right one in before the
        // constructor ends.
        r.detail = calendarCaption(detail(kind, true), r.row);
        texts->addWidget(r.title);
        texts->addWidget(r.detail);
        line->addLayout(texts, 1);
        line->addSpacing(8);
        auto *button = new QPushButton(desktop ? QStringLiteral("Connect") : QStringLiteral("Sign In\u2026"), r.row);
        if (desktop)
            button->setDefault(true);
        button->setObjectName(QStringLiteral("connect-") + CalendarProviderKinds::rawValue(kind));
        r.button = button;
        line->addWidget(button, 0, Qt::AlignTop);
        r.progress = connectOptionsSpinner(r.row);
        line->addWidget(r.progress, 0, Qt::AlignTop);
        if (!desktop) {
            r.soon = calendarCaption(QStringLiteral("Coming Soon"), r.row);
            // Kept on one line, so the layout can't squeeze the two words into a narrow column
            // beside the texts.
            r.soon->setWordWrap(false);
            line->addWidget(r.soon, 0, Qt::AlignTop);
        }
        column->addLayout(line);
        if (desktop) {
            r.notice = calendarCaption(DesktopCalendarButton::unavailableText(), r.row, false);
            showInTint(r.notice, TextTint::orange);
            column->addWidget(r.notice);
        }
        // The kind is captured by value, as the loop variable is gone by the time of a click.
        connect(button, &QPushButton::clicked, this, [this, kind] { connectProvider(kind); });
        layout->addWidget(r.row);
        // The link is a child of the view and not of the row, so it stays when refresh() hides the
        // row of a connected computer.
        if (desktop)
            layout->addWidget(onlineAccountsLink(m_calendar, this));
    }
    // One label serves all three providers, which is enough because one attempt runs at a time. It
    // starts empty, and refresh() hides it while it is.
    m_failure = calendarCaption(QString(), this, false);
    m_failure->setObjectName(QStringLiteral("connectFailure"));
    showInTint(m_failure, TextTint::red);
    layout->addWidget(m_failure);
}

// This form has no detail or "Coming Soon" labels, so both pointers stay null in every row, and
// the hints go into tooltips instead. Code reaching for those labels must test m_compact first.
void CalendarConnectOptions::buildCompact()
{
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    for (const CalendarProviderKind kind : connectOptionsOrder) {
        Row &r = row(kind);
        r.row = new QWidget(this);
        r.row->setMinimumHeight(30);
        auto *column = new QVBoxLayout(r.row);
        column->setContentsMargins(0, 0, 0, 0);
        column->setSpacing(0);
        auto *line = new QHBoxLayout;
        line->setSpacing(10);
        line->addWidget(new PaintedProviderBadge(kind, 18, r.row));
        r.title = new QLabel(panelName(kind), r.row);
        line->addWidget(r.title);
        line->addStretch(1);
        line->addSpacing(8);
        r.progress = connectOptionsSpinner(r.row);
        // The bar shows no text, so this name tells a screen reader what is in progress and for
        // which provider.
        r.progress->setAccessibleName(QStringLiteral("Connecting ") + panelName(kind));
        line->addWidget(r.progress);
        auto *plus = new QToolButton(r.row);
        plus->setText(QStringLiteral("+"));
        plus->setAutoRaise(true);
        plus->setFixedSize(22, 22);
        // The visible "+" is the same in all rows; the spoken name tells them apart, for example
        // "Connect Outlook".
        plus->setAccessibleName(QStringLiteral("Connect ") + panelName(kind));
        plus->setObjectName(QStringLiteral("connect-") + CalendarProviderKinds::rawValue(kind));
        r.button = plus;
        line->addWidget(plus);
        column->addLayout(line);
        if (kind == CalendarProviderKind::eventKit) {
            r.notice = calendarCaption(DesktopCalendarButton::unavailableText(), r.row, false);
            showInTint(r.notice, TextTint::orange);
            r.notice->setContentsMargins(0, 0, 0, 4);
            column->addWidget(r.notice);
        }
        connect(plus, &QToolButton::clicked, this, [this, kind] { connectProvider(kind); });
        layout->addWidget(r.row);
    }
    layout->addSpacing(6);
    layout->addWidget(onlineAccountsLink(m_calendar, this));
    layout->addSpacing(6);
    m_failure = calendarCaption(QString(), this, false);
    m_failure->setObjectName(QStringLiteral("connectFailure"));
    showInTint(m_failure, TextTint::red);
    layout->addWidget(m_failure);
}

// isHidden() tells whether the widget itself was hidden, not whether it is on screen. So this and
// the queries below answer correctly even while the window around the view is closed, where
// isVisible() would be false for everything.
QString CalendarConnectOptions::failure() const { return m_failure->isHidden() ? QString() : m_failure->text(); }

bool CalendarConnectOptions::lists(CalendarProviderKind kind) const { return !row(kind).row->isHidden(); }

QAbstractButton *CalendarConnectOptions::connectButton(CalendarProviderKind kind) const { return row(kind).button; }

bool CalendarConnectOptions::showsProgress(CalendarProviderKind kind) const { return !row(kind).progress->isHidden(); }

bool CalendarConnectOptions::showsUnavailableNote() const
{
    // Both builders create this row's notice, so the pointer is set in either form.
    return !row(CalendarProviderKind::eventKit).notice->isHidden();
}

QString CalendarConnectOptions::rowDetail(CalendarProviderKind kind) const
{
    // The compact form has no detail label; its row's tooltip, written by refresh(), stands in for
    // it.
    return m_compact ? row(kind).row->toolTip() : row(kind).detail->text();
}

void CalendarConnectOptions::readAccess()
{
    // Each read takes a number, and an answer counts if its number is still the newest. With reads
    // 1 and 2 running, the answer to 1 finds m_reads at 2 and is dropped, whichever arrives first,
    // and accessRead isn't emitted for it.
    const int read = ++m_reads;
    whenFinished(this, m_calendar.desktopCalendarsAvailable(), [this, read](QFuture<bool> answered) {
        // A later read decides.
        if (read != m_reads)
            return;
        // A read that ended without a result counts as "not available"; asking for its result
        // without the count check would have nothing to return.
        m_access = desktopCalendarAccess(answered.resultCount() > 0 && resultOf(answered));
        refresh();
        emit accessRead();
    });
}

void CalendarConnectOptions::connectProvider(CalendarProviderKind kind)
{
    // A second click during an attempt is ignored, whichever provider it is for.
    if (m_busy)
        return;
    // Set before the service is called, so that the refresh() below already shows the progress
    // bar, disables the other buttons and hides the last failure, whose text is cleared first.
    m_busy = kind;
    m_failure->clear();
    refresh();
    // The continuation is tied to the service, not to this view, so the attempt can end after the
    // view is gone. The guarded pointer then reads null and there is nothing to update.
    QPointer<CalendarConnectOptions> self(this);
    CalendarService *calendar = &m_calendar;
    whenFinished(calendar, calendar->connect(kind), [self, kind](QFuture<void> done) {
        if (!self)
            return;
        // No failure to report gives an empty text, which refresh() turns into a hidden label.
        self->m_failure->setText(connectFailure(done, kind).value_or(QString()));
        // Reset before refresh(), which would otherwise keep the progress bar up and the buttons
        // disabled.
        self->m_busy.reset();
        self->refresh();
        self->readAccess();
        // Sent last, when busy() is empty and failure() is up to date. The access read just
        // started may still be running; accessRead announces its end.
        emit self->attemptFinished();
    });
}

// Works out every row from the current state and keeps nothing from the last run, so it can be
// called at any time and any number of times. Callers change the state first and then call it.
void CalendarConnectOptions::refresh()
{
    bool desktopConnected = false;
    for (const CalendarConnection &connection : m_calendar.connections())
        desktopConnected = desktopConnected || connection.provider == CalendarProviderKind::eventKit;
    const bool refused = m_access == DesktopCalendarAccess::refused;
    for (const CalendarProviderKind kind : connectOptionsOrder) {
        Row &r = row(kind);
        const bool desktop = kind == CalendarProviderKind::eventKit;
        const bool available = desktop ? !refused : offered(kind);
        // An empty m_busy equals no kind, so all rows read as idle when no attempt is running.
        const bool connecting = m_busy == kind;
        // This computer can be connected once, so its row goes when it is. The sign-in rows stay
        // listed whatever is connected.
        r.row->setVisible(!desktop || !desktopConnected);
        r.title->setForegroundRole(available ? QPalette::WindowText : QPalette::PlaceholderText);
        // Null in the sign-in rows.
        if (r.notice)
            r.notice->setVisible(refused);
        r.progress->setVisible(connecting);
        // Stays empty in the full form, which explains itself in its detail line.
        QString help;
        if (m_compact) {
            if (desktop)
                help = refused ? DesktopCalendarButton::unavailableText()
                               : QStringLiteral("Connect the calendars on this computer: Evolution Data Server, with "
                                                "any account added to this computer");
            else if (available)
                help = kind == CalendarProviderKind::google ? QStringLiteral("Sign in with your Google account")
                                                            : QStringLiteral("Sign in with your Microsoft account");
            else
                help = QStringLiteral("Coming soon");
            r.button->setToolTip(help);
            // This computer's hint says why it can't connect; a sign-in's that it is coming.
            r.button->setAccessibleDescription(available || desktop ? help : QStringLiteral("Coming soon"));
            // Hidden just while connecting, when the progress bar takes its place. A sign-in that
            // isn't offered keeps its plus button here, disabled further down.
            r.button->setVisible(!connecting);
        } else {
            if (!desktop) {
                // Written each time, because the offer can change while the view is open, for
                // example when a client id is entered.
                r.detail->setText(detail(kind, available));
                r.soon->setVisible(!available);
                r.soon->setToolTip(r.detail->text());
            }
            // This computer's button stays, disabled, beside the reason it can't connect.
            r.button->setVisible((desktop || available) && !connecting);
        }
        // While Google connects, its own button is hidden, and those of Outlook and this computer
        // stay in view but disabled until the attempt ends.
        r.button->setEnabled(available && !m_busy);
        // A sign-in's row names what is coming; its button only says that it is.
        const bool soon = !desktop && !available;
        // The full form clears the tooltip. In the compact form a sign-in that isn't offered
        // gives, for example, "Outlook: coming soon", and the other rows repeat their button's
        // help. rowDetail() returns this text.
        r.row->setToolTip(!m_compact ? QString() : soon ? panelName(kind) + QStringLiteral(": coming soon") : help);
    }
    // The label shows exactly when it has a text, which lets failure() rely on its hidden state.
    m_failure->setVisible(!m_failure->text().isEmpty());
}

// Cut here, while the fields still exist. QObject would drop the connections itself, but its
// destructor runs after this class's members are destroyed, and a signal in between would reach a
// refresh() without its rows.
CalendarConnectOptions::~CalendarConnectOptions() { m_outside.cut(); }

} // namespace tovra
