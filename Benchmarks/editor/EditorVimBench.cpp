// Vim mode on the 10,000-paragraph note with the caret mid-note, the headless view under its
// canvas and a Vim controller: one motion key ("j" and "k" alternating) and one edit key ("x"),
// each from the key event to the refreshed cursor and the published status, beside the
// editor's own one-character insertText at the same place (a second view, same text, same
// run); and ":%s" over the whole note with the pattern in one paragraph in ten, beside ICU's
// own find-and-replace over the same text.
#include "../Common/BenchSupport.h"

#include "TovraEditor/EditorCanvas.h"
#include "TovraEditor/TovraTextView.h"
#include "TovraEditor/VimController.h"
#include "TovraText/Projection.h"

#include <QtCore/QCoreApplication>
#include <QtGui/QKeyEvent>

#include "icu/IcuReplace.h"

using namespace tovra;

namespace tovra::bench {

namespace {

void vimBenchKey(TovraTextView &view, QChar c)
{
    QKeyEvent event(QEvent::KeyPress, 0, Qt::NoModifier, QString(c));
    view.keys().keyDown(event);
}

void vimBenchKey(TovraTextView &view, Qt::Key key)
{
    QKeyEvent event(QEvent::KeyPress, key, Qt::NoModifier);
    view.keys().keyDown(event);
}

double vimBenchMedian(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

} // namespace

void runVimBenchmarks(std::vector<Block> note, const EditorStyle &style)
{
    // The pattern in one paragraph in ten.
    for (std::size_t i = 1; i < note.size(); i += 10)
        if (!note[i].kind.isAtom())
            note[i].inlines.push_back(Inline::run(QStringLiteral(" zqmark")));
    const AttributedText text = Projection::attributedString(note, style);
    TovraTextView view(style, text);
    EditorCanvas canvas(view);
    canvas.setIdleLayout(false);
    canvas.resize(1240, 820);
    canvas.setTextColumn(44, 760);
    canvas.show();
    QCoreApplication::processEvents();
    const auto middle = Projection::paragraph(view.string(), view.length() / 2);
    const qsizetype caret = middle.content.location + middle.content.length / 2;
    view.selection().setSelectedRange(TextRange(caret, 0));
    canvas.scrollRangeToVisible(TextRange(caret, 0));
    QCoreApplication::processEvents();

    VimController vim(canvas, VimOptions{});
    view.setDelegate(&vim.interceptors());
    int published = 0;
    vim.onStatusChange = [&](const VimStatus &) { ++published; };

    // The floor's view: the same text, the caret at the same place, no Vim.
    TovraTextView plain(style, text);
    plain.selection().setSelectedRange(TextRange(caret, 0));

    std::vector<double> motion, edit, floor;
    for (int i = 0; i < 201; ++i) {
        motion.push_back(medianCpuMillis(1, [&] { vimBenchKey(view, i % 2 ? QChar(u'k') : QChar(u'j')); }));
        edit.push_back(medianCpuMillis(1, [&] { vimBenchKey(view, QChar(u'x')); }));
        floor.push_back(medianCpuMillis(1, [&] { plain.insertText(QStringLiteral("x")); }));
        if (i % 20 == 19)
            QCoreApplication::processEvents();
    }
    if (published < 402)
        std::fprintf(stderr, "warning: %d statuses published for 402 keys\n", published);
    const double keyFloor = vimBenchMedian(floor);
    report("vim_motion_key", vimBenchMedian(motion), "ms");
    report("vim_edit_key", vimBenchMedian(edit), "ms");
    report("vim_key_floor", keyFloor, "ms");
    report("vim_motion_ratio", vimBenchMedian(motion) / keyFloor, "x");
    report("vim_edit_ratio", vimBenchMedian(edit) / keyFloor, "x");
    report("vim_key_ratio_limit", 3, "x");

    // ":%s" back and forth, beside ICU replacing over the same text.
    const auto substitute = [&](const QString &from, const QString &to) {
        for (const QChar c : QStringLiteral(":%s/") + from + u'/' + to + QStringLiteral("/g"))
            vimBenchKey(view, c);
        vimBenchKey(view, Qt::Key_Return);
    };
    std::u16string haystack(reinterpret_cast<const char16_t *>(view.string().utf16()), std::size_t(view.length()));
    const auto icuReplace = [&](const char16_t *from, const char16_t *to) {
        if (!icuReplaceAll(haystack, from, to))
            std::fprintf(stderr, "warning: ICU replace failed\n");
    };
    std::vector<double> subs, subsFloor;
    for (int i = 0; i < 9; ++i) {
        const bool forth = i % 2 == 0;
        subs.push_back(medianMillis(1, [&] {
            substitute(forth ? QStringLiteral("zqmark") : QStringLiteral("zqmarc"),
                       forth ? QStringLiteral("zqmarc") : QStringLiteral("zqmark"));
        }));
        subsFloor.push_back(medianMillis(1, [&] { icuReplace(forth ? u"zqmark" : u"zqmarc", forth ? u"zqmarc" : u"zqmark"); }));
        QCoreApplication::processEvents();
    }
    if (!view.string().contains(QStringLiteral("zqmarc")))
        std::fprintf(stderr, "warning: the substitute changed nothing\n");
    const double subsMedian = vimBenchMedian(subs);
    const double subsFloorMedian = vimBenchMedian(subsFloor);
    report("vim_substitute", subsMedian, "ms");
    report("vim_substitute_floor", subsFloorMedian, "ms");
    report("vim_substitute_ratio", subsMedian / subsFloorMedian, "x");
    report("vim_substitute_ratio_limit", 15, "x");
    view.setDelegate(nullptr);
}

} // namespace tovra::bench
