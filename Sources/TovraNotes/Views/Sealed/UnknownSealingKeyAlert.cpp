/*
 * Keeps one message box about the account's sealing list in step with the account service's state.
 * Change signals and finished answers all lead to evaluate(), which asks due() for the kind of
 * event and identity() for the particular event, leaves a box that still matches, and otherwise
 * builds the one now due. The buttons start operations on the account service, and answered()
 * waits for their futures before the state is looked at again. The kind and identity recorded for
 * the box link one pass to the next.
 */
#include "TovraNotes/Views/Sealed/UnknownSealingKeyAlert.h"
#include "TovraNotes/Views/Common/UnaskedDialogs.h"

#include "TovraAuth/Sealing/SealingNoticeText.h"
#include "TovraNotes/Library/AccountService.h"
#include "TovraPlatform/Continuation.h"

#include <QtWidgets/QMessageBox>
#include <QtWidgets/QPushButton>

namespace tovra {

UnknownSealingKeyAlert::UnknownSealingKeyAlert(AccountService &account, QWidget *window)
    : QObject(window), m_account(account), m_window(window)
{
    setObjectName(QStringLiteral("unknownSealingKeyAlert"));
    m_outside += connect(&m_account, &AccountService::sealingCheckChanged, this, &UnknownSealingKeyAlert::evaluate);
    m_outside += connect(&m_account, &AccountService::heldBackSeenChanged, this, &UnknownSealingKeyAlert::evaluate);
    // An event may already stand when the alert is created, and no signal would announce it again,
    // so the state is read once here.
    evaluate();
}

// The order of the tests is the priority. With both a pending key and a lost list the result is
// pending; the lost list gets its turn once no key is pending and no list is reported as replaced.
UnknownSealingKeyAlert::Kind UnknownSealingKeyAlert::due(const AccountService &account)
{
    if (!account.pendingSealingKeys().empty())
        return Kind::pending;
    if (account.replacedSealingList())
        return Kind::replaced;
    if (account.lostSealingList())
        return Kind::lost;
    if (account.sealingChangeElsewhere())
        return Kind::changed;
    if (account.sealingListHeldBack())
        return Kind::heldBack;
    return Kind::none;
}

// Must be called with the kind due() has just returned for the same state: front() and the
// dereferences below rely on due() having found those values present.
QString UnknownSealingKeyAlert::identity(Kind kind) const
{
    switch (kind) {
    case Kind::pending:
        return m_account.pendingSealingKeys().front().id;
    case Kind::replaced:
        return QString::fromLatin1(m_account.replacedSealingList()->hash().toHex());
    // The ids are joined in list order, so keys a and b give "a,b", and a lost list with other
    // keys counts as another event.
    case Kind::lost: {
        QStringList ids;
        // Held in a local, so the loop doesn't depend on a temporary living on.
        const auto lost = m_account.lostSealingList();
        for (const PublishedSealingKey &key : *lost)
            ids << key.id;
        return ids.join(u',');
    }
    case Kind::changed:
        return QString::fromLatin1(m_account.sealingChangeElsewhere()->list.hash().toHex());
    // The empty identity makes all held-back events the same one, so a notice that is up stays as
    // it is.
    case Kind::heldBack:
    case Kind::none:
        break;
    }
    return {};
}

// Takes the future of the operation a button started. If a signal has already put up the right box
// by the time it finishes, the second look finds a match and changes nothing.
void UnknownSealingKeyAlert::answered(QFuture<void> running)
{
    // Still due once the answer has run (it failed, or the list says so still): asked again.
    whenFinished(this, running, [this](QFuture<void>) { evaluate(); });
}

// Runs on every signal, so a repeated call with nothing new must do nothing. Kind alone isn't
// enough for that: if device A's request is up and B's now heads the pending list, the kind is
// still pending but the identity differs, so a box is built for B.
void UnknownSealingKeyAlert::evaluate()
{
    const Kind kind = due(m_account);
    const QString id = identity(kind);
    if (m_alert && kind == m_shownKind && id == m_shownIdentity)
        return;
    if (QMessageBox *old = m_alert) {
        // Another event took its place: it goes without counting as an answer.
        m_alert = nullptr;
        // Has to come before close(): the finished handler below would otherwise clear the record
        // and mark a held-back notice as seen.
        old->disconnect(this);
        old->close();
    }
    m_shownKind = kind;
    m_shownIdentity = id;
    if (kind == Kind::none)
        return;

    auto *box = new QMessageBox(kind == Kind::heldBack ? QMessageBox::Information : QMessageBox::Warning,
                                QStringLiteral("TovraNotes"), QString(), QMessageBox::NoButton, m_window);
    box->setObjectName(QStringLiteral("sealingAlert"));
    // The box deletes itself on closing; m_alert is a QPointer, so it can't be left dangling by
    // that.
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->setTextFormat(Qt::PlainText);
    QPushButton *first = nullptr;
    QPushButton *second = nullptr;
    switch (kind) {
    case Kind::pending: {
        // A copy, captured by value in both handlers: a click acts on the device the text
        // described, even if the pending list has changed since.
        const PublishedSealingKey key = m_account.pendingSealingKeys().front();
        box->setText(QStringLiteral("A Device Asks to Open Your Sealed Notes"));
        box->setInformativeText(AccountService::pendingSealingKeyMessage(key));
        first = box->addButton(QStringLiteral("Approve"), QMessageBox::AcceptRole);
        second = box->addButton(QStringLiteral("Not Mine"), QMessageBox::DestructiveRole);
        connect(first, &QPushButton::clicked, this, [this, key] { answered(m_account.approveSealingKey(key)); });
        connect(second, &QPushButton::clicked, this,
                [this, key] { answered(m_account.removeSealingDevice(key)); });
        break;
    }
    case Kind::replaced:
        box->setText(QStringLiteral("Your Device List Was Replaced"));
        box->setInformativeText(AccountService::replacedListMessage(*m_account.replacedSealingList()));
        first = box->addButton(QStringLiteral("It Was Me"), QMessageBox::AcceptRole);
        second = box->addButton(QStringLiteral("Start a New List"), QMessageBox::DestructiveRole);
        connect(first, &QPushButton::clicked, this,
                [this] { answered(m_account.acknowledgeSealingList()); });
        connect(second, &QPushButton::clicked, this, [this] { answered(m_account.startNewSealingList()); });
        break;
    case Kind::lost:
        box->setText(AccountService::lostListTitle);
        box->setInformativeText(AccountService::lostListMessage(*m_account.lostSealingList()));
        first = box->addButton(QStringLiteral("Start a New List"), QMessageBox::AcceptRole);
        second = box->addButton(QStringLiteral("Not Now"), QMessageBox::RejectRole);
        // Escape and the window's close button count as "Not Now", which has no handler, so
        // nothing is asked of the account service. The list stays lost, and the next evaluate()
        // shows the alert again.
        box->setEscapeButton(second);
        connect(first, &QPushButton::clicked, this, [this] { answered(m_account.startNewSealingList()); });
        break;
    case Kind::changed: {
        const auto change = *m_account.sealingChangeElsewhere();
        box->setText(SealingNoticeText::changedTitle);
        box->setInformativeText(m_account.changedListMessage(change));
        first = box->addButton(QStringLiteral("It Was Me"), QMessageBox::AcceptRole);
        // Only the label depends on whether the change removed this device; both wordings lead to
        // rejectSealingChange().
        second = box->addButton(m_account.changeRemovedThisDevice(change) ? QStringLiteral("Start a New List")
                                                                          : QStringLiteral("Not Mine"),
                                QMessageBox::DestructiveRole);
        connect(first, &QPushButton::clicked, this,
                [this] { answered(m_account.acknowledgeSealingChange()); });
        connect(second, &QPushButton::clicked, this, [this] { answered(m_account.rejectSealingChange()); });
        break;
    }
    case Kind::heldBack:
        box->setText(SealingNoticeText::heldBackTitle);
        box->setInformativeText(SealingNoticeText::heldBackMessage(QStringLiteral("computer")));
        first = box->addButton(QMessageBox::Ok);
        box->setEscapeButton(first);
        break;
    case Kind::none:
        break;
    }
    // Kind::none returned earlier and each other kind adds a first button, so only the second can
    // be null here.
    first->setObjectName(QStringLiteral("first"));
    if (second)
        second->setObjectName(QStringLiteral("second"));
    // Clears the record when the box ends, so a later evaluate() can raise an event that still
    // stands. This comes before markHeldBackSeen(), because a signal from that call can re-enter
    // evaluate(), which must then find no box on record.
    connect(box, &QMessageBox::finished, this, [this, kind] {
        m_alert = nullptr;
        m_shownKind = Kind::none;
        m_shownIdentity.clear();
        // The held-back notice is the one closing counts as an answer for.
        if (kind == Kind::heldBack)
            m_account.markHeldBackSeen();
    });
    // Recorded before opening, so a signal that arrives while the box comes up finds it in place
    // and builds no second one.
    m_alert = box;
    openWithoutTakingTheKeys(box);
}

// The body runs before the members are destroyed, so the account service's signals are cut off
// while evaluate() would still find valid state.
UnknownSealingKeyAlert::~UnknownSealingKeyAlert() { m_outside.cut(); }

} // namespace tovra
