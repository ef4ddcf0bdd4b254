// Copying and pasting the whole 10,000-paragraph note through the text view, beside the
// fragment format's own work on the same text: slicing and encoding for a copy, decoding
// and projecting for a paste.
#include "../Common/BenchSupport.h"

#include "TovraEditor/EditorCommands.h"
#include "TovraEditor/TovraTextView.h"
#include "TovraText/AppPasteboard.h"
#include "TovraText/EditorStyle.h"
#include "TovraText/FragmentCodec.h"
#include "TovraText/Projection.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QMimeData>

using namespace tovra;

namespace tovra::bench {

void runClipboardBenchmarks(const AttributedText &text, const EditorStyle &style)
{
    TovraTextView source(style, text);
    source.selection().selectAll();
    const double copy = medianMillis(5, [&] { EditorCommands::run(source, EditorCommand::copy); });
    const TextRange all = source.selection().selectedRange();
    const double copyFloor = medianMillis(5, [&] {
        const auto fragment = FragmentCodec::slice(text, all);
        (void)FragmentCodec::encode(fragment.blocks, fragment.closedEnd);
    });
    report("copy_whole_note", copy, "ms");
    report("copy_floor", copyFloor, "ms");
    report("copy_ratio", copy / copyFloor, "x");

    const QMimeData *copied = AppPasteboard::forPaste();
    if (!copied || !copied->hasFormat(FragmentCodec::typeIdentifier())) {
        std::fprintf(stderr, "warning: nothing was copied\n");
        return;
    }
    const QByteArray data = copied->data(FragmentCodec::typeIdentifier());
    std::vector<double> pastes;
    qsizetype pastedLength = 0;
    for (int i = 0; i < 5; ++i) {
        TovraTextView target(style);
        TextViewDelegate delegate; // checkpoints are looked for, as in the application
        target.setDelegate(&delegate);
        pastes.push_back(medianMillis(1, [&] { EditorCommands::run(target, EditorCommand::paste); }));
        pastedLength = target.length();
        QCoreApplication::processEvents();
    }
    std::sort(pastes.begin(), pastes.end());
    const double pasteFloor = medianMillis(5, [&] {
        const auto fragment = FragmentCodec::decode(data);
        (void)Projection::attributedString(fragment->blocks, style);
    });
    const qsizetype floorLength = Projection::attributedString(FragmentCodec::decode(data)->blocks, style).length();
    if (pastedLength != floorLength)
        std::fprintf(stderr, "warning: pasted %lld of %lld units\n", qlonglong(pastedLength), qlonglong(floorLength));
    report("paste_whole_note", pastes[pastes.size() / 2], "ms");
    report("paste_floor", pasteFloor, "ms");
    report("paste_ratio", pastes[pastes.size() / 2] / pasteFloor, "x");
}

} // namespace tovra::bench
