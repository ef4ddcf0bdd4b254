// What a library export, a library import or an Evernote import did, counted, and the one
// sentence the app shows after it. A plain value; any thread.
#pragma once

#include <QtCore/QString>
#include <QtCore/QStringList>

namespace tovra {

struct LibraryReport {
    int notes = 0;          // notes written or imported
    int images = 0;         // attachments written or imported, pictures and files alike
    int tasks = 0;          // tasks exported or imported
    int alreadyPresent = 0; // already in the library and kept unchanged
    int skipped = 0;        // couldn't be read or written and were left out
    bool truncated = false; // the source ended early or is damaged
    QStringList refused;    // "Couldn't import <name>: ..." for what a limit kept out
    int tagsCompleted = 0;  // already in the library without tags, given the imported ones

    // "12 notes, 1 image and attachments, 2 tasks." with the notes on what was kept or left out.
    QString summary() const;
    friend bool operator==(const LibraryReport &, const LibraryReport &) = default;
};

} // namespace tovra
