/*
 * Turns one person's last look-up into the words and decisions the send flow works from. lookUp
 * stores the answer, and the reading methods reach it through recipient(), which points into the
 * stored look-up instead of copying it. needsConfirming joins the look-up with the user's
 * confirmation, and a new answer withdraws that confirmation when sameList finds a difference. The
 * private setters and the public ones share one pattern: compare, store, then emit changed, so a
 * listener reads the new value.
 */
#include "TovraNotes/Library/SealedPerson.h"

#include "TovraAuth/Sealing/SealingNoticeText.h"
#include "TovraNotes/Library/AccountService.h"
#include "TovraPlatform/Continuation.h"
#include "TovraSeal/SealedNote.h"
#include "TovraTasks/DateStyles.h"

#include <QtCore/QLocale>
#include <QtCore/QPointer>
#include <QtCore/QPromise>
#include <QtCore/QRegularExpression>

namespace tovra {

namespace {

// One cut at 64 for key names, also passed to SealingNoticeText::heldLine as its formatter, so
// names in its line are prepared as they are here.
QString shownName(const QString &name) { return SealedNote::displayText(name, 64); }

QString quoted(const QString &text) { return QStringLiteral("\u201C") + text + QStringLiteral("\u201D"); }

QString quotedNames(const std::vector<PublishedSealingKey> &keys)
{
    QStringList names;
    for (const PublishedSealingKey &key : keys)
        names << quoted(shownName(key.name));
    return names.join(QStringLiteral(", "));
}

// The instant goes to local time before its date is taken: 23:30 UTC on the 4th is already the 5th
// for a user two hours ahead.
QString abbreviatedDate(const Instant &when)
{
    const QLocale locale;
    return locale.toString(when.toDateTime().toLocalTime().date(), DateStyles::mediumFormat(locale));
}

// What a confirmation covers: the keys sealed to, how the list changed and the held-back flag.
bool sameList(const SealedRecipient *a, const SealedRecipient *b)
{
    // Two missing recipients are equal, one missing is a difference. So going from found to a
    // failed look-up counts as a change, and so does coming back.
    if (!a || !b)
        return !a && !b;
    // A recipient without a directory result counts as not held back.
    const bool heldA = a->found && a->found->heldBack;
    const bool heldB = b->found && b->found->heldBack;
    // Names, device lines and the compared flag are left out, so a person who only renames
    // themselves keeps the user's confirmation.
    return a->keys == b->keys && a->change == b->change && heldA == heldB;
}

} // namespace

SealedPerson::SealedPerson(QString email, std::optional<PickedContact> contact, QObject *parent)
    : QObject(parent), m_email(std::move(email)), m_contact(std::move(contact))
{
}

void SealedPerson::setConfirmedChange(bool confirmed)
{
    if (m_confirmedChange == confirmed)
        return;
    m_confirmedChange = confirmed;
    emit changed();
}

void SealedPerson::setLookup(std::optional<SealedLookup> lookup)
{
    if (m_lookup == lookup)
        return;
    m_lookup = std::move(lookup);
    emit changed();
}

void SealedPerson::setLookingUp(bool on)
{
    if (m_lookingUp == on)
        return;
    m_lookingUp = on;
    emit changed();
}

void SealedPerson::setSendsByMail(bool byMail)
{
    if (m_sendsByMail == byMail)
        return;
    m_sendsByMail = byMail;
    emit changed();
}

// The pointer leads into m_lookup and is good only until the next setLookup. Code that needs the
// recipient beyond that takes a copy, as lookUp does.
const SealedRecipient *SealedPerson::recipient() const
{
    if (!m_lookup || m_lookup->kind != SealedLookup::Kind::found || !m_lookup->recipient)
        return nullptr;
    return &*m_lookup->recipient;
}

// The contact's own name comes first, then the name in the look-up, then an address. A contact
// name that displayText leaves empty falls through to the look-up.
QString SealedPerson::title() const
{
    if (m_contact) {
        const QString name = SealedNote::displayText(m_contact->name, 200);
        if (!name.isEmpty())
            return name;
    }
    const SealedRecipient *found = recipient();
    if (!found)
        return m_email;
    return found->name.isEmpty() ? found->email : found->name;
}

// "Ana Maria Ruiz" gives "Ana". A title with an @ is taken for an address and comes back whole,
// which SealedSending::pinFooter relies on to tell addresses from names.
QString SealedPerson::firstName() const
{
    const QString whole = title();
    if (whole.contains(QLatin1Char('@')))
        return whole;
    // With Unicode properties on, \s also splits at spaces outside ASCII, such as a no-break
    // space.
    static const QRegularExpression space(QStringLiteral("\\s+"), QRegularExpression::UseUnicodePropertiesOption);
    const QStringList words = whole.split(space, Qt::SkipEmptyParts);
    return words.isEmpty() ? whole : words.front();
}

std::optional<QString> SealedPerson::phone() const
{
    if (!m_contact)
        return std::nullopt;
    // Blank entries are skipped; the first other one is returned as stored, untrimmed.
    for (const QString &phone : m_contact->phones)
        if (!phone.trimmed().isEmpty())
            return phone;
    return std::nullopt;
}

// A held-back list needs confirming even when the change itself doesn't ask for it. One
// confirmation covers both reasons.
bool SealedPerson::needsConfirming() const
{
    const SealedRecipient *found = recipient();
    if (!found || m_confirmedChange)
        return false;
    return found->change.needsConfirming() || (found->found && found->found->heldBack);
}

QFuture<void> SealedPerson::lookUp(AccountService &account, bool refresh)
{
    // The guarded pointer lets a vanished service become a failed answer, so the person still
    // leaves the looking-up state.
    QPointer<AccountService> service(&account);
    return lookUp(
        [service](const QString &email, bool fresh) {
            return service ? service->lookUpSealedRecipient(email, fresh)
                           : QtFuture::makeReadyFuture(SealedLookup{SealedLookup::Kind::failed, std::nullopt,
                                                                    SealedLookups::noSealingText});
        },
        refresh);
}

QFuture<void> SealedPerson::lookUp(const LookUp &ask, bool refresh)
{
    auto promise = std::make_shared<QPromise<void>>();
    promise->start();
    QFuture<void> future = promise->future();
    // The future handed back here is already finished: it doesn't wait for the look-up under way,
    // so a caller can't use it to learn when that one ends.
    if (m_lookingUp) {
        promise->finish();
        return future;
    }
    setLookingUp(true);
    // A copy, because setLookup below replaces the object recipient() points into, and the old
    // list is still needed for the comparison.
    std::optional<SealedRecipient> before;
    if (const SealedRecipient *found = recipient())
        before = *found;
    whenFinished(this, ask(m_email, refresh),
                 [this, before = std::move(before), promise](QFuture<SealedLookup> finished) {
                     // The look-up folds every failure into its answer; a lost one reads as offline.
                     SealedLookup answer{SealedLookup::Kind::failed, std::nullopt,
                                         SealedLookups::failure(std::make_exception_ptr(AccountError::unreachable()))};
                     // Qt marks a future that failed as cancelled too, so resultOf is reached only
                     // when there is a result to take.
                     if (!finished.isCanceled() && finished.resultCount() > 0)
                         answer = resultOf(finished);
                     // The order matters. recipient() must already give the new answer when it's
                     // compared with the old one, and lookingUp is cleared last:
                     // SealedSending::canSend refuses while it's set, so a changed list can't go
                     // out on the old confirmation in between. With keys {A} before and {A, B}
                     // now, the lists differ and the confirmation goes.
                     setLookup(std::move(answer));
                     if (!sameList(before ? &*before : nullptr, recipient()))
                         setConfirmedChange(false);
                     setLookingUp(false);
                     promise->finish();
                 });
    return future;
}

QString SealedPerson::deviceCount(qsizetype count)
{
    return count == 1 ? QStringLiteral("1 device") : QString::number(count) + QStringLiteral(" devices");
}

// The first case that applies wins: sent hides everything else, and a running look-up hides the
// previous answer although it's still stored.
QString SealedPerson::status(bool sent) const
{
    if (sent)
        return QStringLiteral("Sent");
    if (m_lookingUp)
        return QStringLiteral("Looking up\u2026");
    if (!m_lookup)
        return QStringLiteral("Their TovraNotes account's email address.");
    switch (m_lookup->kind) {
    case SealedLookup::Kind::failed:
        return m_lookup->message;
    case SealedLookup::Kind::noAccount:
        return QStringLiteral("No TovraNotes account yet: left out.");
    case SealedLookup::Kind::found:
        break;
    }
    const SealedRecipient *found = recipient();
    if (!found)
        return QStringLiteral("No TovraNotes account yet: left out.");
    // Asked before the empty-keys case, so a changed list that leaves no usable device is still
    // shown as changed.
    if (needsConfirming())
        return QStringLiteral("Their devices changed: select them to check and confirm.");
    if (found->keys.empty())
        return QStringLiteral("None of their devices can open it yet: left out.");
    // The suffix closes the bracket opened in the last line: two devices already compared read
    // "Can open it (2 devices) · safety number compared". Compared outranks first use.
    QString suffix = QStringLiteral(")");
    if (found->compared)
        suffix = QStringLiteral(") \u00B7 safety number compared");
    else if (found->change.kind == SealingDeviceChange::Kind::firstUse)
        suffix = QStringLiteral(") \u00B7 first note: compare safety numbers");
    return QStringLiteral("Can open it (") + deviceCount(qsizetype(found->keys.size())) + suffix;
}

std::optional<QString> SealedPerson::lookupLine() const
{
    if (!m_lookup)
        return std::nullopt;
    switch (m_lookup->kind) {
    case SealedLookup::Kind::failed:
        return m_lookup->message;
    case SealedLookup::Kind::noAccount:
        return QStringLiteral("No TovraNotes account for this address can open sealed notes yet (they need to sign in "
                              "to TovraNotes once).");
    case SealedLookup::Kind::found:
        break;
    }
    // Unlike status, which words this as no account, a found answer without a recipient gives no
    // line here.
    const SealedRecipient *found = recipient();
    if (!found)
        return std::nullopt;
    return title() + QStringLiteral(" can open it (") + deviceCount(qsizetype(found->keys.size())) + QStringLiteral(")");
}

QStringList SealedPerson::deviceLines() const
{
    QStringList lines;
    const SealedRecipient *found = recipient();
    if (!found)
        return lines;
    // One line per device, in the recipient's order. An unnamed one that is held and has no date
    // reads "A device (not yet: held)".
    for (const SealedRecipient::Device &device : found->devices) {
        QString line = device.name.isEmpty() ? QStringLiteral("A device") : device.name;
        if (device.added)
            line += QStringLiteral(", added ") + abbreviatedDate(*device.added);
        if (device.held)
            line += QStringLiteral(" (not yet: held)");
        lines << line;
    }
    return lines;
}

// Only the replaced, changed and older kinds warn here. First use has a line of its own in
// firstUseLine.
std::optional<QString> SealedPerson::changeWarning() const
{
    const SealedRecipient *found = recipient();
    if (!found)
        return std::nullopt;
    const SealingDeviceChange &change = found->change;
    switch (change.kind) {
    case SealingDeviceChange::Kind::replaced:
        return firstName()
            + QStringLiteral("'s device list was replaced, and none of the devices you sent to before approved it. They "
                             "may have lost their devices, or someone else may have added theirs. Compare safety numbers "
                             "with them, by a call or in person, before you send anything sensitive.");
    // With a laptop added and a phone removed, the parts join as: added “Laptop”; removed “Phone”.
    // An empty side adds nothing, so no stray separator appears.
    case SealingDeviceChange::Kind::changed: {
        QStringList parts;
        if (!change.added.empty())
            parts << QStringLiteral("added ") + quotedNames(change.added);
        if (!change.removed.empty())
            parts << QStringLiteral("removed ") + quotedNames(change.removed);
        QStringList approvers;
        for (const QString &name : change.approvedBy)
            approvers << quoted(shownName(name));
        // The approvers' names can be missing; the sentence then falls back to general words.
        const QString by = approvers.isEmpty() ? QStringLiteral("one of their devices") : approvers.join(QStringLiteral(", "));
        return firstName() + QStringLiteral("'s devices changed since you last sent: ") + parts.join(QStringLiteral("; "))
            + QStringLiteral(", approved on ") + by + QStringLiteral(". Check with them if you're unsure.");
    }
    case SealingDeviceChange::Kind::older:
        return SealingNoticeText::heldBackWarning(firstName(), true);
    case SealingDeviceChange::Kind::firstUse:
    case SealingDeviceChange::Kind::unchanged:
        break;
    }
    return std::nullopt;
}

std::optional<QString> SealedPerson::heldBackWarning() const
{
    const SealedRecipient *found = recipient();
    // An older list is already covered by changeWarning, which passes true for it. Stepping aside
    // here keeps the two from both warning about one list.
    if (!found || !found->found || !found->found->heldBack || found->change.isOlder())
        return std::nullopt;
    return SealingNoticeText::heldBackWarning(firstName(), false);
}

std::optional<QString> SealedPerson::firstUseLine() const
{
    const SealedRecipient *found = recipient();
    if (!found || found->change.kind != SealingDeviceChange::Kind::firstUse)
        return std::nullopt;
    return QStringLiteral("First note to ") + firstName()
        + QStringLiteral(": compare safety numbers with them, by a call or in person, to be sure these are their "
                         "devices.");
}

// Up to two lines, held devices first, then the unvouched warning; both can apply at once. They're
// read from the directory's result inside the recipient, so a recipient without one gives none.
QStringList SealedPerson::holdAndFreshness() const
{
    QStringList lines;
    const SealedRecipient *found = recipient();
    if (!found || !found->found)
        return lines;
    if (const auto held = SealingNoticeText::heldLine(*found->found, firstName(), &shownName))
        lines << *held;
    if (found->found->unvouched)
        lines << SealingNoticeText::unvouchedWarning(firstName(), found->found->lastVouched);
    return lines;
}

} // namespace tovra
