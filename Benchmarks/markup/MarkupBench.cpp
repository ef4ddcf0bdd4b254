// The markup converters against their floors, on English fortunes with a fixed seed:
// a 1 MB article page to blocks against the tokenizer alone over the same page, and a
// 10,000-paragraph note to Markdown and back against encoding its stored JSON and against
// decoding and validating that JSON. One ratio per line. Last, single hostile lines of
// about 4 MB (unclosed link titles, bare links without spaces, runs of openers) against
// 4 MB of ordinary Markdown: reading must stay linear in the length.
#include "BenchSupport.h"

#include "TovraCore/DocumentSchema.h"
#include "TovraCore/HTMLTokenizer.h"
#include "TovraMarkup/HTMLExport.h"
#include "TovraMarkup/HTMLImport.h"
#include "TovraMarkup/MarkdownExport.h"
#include "TovraMarkup/MarkdownImport.h"

using namespace tovra;

namespace {

// A clipped article: head with style and script, navigation lists, styled spans, links,
// entities, a 300-row table, srcset figures and comments, about 1 MB.
QString articlePage(const QStringList &texts)
{
    QString html = QStringLiteral(
        "<!doctype html><html><head><meta charset=\"utf-8\"><title>Article</title>"
        "<style>body{font:16px serif}.nav a{color:#06c}</style>"
        "<script>window.analytics=function(a,b){return a<b&&b>a;};</script></head><body>"
        "<nav class=\"nav\"><ul><li><a href=\"/\">Home</a></li><li><a href=\"/news\">News</a>"
        "<ul><li><a href=\"/news/a\">World</a></li><li><a href=\"/news/b\">Local</a></li></ul></li></ul></nav>"
        "<article><h1>The article</h1>");
    qsizetype i = 0;
    while (html.size() < (1 << 20) - 60000) {
        const QString text = HTMLExport::escape(texts[i % texts.size()]);
        switch (i % 7) {
        case 0:
            html += QStringLiteral("<h2>") + text.left(60) + QStringLiteral("</h2>");
            break;
        case 1:
            html += QStringLiteral("<figure><img src=\"https://e.com/p%1.jpg\" srcset=\"https://e.com/p%1.jpg 1x, "
                                   "https://e.com/p%1@2x.jpg 2x\" alt=\"Picture %1\"><figcaption>")
                        .arg(i)
                + text.left(80) + QStringLiteral("</figcaption></figure><!-- figure %1 -->").arg(i);
            break;
        default:
            html += QStringLiteral("<p style=\"margin:0 0 1em\">") + text.left(text.size() / 2)
                + QStringLiteral(" <span style=\"color:#c00;font-weight:bold\">&ldquo;styled&rdquo;</span> <a "
                                 "href=\"https://e.com/%1\">link &amp; more</a> ")
                      .arg(i)
                + text.mid(text.size() / 2) + QStringLiteral("&nbsp;&mdash;</p>");
        }
        ++i;
    }
    html += QStringLiteral("<table><thead><tr><th>#</th><th>Name</th><th>Value</th></tr></thead><tbody>");
    for (int r = 0; r < 300; ++r)
        html += QStringLiteral("<tr><td>%1</td><td>").arg(r) + HTMLExport::escape(texts[r % texts.size()].left(40))
            + QStringLiteral("</td><td style=\"text-align:right\">%1.%2</td></tr>").arg(r * 7).arg(r % 10);
    html += QStringLiteral("</tbody></table></article><footer><p>&copy; 2026</p></footer></body></html>");
    return html;
}

DocNode paragraphNote(const QStringList &texts)
{
    std::vector<Block> blocks;
    for (int i = 0; i < 10000; ++i) {
        // A paragraph's text holds no line feeds; the quotations' own become spaces.
        const QString text = QString(texts[i % texts.size()]).replace(QLatin1Char('\n'), QLatin1Char(' '));
        const qsizetype cut = text.size() / 2;
        Block block;
        block.inlines = {Inline::run(text.left(cut)), Inline::run(text.mid(cut), i % 3 ? MarkSet() : MarkSet::bold)};
        blocks.push_back(std::move(block));
    }
    return Blocks::build(blocks);
}

} // namespace

int main()
{
    const QStringList corpus = bench::fortunes();
    if (corpus.isEmpty())
        return 1;
    const QStringList texts = bench::paragraphs(corpus, 2 << 20);

    const QString page = articlePage(texts);
    std::size_t blockCount = 0;
    const double tokenize = bench::medianCpuMillis(9, [&] { (void)HTMLTokenizer::tokenize(page); });
    const double importPage = bench::medianCpuMillis(9, [&] { blockCount = HTMLImport::blocks(page).size(); });
    std::printf("page: %lld UTF-16 units, %zu blocks\n", static_cast<long long>(page.size()), blockCount);
    bench::ratio("html_page_to_blocks", importPage, "tokenize", tokenize, 4);

    const DocNode note = paragraphNote(texts);
    const QByteArray stored = note.encoded();
    QString markdown;
    const double encode = bench::medianCpuMillis(9, [&] { (void)note.encoded(); });
    const double toMarkdown = bench::medianCpuMillis(
        9, [&] { markdown = MarkdownExport::markdown(std::nullopt, note, MarkdownExport::Colors::inlineHTML); });
    const double decode = bench::medianCpuMillis(9, [&] { (void)DocumentSchema::validate(stored); });
    std::size_t readCount = 0;
    const double fromMarkdown = bench::medianCpuMillis(9, [&] { readCount = MarkdownImport::blocks(markdown).size(); });
    std::printf("note: %lld bytes stored, %lld UTF-16 units of Markdown, %zu blocks read back\n",
                static_cast<long long>(stored.size()), static_cast<long long>(markdown.size()), readCount);
    bench::ratio("note_to_markdown", toMarkdown, "encode_json", encode, 4);
    bench::ratio("markdown_to_blocks", fromMarkdown, "decode_validate_json", decode, 4);

    const qsizetype hostileLength = MarkdownImport::maxInputLength - 64;
    QString ordinary;
    while (ordinary.size() < hostileLength)
        ordinary += markdown;
    ordinary.truncate(hostileLength);
    const double plain = bench::medianCpuMillis(3, [&] { (void)MarkdownImport::blocks(ordinary); });
    // Openers whose closer never comes: link titles, destinations, images, angle and bare links.
    const char *units[] = {"[a](x (", "https://a.com/x,", "![a](x (", "[a](x \"", "www.a.com/x,", "[a](<x ",
                           "[a](x", "![a](", "<http://a", "[a](x '", "[a](x()", "http://a.b/(x)),"};
    double slowest = 0;
    const char *slowestUnit = "";
    for (const char *unit : units) {
        const QString unitText = QString::fromLatin1(unit);
        const QString line = unitText.repeated(hostileLength / unitText.size());
        const double took = bench::medianCpuMillis(3, [&] { (void)MarkdownImport::blocks(line); });
        std::printf("hostile line \"%s\" x %lld: %.3f ms\n", unit,
                    static_cast<long long>(hostileLength / unitText.size()), took);
        if (took > slowest) {
            slowest = took;
            slowestUnit = unit;
        }
    }
    std::printf("slowest hostile line: \"%s\"\n", slowestUnit);
    bench::ratio("markdown_hostile_line_ratio", slowest, "ordinary_markdown", plain, 3);
    return 0;
}
