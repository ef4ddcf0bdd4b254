// Recognises the text in a picture: tesseract with the English data ("eng"), the one
// language this build installs. A seam so that tests count calls without running it.
// An instance serves one thread at a time; make one per job.
#pragma once

#include <QtGui/QImage>

#include <memory>

namespace tovra {

class TextRecognizer {
public:
    virtual ~TextRecognizer() = default;
    // The lines found, joined by line feeds; empty for none. Throws std::runtime_error when
    // the recogniser can't start (its data missing).
    virtual QString recognize(const QImage &picture) = 0;

    static std::unique_ptr<TextRecognizer> tesseract();
};

} // namespace tovra
