/*
 * Makes a note out of a clip that checked() has accepted. blocks() builds the body by mode, from
 * imported HTML, pictures or the bare address, cleans its text and puts attribution() in front.
 * shownImages() picks pictures by the same modes and has to stay in step with blocks(), which
 * places them through the caller's resolver.
 */
#include "TovraClipper/WebClip.h"

#include "TovraCore/LinkPolicy.h"
#include "TovraCore/TextSanitizer.h"
#include "TovraMarkup/HTMLImport.h"

#include <QtCore/QUrl>

namespace tovra {

namespace {

// Parsed as the clip itself was accepted: browsers leave characters such as "|" unescaped.
std::optional<QString> hostOf(const QString &url)
{
    const QUrl parsed(url);
    if (!parsed.isValid())
        return std::nullopt;
    // An international host comes out in its ASCII form, "bücher.example" as
    // "xn--bcher-kva.example", and appears that way in the title and attribution.
    QString host = parsed.host(QUrl::FullyEncoded);
    if (host.isEmpty())
        return std::nullopt;
    return host;
}

Block paragraph(std::vector<Inline> inlines)
{
    Block block;
    block.inlines = std::move(inlines);
    return block;
}

Block atom(BlockKind kind)
{
    Block block;
    block.kind = std::move(kind);
    return block;
}

// One block stays one paragraph: line feeds become line separators outside code.
void clean(Block &block)
{
    // Only the block's own inlines are touched; text inside a table or diagram is not reached from
    // here.
    for (Inline &run : block.inlines) {
        if (run.isHardBreak())
            continue;
        run.text = TextSanitizer::sanitize(run.text);
        if (!block.kind.isCodeBlock())
            run.text.replace(QLatin1Char('\n'), QChar(0x2028));
    }
}

} // namespace

QString WebClip::noteTitle() const
{
    // An untitled page takes the name of its host, or the whole address if no host can be read
    // from it.
    if (!title.isEmpty())
        return title;
    return hostOf(url).value_or(url);
}

std::optional<QString> WebClip::link() const { return LinkPolicy::sanitize(url); }

QSet<QString> WebClip::shownImages() const
{
    QSet<QString> shown;
    switch (mode) {
    case Mode::screenshot:
        for (const Image &image : images)
            shown.insert(image.hash);
        break;
    case Mode::bookmark:
        // Only the first, because blocks() places only the first picture of a bookmark.
        if (!images.empty())
            shown.insert(images.front().hash);
        break;
    case Mode::article:
    case Mode::simplified:
    case Mode::fullPage:
    case Mode::selection:
        // The markup is searched as plain text, so a hash counts wherever it stands. Without HTML
        // no picture is shown.
        if (html)
            for (const Image &image : images)
                if (html->contains(image.hash))
                    shown.insert(image.hash);
        break;
    }
    return shown;
}

std::vector<Block> WebClip::attribution() const
{
    const QString source = siteName ? *siteName : hostOf(url).value_or(url);
    std::vector<Block> blocks;
    blocks.push_back(paragraph({Inline::run(QStringLiteral("Clipped from "), MarkSet::italic),
                                Inline::run(source, MarkSet::italic, link())}));
    if (byline && (mode == Mode::article || mode == Mode::simplified))
        blocks.push_back(paragraph({Inline::run(*byline, MarkSet::italic)}));
    blocks.push_back(atom(BlockKind::divider()));
    return blocks;
}

std::vector<Block> WebClip::blocks(const ImageResolver &image) const
{
    std::vector<Block> body;
    const Block linkedAddress = paragraph({Inline::run(url, {}, link())});
    switch (mode) {
    case Mode::article:
    case Mode::simplified:
    case Mode::fullPage:
    case Mode::selection: {
        // The page's markup may say anything in a hash attribute: only a picture the clip
        // carries (its hash checked against its bytes) is asked for.
        QSet<QString> carried;
        for (const Image &picture : images)
            carried.insert(picture.hash);
        body = HTMLImport::blocksFromClip(html.value_or(QString()),
                                          [&](const HTMLImport::Attributes &attributes) -> std::optional<BlockKind> {
                                              const auto found = attributes.constFind(QStringLiteral("hash"));
                                              if (found == attributes.constEnd())
                                                  return std::nullopt;
                                              // Lowercased because the carried hashes are
                                              // lowercase and the set compares exactly.
                                              const QString hash = found->toLower();
                                              if (!carried.contains(hash))
                                                  return std::nullopt;
                                              return image(hash, attributes);
                                          });
        // Keeps the note from holding nothing but its attribution when the import yields no block:
        // the excerpt stands in, or failing that the address.
        if (body.empty())
            body.push_back(excerpt ? paragraph({Inline::run(*excerpt)}) : linkedAddress);
        break;
    }
    case Mode::screenshot:
        // A picture the resolver gives no kind for is left out; the others keep their order.
        for (const Image &picture : images)
            if (std::optional<BlockKind> kind = image(picture.hash, {}))
                body.push_back(atom(std::move(*kind)));
        break;
    case Mode::bookmark:
        body.push_back(linkedAddress);
        if (excerpt)
            body.push_back(paragraph({Inline::run(*excerpt)}));
        if (!images.empty())
            if (std::optional<BlockKind> kind = image(images.front().hash, {}))
                body.push_back(atom(std::move(*kind)));
        break;
    }
    for (Block &block : body)
        clean(block);
    // Added after the cleaning loop, which therefore covers the body alone. The blocks are moved
    // out of `body`, so it must not be read afterwards.
    std::vector<Block> all = attribution();
    all.insert(all.end(), std::make_move_iterator(body.begin()), std::make_move_iterator(body.end()));
    return Blocks::canonicalize(all);
}

} // namespace tovra
