// Reading text files brought into the library. Pure; any thread.
#pragma once

#include <QtCore/QByteArray>
#include <QtCore/QString>

namespace tovra::NoteFileImport {

// The text of a file's bytes; never fails. A UTF-16 byte-order mark (either order) decides
// UTF-16 (an odd last byte and a cut-off leading surrogate dropped); otherwise a UTF-8 mark is
// dropped and valid UTF-8 read as it is; damaged UTF-8 is repaired with U+FFFD when that needs
// at most one replacement per 1000 bytes, else the bytes are read as ISO Latin-1.
QString decode(const QByteArray &bytes);

} // namespace tovra::NoteFileImport
