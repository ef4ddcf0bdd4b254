// Large paper documents that are equal for equal seeds: A4 pages of handwriting-like strokes,
// and the same documents with their points moved into in-memory ink chunks. For tests and
// benchmarks; nothing in the application calls it.
#pragma once

#include "TovraPaperEngine/InkChunks.h"

#include "TovraPaperModel/PaperModel.h"

#include <memory>

namespace tovra {

class NoteStore;

struct PaperFixtures {
    // 64-bit linear congruential generator (MMIX constants).
    struct Random {
        std::uint64_t state;
        explicit Random(std::uint64_t seed);
        // [0, 1) from the top 53 bits.
        double next();
        double range(double lower, double upper) { return lower + (upper - lower) * next(); }
    };

    static constexpr std::uint32_t paperKind = 0x1990000;
    static constexpr std::uint32_t pageKind = 0x1990001;
    static constexpr std::uint32_t strokeKind = 0x1990002;

    static QString id(std::uint32_t kind, std::uint64_t number);
    // A random walk of at least one point.
    static InkStroke stroke(const QString &id, double x, double y, int points, Random &random, const QString &brush);
    static PaperPage page(int index, int strokes, int pointsPerStroke, Random &random);
    static DocNode document(int pages, int strokesPerPage, int pointsPerStroke, std::uint64_t seed);
    // Each page's inline strokes in one chunk; a document that is not paper comes back as it is.
    // Throws what sealing throws.
    static DocNode sealed(const DocNode &document, MemoryInkChunks &chunks);
    // A library in `folder` opened as the application opens it (with a document mark key),
    // holding the document as one note whose ink is sealed into the store's chunks, as a saved
    // note keeps it: the store and the note's id.
    static std::pair<std::unique_ptr<NoteStore>, QString> library(const QString &folder, const DocNode &document);
    // The library `library` made in `folder`, closed by the caller, opened again as `library`
    // opens it: its log copied back into the file and emptied by the close.
    static std::unique_ptr<NoteStore> reopened(const QString &folder);
};

} // namespace tovra
