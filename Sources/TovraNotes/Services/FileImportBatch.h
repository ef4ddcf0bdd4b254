// The state the files of one import share: the note ids reserved for files that become notes
// (so links between them resolve), the pictures already stored, those an HTML note shows, and
// the import root of the file at hand. One import's, used by one file at a time.
#pragma once

#include "TovraCore/Blocks.h"
#include "TovraNotes/Services/FileImporter.h"

#include <QtCore/QHash>
#include <QtCore/QSet>
#include <QtCore/QString>

#include <optional>

namespace tovra {

struct FileImporter::Batch {
    QHash<QString, QString> noteIDs;  // file key to reserved note id
    QHash<QString, BlockKind> images; // picture key to the stored picture's block
    QSet<QString> placedImages;       // keys of pictures an HTML note shows
    std::optional<QString> root;      // the import root of the file being imported
    QString notice;                   // what a limit changed in the file at hand, in one sentence
};

} // namespace tovra
