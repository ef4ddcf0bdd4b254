// Speed of the editor's text model on a 10,000-paragraph note of real text (the fortunes
// corpus, fixed seed): projecting blocks to text, a snapshot back to blocks, restyling
// one paragraph in the middle, and the headless text view's keystroke and paragraph split
// (gate, storage, restyle, undo, post-edit pipeline; no layout) beside the same edit made
// on the bare text storage. Then, each in a process of its own, copying and pasting the
// whole note (EditorClipboardBench.cpp), the view (EditorViewBench.cpp), typing beside
// wrapped pictures (EditorFloatBench.cpp), folding, code blocks, Vim mode and task rows.
#include "../Common/BenchSupport.h"
#include "../Common/EditorNote.h"

#include "TovraEditor/TovraTextView.h"

#include "TovraText/EditorSnapshot.h"
#include "TovraText/EditorStyle.h"
#include "TovraText/Projection.h"
#include "TovraText/TextStorage.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QProcess>
#include <QtWidgets/QApplication>

#include <ctime>

using namespace tovra;

namespace tovra::bench {
double residentMiB();
void runViewBenchmarks(const std::vector<Block> &note, const EditorStyle &style, double modelBaseline);
void runClipboardBenchmarks(const AttributedText &text, const EditorStyle &style);
void runFloatBenchmarks(std::vector<Block> note, const EditorStyle &style);
void runFoldBenchmarks(std::vector<Block> note, const EditorStyle &style);
void runCodeBenchmarks(const EditorStyle &style);
void runVimBenchmarks(std::vector<Block> note, const EditorStyle &style);
void runTaskBenchmarks(const EditorStyle &style);
} // namespace tovra::bench

namespace {

// Median CPU time of this thread in milliseconds: on a shared, loaded machine wall time
// mostly measures the scheduler.
template <typename F>
double medianCpuMillis(int runs, F &&fn)
{
    std::vector<double> times;
    for (int i = 0; i < runs; ++i) {
        timespec a{}, b{};
        clock_gettime(CLOCK_THREAD_CPUTIME_ID, &a);
        fn();
        clock_gettime(CLOCK_THREAD_CPUTIME_ID, &b);
        times.push_back(double(b.tv_sec - a.tv_sec) * 1e3 + double(b.tv_nsec - a.tv_nsec) / 1e6);
    }
    std::sort(times.begin(), times.end());
    return times[times.size() / 2];
}

// The floor of the projection: the same text and one run per inline, built by plain QString
// appends with a start and a small attribute record per run.
struct PlainRun {
    qsizetype start;
    int marks;
    bool link;
};
std::pair<QString, std::vector<PlainRun>> plainProjection(const std::vector<Block> &note)
{
    QString text;
    std::vector<PlainRun> runs;
    for (const Block &b : note) {
        for (const Inline &run : b.inlines) {
            runs.push_back({text.size(), int(run.marks.rawValue), run.link.has_value()});
            text += run.text;
        }
        runs.push_back({text.size(), 0, false});
        text += QLatin1Char('\n');
    }
    return {std::move(text), std::move(runs)};
}

// The floor of the snapshot read: cutting the same text into its paragraphs and walking the
// same runs (taken out of the text beforehand), each paragraph's runs as plain strings.
std::size_t plainParagraphs(const QString &s, const std::vector<AttributedText::Run> &runs)
{
    std::size_t paragraphs = 0;
    std::size_t run = 0;
    std::vector<QString> pieces;
    for (qsizetype at = s.indexOf(QLatin1Char('\n')); at >= 0; at = s.indexOf(QLatin1Char('\n'), at + 1)) {
        pieces.clear();
        for (; run < runs.size() && runs[run].start < at; ++run) {
            const qsizetype end = run + 1 < runs.size() ? std::min(runs[run + 1].start, at) : at;
            pieces.push_back(s.mid(runs[run].start, end - runs[run].start));
        }
        ++paragraphs;
    }
    return paragraphs;
}

void reportWithFloor(const char *name, double value, double floor)
{
    bench::report(name, value, "ms");
    bench::report((std::string(name) + "_floor").c_str(), floor, "ms");
    bench::report((std::string(name) + "_ratio").c_str(), floor > 0 ? value / floor : 0, "x");
}

} // namespace

