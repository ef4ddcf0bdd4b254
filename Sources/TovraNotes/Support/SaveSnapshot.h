// An immutable copy of an editor's text, taken once per save on the main thread and turned
// into a document off it. Any thread may read one. `EditorSaveSnapshot` is the note
// editor's: its text and draft task rows, made into blocks only when the save runs.
#pragma once

#include "TovraCore/DocNode.h"
#include "TovraText/EditorSnapshot.h"

#include <cstdint>
#include <functional>
#include <memory>

namespace tovra {

class SaveSnapshot {
public:
    virtual ~SaveSnapshot() = default;
    // The note document built from the snapshot's blocks.
    virtual DocNode document() const = 0;
    virtual std::int64_t wordCount() const = 0;
};

using SnapshotPtr = std::shared_ptr<const SaveSnapshot>;
// Called on the main thread to take the editor's current snapshot; may answer null once there
// is no editor to ask.
using SnapshotProvider = std::function<SnapshotPtr()>;

class EditorSaveSnapshot final : public SaveSnapshot {
public:
    explicit EditorSaveSnapshot(EditorSnapshot snapshot) : m_snapshot(std::move(snapshot)) {}
    DocNode document() const override;
    std::int64_t wordCount() const override { return m_snapshot.wordCount(); }
    const EditorSnapshot &editorSnapshot() const { return m_snapshot; }

private:
    EditorSnapshot m_snapshot;
};

} // namespace tovra
