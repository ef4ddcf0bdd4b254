// Signature pictures placed on the pages of a PDF before it is signed: each page's shown
// geometry, the placements in shown page space (points from the crop box's lower-left corner
// after rotation, y upwards), kept on their pages, and the selection. A plain value; the
// operations say whether they changed something. Any thread, one at a time.
#pragma once

#include "TovraInk/PDFSigner.h"

#include <QtCore/QPointF>
#include <QtCore/QRectF>
#include <QtCore/QString>
#include <QtCore/QUuid>

#include <optional>
#include <vector>

namespace tovra {

// One page: crop box [x, y, width, height] in page space, rotation, shown size in points.
struct SignaturePageGeometry {
    PDFFile::Box cropBox{};
    int rotation = 0;
    double width = 0;
    double height = 0;

    // Whether a picture fits at all: a page of no width or height takes none.
    bool hasRoom() const { return width > 0 && height > 0; }
    // The rectangle scaled down (never up) to fit the page, then moved onto it.
    QRectF clamped(const QRectF &rect) const;
    static std::vector<SignaturePageGeometry> of(const std::vector<PDFSigner::PageSize> &sizes);
    friend bool operator==(const SignaturePageGeometry &, const SignaturePageGeometry &) = default;
};

class SignaturePlacements {
public:
    struct Placement {
        QUuid id;
        QString signatureID;
        int page = 0;
        QRectF rect; // x, y: the lower-left corner
        double aspect = 1;
        friend bool operator==(const Placement &, const Placement &) = default;
    };
    static constexpr double minimumSide = 16;

    SignaturePlacements() = default;
    // A page side that is no finite positive length counts as 0, and such a page takes no
    // placement: a picture of no size there would fail the whole signed copy.
    explicit SignaturePlacements(std::vector<SignaturePageGeometry> pages);

    const std::vector<SignaturePageGeometry> &pages() const { return m_pages; }
    const std::vector<Placement> &placements() const { return m_placements; }
    const std::optional<QUuid> &selection() const { return m_selection; }
    bool select(std::optional<QUuid> id);

    // Sized from the picture's pixels (a third as high as wide without them) to at most 0.8 of
    // the page and the width a signature is shown at in a note, centred on
    // `around` or the page, clamped and selected; none for a page that doesn't exist or has no
    // room.
    std::optional<Placement> add(const QString &signatureID, qint64 pixelWidth, qint64 pixelHeight, int page,
                                 std::optional<QPointF> around);
    // The number of changes made (page, rectangle, aspect), each worth a notification; none
    // onto a page without room.
    int move(const QUuid &id, const QRectF &rect, std::optional<int> page);
    int nudge(const QUuid &id, double dx, double dy);
    // Top-left corner fixed, at least `minimumSide`; no height keeps the aspect.
    int resize(const QUuid &id, double width, std::optional<double> height);
    // Whether the placements changed; the selection moves to the last one when it was removed.
    bool remove(const QUuid &id);
    bool selectNext(bool forward);
    std::optional<Placement> selected() const;
    std::vector<PDFPlacement> pdfPlacements() const;

private:
    Placement *find(const QUuid &id);

    std::vector<SignaturePageGeometry> m_pages;
    std::vector<Placement> m_placements;
    std::optional<QUuid> m_selection;
};

} // namespace tovra
