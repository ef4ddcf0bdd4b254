// Ordinary-looking sample notes for the high-risk mode's other library: a built-in pool, drawn
// at random for the setup sheet to offer (editable), and written into a store as plain
// paragraphs.
#pragma once

#include <QtCore/QString>
#include <QtCore/QUuid>

#include <vector>

namespace tovra {

class NoteStore;

namespace HighRiskSamples {

struct Note {
    QUuid id;
    QString title;
    QString text; // lines separated by a line feed
    friend bool operator==(const Note &, const Note &) = default;
};

// The 20 notes of the pool, each with an identifier of its own made once.
const std::vector<Note> &pool();
// That many notes (all when more are asked) in a random order, each with a new identifier.
std::vector<Note> draw(int count);
// Writes them one after another into the default notebook, trimmed, one paragraph per line;
// a note with neither title nor lines is skipped. The first failure stops and is passed on;
// notes written before it stay. Blocks its caller until they are stored.
void add(const std::vector<Note> &notes, NoteStore &store);

} // namespace HighRiskSamples
} // namespace tovra
