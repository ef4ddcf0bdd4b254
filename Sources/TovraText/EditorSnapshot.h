// A cheap copy of the editor's text storage plus the ids of draft task rows, turned into
// blocks later. An immutable value: may be kept and read on any thread.
#pragma once

#include "TovraCore/Blocks.h"
#include "TovraText/AttributedText.h"

#include <QtCore/QSet>

namespace tovra {

// Why a revision is kept before an edit.
enum class EditCheckpoint { largePaste, largeDeletion };

struct EditorSnapshot {
    AttributedText storage;
    QSet<QString> draftTaskIDs;
    // The storage's revision the snapshot was taken at.
    quint64 revision = 0;

    // The projection of the whole text, without task rows whose task is still a draft.
    std::vector<Block> blocks() const;
    int wordCount() const;
};

} // namespace tovra
