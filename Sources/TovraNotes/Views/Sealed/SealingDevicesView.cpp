/*
 * Shows which devices can open the user's sealed notes, and lets the user approve, remove or start
 * over. `update` builds the whole page anew from what the account service says at that moment, and
 * it runs once at construction and again on either of two service signals. The buttons change
 * nothing in the view: they call the service, directly or after a confirmation, and the page
 * follows when the service signals. The view keeps no copy of the list apart from the keys its
 * button handlers capture. Its connections to the service are gathered in `m_outside` and cut in
 * the destructor.
 */
#include "TovraNotes/Views/Sealed/SealingDevicesView.h"

#include "TovraAuth/Sealing/SealingNoticeText.h"
#include "TovraNotes/Library/AccountService.h"
#include "TovraNotes/Services/SealingDevice.h"
#include "TovraNotes/Views/Account/AccountViewParts.h"
#include "TovraSeal/SealedNote.h"
#include "TovraSeal/SealingIdentity.h"

#include <QtCore/QLocale>
#include <QtWidgets/QHBoxLayout>
#include <QtWidgets/QLabel>
#include <QtWidgets/QMessageBox>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QStyle>
#include <QtWidgets/QVBoxLayout>

namespace tovra {

namespace {

// Names come from other devices: never read as markup.
QLabel *sealingPlainLabel(const QString &text, const QString &name, QWidget *parent)
{
    // The format is set before the text, so a device named "<b>Desk</b>" shows those characters
    // instead of turning bold.
    auto *label = new QLabel(parent);
    label->setTextFormat(Qt::PlainText);
    label->setText(text);
    label->setObjectName(name);
    return label;
}

QLabel *sealingHeadline(const QString &text, QWidget *parent)
{
    QLabel *label = sealingPlainLabel(text, QString(), parent);
    // A copy of the label's own font with one property changed, so family and size still follow
    // the desktop's settings.
    QFont bold = label->font();
    bold.setBold(true);
    label->setFont(bold);
    return label;
}

QLabel *sealingCaption(const QString &text, const QString &name, QWidget *parent)
{
    QLabel *label = sealingPlainLabel(text, name, parent);
    label->setForegroundRole(QPalette::PlaceholderText);
    QFont small = label->font();
    // Scaled from the current size rather than fixed: a 10 point font gives 8.5.
    small.setPointSizeF(small.pointSizeF() * 0.85);
    label->setFont(small);
    return label;
}

QString sealingDeviceDisplay(const QString &name) { return SealedNote::displayText(name, SealingDevice::maxName); }

} // namespace

QString SealingDevicesView::shownName(const QString &name)
{
    const QString shown = sealingDeviceDisplay(name);
    return shown.isEmpty() ? QStringLiteral("A device") : shown;
}

QString SealingDevicesView::removeQuestion(const std::optional<PublishedSealingKey> &key)
{
    // Uses the bare display text instead of `shownName`, since the fallback differs inside a
    // question: a key named Desk gives Remove “Desk”?, while no key or an empty name gives Remove
    // “this device”?
    const QString name = key ? sealingDeviceDisplay(key->name) : QString();
    return QStringLiteral("Remove “") + (name.isEmpty() ? QStringLiteral("this device") : name) + QStringLiteral("”?");
}

SealingDevicesView::SealingDevicesView(AccountService &account, QWidget *parent) : QWidget(parent), m_account(account)
{
    setObjectName(QStringLiteral("sealingDevices"));
    m_layout = new QVBoxLayout(this);
    m_layout->setContentsMargins(0, 0, 0, 0);
    // Both signals lead to the same full rebuild, so it doesn't matter which comes first or
    // whether both come. Each connection is added to `m_outside` because the service can outlive
    // this view.
    m_outside += connect(&m_account, &AccountService::sealingCheckChanged, this, &SealingDevicesView::update);
    m_outside += connect(&m_account, &AccountService::thisSealingKeyChanged, this, &SealingDevicesView::update);
    // The signals tell of later changes only, so the first page is built here, after the layout it
    // goes into exists.
    update();
}

QMessageBox *SealingDevicesView::confirmation() const
{
    return m_confirmation;
}

void SealingDevicesView::confirm(const QString &title, const QString &confirmLabel, const QString &message,
                                 std::function<void()> act)
{
    // Opened on the view, not on the page, as a service signal may rebuild the page while the
    // question is still up. `act` must therefore capture what it needs by value, as the callers
    // below do with the key.
    m_confirmation = openConfirmation(this, title, confirmLabel, message, std::move(act));
}

QString SealingDevicesView::keyHolderText(bool tpm)
{
    // The two texts promise different things: with a TPM a copied disk isn't enough, while a
    // software key can be copied and PINs tried elsewhere. Keep each claim with its own case when
    // editing.
    return tpm ? QStringLiteral("This computer's sealing key is held in its TPM and never leaves it, so a copy of the "
                                "disk can't open notes sent to you. Programs running as you can still use it here "
                                "while your keyring is unlocked.")
               : QStringLiteral("This computer's sealing key is a software key in your keyring: whoever has the disk "
                                "and your keyring's password, or any program running as you, can copy it and try "
                                "every PIN of a note sent to you.");
}

// Blocks are added from top to bottom: a change made elsewhere, then one of lost list, device rows
// or not read yet, then requests, then this computer's own standing, then the footnotes. Several
// conditions can hold at once, so apart from that middle choice the blocks are independent.
void SealingDevicesView::update()
{
    QWidget *page = freshPage(*m_layout);
    auto *column = qobject_cast<QVBoxLayout *>(page->layout());
    column->setSpacing(8);
    column->addWidget(sealingHeadline(QStringLiteral("Devices That Can Open Your Sealed Notes"), page));

    // Stands apart from the list below, so the warning shows even when the list is lost or hasn't
    // been read.
    if (const auto change = m_account.sealingChangeElsewhere()) {
        auto *block = new QWidget(page);
        block->setObjectName(QStringLiteral("changeElsewhere"));
        auto *rows = new QVBoxLayout(block);
        rows->setContentsMargins(0, 0, 0, 6);
        rows->setSpacing(6);
        QLabel *title = accountFailureLabel(QStringLiteral("⚠ ") + SealingNoticeText::changedTitle, block);
        title->setTextFormat(Qt::PlainText);
        rows->addWidget(title);
        QLabel *message = sealingPlainLabel(m_account.changedListMessage(*change), QStringLiteral("changeMessage"), block);
        message->setWordWrap(true);
        rows->addWidget(message);
        auto *buttons = new QHBoxLayout;
        QPushButton *mine = accountButton(QStringLiteral("It Was Me"), QStringLiteral("itWasMe"), block);
        // Only the label depends on whether the change removed this computer; both labels lead to
        // the same `rejectSealingChange` call.
        QPushButton *reject = accountButton(m_account.changeRemovedThisDevice(*change) ? QStringLiteral("Start a New List")
                                                                                   : QStringLiteral("Not Mine"),
                                            QStringLiteral("rejectChange"), block);
        connect(mine, &QPushButton::clicked, this, [this] { m_account.acknowledgeSealingChange(); });
        connect(reject, &QPushButton::clicked, this, [this] { m_account.rejectSealingChange(); });
        buttons->addWidget(mine);
        buttons->addWidget(reject);
        buttons->addStretch(1);
        rows->addLayout(buttons);
        column->addWidget(block);
    }

    const auto &check = m_account.sealingCheck();
    // False while there is no check yet. It decides below whether other devices get a Remove
    // button.
    const bool listed = check && check->membership.kind == SealingKeyPublisher::Membership::Kind::listed;
    const auto lost = m_account.lostSealingList();
    // Tested before the list, so a lost list shows its warning even if the check still holds keys,
    // and no device rows appear beside it.
    if (lost) {
        auto *block = new QWidget(page);
        block->setObjectName(QStringLiteral("lostList"));
        auto *rows = new QVBoxLayout(block);
        rows->setContentsMargins(0, 0, 0, 2);
        rows->setSpacing(6);
        QLabel *title = accountFailureLabel(QStringLiteral("⚠ ") + AccountService::lostListTitle, block);
        title->setTextFormat(Qt::PlainText);
        rows->addWidget(title);
        QLabel *message = sealingPlainLabel(AccountService::lostListMessage(*lost), QStringLiteral("lostMessage"), block);
        message->setWordWrap(true);
        rows->addWidget(message);
        column->addWidget(block);
    } else if (check && check->list) {
        for (const PublishedSealingKey &key : check->list->keys()) {
            auto *row = new QWidget(page);
            row->setObjectName(QStringLiteral("device"));
            auto *line = new QHBoxLayout(row);
            line->setContentsMargins(0, 0, 0, 0);
            auto *icon = new QLabel(row);
            icon->setPixmap(style()->standardIcon(QStyle::SP_ComputerIcon).pixmap(20, 20));
            line->addWidget(icon);
            auto *text = new QVBoxLayout;
            text->setSpacing(1);
            text->addWidget(sealingPlainLabel(shownName(key.name), QStringLiteral("deviceName"), row));
            // The date is optional in the key: without one the row shows just the name.
            if (key.created)
                text->addWidget(sealingCaption(
                    QStringLiteral("added ") + SealingNoticeText::day(*key.created),
                    QStringLiteral("deviceAdded"), row));
            line->addLayout(text);
            line->addStretch(1);
            // This computer gets a caption in place of a button, so it can't be removed from its
            // own row. Another device gets Remove only while this computer is itself listed;
            // otherwise its row has neither.
            if (m_account.isThisDevice(key)) {
                line->addWidget(sealingCaption(QStringLiteral("This Computer"), QStringLiteral("thisComputer"), row));
            } else if (listed) {
                QPushButton *remove = accountButton(QStringLiteral("Remove…"), QStringLiteral("remove"), row);
                // The key is captured by value, here and again in the inner lambda. The loop's
                // reference ends with this call, and the answer to the question may come after the
                // list has been read again.
                connect(remove, &QPushButton::clicked, this, [this, key] {
                    confirm(removeQuestion(key), QStringLiteral("Remove"),
                            QStringLiteral("It won't open sealed notes sent to you from now on. Notes it already has "
                                           "stay on it."),
                            [this, key] { m_account.removeSealingDevice(key); });
                });
                line->addWidget(remove);
            }
            column->addWidget(row);
        }
    } else {
        // Reached with no check at all and also with a check that carries no list.
        column->addWidget(sealingCaption(QStringLiteral("Not read yet: TovraNotes reads it when it can reach your account."),
                                         QStringLiteral("notRead"), page));
    }

    // Asked for separately from the list, so requests can show under a lost or unread list too.
    // With none, the headline is left out as well.
    const std::vector<PublishedSealingKey> pending = m_account.pendingSealingKeys();
    if (!pending.empty()) {
        column->addSpacing(6);
        column->addWidget(sealingHeadline(QStringLiteral("Asking to Be Added"), page));
        for (const PublishedSealingKey &key : pending) {
            auto *row = new QWidget(page);
            row->setObjectName(QStringLiteral("pending"));
            auto *line = new QHBoxLayout(row);
            line->setContentsMargins(0, 0, 0, 0);
            line->addWidget(sealingPlainLabel(shownName(key.name), QStringLiteral("pendingName"), row));
            line->addStretch(1);
            QPushButton *approve = accountButton(QStringLiteral("Approve"), QStringLiteral("approve"), row);
            QPushButton *notMine = accountButton(QStringLiteral("Not Mine"), QStringLiteral("notMine"), row);
            connect(approve, &QPushButton::clicked, this, [this, key] { m_account.approveSealingKey(key); });
            // Refusing a request is the same service call as removing a listed device, but it runs
            // at once, without a question.
            connect(notMine, &QPushButton::clicked, this, [this, key] { m_account.removeSealingDevice(key); });
            line->addWidget(approve);
            line->addWidget(notMine);
            column->addWidget(row);
        }
    }

    // Needs a check that says so: before the first one, the page doesn't claim that this computer
    // is waiting.
    if (check && check->membership.kind == SealingKeyPublisher::Membership::Kind::awaitingApproval) {
        column->addSpacing(4);
        // With the list lost there is nobody to approve it: the notice above says what to do.
        if (!lost) {
            QLabel *note = sealingPlainLabel(QStringLiteral("This computer isn't on your list yet. Approve it on one of "
                                                            "your other devices: Settings › Account › Sealed Notes."),
                                             QStringLiteral("awaitingApproval"), page);
            note->setWordWrap(true);
            column->addWidget(note);
        }
        // Offered outside the test above, so a waiting computer still has this way on when the
        // list is lost.
        QPushButton *startOver = accountButton(QStringLiteral("Start a New List…"), QStringLiteral("startOver"), page);
        connect(startOver, &QPushButton::clicked, this, [this] {
            // Asked first because the step reaches beyond this computer: other devices stop
            // opening new notes and senders are warned. Nothing is started if the question is
            // cancelled.
            confirm(QStringLiteral("Start a new list with only this computer?"), QStringLiteral("Start a New List"),
                    QStringLiteral("Your other devices won't open sealed notes sent from now on, and everyone who has "
                                   "sent you one is warned before their next send."),
                    [this] { m_account.startNewSealingList(); });
        });
        column->addWidget(startOver, 0, Qt::AlignLeft);
    }

    column->addWidget(sealingCaption(QStringLiteral("Your safety number with a contact is in Send Encrypted."),
                                     QStringLiteral("safetyFootnote"), page));
    // Where the key is kept, as its record says once read (never the TPM, never on this thread);
    // without a keyring answer, where it would be kept.
    QLabel *holder = sealingCaption(keyHolderText(m_account.thisSealingKeyInTpm().value_or(false)),
                                    QStringLiteral("keyHolder"), page);
    holder->setWordWrap(true);
    column->addWidget(holder);
    column->addStretch(1);
}

// Cut here, while the view is still whole. The base class would drop the connections only after
// the members are gone, and a signal in between would run `update` on them.
SealingDevicesView::~SealingDevicesView() { m_outside.cut(); }

} // namespace tovra
