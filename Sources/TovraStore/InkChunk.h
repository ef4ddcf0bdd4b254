// An ink chunk as the library stores it: one resource holding the encoded points of many
// strokes, named by the SHA-256 of its bytes. Plain values; any thread.
#pragma once

#include "TovraPlatform/AppError.h"

#include <QtCore/QString>

#include <cstdint>

namespace tovra {

struct InkChunk {
    QString resourceID;
    QString sha256;
    std::int64_t entryCount = 0;
    std::int64_t byteSize = 0;

    friend bool operator==(const InkChunk &, const InkChunk &) = default;
};

class InkChunkError : public AppError {
public:
    enum class Kind {
        empty,   // no entries to seal
        tooMany, // more entries than a chunk holds
        damaged, // stored bytes that are not a chunk
        noEntry, // a stroke names an entry the chunk lacks
        notInk,  // the chunk's id holds another resource
    };

    explicit InkChunkError(Kind kind);
    Kind kind() const { return m_kind; }
    friend bool operator==(const InkChunkError &a, const InkChunkError &b) { return a.m_kind == b.m_kind; }

private:
    Kind m_kind;
};

} // namespace tovra