int main(int argc, char **argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    const double baseline = bench::residentMiB();

    const QStringList corpus = bench::fortunes();
    if (corpus.isEmpty())
        return 1;
    const std::vector<Block> note = bench::editorNote(corpus, 10000);
    EditorStyle style(15, false);
    // A section's name runs that section alone.
    const QByteArray section = argc > 1 ? QByteArray(argv[1]) : QByteArray();
    if (section == "fold") {
        bench::runFoldBenchmarks(note, style);
        return 0;
    }
    if (section == "floats") {
        bench::runFloatBenchmarks(note, style);
        return 0;
    }
    if (section == "tasks") {
        bench::runTaskBenchmarks(style);
        return 0;
    }
    if (section == "code") {
        bench::runCodeBenchmarks(style);
        return 0;
    }
    if (section == "vim") {
        bench::runVimBenchmarks(note, style);
        return 0;
    }
    if (section == "clipboard") {
        bench::runClipboardBenchmarks(Projection::attributedString(note, style), style);
        return 0;
    }
    if (section == "view") {
        bench::runViewBenchmarks(note, style, baseline);
        return 0;
    }
    if (!section.isEmpty() && section != "edits") {
        std::fprintf(stderr, "usage: bench-editor [edits|clipboard|view|floats|fold|code|vim|tasks]\n");
        return 2;
    }

    AttributedText text;
    const double project = bench::medianMillis(7, [&] { text = Projection::attributedString(note, style); });
    bench::report("paragraphs", double(note.size()), "blocks");
    bench::report("text_length", double(text.length()), "units");
    bench::report("attribute_runs", double(text.runCount()), "runs");
    bench::report("project_blocks_to_text", project, "ms");
    const double projectCPU = medianCpuMillis(7, [&] { text = Projection::attributedString(note, style); });
    std::size_t plainRuns = 0;
    const double projectFloor = medianCpuMillis(7, [&] { plainRuns = plainProjection(note).second.size(); });
    reportWithFloor("project_blocks_to_text_cpu", projectCPU, projectFloor);

    const EditorSnapshot snapshot{text, {}};
    std::size_t read = 0;
    const double back = bench::medianMillis(7, [&] { read = snapshot.blocks().size(); });
    bench::report("snapshot_to_blocks", back, "ms");
    const double backCPU = medianCpuMillis(7, [&] { read = snapshot.blocks().size(); });
    std::size_t plainRead = 0;
    std::vector<AttributedText::Run> runs;
    for (std::size_t i = 0; i < text.runCount(); ++i)
        runs.push_back({text.runStart(i), text.runAttributes(i)});
    const double backFloor = medianCpuMillis(7, [&] { plainRead = plainParagraphs(text.string(), runs); });
    reportWithFloor("snapshot_to_blocks_cpu", backCPU, backFloor);
    if (plainRead != note.size() || plainRuns < note.size())
        std::fprintf(stderr, "warning: the floors saw %zu paragraphs and %zu runs\n", plainRead, plainRuns);
    if (read != note.size())
        std::fprintf(stderr, "warning: read %zu blocks back\n", read);

    TextStorage storage(text);
    const auto middle = Projection::paragraph(storage.string(), storage.length() / 2);
    const double restyle = bench::medianMillis(101, [&] {
        style.restyle(storage, middle.full(), std::nullopt, true, false);
    });
    bench::report("restyle_one_paragraph", restyle * 1000, "us");
    bench::report("restyle_one_paragraph_cpu", 1000 * medianCpuMillis(101, [&] {
                      style.restyle(storage, middle.full(), std::nullopt, true, false);
                  }),
                  "us");

    // One character typed in the middle of the note, through the whole editing core.
    TovraTextView view(style, text);
    TextViewDelegate delegate; // checkpoints are looked for, as in the application
    view.setDelegate(&delegate);
    const qsizetype middleCaret = middle.content.location + middle.content.length / 2;
    view.selection().setSelectedRange(TextRange(middleCaret, 0));
    QCoreApplication::processEvents();
    auto typeOne = [&] {
        view.insertText(QStringLiteral("x"));
    };
    const double keystroke = medianCpuMillis(201, [&] {
        typeOne();
    });
    QCoreApplication::processEvents();
    TextStorage bare(text);
    const AttributeSet typing = view.selection().typingAttributes();
    qsizetype at = middleCaret;
    const double keystrokeFloor = medianCpuMillis(201, [&] {
        bare.replaceCharacters(TextRange(at++, 0), AttributedText(QStringLiteral("x"), typing));
    });
    bench::report("keystroke_core", keystroke, "ms");
    bench::report("keystroke_core_floor", keystrokeFloor, "ms");
    bench::report("keystroke_core_ratio", keystroke / keystrokeFloor, "x");
    // Backspace over what was typed: the grapheme before the caret is found in its paragraph.
    const double backspace = medianCpuMillis(201, [&] { view.keys().doCommand(EditorCommand::deleteBackward); });
    const double backspaceFloor = medianCpuMillis(201, [&] {
        --at;
        bare.replaceCharacters(TextRange(at, 1), AttributedText());
    });
    bench::report("backspace_core", backspace, "ms");
    bench::report("backspace_core_floor", backspaceFloor, "ms");
    bench::report("backspace_core_ratio", backspace / backspaceFloor, "x");

    // Return in the middle of a bulleted item: a structural edit, canonicalised over the list.
    qsizetype listItem = -1;
    for (qsizetype p = storage.length() / 2; p < storage.length(); p = Projection::paragraph(storage.string(), p).full().end()) {
        const auto block = Projection::blockAttribute(view.textStorage().text(), p);
        if (block->list() && Projection::paragraph(view.string(), p).content.length > 8) {
            listItem = p;
            break;
        }
    }
    if (listItem < 0) {
        std::fprintf(stderr, "warning: no list item to split\n");
        return 1;
    }
    // The median of Return at `at`, each undone (untimed) so the note stays the same.
    auto medianSplit = [&](qsizetype at) {
        std::vector<double> times;
        for (int i = 0; i < 101; ++i) {
            view.selection().setSelectedRange(TextRange(at, 0));
            times.push_back(medianCpuMillis(1, [&] { view.keys().doCommand(EditorCommand::insertNewline); }));
            QCoreApplication::processEvents();
            view.undo();
            QCoreApplication::processEvents();
        }
        std::sort(times.begin(), times.end());
        return times[times.size() / 2];
    };
    const qsizetype splitAt = listItem + 4;
    const double split = medianSplit(splitAt);
    TextStorage bareSplit(view.textStorage().text());
    const double splitFloor = medianCpuMillis(101, [&] {
        bareSplit.replaceCharacters(TextRange(splitAt, 0), AttributedText(QStringLiteral("\n"), typing));
    });
    // Return at the end of a heading: the canonical window holds a heading, so the anchors
    // of the rest of the note are read.
    qsizetype headingEnd = -1;
    for (qsizetype p = storage.length() / 2; p < storage.length(); p = Projection::paragraph(storage.string(), p).full().end()) {
        if (Projection::blockAttribute(view.textStorage().text(), p)->isHeading()) {
            headingEnd = Projection::paragraph(view.string(), p).content.end();
            break;
        }
    }
    bench::report("split_core", split, "ms");
    bench::report("split_core_floor", splitFloor, "ms");
    bench::report("split_core_ratio", split / splitFloor, "x");
    if (headingEnd >= 0) {
        const double headingSplit = medianSplit(headingEnd);
        bench::report("split_heading_core", headingSplit, "ms");
        bench::report("split_heading_core_ratio", headingSplit / splitFloor, "x");
    }
    if (section == "edits")
        return 0;
    // Each further section in a process of its own: in one process, a section's figures
    // depended on the sections before it (the clipboard's pastes of the whole note and of a
    // 2 MiB page leave the allocator's free memory scattered, and every later figure that
    // allocates more than its floor read higher for it).
    std::fflush(stdout);
    int failed = 0;
    for (const char *next : {"clipboard", "view", "floats", "fold", "code", "vim", "tasks"}) {
        QProcess child;
        child.setProcessChannelMode(QProcess::ForwardedChannels);
        child.start(QCoreApplication::applicationFilePath(), {QString::fromLatin1(next)});
        if (!child.waitForFinished(-1) || child.exitStatus() != QProcess::NormalExit || child.exitCode() != 0) {
            std::fprintf(stderr, "warning: the %s section failed\n", next);
            failed = 1;
        }
    }
    return failed;
}
