// Copying and pasting the whole 10,000-paragraph note through the text view, beside the
// fragment format's own work on the same text: slicing and encoding for a copy, decoding
// and projecting for a paste. And a 2 MiB web page of fortunes pasted as HTML into an empty
// note, beside the HTML reader alone on the same page.
#include "../Common/BenchSupport.h"

#include "TovraEditor/EditorCommands.h"
#include "TovraEditor/TovraTextView.h"
#include "TovraEditor/TovraTextViewClipboard.h"
#include "TovraMarkup/HTMLImport.h"
#include "TovraText/AppPasteboard.h"
#include "TovraText/EditorStyle.h"
#include "TovraText/FragmentCodec.h"
#include "TovraText/Projection.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QMimeData>

using namespace tovra;

namespace tovra::bench {

namespace {

// Headings, paragraphs with links, bullet and numbered lists and a table every so often,
// until the page holds `bytes` of UTF-8.
QString htmlPage(const QStringList &corpus, qsizetype bytes)
{
    const QStringList texts = paragraphs(corpus, bytes);
    QString page = QStringLiteral("<html><body>");
    qsizetype size = 0;
    // The size is checked before each part is added, so the page ends up to one part over `bytes`,
    // and the opening and closing tags are not counted.
    for (qsizetype i = 0; i < texts.size() && size < bytes; ++i) {
        // Escaped before it goes into the markup, so a `<` or `&` in a fortune stays text and
        // opens no tag.
        const QString text = texts[i].toHtmlEscaped();
        QString part;
        // The mix repeats every eight texts: one heading, two paragraphs with links, two lists,
        // one table and, for remainders 6 and 7, two plain paragraphs.
        switch (i % 8) {
        case 0: part = QStringLiteral("<h2>%1</h2>").arg(text.left(60)); break;
        case 1:
        case 2: part = QStringLiteral("<p>%1 <a href=\"https://example.org/%2\">more</a></p>").arg(text).arg(i); break;
        case 3: part = QStringLiteral("<ul><li>%1</li><li><b>%2</b></li></ul>").arg(text, text.left(40)); break;
        case 4: part = QStringLiteral("<ol><li>%1</li><li><i>%2</i></li></ol>").arg(text, text.left(40)); break;
        case 5:
            part = QStringLiteral("<table><tr><th>Saying</th><th>Length</th></tr><tr><td>%1</td><td>%2</td></tr></table>")
                       .arg(text.left(80))
                       .arg(text.size());
            break;
        default: part = QStringLiteral("<p>%1</p>").arg(text);
        }
        // Counted in UTF-8 because a QString's size is in UTF-16 units: an "é" is one unit but two
        // bytes.
        size += part.toUtf8().size();
        page += part;
    }
    return page + QStringLiteral("</body></html>");
}

void runHTMLPasteBenchmark(const EditorStyle &style)
{
    const QStringList corpus = fortunes();
    if (corpus.isEmpty())
        return;
    // Built once, outside the timings, so both sides read the same page.
    const QString page = htmlPage(corpus, 2 * 1024 * 1024);
    QMimeData data;
    data.setHtml(page);
    qsizetype pasted = 0;
    const auto [paste, floor] = interleavedMedians(
        5,
        [&] {
            // A new view for each run keeps the note empty before the paste. Building it is inside
            // the timed work here, unlike in the whole-note paste below.
            TovraTextView target(style);
            TextViewDelegate delegate;
            target.setDelegate(&delegate);
            TextViewClipboard::readSelection(target, data, QString::fromLatin1(Clipboard::htmlType));
            pasted = target.length();
        },
        [&] { (void)HTMLImport::blocks(page, std::nullopt, true); });
    // A ratio from a paste that put in next to nothing would look good and mean nothing. The
    // figures are still reported after the warning.
    if (pasted < 1000)
        std::fprintf(stderr, "warning: the page pasted only %lld units\n", qlonglong(pasted));
    report("paste_html_page", paste, "ms");
    report("paste_html_floor", floor, "ms");
    report("paste_html_ratio", paste / floor, "x");
}

} // namespace

void runClipboardBenchmarks(const AttributedText &text, const EditorStyle &style)
{
    TovraTextView source(style, text);
    source.selection().selectAll();
    // Besides being timed, this fills the pasteboard that the paste half reads, so it has to run
    // first.
    const double copy = medianMillis(5, [&] { EditorCommands::run(source, EditorCommand::copy); });
    // Taken from the view but used on `text` in the floor, which works because the view was built
    // from that same text.
    const TextRange all = source.selection().selectedRange();
    const double copyFloor = medianMillis(5, [&] {
        const auto fragment = FragmentCodec::slice(text, all);
        (void)FragmentCodec::encode(fragment.blocks, fragment.closedEnd);
    });
    report("copy_whole_note", copy, "ms");
    report("copy_floor", copyFloor, "ms");
    report("copy_ratio", copy / copyFloor, "x");

    const QMimeData *copied = AppPasteboard::forPaste();
    // Returning here leaves out the HTML figures as well as the paste figures; the copy figures
    // are already out.
    if (!copied || !copied->hasFormat(FragmentCodec::typeIdentifier())) {
        std::fprintf(stderr, "warning: nothing was copied\n");
        return;
    }
    // The bytes are fetched once, so the floor times decoding and projecting without the
    // pasteboard.
    const QByteArray data = copied->data(FragmentCodec::typeIdentifier());
    std::vector<double> pastes;
    qsizetype pastedLength = 0;
    for (int i = 0; i < 5; ++i) {
        TovraTextView target(style);
        TextViewDelegate delegate; // checkpoints are looked for, as in the application
        target.setDelegate(&delegate);
        // One timing per view, since a second paste into the same view would no longer meet an
        // empty note. The median is taken by hand below: with five sorted timings, index 5 / 2 = 2
        // is the middle one.
        pastes.push_back(medianMillis(1, [&] { EditorCommands::run(target, EditorCommand::paste); }));
        pastedLength = target.length();
        // Events left pending by the paste run here, untimed and while the view still exists, so
        // they don't fall into the next timing.
        QCoreApplication::processEvents();
    }
    std::sort(pastes.begin(), pastes.end());
    const double pasteFloor = medianMillis(5, [&] {
        const auto fragment = FragmentCodec::decode(data);
        (void)Projection::attributedString(fragment->blocks, style);
    });
    // Projected once more, untimed, for its length: if the paste gave a different length, the two
    // sides did not do the same work and the ratio can't be relied on.
    const qsizetype floorLength = Projection::attributedString(FragmentCodec::decode(data)->blocks, style).length();
    if (pastedLength != floorLength)
        std::fprintf(stderr, "warning: pasted %lld of %lld units\n", qlonglong(pastedLength), qlonglong(floorLength));
    report("paste_whole_note", pastes[pastes.size() / 2], "ms");
    report("paste_floor", pasteFloor, "ms");
    report("paste_ratio", pastes[pastes.size() / 2] / pasteFloor, "x");
    runHTMLPasteBenchmark(style);
}

} // namespace tovra::bench
