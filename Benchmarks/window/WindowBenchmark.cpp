// The 1240 x 820 main window, a note of real text open, repainted in Green Screen beside the
// same repaint in plain dark (the floor: the same widgets on the same palette, no effect), and
// beside an effect that only draws its source (what Qt's effect path costs by itself).
// Offscreen, so a repaint is the raster painting into the window's backing store.
#include "BenchDocuments.h"
#include "BenchSupport.h"

#include "TovraNotes/Library/AppModel.h"
#include "TovraNotes/Library/AppearanceController.h"
#include "TovraNotes/Session/EditorSession.h"
#include "TovraNotes/Shell/Launch.h"
#include "TovraNotes/Shell/MainWindow.h"
#include "TovraNotes/Support/Phosphor.h"
#include "TovraNotes/Views/List/NoteListView.h"
#include "TovraNotes/Views/NotePane/DetailView.h"
#include "TovraStore/NoteStore.h"

#include <QtCore/QSettings>
#include <QtCore/QTemporaryDir>
#include <QtWidgets/QApplication>
#include <QtWidgets/QGraphicsEffect>
#include <QtWidgets/QMessageBox>

using namespace tovra;

namespace {

// Qt's own cost of an effect on the window: one that draws its source unchanged.
class PassThrough : public QGraphicsEffect {
protected:
    void draw(QPainter *painter) override { drawSource(painter); }
};

class NoDesktopScheme : public ColorSchemeSource {
public:
    ColorSchemePreference preference() const override { return ColorSchemePreference::none; }
};

template <typename T>
T wait(QFuture<T> future)
{
    return bench::await(std::move(future));
}

} // namespace

int main(int argc, char **argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    QTemporaryDir dir;
    QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, dir.path());

    // 20 notes of about 6 KB each; the first one listed opens in the detail.
    auto store = NoteStore::open(dir.path() + QStringLiteral("/tovranotes.sqlite3"));
    const QStringList corpus = bench::fortunes();
    for (unsigned i = 0; i < 20; ++i) {
        const NoteSummary note = wait(store->notes().createNote(std::nullopt, QStringLiteral("Note %1").arg(i)));
        wait(store->notes().saveDocument(note.id, bench::paragraphDocument(bench::paragraphs(corpus, 6000, i + 1))));
    }
    auto model = std::make_shared<AppModel>(std::move(store));
    wait(model->load());
    MainWindow window(Launch::ready(model), std::function<bool()>());
    window.resize(1240, 820);
    window.show();
    // The repaints timed below are of the list's rows and the first note open in the detail.
    const NoteListView *list = window.findChild<NoteListView *>();
    const DetailView *detail = window.findChild<DetailView *>();
    if (!list || !detail
        || !bench::runUntil(
            [&] {
                return list->rowModel()->rowCount() == 20 && detail->session()
                    && detail->session()->phase() == EditorSession::Phase::ready;
            },
            60000))
        std::fprintf(stderr, "warning: the list's rows or the opened note never showed\n");

    AppearanceController appearance(std::make_unique<NoDesktopScheme>());
    // Two repaints: "full", every widget of the window marked for painting and the window
    // repainted (what a palette change, a resize or a scroll costs); and "window", the window's
    // own repaint, where plain Qt keeps the pixels of opaque widgets that didn't change, which
    // an effect can't (its output isn't the widgets' pixels).
    const QList<QWidget *> widgets = window.findChildren<QWidget *>();
    auto full = [&] {
        for (QWidget *widget : widgets)
            widget->update();
        window.repaint();
    };
    auto own = [&] { window.repaint(); };
    // The machine is shared: the modes take turns in blocks, and each keeps its best block's
    // median, so a burst of load elsewhere doesn't land on one side only.
    const int runs = 20, blocks = 7;
    auto block = [&](auto repaint) {
        for (int i = 0; i < 3; ++i)
            repaint();
        return bench::medianCpuMillis(runs, repaint);
    };
    struct Figures {
        double full = 1e9, own = 1e9;
    } plain, green, passThrough;
    auto take = [&](Figures &figures) {
        figures.full = std::min(figures.full, block(full));
        figures.own = std::min(figures.own, block(own));
    };
    for (int i = 0; i < blocks; ++i) {
        appearance.apply(AppAppearance::dark);
        take(plain);
        appearance.apply(AppAppearance::greenScreen);
        take(green);
        appearance.apply(AppAppearance::dark);
        window.setGraphicsEffect(new PassThrough);
        take(passThrough);
        window.setGraphicsEffect(nullptr);
    }
    appearance.apply(AppAppearance::greenScreen);
    if (!AppearanceController::isGreen(&window))
        std::fprintf(stderr, "warning: the window never turned green\n");
    std::printf("corpus: 20 notes of fortunes text, about 6 KB each; window 1240 x 820 offscreen; "
                "best of %d blocks of %d repaints (median each); floor: the same repaint in plain dark\n",
                blocks, runs);
    bench::report("plain_repaint", plain.full, "ms");
    bench::report("green_repaint", green.full, "ms");
    bench::report("green_repaint_ratio", green.full / plain.full, "x (target <= 3)");
    bench::report("plain_window_repaint", plain.own, "ms");
    bench::report("green_window_repaint", green.own, "ms");
    bench::report("green_window_repaint_ratio", green.own / plain.own, "x");
    bench::report("passthrough_effect_repaint", passThrough.full, "ms");
    bench::report("green_over_passthrough_ratio", green.full / passThrough.full, "x");
    // The mapping alone, on a grab of the plain window.
    appearance.apply(AppAppearance::dark);
    const QImage grab = window.grab().toImage().convertToFormat(QImage::Format_RGB32);
    QImage copy = grab;
    bench::report("phosphor_map", bench::medianCpuMillis(runs, [&] {
        copy = grab;
        Phosphor::mapImage(copy);
    }), "ms");
    return 0;
}
