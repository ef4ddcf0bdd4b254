/*
 * Shows the sign-in gate as a scrolling page with a fixed frame and a changing lower part. The
 * constructor builds the frame once: a centred column with the icon, the wordmark and the empty
 * m_actions layout. update() then fills m_actions from the account service's current values, and
 * does so again at each of the service signals connected here. The buttons only call the service;
 * what they change on screen comes back through those signals. A sign-in begun here is remembered
 * by its ticket, which is handed back to cancel it.
 */
#include "TovraNotes/Views/Account/AccountGateView.h"

#include "TovraNotes/Library/AccountService.h"
#include "TovraNotes/Views/Account/AccountViewParts.h"
#include "TovraNotes/Views/Common/AccessibleHeading.h"

#include <QtGui/QGuiApplication>
#include <QtWidgets/QApplication>
#include <QtWidgets/QFrame>
#include <QtWidgets/QHBoxLayout>
#include <QtWidgets/QLabel>
#include <QtWidgets/QProgressBar>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QStyle>
#include <QtWidgets/QVBoxLayout>

namespace tovra {

namespace {


// Puts an icon beside a label and adds the pair to `into`. The icon is aligned to the top so that
// it stays next to the first line when the text wraps, and the label takes the remaining width.
// `parent` should be the widget that `into` lays out, since the icon is created as its child.
QLabel *withSymbol(QStyle::StandardPixmap symbol, QLabel *text, QWidget *parent, QBoxLayout *into)
{
    auto *row = new QHBoxLayout;
    auto *icon = new QLabel(parent);
    icon->setPixmap(parent->style()->standardIcon(symbol).pixmap(16, 16));
    row->addWidget(icon, 0, Qt::AlignTop);
    row->addWidget(text, 1);
    into->addLayout(row);
    return text;
}

} // namespace

QString AccountGateView::title(bool required)
{
    return required ? QStringLiteral("Welcome to TovraNotes") : QStringLiteral("Sign in to TovraNotes");
}

QString AccountGateView::explanation(bool required)
{
    return required ? QStringLiteral("Sign in, or create your TovraNotes account, to begin. Your account keeps your "
                                     "settings the same on every device and knows where your notes are kept.")
                    : QStringLiteral("Link this computer to your TovraNotes account. Your notes stay where they are; "
                                     "your account keeps your settings the same on every device and knows where your "
                                     "notes are kept.");
}

AccountGateView::AccountGateView(AccountService &account, QWidget *parent) : QScrollArea(parent), m_account(account)
{
    setObjectName(QStringLiteral("accountGate"));
    setMinimumSize(760, 560);
    setFrameShape(QFrame::NoFrame);
    // Lets the content grow to the viewport. Otherwise it would keep its own size, and the
    // stretches below would have no spare room to share out.
    setWidgetResizable(true);
    setBackgroundRole(QPalette::Window);
    auto *content = new QWidget(this);
    auto *page = new QVBoxLayout(content);
    page->setContentsMargins(0, 0, 0, 16);
    page->setSpacing(0);
    page->addSpacing(24);
    // This stretch and the equal one below the column centre it vertically; the version line comes
    // after both and so stays at the bottom.
    page->addStretch(1);
    m_column = new QWidget(content);
    // With the 32-pixel margins on either side, 520 leaves 456 for the contents. update() measures
    // heights with the same figures, so change them together.
    m_column->setFixedWidth(520);
    page->addWidget(m_column, 0, Qt::AlignHCenter);
    page->addSpacing(24);
    page->addStretch(1);
    page->addWidget(new AppVersionLine(content), 0, Qt::AlignHCenter);
    setWidget(content);

    auto *column = new QVBoxLayout(m_column);
    column->setContentsMargins(32, 32, 32, 32);
    column->setSpacing(22);
    auto *brand = new QVBoxLayout;
    brand->setSpacing(12);
    auto *icon = new QLabel(m_column);
    icon->setObjectName(QStringLiteral("appIcon"));
    const QIcon appIcon = QGuiApplication::windowIcon();
    if (!appIcon.isNull())
        icon->setPixmap(appIcon.pixmap(96, 96));
    // A hidden label takes no room in the layout, so an application without an icon shows the
    // wordmark first, with no gap above it.
    icon->setVisible(!appIcon.isNull());
    brand->addWidget(icon, 0, Qt::AlignHCenter);
    brand->addWidget(new QuandelWordmark(m_column), 0, Qt::AlignHCenter);
    column->addLayout(brand);
    m_actions = new QVBoxLayout;
    column->addLayout(m_actions);

    // The signals in the braced list must share one signature, as the list has a single element
    // type. The connections are collected in m_outside so that the destructor can cut them all.
    for (const auto signal : {&AccountService::gateChanged, &AccountService::reachabilityChanged,
                              &AccountService::signingInChanged, &AccountService::signInErrorChanged,
                              &AccountService::signInFailedChanged})
        m_outside += connect(&m_account, signal, this, &AccountGateView::update);
    // The first fill; until a signal arrives nothing else would build the lower part.
    update();
}

// The connections are cut first, so that a signal sent while the sign-in is being cancelled can't
// run update() on a view that is being destroyed.
AccountGateView::~AccountGateView()
{
    m_outside.cut();
    cancel();
}

// update() doesn't read the ticket, so the service may signal before signIn() returns and the page
// still comes out right.
void AccountGateView::start(bool createAccount)
{
    m_signIn = m_account.signIn(createAccount);
}

// Also reached from the destructor when no sign-in was begun here; the ticket passed is then 0.
void AccountGateView::cancel()
{
    m_account.cancelSignIn(m_signIn);
    m_signIn = 0;
}

// Reads everything from the service and keeps nothing from the last pass, so the order of the
// signals doesn't matter. For example, with no sign-in running, an error set and the account
// unreachable, the page has the buttons, then the error, then the panel, then the footnote.
void AccountGateView::update()
{
    // Everything below the brand block is made again: a few labels and buttons.
    QWidget *parts = freshPage(*m_actions);
    auto *layout = qobject_cast<QVBoxLayout *>(parts->layout());
    layout->setSpacing(22);

    // `required` counts only while the gate is showing; in any other state the page uses the
    // optional wording.
    const bool required = m_account.gate().kind == AccountService::Gate::Kind::showing && m_account.gate().required;
    auto *heading = new QVBoxLayout;
    heading->setSpacing(8);
    auto *titleLabel = new QLabel(parts);
    // Marked before its text is set, which may make its accessible interface.
    markAsHeading(titleLabel);
    titleLabel->setText(title(required));
    titleLabel->setObjectName(QStringLiteral("title"));
    QFont big = titleLabel->font();
    big.setPointSizeF(20);
    big.setWeight(QFont::DemiBold);
    titleLabel->setFont(big);
    titleLabel->setAlignment(Qt::AlignCenter);
    heading->addWidget(titleLabel);
    auto *text = secondaryLabel(explanation(required), parts);
    text->setObjectName(QStringLiteral("explanation"));
    text->setAlignment(Qt::AlignCenter);
    heading->addWidget(text);
    layout->addLayout(heading);

    auto *actions = new QVBoxLayout;
    actions->setSpacing(10);
    // While a sign-in runs the starting buttons are not built, so a second one can't be begun from
    // this page.
    if (m_account.signingIn()) {
        auto *progress = new QProgressBar(parts);
        // An empty range makes Qt show a busy bar without a percentage, as the progress in the
        // browser isn't known here.
        progress->setRange(0, 0);
        progress->setMaximumWidth(120);
        progress->setTextVisible(false);
        actions->addWidget(progress, 0, Qt::AlignHCenter);
        auto *wait = secondaryLabel(QStringLiteral("Continue in the sign-in window."), parts);
        wait->setObjectName(QStringLiteral("progressText"));
        wait->setAlignment(Qt::AlignCenter);
        actions->addWidget(wait);
        QPushButton *cancel = accountButton(QStringLiteral("Cancel"), QStringLiteral("cancel"), parts);
        cancel->setShortcut(QKeySequence::Cancel);
        connect(cancel, &QPushButton::clicked, this, &AccountGateView::cancel);
        actions->addWidget(cancel, 0, Qt::AlignHCenter);
    } else {
        QPushButton *signIn = accountButton(QStringLiteral("Sign In"), QStringLiteral("signIn"), parts);
        signIn->setMinimumWidth(220);
        signIn->setDefault(true);
        signIn->setAutoDefault(true);
        // Qt's default-button handling belongs to dialogs, and this view is a scroll area, so the
        // shortcut is what makes Return work without focus on the button.
        signIn->setShortcut(QKeySequence(Qt::Key_Return));
        connect(signIn, &QPushButton::clicked, this, [this] { start(false); });
        actions->addWidget(signIn, 0, Qt::AlignHCenter);
        QPushButton *create = accountButton(QStringLiteral("Create Account"), QStringLiteral("createAccount"), parts);
        create->setMinimumWidth(220);
        create->setToolTip(QStringLiteral("Create your account on the next page"));
        connect(create, &QPushButton::clicked, this, [this] { start(true); });
        actions->addWidget(create, 0, Qt::AlignHCenter);
        if (m_account.canSignInLater()) {
            QPushButton *later = accountButton(QStringLiteral("Not Now"), QStringLiteral("notNow"), parts);
            later->setFlat(true);
            later->setToolTip(QStringLiteral("Open your notes. You can sign in later in Settings › Account."));
            connect(later, &QPushButton::clicked, this, [this] { m_account.signInLater(); });
            actions->addSpacing(4);
            actions->addWidget(later, 0, Qt::AlignHCenter);
        }
    }
    layout->addLayout(actions);

    // An earlier error is held back while a new attempt runs, so it doesn't stand beside the
    // progress bar.
    if (m_account.signInError() && !m_account.signingIn()) {
        auto *error = accountFailureLabel(*m_account.signInError(), parts);
        error->setObjectName(QStringLiteral("error"));
        error->setAlignment(Qt::AlignCenter);
        withSymbol(QStyle::SP_MessageBoxWarning, error, parts, layout);
    }

    // The reachability may have no value yet, and an empty optional doesn't equal `unreachable`.
    // So an unfinished check alone doesn't bring up the panel.
    const bool unreachable = m_account.reachability() == AccountReachability::unreachable;
    // The panel has two causes. If the account is reachable but the service allows going on
    // offline, it still appears, with the headline that signing in isn't working.
    if (unreachable || m_account.canContinueOffline()) {
        auto *panel = new QFrame(parts);
        panel->setObjectName(QStringLiteral("unreachable"));
        panel->setAutoFillBackground(true);
        panel->setBackgroundRole(QPalette::AlternateBase);
        panel->setFrameShape(QFrame::StyledPanel);
        auto *rows = new QVBoxLayout(panel);
        rows->setContentsMargins(16, 16, 16, 16);
        rows->setSpacing(10);
        auto *headline = new QLabel(unreachable ? QStringLiteral("TovraNotes can't reach your account right now.")
                                                : QStringLiteral("Signing in isn't working right now."),
                                    panel);
        headline->setObjectName(QStringLiteral("panelHeadline"));
        QFont bold = headline->font();
        bold.setBold(true);
        headline->setFont(bold);
        withSymbol(QStyle::SP_MessageBoxWarning, headline, panel, rows);
        // The text follows the way out that is on offer, not the headline: it mentions continuing
        // offline only when that button is built below.
        auto *explain = secondaryLabel(
            m_account.canContinueOffline()
                ? QStringLiteral("Your notes are on this computer. Continue offline, and sign in when you're online: "
                                 "TovraNotes asks again at the next launch.")
                : QStringLiteral("Check your internet connection. TovraNotes opens once you're signed in."),
            panel);
        explain->setObjectName(QStringLiteral("panelText"));
        rows->addWidget(explain);
        auto *buttons = new QHBoxLayout;
        QPushButton *again = accountButton(QStringLiteral("Try Again"), QStringLiteral("tryAgain"), panel);
        // Disabled while there is no reachability result; reachabilityChanged rebuilds the page,
        // and the button comes back enabled once there is one.
        again->setEnabled(m_account.reachability().has_value());
        connect(again, &QPushButton::clicked, this, [this] { m_account.checkReachability(); });
        buttons->addWidget(again);
        buttons->addStretch(1);
        if (m_account.canContinueOffline()) {
            QPushButton *offline = accountButton(QStringLiteral("Continue Offline"), QStringLiteral("continueOffline"), panel);
            connect(offline, &QPushButton::clicked, this, [this] { m_account.continueOffline(); });
            buttons->addWidget(offline);
        }
        rows->addLayout(buttons);
        // Wrapped rows need their height for the column's width.
        panel->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Minimum);
        // 520 - 64 = 456 is the column's inner width. The panel's own 16-pixel margins come off
        // that, so its text wraps at 424 or less, and the height is computed for that wrapping.
        panel->setMinimumHeight(rows->totalHeightForWidth(520 - 64));
        layout->addWidget(panel);
    }

    auto *foot = secondaryLabel(
        QStringLiteral("Your notes never go to your account: they stay on this computer and in the storage you choose."),
        parts);
    foot->setObjectName(QStringLiteral("footnote"));
    withSymbol(QStyle::SP_VistaShield, foot, parts, layout);
    // Measured last, when the error, the panel and the footnote are in the layout; a row added
    // after this would not be counted in the height.
    parts->setMinimumHeight(layout->totalHeightForWidth(520 - 64));
}

} // namespace tovra
