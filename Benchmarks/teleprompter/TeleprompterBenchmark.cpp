// Speeds of the teleprompter on a script of fortunes paragraphs (fixed seed). Each figure is a
// median of CPU times printed beside its floor (the least work the same result needs, done with
// Qt's text engine in the same run) and the ratio between them:
// - teleprompter_frame: one `step` and one paint of the 1440 × 900 screen into a QImage, half-way
//   through a 2,000-paragraph script, controls hidden; floor: the visible lines' QTextLayouts
//   drawn by QPainter into the same image, nothing else.
// - teleprompter_open: the script and the text layout of a 10,000-paragraph note at 1440 wide;
//   floor: a QTextLayout per line with the same fonts laid out in the same width.
#include "BenchSupport.h"

#include "TovraCore/Blocks.h"
#include "TovraNotes/Views/Teleprompter/TeleprompterScreen.h"
#include "TovraTeleprompter/TeleprompterScript.h"
#include "TovraText/Teleprompter/TeleprompterModel.h"
#include "TovraText/Teleprompter/TeleprompterText.h"

#include <QtCore/QSettings>
#include <QtCore/QTemporaryDir>
#include <QtGui/QImage>
#include <QtGui/QPainter>
#include <QtGui/QTextLayout>
#include <QtWidgets/QApplication>

#include <cmath>
#include <cstdio>

using namespace tovra;

namespace {

constexpr int runs = 31;

void figure(const char *name, double value, double floor, double limit)
{
    std::printf("%s: %.3f ms\n%s_floor: %.3f ms\n%s_ratio: %.2f (at most %.1f)\n", name, value, name, floor, name,
                value / floor, limit);
    std::fflush(stdout);
}

std::vector<Block> note(const QStringList &corpus, int paragraphs)
{
    std::vector<Block> blocks;
    const QStringList texts = bench::paragraphs(corpus, qsizetype(paragraphs) * 200);
    for (int i = 0; i < paragraphs && !texts.isEmpty(); ++i) {
        Block b;
        QString text = texts[i % texts.size()];
        text.replace(u'\n', u' ');
        b.inlines = {Inline::run(text)};
        blocks.push_back(std::move(b));
    }
    return blocks;
}

struct NoAwake : TeleprompterAwake {
    void hold() override {}
    void release() override {}
};

} // namespace

int main(int argc, char **argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    const QStringList corpus = bench::fortunes();
    if (corpus.isEmpty())
        return 1;
    const Teleprompter::TaskTitle noTasks = [](const QString &) { return std::nullopt; };
    std::printf("corpus: fortunes, %lld quotations; screen 1440 x 900, base size 75\n", qlonglong(corpus.size()));

    // --- One frame, mid-script.
    QTemporaryDir dir;
    QSettings settings(dir.filePath(QStringLiteral("b.ini")), QSettings::IniFormat);
    settings.setValue(QLatin1String(TeleprompterSettings::countdownKey), false);
    NoAwake awake;
    TeleprompterModel model(Teleprompter::script(note(corpus, 2000), noTasks), QString(), settings, awake);
    TeleprompterScreen screen(model);
    screen.setReduceMotion(true);
    screen.resize(1440, 900);
    screen.step(0);
    model.scrolled(model.playback().travel / 2);
    model.perform(TeleprompterCommand::togglePlay);
    for (int i = 0; i < 40; ++i)
        screen.step(0.1); // the controls hide after 3 s
    if (model.shown().controlsVisible)
        return 2;
    QImage image(1440, 900, QImage::Format_ARGB32_Premultiplied);
    const TeleprompterText floorText(model.script(), screen.textSize(), screen.textWidth());
    const auto [frame, frameFloor] = bench::interleavedMedians(
        runs,
        [&] {
            screen.step(1.0 / 60);
            screen.render(&image);
        },
        [&] {
            QPainter p(&image);
            const double offset = model.playback().offset;
            floorText.draw(p, QPointF(screen.margin(), screen.readingLineY() - offset),
                           QRectF(0, offset - screen.readingLineY(), 1440, 900));
        },
        true);
    figure("teleprompter_frame", frame, frameFloor, 2);

    // --- Opening a 10,000-paragraph note.
    const std::vector<Block> blocks = note(corpus, 10000);
    const double size = Teleprompter::textSize(1440, 1.0);
    const double width = std::max(1440 - 2 * std::max(1440 * 0.07, 32.0), 100.0);
    const QFont font = TeleprompterText::font(size, false, false);
    const auto [open, openFloor] = bench::interleavedMedians(
        7,
        [&] {
            const TeleprompterScript script = Teleprompter::script(blocks, noTasks);
            const TeleprompterText text(script, size, width);
            if (!(text.travel() > 0))
                std::exit(3);
        },
        [&] {
            std::vector<std::unique_ptr<QTextLayout>> layouts;
            layouts.reserve(blocks.size());
            for (const Block &block : blocks) {
                auto layout = std::make_unique<QTextLayout>(plainText(block.inlines).trimmed(), font);
                layout->beginLayout();
                for (QTextLine line = layout->createLine(); line.isValid(); line = layout->createLine())
                    line.setLineWidth(width);
                layout->endLayout();
                layouts.push_back(std::move(layout));
            }
        },
        true);
    figure("teleprompter_open", open, openFloor, 1.5);
    return 0;
}
