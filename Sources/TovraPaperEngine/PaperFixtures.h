// Large paper documents that are equal for equal seeds: A4 pages of handwriting-like strokes,
// and the same documents with their points moved into in-memory ink chunks. For tests and
// benchmarks; nothing in the application calls it.
#pragma once

#include "TovraPaperEngine/InkChunks.h"

#include "TovraPaperModel/PaperModel.h"

namespace tovra {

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
};

} // namespace tovra
