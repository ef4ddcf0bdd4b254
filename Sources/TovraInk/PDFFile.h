// Reads one PDF file for signing: its cross-reference data (tables, streams, hybrids and
// incremental updates, or a rebuild by scanning when they are broken), its objects, the
// four stream filters we need and the page tree. Written for untrusted input: every count
// is bounded and a work budget proportional to the file stops runaway parsing; every
// problem is PDFFileError. One instance is used by one thread at a time.
#pragma once

#include "TovraPlatform/AppError.h"

#include "TovraInk/PDFSyntax.h"

#include <array>
#include <exception>
#include <optional>
#include <set>
#include <unordered_map>
#include <unordered_set>
#include <vector>

namespace tovra {

class PDFFileError : public AppError {
public:
    enum class Failure { unreadable };
    const char *what() const noexcept override { return "PDFFileError.unreadable"; }
    Failure failure() const { return Failure::unreadable; }
};

class PDFFile {
public:
    struct Entry {
        enum class Kind { offset, compressed, free };
        Kind kind = Kind::free;
        // offset: byte offset and generation; compressed: object stream number and index.
        qint64 first = 0;
        qint64 second = 0;
        friend bool operator==(const Entry &, const Entry &) = default;
    };

    // x, y, width, height in default user space.
    using Box = std::array<double, 4>;

    struct Page {
        qint64 number = 0;
        qint64 generation = 0;
        PDFDictionary dictionary;
        std::optional<PDFObject> resources; // as found, not resolved
        Box cropBox{};
        int rotation = 0;
    };

    static constexpr qint64 maxObjectNumber = 8388608; // exclusive
    static constexpr qint64 maxDecodedBytes = 134217728;
    static constexpr qint64 maxCrossReferenceRows = 16777216;
    static constexpr int maxSections = 999;
    static constexpr int maxResolving = 32;
    static constexpr int maxTreeLevel = 63;
    static constexpr qint64 maxPages = 100000;

    // Reads the cross-reference data, falling back to a rebuild by scanning; with `scanning`
    // goes straight to the rebuild. Throws PDFFileError.
    PDFFile(QByteArray bytes, bool scanning);

    const QByteArray &bytes() const { return m_bytes; }
    const std::unordered_map<qint64, Entry> &entries() const { return m_entries; }
    const PDFDictionary &trailer() const { return m_trailer; }
    qint64 lastSection() const { return m_lastSection; }
    bool lastSectionIsStream() const { return m_lastSectionIsStream; }
    bool reconstructed() const { return m_reconstructed; }
    qint64 decodedBytes() const { return m_decodedBytes; }

    bool isEncrypted() const;
    qint64 nextObjectNumber() const;

    // Follows references; null for nothing. Throws PDFFileError.
    PDFObject resolve(const PDFObject *object);
    PDFObject resolve(const PDFObject &object) { return resolve(&object); }
    // Every page in document order with inherited attributes applied. Throws PDFFileError.
    std::vector<Page> pages();

    // A stream's data through its filter chain within the file's decoding allowance.
    QByteArray decode(const PDFDictionary &dictionary, const char *data, qsizetype size);
    static QByteArray asciiHex(const QByteArray &input);
    static QByteArray ascii85(const QByteArray &input, qint64 limit);
    static QByteArray runLength(const QByteArray &input, qint64 limit);
    static QByteArray unpredict(const QByteArray &input, const PDFDictionary &parameters);
    // The non-empty overlap of two boxes, or nothing.
    static std::optional<Box> intersection(const Box &a, const Box &b);

private:
    struct Section {
        PDFDictionary trailer;
        bool isStream = false;
        std::vector<qint64> free;
    };
    struct Indirect {
        qint64 number = 0;
        qint64 generation = 0;
        PDFObject object;
        qsizetype end = 0;
    };
    struct ObjectStream {
        QByteArray bytes;
        std::vector<std::pair<qint64, qsizetype>> pairs;
    };
    struct Inherited {
        std::optional<PDFObject> resources, mediaBox, cropBox, rotate;
    };

    void readCrossReferences();
    Section readSection(qint64 offset);
    Section readStreamSection(qint64 offset);
    Indirect indirectObject(qint64 offset, std::optional<qint64> number);
    const ObjectStream &objectStream(qint64 number);
    qsizetype streamEnd(qsizetype from);
    std::optional<qsizetype> lastIndex(const QByteArray &pattern, qsizetype from) const;
    void charge(qint64 amount);
    bool overBudget() const;
    void reconstruct();
    void applyFree(const std::vector<qint64> &numbers);
    void visit(PDFReference node, int level, const Inherited &inherited, std::set<qint64> &visited,
               std::vector<Page> &pages);
    std::optional<Box> box(const std::optional<PDFObject> &value);

    QByteArray m_bytes;
    std::unordered_map<qint64, Entry> m_entries;
    PDFDictionary m_trailer;
    qint64 m_lastSection = 0;
    bool m_lastSectionIsStream = false;
    bool m_reconstructed = false;
    std::unordered_map<qint64, PDFObject> m_cache;
    std::unordered_map<qint64, ObjectStream> m_objectStreams;
    std::unordered_set<qint64> m_resolving;
    qint64 m_work = 0;
    qint64 m_decodedBytes = 0;
    qint64 m_crossReferenceRows = 0;
    std::optional<std::vector<qsizetype>> m_streamEnds;
};

} // namespace tovra
