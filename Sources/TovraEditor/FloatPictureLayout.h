// Pictures that text wraps around: each sits at the left or right edge of the text column
// from the top of its own paragraph down, and the paragraphs after it that overlap it get a
// side inset (`tovra.floatInset`, a display attribute) so that their lines run beside it,
// or a clearance below it when they may not run beside a picture or too little width would
// remain. The canvas draws the pictures at the frames placed here. Main thread only; the
// view and the layout engine must outlive it. After an edit that leaves the pictures as they
// were, only the pictures around the edit are placed again; the others keep their place
// relative to their own paragraph.
#pragma once

#include "TovraEditor/EditorLayoutHooks.h"
#include "TovraEditor/TextViewObserver.h"
#include "TovraText/AttributedText.h"
#include "TovraText/BlockAttribute.h"

#include <memory>
#include <optional>
#include <set>
#include <vector>

namespace tovra {

class TextLayoutEngine;
class TovraTextView;

class FloatPictureLayout final : public FloatLayout, private TextViewObserver {
public:
    struct Anchor {
        qsizetype location = 0;
        ImageAttributes image;
        std::size_t depth = 0;
    };
    struct Placement {
        QRectF rect; // text coordinates
        ImageAttributes::Wrap side = ImageAttributes::Wrap::left;
        qsizetype anchor = 0;
        friend bool operator==(const Placement &, const Placement &) = default;
    };
    static constexpr double gapBeside = 16;
    static constexpr double gapBelow = 8;
    static constexpr double narrowestText = 120;
    static constexpr int maximumPasses = 3;

    // `padding` is the space between the column's edges and its lines.
    FloatPictureLayout(TovraTextView &view, TextLayoutEngine &engine, double padding);
    ~FloatPictureLayout() override;

    // The wrapped pictures of a range that are not folded away, in text order.
    static std::vector<Anchor> anchors(const TextStorage &storage, TextRange range);
    // Code blocks, atoms and paragraphs in callouts, toggles or quotes go below pictures.
    static bool clearsFloats(const AttributedText &text, qsizetype location);

    void noteEdit(TextRange range, const TextStorage &storage) override;
    void layout() override;
    void selectionChanged() override;
    std::optional<QRectF> frame(qsizetype location) const override;
    std::vector<qsizetype> placedPictures() const override;
    double bottom() const override;
    void paint(QPainter &painter, QPointF origin, bool dark) const override;
    void resourcesChanged() override;

    // A layout on the event loop's next turn, once however often asked.
    void setNeedsLayout();
    // The placed pictures in text order, in text coordinates.
    std::vector<Placement> floats() const;
    // How many passes the last layout ran, and whether it went over the whole text.
    int lastPasses() const { return m_lastPasses; }
    bool lastLayoutWasFull() const { return m_lastFull; }

private:
    // A placement with its top kept relative to its paragraph's, so that edits above it
    // move it without a pass.
    struct Stored {
        qsizetype anchor = 0;
        ImageAttributes::Wrap side = ImageAttributes::Wrap::left;
        double x = 0;
        double dy = 0;
        QSizeF size;
        // The picture as last placed; an edit that changes it makes the next layout a full one.
        ImageAttributes image;
        std::size_t depth = 0;
    };
    void storageReported(const TextStorage::EditReport &report) override;
    double anchorParagraphTop(const Stored &stored) const;
    QRectF rectOf(const Stored &stored) const;
    Placement placementOf(const Stored &stored) const;
    double columnWidth() const;
    // One pass from the anchor `next` on (`found` holds the pictures from `next`), with
    // `placed` above it. With `stopAfter` it ends at the first paragraph past that location
    // beside no picture, and the pictures below keep their places. The stored pictures past
    // `found`, up to `storedUntil`, are its later anchors.
    void layoutPass(std::vector<Anchor> found, std::size_t next, std::vector<Placement> placed,
                    std::optional<qsizetype> stopAfter, std::size_t storedUntil);
    bool incrementalPass();
    std::optional<double> anchorTop(qsizetype location);
    FloatInset insetFor(qsizetype paragraphStart, double top, const std::vector<Placement> &beside, bool isAnchor);
    bool apply(const FloatInset &inset, TextRange range);
    QRectF place(const Anchor &anchor, double top);
    void removeInsets(const std::set<qsizetype> &keep);

    TovraTextView &m_view;
    TextLayoutEngine &m_engine;
    double m_padding;
    std::vector<Stored> m_floats;
    // The most any picture reaches below its paragraph's top.
    double m_extent = 0;
    bool m_mayHaveFloats = true;
    int m_lastPasses = 0;
    bool m_lastFull = false;
    // What changed since the last layout: everything, or the edited span (post-edit offsets).
    bool m_full = true;
    std::optional<TextRange> m_dirty;
    double m_laidOutWidth = -1;
    bool m_applying = false;
    bool m_turnPending = false;
    std::shared_ptr<bool> m_alive = std::make_shared<bool>(true);
};

} // namespace tovra
