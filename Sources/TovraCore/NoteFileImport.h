// Reading text files brought into the library. Pure; any thread.
#pragma once

#include <QtCore/QByteArray>
#include <QtCore/QString>

namespace tovra::NoteFileImport {

// The text of a file's bytes; never fails. A UTF-16 byte-order mark (either order) decides
// UTF-16; otherwise a UTF-8 mark is dropped and the bytes read as UTF-8, unless repairing them
// needs more than one replacement per 1000 bytes, when they are read as ISO Latin-1.
QString decode(const QByteArray &bytes);

} // namespace tovra::NoteFileImport
