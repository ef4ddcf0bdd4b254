#include "TovraStore/TextRecognizer.h"

#include <tesseract/baseapi.h>

#include <cstdlib>
#include <stdexcept>

#include <dlfcn.h>

namespace tovra {

namespace {

// The recognizer runs each line's network in an OpenMP team of four threads. Recognition
// already runs on the pool beside other work, and a team's threads spin at each barrier while
// one of them waits for a core: on a busy machine a picture took fifty times as long, its four
// threads spinning. So OpenMP regions run on the recognizing thread alone, unless the
// environment already sets OpenMP's own limits. The limit is a setting of each thread, so each
// thread that recognizes sets it. The OpenMP runtime comes with the recognizer's library; it is
// looked up where loaded rather than linked.
void runOpenMPOnThisThread()
{
    using SetLevels = void (*)(int);
    static const SetLevels set = []() -> SetLevels {
        if (std::getenv("OMP_MAX_ACTIVE_LEVELS") || std::getenv("OMP_THREAD_LIMIT"))
            return nullptr;
        return reinterpret_cast<SetLevels>(dlsym(RTLD_DEFAULT, "omp_set_max_active_levels"));
    }();
    thread_local bool done = false;
    if (set && !done) {
        set(0);
        done = true;
    }
}

class TesseractRecognizer : public TextRecognizer {
public:
    QString recognize(const QImage &picture) override
    {
        runOpenMPOnThisThread();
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
