// What the editor asks of the application about other notes: candidates for the note-link
// picker, a note's title and opening a link to another note. The application's note linker
// implements it; the text view holds it weakly. Main thread only.
#pragma once

#include <QtCore/QFuture>
#include <QtCore/QHashFunctions>
#include <QtCore/QString>

#include <optional>
#include <vector>

namespace tovra {

struct NoteLink;

// One row of the note-link picker; its identity in lists is `id`.
struct NoteLinkCandidate {
    QString id;
    QString title;  // may be empty
    QString detail; // the second line under the title
    friend bool operator==(const NoteLinkCandidate &, const NoteLinkCandidate &) = default;
};

inline size_t qHash(const NoteLinkCandidate &c, size_t seed = 0)
{
    return qHashMulti(seed, c.id, c.title, c.detail);
}

class NoteLinking {
public:
    virtual ~NoteLinking() = default;
    // `query` is trimmed of blanks and may be empty; the list is in display order. The future
    // finishes on the main thread.
    virtual QFuture<std::vector<NoteLinkCandidate>> noteLinkCandidates(const QString &query) = 0;
    // None when the note is unknown.
    virtual std::optional<QString> noteTitle(const QString &noteID) const = 0;
    // Shows the note the link names; returns at once.
    virtual void openNoteLink(const NoteLink &link) = 0;
};

} // namespace tovra
