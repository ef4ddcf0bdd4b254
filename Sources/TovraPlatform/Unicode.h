// Unicode text services without a locale: canonical composition, case and width
// folding, and counting user-perceived characters. Pure functions; thread-safe.
#pragma once

#include <QtCore/QString>

namespace tovra::Unicode {

// Canonical composition (NFC).
QString composed(const QString &text);
// Canonical decomposition (NFD).
QString decomposed(const QString &text);
// Whether two texts are canonically equivalent.
bool canonicallyEqual(const QString &a, const QString &b);
// Case folding (full, locale-independent).
QString caseFolded(const QString &text);
// Full-width and half-width forms to their ordinary counterparts.
QString widthFolded(const QString &text);
// Case and width folding together, then NFC: the comparison key for names.
QString foldedKey(const QString &text);
// Removes combining marks after canonical decomposition, then recomposes.
QString diacriticsFolded(const QString &text);
// User-perceived characters (extended grapheme clusters).
qsizetype graphemeCount(const QString &text);
// Whether each code unit is a grapheme of its own: ASCII without a carriage return (which joins
// a line feed after it). Such text needs no boundary finder.
bool unitsAreGraphemes(QStringView text);
// Unicode scalar values (a surrogate pair counts once).
qsizetype scalarCount(const QString &text);
// The first `count` user-perceived characters (the whole text when it has no more).
QString graphemePrefix(const QString &text, qsizetype count);
// Whether the scalar's general category is control (Cc) or format (Cf).
bool isControlOrFormat(char32_t scalar);
// The text without its control (Cc) and format (Cf) scalars.
QString withoutControlOrFormat(const QString &text);

} // namespace tovra::Unicode
