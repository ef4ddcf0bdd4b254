// What the text view asks of the application about signatures (the signature service
// implements it): a signature at the selection, and signing a PDF attachment. Both start the
// work and return at once. The view holds its provider weakly. Main thread only.
#pragma once

#include <QtCore/QRectF>
#include <QtCore/QString>

class QWidget;

namespace tovra {

class TovraTextView;

class SignatureProvider {
public:
    virtual ~SignatureProvider() = default;
    // `rect`: the selection's first line in `relativeTo`'s coordinates.
    virtual void insertSignature(TovraTextView &view, QWidget *relativeTo, QRectF rect) = 0;
    // `location`: the attachment's character in the text.
    virtual void signPDF(const QString &resourceID, qsizetype location, TovraTextView &view) = 0;
};

} // namespace tovra
