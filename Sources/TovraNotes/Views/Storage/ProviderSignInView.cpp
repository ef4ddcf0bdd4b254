/*
 * Shows the panel that guides the user through a provider's browser sign-in and then through the
 * service's check of the place. The constructor builds every widget once; refresh() afterwards
 * only changes texts, visibility and enabling from what the service reports. Two service signals
 * lead to refresh(), and the destructor cuts them. The buttons work outward: Cancel runs the
 * caller's function, and the reopen button asks the service to show the page again.
 */
#include "TovraNotes/Views/Storage/ProviderSignInView.h"

#include "TovraNotes/Services/StorageService.h"
#include "TovraNotes/Views/Storage/StorageScreenParts.h"
#include "TovraNotes/Views/Storage/StorageSymbols.h"

#include <QtWidgets/QHBoxLayout>
#include <QtWidgets/QLabel>
#include <QtWidgets/QProgressBar>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QVBoxLayout>

namespace tovra {

namespace {

// One numbered instruction.
QWidget *signInStepRow(int number, const QString &text, QWidget *parent)
{
    // The badge and label belong to the row and the row to `parent`, so the caller only has to add
    // the returned widget to a layout.
    auto *row = new QWidget(parent);
    auto *layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(8);
    auto *badge = new QLabel(QString::number(number), row);
    badge->setFixedSize(18, 18);
    badge->setAlignment(Qt::AlignCenter);
    QFont bold = badge->font();
    bold.setBold(true);
    bold.setPointSizeF(bold.pointSizeF() * 0.85);
    badge->setFont(bold);
    // The radius is half of the 18 pixel badge, which makes the grey background a circle.
    badge->setStyleSheet(QStringLiteral("QLabel { background: rgba(128,128,128,38); border-radius: 9px; }"));
    layout->addWidget(badge, 0, Qt::AlignTop);
    auto *label = new QLabel(text, row);
    // Needed for the bold "Allow" in step 2. It also means that text put into a step is read as
    // markup, so a name must be escaped first, as step 1 does with the title.
    label->setTextFormat(Qt::RichText);
    label->setWordWrap(true);
    layout->addWidget(label, 1);
    return row;
}

} // namespace

// The label and button pointers have no value until the body creates them, and refresh() uses
// nearly all of them, so it may run only after the last button exists.
ProviderSignInView::ProviderSignInView(StorageService &storage, StorageProviderKind kind, std::function<void()> cancel,
                                       QWidget *parent)
    : RoundedPanel(parent), m_storage(&storage), m_kind(kind)
{
    setObjectName(QStringLiteral("providerSignIn"));
    const QString title = StorageProviderKinds::title(kind);
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(20, 20, 20, 20);
    column->setSpacing(16);

    auto *heading = new QHBoxLayout;
    heading->setSpacing(14);
    auto *symbol = new QLabel(this);
    symbol->setPixmap(storageSymbolIcon(storagescreens::providerSymbol(kind), palette().color(QPalette::Highlight), 30)
                          .pixmap(30, 30));
    symbol->setFixedWidth(36);
    heading->addWidget(symbol, 0, Qt::AlignTop);
    auto *lines = new QVBoxLayout;
    lines->setSpacing(4);
    m_title = new QLabel(this);
    m_title->setObjectName(QStringLiteral("title"));
    QFont big = m_title->font();
    big.setPointSizeF(big.pointSizeF() * 1.25);
    big.setWeight(QFont::DemiBold);
    m_title->setFont(big);
    lines->addWidget(m_title);
    m_subtitle = new QLabel(this);
    m_subtitle->setObjectName(QStringLiteral("subtitle"));
    m_subtitle->setWordWrap(true);
    tintText(m_subtitle, secondaryColor(palette()));
    lines->addWidget(m_subtitle);
    heading->addLayout(lines, 1);
    auto *turning = new QProgressBar(this);
    // A range of 0 to 0 puts the bar in its busy state: it keeps moving and shows no percentage.
    turning->setRange(0, 0);
    turning->setTextVisible(false);
    turning->setFixedSize(48, 8);
    heading->addWidget(turning, 0, Qt::AlignTop);
    column->addLayout(heading);

    m_steps = new QWidget(this);
    m_steps->setObjectName(QStringLiteral("instructions"));
    auto *steps = new QVBoxLayout(m_steps);
    // 50 is the symbol's width of 36 plus the heading's spacing of 14, so the steps line up under
    // the title. Change the three together.
    steps->setContentsMargins(50, 0, 0, 0);
    steps->setSpacing(8);
    steps->addWidget(signInStepRow(1, QStringLiteral("Sign in to %1, if it asks.").arg(title.toHtmlEscaped()), m_steps));
    steps->addWidget(signInStepRow(2, QStringLiteral("Click <b>Allow</b>."), m_steps));
    steps->addWidget(signInStepRow(3, QStringLiteral("Come back here. TovraNotes continues by itself."), m_steps));
    column->addWidget(m_steps);

    auto *privacy = new SymbolLabel(QStringLiteral("lock.fill"), storagescreens::privacyNote(kind), this, 14);
    privacy->setObjectName(QStringLiteral("privacy"));
    privacy->setColor(secondaryColor(palette()));
    column->addWidget(privacy);

    auto *buttons = new QHBoxLayout;
    m_cancel = new QPushButton(QStringLiteral("Cancel"), this);
    m_cancel->setObjectName(QStringLiteral("cancel"));
    // The shortcut is handled before an ordinary key press, so inside a dialog Escape runs
    // `cancel` rather than the dialog's own closing.
    m_cancel->setShortcut(QKeySequence(Qt::Key_Escape));
    connect(m_cancel, &QPushButton::clicked, this, [cancel = std::move(cancel)] {
        if (cancel)
            cancel();
    });
    buttons->addWidget(m_cancel);
    buttons->addStretch();
    m_reopen = new QPushButton(QStringLiteral("Open %1 Again").arg(title), this);
    m_reopen->setObjectName(QStringLiteral("reopen"));
    m_reopen->setToolTip(QStringLiteral("If the browser didn't open, or you closed the tab"));
    // m_storage is a QPointer and turns null when the service is destroyed, so a late click does
    // nothing.
    connect(m_reopen, &QPushButton::clicked, this, [this] {
        if (m_storage)
            m_storage->reopenSignIn();
    });
    buttons->addWidget(m_reopen);
    column->addLayout(buttons);

    m_outside += connect(&storage, &SyncService::connectingChanged, this, &ProviderSignInView::refresh);
    m_outside += connect(&storage, &SyncService::signInPageChanged, this, &ProviderSignInView::refresh);
    // The signals report changes only; this first call fills the labels from the state the service
    // is already in.
    refresh();
}

QString ProviderSignInView::title() const
{
    return m_title->text();
}

QString ProviderSignInView::subtitle() const
{
    return m_subtitle->text();
}

bool ProviderSignInView::showsInstructions() const
{
    // isHidden() tells whether the steps were hidden explicitly. isVisible() would also be false
    // while the panel itself isn't on screen yet.
    return !m_steps->isHidden();
}

void ProviderSignInView::refresh()
{
    if (!m_storage)
        return;
    const QString title = StorageProviderKinds::title(m_kind);
    // With no connect under way this is false, and the panel shows its browser wording.
    const bool checking = m_storage->connecting() && m_storage->connecting()->phase == Connecting::Phase::checking;
    m_title->setText(checking ? QStringLiteral("Setting up %1\u2026").arg(title)
                              : QStringLiteral("Continue in your browser"));
    // Tested before the phase, so iCloud keeps this one sentence while the title changes with the
    // phase.
    if (m_kind == StorageProviderKind::iCloud)
        m_subtitle->setText(QStringLiteral("TovraNotes is checking this computer's iCloud account."));
    else if (checking)
        m_subtitle->setText(QStringLiteral("Access allowed. TovraNotes is checking it can keep your notes there."));
    else
        m_subtitle->setText(title + QStringLiteral(" opened in your web browser."));
    m_steps->setHidden(checking);
    m_reopen->setHidden(checking);
    // Reopening needs a page to open: the button stays disabled until the service has one, and
    // signInPageChanged brings the panel back here when that changes.
    m_reopen->setEnabled(m_storage->signInPage().has_value());
}

// Cut while the labels still exist. QObject would drop the connections itself only after the child
// widgets are deleted, and a signal in between would have refresh() use deleted labels.
ProviderSignInView::~ProviderSignInView() { m_outside.cut(); }

} // namespace tovra
