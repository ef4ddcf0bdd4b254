// Puts signature pictures on pages of a PDF file: the result is the input bytes unchanged
// followed by one incremental update. Also the page geometry of the placement screens.
// Static and stateless; calls may run on any thread at the same time.
#pragma once

#include "TovraPlatform/AppError.h"

#include "TovraFoundation/JSONValue.h"
#include "TovraInk/PDFFile.h"
#include "TovraInk/RGBAImage.h"

#include <QtCore/QHash>
#include <QtCore/QString>

#include <array>
#include <exception>
#include <iosfwd>
#include <map>
#include <optional>
#include <vector>

namespace tovra {

class PDFSignerError : public AppError {
public:
    enum class Failure { unreadable, encrypted, noSuchPage, invalidPlacement, missingImage, invalidImage };
    explicit PDFSignerError(Failure failure) : m_failure(failure) {}
    Failure failure() const { return m_failure; }
    const char *what() const noexcept override;

private:
    Failure m_failure;
};

// One picture on one page, in shown page coordinates (points from the lower-left corner of
// the crop box after rotation).
struct PDFPlacement {
    QString imageID;
    qint64 page = 0;
    double x = 0;
    double y = 0;
    double width = 0;
    double height = 0;

    friend bool operator==(const PDFPlacement &, const PDFPlacement &) = default;
    JSONValue toJSON() const;
    // The JSON text with the keys in field order (a JSONValue writes them sorted).
    QByteArray encodedJSON() const;
    // Nothing when a key is missing or of the wrong type.
    static std::optional<PDFPlacement> fromJSON(const JSONValue &value);
};

struct PDFRect {
    double x = 0, y = 0, width = 0, height = 0;
    friend bool operator==(const PDFRect &, const PDFRect &) = default;
};

void PrintTo(const PDFRect &rect, std::ostream *os);

struct PDFSigner {
    struct PageSize {
        double width = 0;
        double height = 0;
        qint64 rotation = 0;
        std::vector<double> cropBox;

        friend bool operator==(const PageSize &, const PageSize &) = default;
        JSONValue toJSON() const;
        QByteArray encodedJSON() const; // keys in field order
        static std::optional<PageSize> fromJSON(const JSONValue &value);
    };

    static constexpr double maxCoordinate = 1e9;
    static constexpr qint64 maxImagePixels = 16777216;

    // Throws PDFSignerError (unreadable or encrypted).
    static std::vector<PageSize> pageSizes(const QByteArray &pdf);
    // The signed file; throws PDFSignerError, the first failing step deciding.
    static QByteArray sign(const QByteArray &pdf, const std::vector<PDFPlacement> &placements,
                           const QHash<QString, QByteArray> &images);

    static int normalizedRotation(qint64 rotation);
    static PDFRect shownRect(const PDFRect &pageRect, const PDFFile::Box &box, qint64 rotation);
    static PDFRect pageRect(const PDFRect &shownRect, const PDFFile::Box &box, qint64 rotation);
    // The operands of the `cm` that maps an image's unit square onto the placement.
    static std::array<double, 6> placementMatrix(const PDFFile::Box &box, qint64 rotation,
                                                 const PDFPlacement &placement);
};

} // namespace tovra
