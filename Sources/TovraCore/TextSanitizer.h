// Cleans text from outside (imports, pastes) before it enters a document: drops
// control characters, byte order marks and object replacement characters, and unifies
// line breaks. Pure; any thread.
#pragma once

#include <QtCore/QString>

namespace tovra::TextSanitizer {

// CR LF and lone CR become LF, U+2029 becomes LF, U+0085 becomes U+2028; C0/C1 controls
// other than tab, LF and CR, U+FEFF and U+FFFC are dropped; everything else is kept.
QString sanitize(const QString &text);
// The text without spaces and tabs at either end; line breaks stay.
QString trimSpacesAndTabs(const QString &text);
// The text without tabs and spaces of any width (no-break, full-width, ...) at either end;
// line breaks stay.
QString trimSpaces(const QString &text);

} // namespace tovra::TextSanitizer
