#include "TovraNotes/Views/Account/AccountSettingsView.h"

#include "TovraNotes/Library/AccountService.h"
#include "TovraNotes/Views/Account/AccountViewParts.h"
#include "TovraNotes/Views/Sealed/SealingDevicesView.h"

#include <QtWidgets/QFormLayout>
#include <QtWidgets/QGroupBox>
#include <QtWidgets/QHBoxLayout>
#include <QtWidgets/QLabel>
#include <QtWidgets/QMessageBox>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QScrollArea>
#include <QtWidgets/QVBoxLayout>

namespace tovra {

namespace {

QLabel *value(const QString &text, const QString &name, QWidget *parent)
{
    auto *label = new QLabel(text, parent);
    label->setObjectName(name);
    label->setTextInteractionFlags(Qt::TextSelectableByMouse);
    return label;
}

} // namespace

QString AccountSettingsView::shown(const QString &value)
{
    return value.isEmpty() ? QStringLiteral("—") : value;
}

AccountSettingsView::AccountSettingsView(AccountService &account, QWidget *parent) : QWidget(parent), m_account(account)
{
    setObjectName(QStringLiteral("accountSettings"));
    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(20, 16, 20, 14);
    outer->setSpacing(0);
    // With the sealed notes' device list the pane can outgrow its fixed size: it scrolls.
    auto *scroll = new QScrollArea(this);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidgetResizable(true);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    auto *holder = new QWidget(scroll);
    auto *holderColumn = new QVBoxLayout(holder);
    holderColumn->setContentsMargins(0, 0, 0, 0);
    m_content = new QWidget(holder);
    m_layout = new QVBoxLayout(m_content);
    m_layout->setContentsMargins(0, 0, 0, 0);
    holderColumn->addWidget(m_content);
    holderColumn->addStretch(1);
    scroll->setWidget(holder);
    outer->addWidget(scroll, 1);
    outer->addWidget(new AppVersionLine(this), 0, Qt::AlignHCenter);
    for (const auto signal : {&AccountService::profileChanged, &AccountService::signingInChanged,
                              &AccountService::signInErrorChanged, &AccountService::accountLibraryChanged,
                              &AccountService::highRiskChanged, &AccountService::signingOutEverywhereChanged,
                              &AccountService::signOutEverywhereErrorChanged, &AccountService::deletingAccountChanged,
                              &AccountService::deleteErrorChanged})
        m_outside += connect(&m_account, signal, this, &AccountSettingsView::update);
    update();
}

AccountSettingsView::~AccountSettingsView()
{
    m_outside.cut();
    // The cancelled sign-in reports at once: not to this pane, which is going.
    disconnect(&m_account, nullptr, this, nullptr);
    // The ticket is one or the other's; a cut sign-out still signs out here.
    m_account.cancelSignIn(m_working);
    m_account.cancelSignOut(m_working);
}

QMessageBox *AccountSettingsView::confirmation() const
{
    return m_confirmation;
}

void AccountSettingsView::confirm(const QString &title, const QString &confirmLabel, const QString &message,
                                  std::function<void()> act)
{
    m_confirmation = openConfirmation(this, title, confirmLabel, message, std::move(act));
}

void AccountSettingsView::update()
{
    QWidget *sections = freshPage(*m_layout);
    auto *column = qobject_cast<QVBoxLayout *>(sections->layout());
    column->setSpacing(14);

    auto *accountBox = new QGroupBox(QStringLiteral("TovraNotes Account"), sections);
    auto *accountColumn = new QVBoxLayout(accountBox);
    auto *form = new QFormLayout;
    accountColumn->addLayout(form);
    const std::optional<AccountProfile> &profile = m_account.profile();
    if (!m_account.available()) {
        form->addRow(QStringLiteral("Account"),
                     value(AccountService::unavailableText, QStringLiteral("accountValue"), accountBox));
    } else if (profile) {
        form->addRow(QStringLiteral("Name"), value(shown(profile->displayName), QStringLiteral("name"), accountBox));
        form->addRow(QStringLiteral("Email"), value(shown(profile->email), QStringLiteral("email"), accountBox));
        if (const auto library = m_account.shownLibrary())
            form->addRow(QStringLiteral("Your notes are in"),
                         value(libraryTitle(*library), QStringLiteral("library"), accountBox));
    } else {
        QLabel *notSigned = value(QStringLiteral("Not signed in"), QStringLiteral("accountValue"), accountBox);
        notSigned->setForegroundRole(QPalette::PlaceholderText);
        form->addRow(QStringLiteral("Account"), notSigned);
        auto *buttons = new QHBoxLayout;
        const bool busy = m_account.signingIn();
        QPushButton *signIn = accountButton(busy ? QStringLiteral("Signing In…") : QStringLiteral("Sign In…"),
                                     QStringLiteral("signIn"), accountBox);
        QPushButton *create = accountButton(QStringLiteral("Create Account…"), QStringLiteral("createAccount"), accountBox);
        signIn->setEnabled(!busy);
        create->setEnabled(!busy);
        connect(signIn, &QPushButton::clicked, this, [this] { m_working = m_account.signIn(false); });
        connect(create, &QPushButton::clicked, this, [this] { m_working = m_account.signIn(true); });
        buttons->addWidget(signIn);
        buttons->addWidget(create);
        if (busy) {
            QPushButton *cancel = accountButton(QStringLiteral("Cancel"), QStringLiteral("cancel"), accountBox);
            connect(cancel, &QPushButton::clicked, this, [this] { m_account.cancelSignIn(m_working); });
            buttons->addWidget(cancel);
        }
        buttons->addStretch(1);
        accountColumn->addLayout(buttons);
        if (m_account.signInError()) {
            QLabel *error = accountFailureLabel(*m_account.signInError(), accountBox);
            error->setObjectName(QStringLiteral("signInError"));
            accountColumn->addWidget(error);
        }
    }
    accountColumn->addWidget(secondaryLabel(
        QStringLiteral("Your account keeps your settings the same on your devices and the web, and knows where your "
                       "notes are kept. Your notes and your storage's sign-ins never go to it."),
        accountBox));
    column->addWidget(accountBox);
    if (!profile || !m_account.available())
        return;

    if (m_account.hasSealing()) {
        auto *sealed = new QGroupBox(QStringLiteral("Sealed Notes"), sections);
        sealed->setObjectName(QStringLiteral("sealedNotes"));
        auto *sealedColumn = new QVBoxLayout(sealed);
        sealedColumn->addWidget(new SealingDevicesView(m_account, sealed));
        column->addWidget(sealed);
    }

    auto section = [&](QPushButton *action, const std::optional<QString> &failure, const QString &footer) {
        auto *box = new QWidget(sections);
        auto *rows = new QVBoxLayout(box);
        rows->setContentsMargins(0, 0, 0, 0);
        rows->addWidget(action, 0, Qt::AlignLeft);
        if (failure) {
            QLabel *error = accountFailureLabel(*failure, box);
            error->setObjectName(action->objectName() + QStringLiteral("Error"));
            rows->addWidget(error);
        }
        rows->addWidget(secondaryLabel(footer, box));
        column->addWidget(box);
    };
    QPushButton *signOut = accountButton(QStringLiteral("Sign Out…"), QStringLiteral("signOut"), sections);
    connect(signOut, &QPushButton::clicked, this, [this] {
        confirm(QStringLiteral("Sign out of TovraNotes on this computer?"), QStringLiteral("Sign Out"),
                QStringLiteral("Your notes stay on this computer and in their storage, and this computer keeps its "
                               "settings."),
                [this] { m_account.signOut(m_working); });
    });
    section(signOut, std::nullopt,
            QStringLiteral("Signing out keeps your notes on this computer and in their storage. TovraNotes asks you "
                           "to sign in at the next launch."));

    const bool outEverywhere = m_account.signingOutEverywhere();
    QPushButton *everywhere = accountButton(outEverywhere ? QStringLiteral("Signing Out of All Devices…")
                                                   : QStringLiteral("Sign Out of All Devices…"),
                                     QStringLiteral("signOutEverywhere"), sections);
    everywhere->setEnabled(!outEverywhere);
    connect(everywhere, &QPushButton::clicked, this, [this] {
        confirm(QStringLiteral("Sign out of all devices?"), QStringLiteral("Sign Out of All Devices"),
                QStringLiteral("This signs TovraNotes out on every device, including this one. Your notes stay where "
                               "they are."),
                [this] { m_account.signOutEverywhere(); });
    });
    section(everywhere, m_account.signOutEverywhereError(),
            QStringLiteral("Signs TovraNotes out on every device and browser signed in to your account, this computer "
                           "too: for a lost device, or a sign-in you don't recognize."));

    const bool deleting = m_account.deletingAccount();
    QPushButton *remove = accountButton(deleting ? QStringLiteral("Deleting Account…") : QStringLiteral("Delete Account…"),
                                 QStringLiteral("deleteAccount"), sections);
    remove->setEnabled(!deleting);
    connect(remove, &QPushButton::clicked, this, [this] {
        confirm(QStringLiteral("Delete your TovraNotes account?"), QStringLiteral("Delete Account"),
                QStringLiteral("Your TovraNotes account, its sign-in methods (passkeys, linked sign-ins, password) and "
                               "its settings are deleted. Your notes stay on this computer and in their storage. A "
                               "TovraNotes subscription isn't cancelled with it: it's billed until you cancel it where "
                               "you subscribed. This can't be undone."),
                [this] { m_account.deleteAccount(); });
    });
    section(remove, m_account.deleteError(),
            QStringLiteral("Deletes your TovraNotes account, its sign-in methods and settings. Your notes stay on this "
                           "computer and in their storage."));
}

} // namespace tovra
