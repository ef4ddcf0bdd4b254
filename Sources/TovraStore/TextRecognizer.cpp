#include "TovraStore/TextRecognizer.h"

#include <tesseract/baseapi.h>

#include <stdexcept>

namespace tovra {

namespace {

class TesseractRecognizer : public TextRecognizer {
public:
    QString recognize(const QImage &picture) override
    {
        if (!m_started) {
            if (m_api.Init(nullptr, "eng", tesseract::OEM_LSTM_ONLY) != 0)
                throw std::runtime_error("text recognition data missing");
            m_api.SetPageSegMode(tesseract::PSM_AUTO);
            m_started = true;
        }
        const QImage rgb = picture.convertToFormat(QImage::Format_RGB888);
        m_api.SetImage(rgb.constBits(), rgb.width(), rgb.height(), 3, int(rgb.bytesPerLine()));
        const std::unique_ptr<char[]> text(m_api.GetUTF8Text());
        m_api.Clear();
        return text ? QString::fromUtf8(text.get()) : QString();
    }
    ~TesseractRecognizer() override { m_api.End(); }

private:
    tesseract::TessBaseAPI m_api;
    bool m_started = false;
};

} // namespace

std::unique_ptr<TextRecognizer> TextRecognizer::tesseract()
{
    return std::make_unique<TesseractRecognizer>();
}

} // namespace tovra
