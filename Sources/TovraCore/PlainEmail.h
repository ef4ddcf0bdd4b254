// The plain e-mail address check and its normal form (trimmed, ASCII letters lowered).
// Pure; any thread.
#pragma once

#include <QtCore/QString>

#include <optional>

namespace tovra::PlainEmail {

// The address trimmed of spaces, tabs, CR and LF and lowered, when it then has 1 to 254
// printable ASCII characters with one at sign between a valid local part and a valid domain.
std::optional<QString> normalized(const QString &text);
// Whether the text is already in its normal form.
bool isPlain(const QString &text);

} // namespace tovra::PlainEmail
