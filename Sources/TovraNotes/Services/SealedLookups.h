// The answers of the account service's sealed-note look-ups, as the sealed-note screens take
// them: a recipient with the devices a note goes to, a failed look-up worded for the user, and
// the sender of a received note. Pure values and mappings; any thread.
#pragma once

#include "TovraAuth/Sealing/SealingDirectory.h"
#include "TovraNotes/Services/SealedInbox.h"

#include <exception>
#include <optional>

namespace tovra {

struct SealedRecipient {
    struct Device {
        QString name; // cleaned, at most 64 characters
        std::optional<Instant> added;
        std::optional<Instant> held; // while held back: when notes start going to it
        friend bool operator==(const Device &, const Device &) = default;
    };
    QString email;
    QString name; // cleaned, at most 200 characters
    std::vector<SealingPublicKey> keys; // what a note is sealed to now: held-back devices left out
    std::vector<Device> devices;        // the whole list, in order
    SealingDeviceChange change;
    bool compared = false;
    std::optional<SealingDirectory::Recipient> found;
    friend bool operator==(const SealedRecipient &, const SealedRecipient &) = default;
};

struct SealedLookup {
    enum class Kind { found, failed, noAccount };
    Kind kind = Kind::noAccount;
    std::optional<SealedRecipient> recipient; // found
    QString message;                          // failed: the whole sentence
    friend bool operator==(const SealedLookup &, const SealedLookup &) = default;
};

namespace SealedLookups {

inline const QString noSealingText = QStringLiteral("This computer can't keep a key for sealed notes.");

SealedLookup recipient(const std::optional<SealingDirectory::Recipient> &found);
// The sentence for a failed recipient look-up.
QString failure(const std::exception_ptr &error);
SealedSenderLookup sender(const SealingDirectory::Sender &sender);

} // namespace SealedLookups

} // namespace tovra
