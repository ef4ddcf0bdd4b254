// Folding on the 10,000-paragraph note with 500 headings (every 200th paragraph an H1, the
// others H2): Collapse All Sections, Expand All and one H1 section over 199 paragraphs,
// each from the command to the painted frame, beside the floor: the layout engine told the
// same paragraphs changed and the frame painted, with no fold code. CPU time of this thread:
// everything here runs on it, and wall time on a loaded machine mostly measures the scheduler.
#include "../Common/BenchSupport.h"

#include "TovraEditor/EditorCanvas.h"
#include "TovraEditor/Folding.h"
#include "TovraEditor/TovraTextView.h"
#include "TovraText/Projection.h"

#include <QtCore/QCoreApplication>

using namespace tovra;

namespace tovra::bench {

void runFoldBenchmarks(std::vector<Block> note, const EditorStyle &style)
{
    std::size_t headings = 0;
    for (std::size_t i = 0; i < note.size(); ++i)
        if (note[i].kind.isHeading()) {
            note[i].kind = BlockKind::heading(i % 200 == 0 ? 1 : 2);
            ++headings;
        }
    TovraTextView view(style, Projection::attributedString(note, style));
    EditorCanvas canvas(view);
    canvas.setIdleLayout(false);
    canvas.resize(1240, 820);
    canvas.setTextColumn(44, 760);
    Folding folds(view);
    canvas.show();
    QCoreApplication::processEvents();

    const auto frame = [&] {
        view.flushDeferredLayout();
        canvas.viewport()->repaint();
    };
    // The hidden runs a fold state leaves, for the floor to report as changed.
    const auto hiddenRuns = [&] { return view.textStorage().hiddenRanges(); };
    const auto floorFrame = [&](const std::vector<TextRange> &runs) {
        for (TextRange r : runs)
            canvas.invalidateLayout(r);
        canvas.viewport()->repaint();
    };

    Folding::collapseAllSections(view);
    frame();
    const std::vector<TextRange> collapsedRuns = hiddenRuns();
    Folding::expandAll(view);
    frame();
    // TOVRA_BENCH_FOLD_PROFILE=N runs N rounds of the figures alone (for a profiler).
    const int profileRounds = qEnvironmentVariableIntValue("TOVRA_BENCH_FOLD_PROFILE");
    for (int i = 0; i < profileRounds; ++i) {
        Folding::collapseAllSections(view);
        frame();
        Folding::expandAll(view);
        frame();
        view.undoManager().removeAllActions();
    }
    std::vector<double> collapse, expand, collapseFloor, expandFloor;
    for (int i = 0; i < 9; ++i) {
        collapse.push_back(medianCpuMillis(1, [&] {
            Folding::collapseAllSections(view);
            frame();
        }));
        expand.push_back(medianCpuMillis(1, [&] {
            Folding::expandAll(view);
            frame();
        }));
        collapseFloor.push_back(medianCpuMillis(1, [&] { floorFrame(collapsedRuns); }));
        expandFloor.push_back(medianCpuMillis(1, [&] { floorFrame(collapsedRuns); }));
        QCoreApplication::processEvents();
        view.undoManager().removeAllActions();
    }
    const auto median = [](std::vector<double> v) {
        std::sort(v.begin(), v.end());
        return v[v.size() / 2];
    };

    // One H1 in the middle, with the canvas showing it.
    const qsizetype middle = Projection::paragraphStart(view.string(), view.length() / 2);
    qsizetype h1 = middle;
    for (const auto &p : Projection::paragraphs(view.string(), TextRange(middle, view.length() - middle)))
        if (Projection::blockAttribute(view.textStorage().text(), p.content.location)->kind().headingLevel() == 1) {
            h1 = p.content.location;
            break;
        }
    view.selection().setSelectedRange(TextRange(h1, 0));
    canvas.scrollRangeToVisible(TextRange(h1, 0));
    QCoreApplication::processEvents();
    Folding::setFolds(view, {{h1, true}}, {}, QStringLiteral("Collapse Section"));
    frame();
    const std::vector<TextRange> sectionRuns = hiddenRuns();
    Folding::setFolds(view, {{h1, false}}, {}, QStringLiteral("Expand Section"));
    frame();
    if (profileRounds > 0) {
        std::vector<double> t;
        for (int i = 0; i < profileRounds * 20; ++i)
            t.push_back(medianCpuMillis(1, [&] {
                Folding::setFolds(view, {{h1, i % 2 == 0}}, {}, QStringLiteral("Collapse Section"));
                frame();
            }));
        std::sort(t.begin(), t.end());
        report("toggle_profile_least", t.front(), "ms");
        report("toggle_profile_median", t[t.size() / 2], "ms");
    }
    std::vector<double> toggle, toggleFloor;
    for (int i = 0; i < 21; ++i) {
        toggle.push_back(medianCpuMillis(1, [&] {
            Folding::setFolds(view, {{h1, i % 2 == 0}}, {}, QStringLiteral("Collapse Section"));
            frame();
        }));
        toggleFloor.push_back(medianCpuMillis(1, [&] { floorFrame(sectionRuns); }));
    }
    QCoreApplication::processEvents();

    report("fold_headings", double(headings), "headings");
    report("fold_section_paragraphs",
           double(sectionRuns.empty() ? 0 : view.string().mid(sectionRuns.front().location, sectionRuns.front().length).count(QLatin1Char('\n'))),
           "paragraphs");
    const auto three = [](const char *name, double value, double floor) {
        report(name, value, "ms");
        report((std::string(name) + "_floor").c_str(), floor, "ms");
        report((std::string(name) + "_ratio").c_str(), floor > 0 ? value / floor : 0, "x");
    };
    three("collapse_all_sections", median(collapse), median(collapseFloor));
    three("expand_all", median(expand), median(expandFloor));
    three("toggle_section", median(toggle), median(toggleFloor));
}

} // namespace tovra::bench
