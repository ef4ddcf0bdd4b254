// The English texts about device lists: a change of the own list made elsewhere, a held-back
// own list, the lines under a recipient of a note being sent, and the notices above a received
// note about its sender. Dates use the default QLocale (abbreviated date, short time) in local time.
// Pure; any thread.
#pragma once

#include "TovraAuth/Sealing/SealingDirectory.h"
#include "TovraAuth/Sealing/SealingKeyPublisher.h"

#include <QtCore/QString>

#include <functional>
#include <optional>

namespace tovra::SealingNoticeText {

// How a device name is shown (the application makes it safe and cuts it to 64 characters).
using Show = std::function<QString(const QString &)>;

inline const QString changedTitle = QStringLiteral("Your Device List Changed");
inline const QString heldBackTitle = QStringLiteral("Your Device List May Be Held Back");

// The abbreviated date without time ("Nov 14, 2023").
QString day(Instant t);
// Each name in typographic quotes ("a device" when it shows empty), joined with ", ";
// "a device" for none.
QString names(const std::vector<PublishedSealingKey> &keys, const Show &show);
QString changedMessage(const SealingKeyPublisher::ChangeElsewhere &change, const std::optional<QString> &thisKeyID,
                       const QString &device, const Show &show);
QString heldBackMessage(const QString &device);
// None when no device of the recipient is held.
std::optional<QString> heldLine(const SealingDirectory::Recipient &recipient, const QString &firstName, const Show &show);
QString heldBackWarning(const QString &firstName, bool older);
QString unvouchedWarning(const QString &firstName, std::optional<Instant> since);
QString senderNotice(const SealingDirectory::SenderNotice &notice, const Show &show);

} // namespace tovra::SealingNoticeText
