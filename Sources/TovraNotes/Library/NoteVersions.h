// The saved versions of notes as the version history uses them: reading them, keeping the
// note's content as a version, and restoring one. The library model implements it. Main thread
// only.
#pragma once

#include "TovraCore/DocNode.h"
#include "TovraStore/Revisions.h"

#include <QtCore/QFuture>
#include <QtCore/QString>

#include <exception>
#include <optional>
#include <utility>
#include <vector>

namespace tovra {

class NoteVersions {
public:
    virtual ~NoteVersions() = default;
    virtual QFuture<std::vector<NoteRevision>> revisions(const QString &noteID) = 0;
    virtual QFuture<std::pair<NoteRevision, DocNode>> revision(const QString &revisionID) = 0;
    // Saves the note's pending edits, then keeps its content as a version.
    virtual QFuture<void> saveVersion(const QString &noteID) = 0;
    // Makes the version the note's content; true when the note now holds it.
    virtual QFuture<bool> restore(const NoteRevision &revision) = 0;
    // The sentence that explains a failed restore or preview; none for errors without one.
    static std::optional<QString> message(const std::exception_ptr &forRestore);
};

} // namespace tovra
