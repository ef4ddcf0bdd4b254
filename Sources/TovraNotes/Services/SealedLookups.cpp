/*
 * Turns account service answers into plain values for the sealed-note screens. recipient and
 * failure serve the sending side, one for an answer and one for an exception, while sender serves
 * the receiving side. Service error codes are translated into sentences here, so callers need not
 * know them.
 */
#include "TovraNotes/Services/SealedLookups.h"

#include "TovraSeal/SealedNote.h"

namespace tovra::SealedLookups {

SealedLookup recipient(const std::optional<SealingDirectory::Recipient> &found)
{
    // A default SealedLookup has the kind noAccount, so no answer is reported as an address
    // without an account, not as a failure.
    if (!found)
        return {};
    SealedRecipient r;
    r.email = found->email;
    r.name = SealedNote::displayText(found->name, 200);
    // Keys come from sealedTo() but devices from the full list, so a device that is held back is
    // still shown, with its start time, while no note is sealed to it.
    for (const PublishedSealingKey &key : found->sealedTo())
        r.keys.push_back({key.id, key.agreement, key.signing});
    for (const PublishedSealingKey &key : found->keys) {
        SealedRecipient::Device device{SealedNote::displayText(key.name, 64), key.created, std::nullopt};
        if (const auto held = found->held.find(key.id); held != found->held.end())
            device.held = held->second;
        r.devices.push_back(std::move(device));
    }
    r.change = found->change;
    r.compared = found->compared;
    r.found = found;
    return {SealedLookup::Kind::found, std::move(r), {}};
}

QString failure(const std::exception_ptr &error)
{
    const QString offline =
        QStringLiteral("TovraNotes can't reach your account right now. Check your internet connection and try again.");
    try {
        // Rethrowing is the way to sort a stored exception by type. The pointer must not be null,
        // and an exception not derived from std::exception passes through to the caller.
        std::rethrow_exception(error);
    } catch (const AccountError &e) {
        if (e.kind() == AccountError::Kind::signedOut)
            return QStringLiteral("Sign in to TovraNotes again to send sealed notes.");
        // Only a refusal carries a code worth telling apart; other account errors read as being
        // offline.
        if (e.kind() != AccountError::Kind::refused)
            return offline;
        if (e.text() == u"malformed_address")
            return QStringLiteral("That address has a character an email address can't have (an invisible one, or a "
                                  "letter from another alphabet that looks like a Latin one). Type it again.");
        if (e.text() == u"rate_limited")
            return QStringLiteral("Too many addresses were looked up. Try again in an hour.");
        if (e.text() == u"unauthorized")
            return QStringLiteral("Sign in to TovraNotes again to send sealed notes.");
        return QStringLiteral("Your account's service refused that address.");
    } catch (const std::exception &) {
        return offline;
    }
}

SealedSenderLookup sender(const SealingDirectory::Sender &sender)
{
    SealedSenderLookup out;
    // Only a found sender fills in the other fields. For the rest they keep their defaults, so
    // callers must look at kind before reading an empty email or key list as an answer.
    switch (sender.kind) {
    case SealingDirectory::Sender::Kind::found:
        out.kind = SealedSenderLookup::Kind::found;
        out.email = sender.email;
        out.name = sender.name;
        out.published = sender.keys;
        out.replaced = sender.change.isReplaced();
        out.notices = sender.notices;
        break;
    case SealingDirectory::Sender::Kind::unavailable:
        out.kind = SealedSenderLookup::Kind::unavailable;
        break;
    case SealingDirectory::Sender::Kind::notFound:
        out.kind = SealedSenderLookup::Kind::notFound;
        break;
    case SealingDirectory::Sender::Kind::refused:
        out.kind = SealedSenderLookup::Kind::refused;
        break;
    }
    return out;
}

} // namespace tovra::SealedLookups
