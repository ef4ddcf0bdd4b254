// Lays a whole note out lazily: every paragraph has a top and a height (estimated until it
// is laid out), paragraphs are laid out when they come into view and in idle chunks, and
// only the paragraphs an edit report touches are laid out anew. Paragraph layouts are kept
// only near the viewport. Coordinates: y from the top of the text, x from the line
// fragment's start. Main thread only; the text must outlive the engine.
#pragma once

#include "TovraText/ParagraphLayout.h"
#include "TovraText/TextStorage.h"

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace tovra {

class TextLayoutEngine {
public:
    explicit TextLayoutEngine(const TextStorage &storage);

    // The width lines are broken at (the container less its padding); a change lays out anew.
    void setWidth(double width);
    double width() const { return m_width; }
    void setDarkAppearance(bool dark);
    // The height of an atom paragraph's hosted object at a width; none draws it as text.
    std::function<std::optional<double>(qsizetype location, double width)> atomHeight;

    // Forgets everything: paragraphs are found again and carry estimates.
    void reset();
    // Keeps the index in step with one storage edit; touched paragraphs are laid out anew.
    void noteEdit(const TextStorage::EditReport &report);

    int paragraphCount() const { return int(m_paragraphs.size()); }
    // A paragraph's range with its terminator.
    TextRange paragraphRange(int index) const;
    int paragraphIndex(qsizetype location) const;
    // The paragraph at a y (the first or last outside the text).
    int paragraphAt(double y) const;
    double top(int index) const;
    double height(int index) const { return m_paragraphs[std::size_t(index)].height; }
    double documentHeight() const;
    bool isLaidOut(int index) const { return m_paragraphs[std::size_t(index)].exact; }
    int laidOutCount() const { return m_laidOut; }
    int keptLayouts() const { return m_kept; }

    // The paragraph's layout, made now when missing; its height becomes exact.
    ParagraphLayout &layout(int index);
    // Lays out every paragraph meeting [top, bottom], again until the heights settle.
    void ensureLayout(double top, double bottom);
    // Lays out paragraphs still estimated for at most `budget`; true while some remain.
    bool layoutChunk(std::chrono::microseconds budget);
    // Drops layouts of paragraphs outside [first, last] (a layout being used stays).
    void keepOnly(int first, int last);

private:
    // What an estimate is made of, read once from the paragraph's first character, so that
    // a new width estimates again without looking at attributes.
    struct Basis {
        float line = 0;    // line height, multiple applied; 0 for a folded paragraph
        float average = 7; // average character width
        float spacing = 0; // before and after
    };
    struct Paragraph {
        qsizetype length = 0; // with the terminator
        double height = 0;
        bool exact = false;
        Basis basis;
        std::unique_ptr<ParagraphLayout> layout;
    };
    // Paragraphs found from `from` on, their starts apart: an edit shifts the starts of
    // every later paragraph, and a plain array of them shifts in one cheap sweep.
    struct Scanned {
        std::vector<qsizetype> starts;
        std::vector<Paragraph> paragraphs;
    };
    // `expected`: about how many paragraphs it will find, room made for them first.
    Scanned scan(qsizetype from, qsizetype until, std::size_t expected = 0) const;
    // `run` is a cursor into the text's runs, kept by the caller between paragraphs.
    Basis basis(qsizetype start, std::size_t &run) const;
    double estimate(const Paragraph &p) const;
    void setHeight(int index, double height);
    void dropLayout(Paragraph &p);
    void validateTops() const;

    const TextStorage &m_storage;
    std::vector<Paragraph> m_paragraphs;
    std::vector<qsizetype> m_starts; // one per paragraph
    mutable std::vector<double> m_tops; // prefix sums; valid below m_topsValidFrom
    mutable int m_topsValidFrom = 0;
    double m_width = 600;
    bool m_dark = false;
    int m_laidOut = 0;
    int m_kept = 0;
    int m_idleCursor = 0;
};

} // namespace tovra
