// An immutable copy of an editor's text, taken once per save on the main thread and turned
// into a document off it. The editor provides the concrete type; any thread may read one.
#pragma once

#include "TovraCore/DocNode.h"

#include <cstdint>
#include <functional>
#include <memory>

namespace tovra {

class EditorSnapshot {
public:
    virtual ~EditorSnapshot() = default;
    // The note document built from the snapshot's blocks.
    virtual DocNode document() const = 0;
    virtual std::int64_t wordCount() const = 0;
};

using SnapshotPtr = std::shared_ptr<const EditorSnapshot>;
// Called on the main thread to take the editor's current snapshot.
using SnapshotProvider = std::function<SnapshotPtr()>;

} // namespace tovra
