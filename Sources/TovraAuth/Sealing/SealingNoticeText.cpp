/*
 * Turns the state of device lists into English sentences, without keeping any state. Device names
 * pass through the caller's Show function before they enter a text, while first names and the word
 * for the user's own device are inserted as given, so callers must hand those over ready to
 * display. The longer messages are put together from clauses: singular or plural, the joining
 * words and the closing advice follow from how many devices were added, removed or held. Times are
 * converted to local time just before formatting.
 */
#include "TovraAuth/Sealing/SealingNoticeText.h"

#include "TovraTasks/DateStyles.h"

#include <QtCore/QLocale>

#include <algorithm>

namespace tovra::SealingNoticeText {

namespace {

QString deviceName(const QString &name, const Show &show)
{
    // Emptiness is judged after show(), because a name can lose all its characters there; testing
    // the raw name could leave a pair of quotes with nothing between them.
    const QString shown = show(name);
    return shown.isEmpty() ? QStringLiteral("a device") : QStringLiteral("\u201C") + shown + QStringLiteral("\u201D");
}

QString dateAndTime(Instant t) { return DateStyles::mediumDateTime(QLocale(), t.toDateTime().toLocalTime()); }

// Completes a sentence that must read well with or without a date: "since Nov 14, 2023" or
// "lately".
QString lately(std::optional<Instant> since)
{
    return since ? QStringLiteral("since ") + day(*since) : QStringLiteral("lately");
}

// Changes the first UTF-16 unit only. "this Mac" becomes "This Mac"; a text that opens with a
// quoted name starts with a quotation mark, which has no upper case and stays as it is.
QString capitalized(QString text)
{
    if (!text.isEmpty())
        text[0] = text[0].toUpper();
    return text;
}

} // namespace

QString day(Instant t)
{
    const QLocale locale;
    return locale.toString(t.toDateTime().toLocalTime().date(), DateStyles::mediumFormat(locale));
}

QString names(const std::vector<PublishedSealingKey> &keys, const Show &show)
{
    if (keys.empty())
        return QStringLiteral("a device");
    QStringList parts;
    for (const auto &key : keys)
        parts << deviceName(key.name, show);
    return parts.join(QStringLiteral(", "));
}

// Splits the removed keys into this device and the others, builds one clause for additions and one
// for removals, then adds who approved it, when, and what to do. One added "Phone" and one removed
// "Tablet" give: “Phone” was added to your sealed notes' device list and “Tablet” removed, on
// “Laptop”, followed by the time.
QString changedMessage(const SealingKeyPublisher::ChangeElsewhere &change, const std::optional<QString> &thisKeyID,
                       const QString &device, const Show &show)
{
    const QString approvers = names(change.approvers, show);
    // When this device has no known key id it cannot be recognised, so nothing counts as this
    // device and every removed key lands in `others`.
    const bool thisRemoved = thisKeyID && std::any_of(change.removed.begin(), change.removed.end(),
                                                      [&](const auto &k) { return k.id == *thisKeyID; });
    std::vector<PublishedSealingKey> others;
    std::copy_if(change.removed.begin(), change.removed.end(), std::back_inserter(others),
                 [&](const auto &k) { return !thisKeyID || k.id != *thisKeyID; });
    QString removedPhrase;
    if (!others.empty())
        removedPhrase = (thisRemoved ? QStringLiteral("this ") + device + QStringLiteral(" and ") : QString())
            + names(others, show);
    else if (thisRemoved)
        removedPhrase = QStringLiteral("this ") + device;
    // Decides between "was" and "were". This device and "Tablet" make 1 + 1 = 2, hence "this Mac
    // and “Tablet” were removed".
    const std::size_t removedCount = others.size() + (thisRemoved ? 1 : 0);

    QStringList clauses;
    const std::size_t addedCount = change.added.size();
    if (addedCount > 0)
        clauses << names(change.added, show) + (addedCount == 1 ? QStringLiteral(" was") : QStringLiteral(" were"))
                + QStringLiteral(" added to your sealed notes' device list");
    if (removedCount > 0) {
        // After an addition the short form is enough, since the verb and "device list" of the
        // first clause carry over; alone, the removal has to spell them out.
        if (!clauses.isEmpty())
            clauses << removedPhrase + QStringLiteral(" removed");
        else
            clauses << removedPhrase + (removedCount == 1 ? QStringLiteral(" was") : QStringLiteral(" were"))
                    + QStringLiteral(" removed from your sealed notes' device list");
    }
    // A change can add and remove nothing; this keeps the message from starting with the comma
    // that follows the clauses.
    if (clauses.isEmpty())
        clauses << QStringLiteral("your sealed notes' device list was changed");
    QString message = capitalized(clauses.join(QStringLiteral(" and "))) + QStringLiteral(", on ") + approvers
        + QStringLiteral(", ") + dateAndTime(change.time) + QStringLiteral(".");
    if (addedCount > 0 && !thisRemoved)
        message += (addedCount == 1 ? QStringLiteral(" It opens") : QStringLiteral(" They open"))
            + QStringLiteral(" sealed notes sent to you once you choose It Was Me, or a day after.");
    // The remedy depends on whether this device is still on the list: if it was removed the user
    // is told to start a new list, otherwise to choose Not Mine.
    if (thisRemoved) {
        message += QStringLiteral(" If you didn't do this, choose Start a New List: whoever has ") + approvers
            + QStringLiteral(" can change your list. Then use Sign Out of All Devices and change your password.");
    } else {
        // Names what Not Mine takes off the list: the approvers alone when nothing was added,
        // otherwise the new devices too, as in "it and “Laptop”".
        const QString who = addedCount == 0
            ? approvers
            : (addedCount == 1 ? QStringLiteral("it") : QStringLiteral("they")) + QStringLiteral(" and ") + approvers;
        const QString them = change.approvers.size() == 1 ? QStringLiteral("it") : QStringLiteral("them");
        message += QStringLiteral(" If you didn't do this, choose Not Mine: ") + who
            + QStringLiteral(" come off your list (approve ") + them + QStringLiteral(" again if you still have ") + them
            + QStringLiteral("). Then use Sign Out of All Devices and change your password.");
    }
    return message;
}

QString heldBackMessage(const QString &device)
{
    return QStringLiteral("TovraNotes' service showed this ") + device
        + QStringLiteral(" an older version of your sealed notes' device list than one your devices have already "
                         "seen. It may be holding back a change, such as a device you removed. Try again later; if "
                         "this keeps happening, compare safety numbers with the people you write to.");
}

// Gathers the recipient's held devices and picks the wording by whether the note can go to any
// device now.
std::optional<QString> heldLine(const SealingDirectory::Recipient &recipient, const QString &firstName, const Show &show)
{
    std::vector<PublishedSealingKey> held;
    std::optional<Instant> until;
    // Walks the keys and not the map of holds, so names appear in list order and a hold for an id
    // outside the list is ignored.
    for (const auto &key : recipient.keys) {
        const auto found = recipient.held.find(key.id);
        if (found == recipient.held.end())
            continue;
        held.push_back(key);
        // Keeps the latest end, the moment from which the statement is true for every device
        // named: holds ending at 10:00 and 14:00 give 14:00. It is set whenever `held` has an
        // entry, which is why it can be dereferenced below.
        if (!until || found->second > *until)
            until = found->second;
    }
    if (held.empty())
        return std::nullopt;
    if (!recipient.sealedTo().empty())
        return QStringLiteral("Not sent to ") + names(held, show) + QStringLiteral(" yet: added to ") + firstName
            + QStringLiteral("'s list in the last day, approved on another of their devices, and not yet confirmed by "
                             "their others. Notes go to it from ")
            + dateAndTime(*until) + QStringLiteral(", or sooner once confirmed.");
    return firstName
        + QStringLiteral("'s devices were all added to their list in the last day, approved on another of their "
                         "devices: a note can go to them from ")
        + dateAndTime(*until) + QStringLiteral(", or once two of their earlier devices confirm them.");
}

QString heldBackWarning(const QString &firstName, bool older)
{
    // The two openings describe different evidence: a list older than the one last sent to, or a
    // device that vouched for a newer list than the one shown. The advice after them is shared.
    const QString opening = older
        ? QStringLiteral("TovraNotes' service showed an older version of ") + firstName
            + QStringLiteral("'s device list than the one you last sent to. The note goes to the devices you sent to "
                             "then. ")
        : QStringLiteral("One of ") + firstName
            + QStringLiteral("'s devices vouched for a newer device list than the one TovraNotes' service shows. ");
    return opening
        + QStringLiteral("The service may be holding back a change, such as a device they removed. Compare safety "
                         "numbers with them, by a call or in person, before you send anything sensitive.");
}

QString unvouchedWarning(const QString &firstName, std::optional<Instant> since)
{
    return QStringLiteral("None of ") + firstName + QStringLiteral("'s devices has confirmed this list ") + lately(since)
        + QStringLiteral(". They may just not have opened TovraNotes; or the service may be holding back a change, "
                         "such as a device they removed.");
}

// Picks the text by kind; each kind uses only some of the notice's fields, `since` for the first
// two and `name` and `until` for a new device.
QString senderNotice(const SealingDirectory::SenderNotice &notice, const Show &show)
{
    using Kind = SealingDirectory::SenderNotice::Kind;
    switch (notice.kind) {
    case Kind::notRechecked:
        return QStringLiteral("TovraNotes couldn't ask whether their device list is still the same (offline, or "
                              "signed out): checked against it as it was on ")
            + day(notice.since.value_or(Instant()))
            + QStringLiteral(". A device they've removed since could have sent this.");
    case Kind::unvouched:
        return QStringLiteral("None of their devices has confirmed their list ") + lately(notice.since)
            + QStringLiteral(": TovraNotes' service may be holding back a change.");
    case Kind::newDevice:
        return QStringLiteral("It was sent from ") + deviceName(notice.name, show)
            + QStringLiteral(", added to their list in the last day and not yet confirmed by their other devices "
                             "(until ")
            + dateAndTime(notice.until) + QStringLiteral("). Check with them before you trust it.");
    // Leaves the switch for the text below it, so that every path through the function returns a
    // string.
    case Kind::heldBack:
        break;
    }
    return QStringLiteral("TovraNotes' service showed an older device list for them than one already seen: it may be "
                          "holding back a change, such as a device they removed. Compare safety numbers with them.");
}

} // namespace tovra::SealingNoticeText
