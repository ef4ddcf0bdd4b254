// Draws credentials from the system's random source without bias, in a form easy to read
// back and type, until the credential rules accept them. Stateless; any thread.
#pragma once

#include "TovraSecurityMode/CredentialPolicy.h"

#include <QtCore/QByteArray>
#include <QtCore/QList>
#include <QtCore/QString>

#include <functional>
#include <optional>

namespace tovra::CredentialGenerator {

inline constexpr int pinDigits = 12;
inline constexpr int passcodeGroups = 4;
inline constexpr int groupLength = 4;
// The lower-case alphabet without i, l and o.
inline constexpr char passcodeLetters[] = "abcdefghjkmnpqrstuvwxyz";

// Gives that many random bytes or throws; the system's source unless a test passes its own.
using ByteSource = std::function<QByteArray(int)>;
ByteSource systemSource();

double bits(CredentialKind kind);
// `count` uniform values below `bound` (2 to 256), by rejection sampling.
QList<int> uniform(int count, int bound, const ByteSource &source = systemSource());
// One credential of the kind, not judged by the rules.
QString draw(CredentialKind kind, const ByteSource &source = systemSource());
// One the rules accept that stands in no forbidden relation to `other` either way.
QString random(CredentialKind kind, const std::optional<QString> &other = std::nullopt,
               const ByteSource &source = systemSource());
// How a generated credential is shown once: a PIN in groups of four.
QString readable(const QString &credential, CredentialKind kind);

} // namespace tovra::CredentialGenerator
