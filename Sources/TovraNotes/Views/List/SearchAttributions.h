// The lines that say how a search found a note: through an attachment's recognised text, or
// by the assistant's words for the note. Texts only; the rows draw them. Pure.
#pragma once

#include "TovraStore/NoteStoreAPI.h"

#include <QtCore/QString>

#include <vector>

namespace tovra {

namespace FoundInFile {
inline const QString symbol = QStringLiteral("text.viewfinder");
// "In “name”", or "In “Attachment”" for a file without a name.
QString text(const SearchHit::MatchedFile &file);
} // namespace FoundInFile

namespace FoundByMeaning {
inline const QString symbol = QStringLiteral("sparkle.magnifyingglass");
// The words come from the note's own text (no model describes notes on this computer).
inline const QString help = QStringLiteral("Found by meaning: these are this note's most distinctive words.");
// "About " and the first three words as delivered, joined by ", ".
QString text(const std::vector<QString> &terms);
} // namespace FoundByMeaning

} // namespace tovra
