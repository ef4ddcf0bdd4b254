/*
 * Checks how a WebClip becomes the title and blocks of a note, and which of its pictures it shows.
 * Tests build a clip with clip(), call blocks() with an image resolver and often compare the
 * result as plain strings through texts(). The resolver turns a hash into an image block, so some
 * tests also use it as a probe that records which hashes it is asked for. Each test makes its own
 * clips; the only thing they share is a constant resolver that accepts every hash.
 */
#include "TovraClipper/WebClip.h"
#include "TovraCore/DocNode.h"
#include "TovraCore/DocumentSchema.h"

#include <gtest/gtest.h>

using namespace tovra;

namespace {

// Byline, site name, excerpt and images keep their defaults, so a test sets just the fields whose
// effect it checks.
WebClip clip(WebClip::Mode mode, std::optional<QString> html = std::nullopt)
{
    WebClip c;
    c.noteID = QStringLiteral("0190f0a0-0000-7000-8000-000000000001");
    c.mode = mode;
    c.url = QStringLiteral("https://example.org/page");
    c.title = QStringLiteral("Page");
    c.html = std::move(html);
    return c;
}

BlockKind imageKind(const QString &hash)
{
    ImageAttributes attributes;
    attributes.resourceID = hash;
    return BlockKind::image(attributes);
}

// Every hash resolves to an image whose resource is the hash itself.
const WebClip::ImageResolver everyImage = [](const QString &hash, const QHash<QString, QString> &) {
    return std::optional<BlockKind>(imageKind(hash));
};

// Flattens each block to one string so that a whole note compares as a list. A paragraph whose
// text is "---" would look like a divider here, so test bodies should not use that text.
std::vector<QString> texts(const std::vector<Block> &blocks)
{
    std::vector<QString> out;
    for (const Block &block : blocks)
        out.push_back(block.kind.isImage() ? "image " + block.kind.imageAttributes()->resourceID
                      : block.kind.is(BlockKind::Tag::divider) ? QStringLiteral("---")
                                                               : block.plainText());
    return out;
}

} // namespace

TEST(WebClipBlocks, TitleFallsBackToHostThenAddress)
{
    WebClip c = clip(WebClip::Mode::article);
    EXPECT_EQ(c.noteTitle(), "Page");
    c.title.clear();
    EXPECT_EQ(c.noteTitle(), "example.org");
    // The space in the host keeps the address from parsing as a URL, so no host can be had and the
    // address itself becomes the title.
    c.url = QStringLiteral("http://exa mple.org/%%");
    EXPECT_EQ(c.noteTitle(), c.url);
    // An address as a browser sends it, with characters it leaves unescaped in the query.
    c.url = QStringLiteral("https://fonts.example/css?family=Open+Sans|Roboto&x={1}^`\\");
    EXPECT_EQ(c.noteTitle(), "fonts.example");
    EXPECT_EQ(texts(c.blocks(everyImage)).front(), "Clipped from fonts.example");
}

TEST(WebClipBlocks, AttributionAndBodyByMode)
{
    WebClip article = clip(WebClip::Mode::article, QStringLiteral("<p>Body</p>"));
    article.byline = QStringLiteral("By Ann");
    EXPECT_EQ(texts(article.blocks(everyImage)),
              (std::vector<QString>{"Clipped from example.org", "By Ann", "---", "Body"}));
    const Block source = article.blocks(everyImage).front();
    // The attribution is two inlines: the leading words without a link, then the site's name
    // linked to the page.
    ASSERT_EQ(source.inlines.size(), 2u);
    EXPECT_EQ(source.inlines[1].link, "https://example.org/page");
    EXPECT_EQ(source.inlines[0].link, std::nullopt);

    // The copy keeps the byline "By Ann", yet the expected blocks lack it: the byline is shown for
    // an article but not for a full page. The site name, once set, replaces the host.
    WebClip fullPage = article;
    fullPage.mode = WebClip::Mode::fullPage;
    fullPage.siteName = QStringLiteral("Example");
    EXPECT_EQ(texts(fullPage.blocks(everyImage)), (std::vector<QString>{"Clipped from Example", "---", "Body"}));

    // HTML that yields only white space counts as no body. The address then stands in for it, and
    // the excerpt takes that place once there is one.
    WebClip selection = clip(WebClip::Mode::selection, QStringLiteral("<p> </p>"));
    EXPECT_EQ(texts(selection.blocks(everyImage)),
              (std::vector<QString>{"Clipped from example.org", "---", "https://example.org/page"}));
    selection.excerpt = QStringLiteral("Short");
    EXPECT_EQ(texts(selection.blocks(everyImage)).back(), "Short");

    WebClip shot = clip(WebClip::Mode::screenshot);
    shot.images = {WebClip::Image::from("1", "image/png"), WebClip::Image::from("2", "image/png")};
    EXPECT_EQ(texts(shot.blocks(everyImage)),
              (std::vector<QString>{"Clipped from example.org", "---", "image " + shot.images[0].hash,
                                    "image " + shot.images[1].hash}));
    // A resolver that returns nothing drops the picture without a placeholder, which leaves the
    // attribution and the divider.
    EXPECT_EQ(shot.blocks([](const QString &, const QHash<QString, QString> &) { return std::nullopt; }).size(), 2u);

    // Copied from the screenshot with both of its pictures, but a bookmark shows just the first.
    // shownImages() must agree with blocks() on that.
    WebClip bookmark = shot;
    bookmark.mode = WebClip::Mode::bookmark;
    bookmark.excerpt = QStringLiteral("About");
    EXPECT_EQ(texts(bookmark.blocks(everyImage)),
              (std::vector<QString>{"Clipped from example.org", "---", "https://example.org/page", "About",
                                    "image " + shot.images[0].hash}));
    EXPECT_EQ(bookmark.shownImages(), QSet<QString>{shot.images[0].hash});
}

TEST(WebClipBlocks, ShownImagesAreThoseTheHTMLMentions)
{
    WebClip c = clip(WebClip::Mode::article);
    c.images = {WebClip::Image::from("1", "image/png"), WebClip::Image::from("2", "image/png"),
                WebClip::Image::from("3", "image/png")};
    // The first picture is named in upper case, the third as it stands, the second not at all.
    // shownImages() finds only the third, while blocks() asks for the first as well, by its
    // lower-case hash.
    c.html = QStringLiteral("<p>x</p><en-media hash=\"%1\" alt=\"A\"></en-media><en-media hash=\"%2\"></en-media>")
                 .arg(c.images[0].hash.toUpper(), c.images[2].hash);
    EXPECT_EQ(c.shownImages(), (QSet<QString>{c.images[2].hash})) << "a plain, case-sensitive search";

    QStringList asked;
    c.blocks([&](const QString &hash, const QHash<QString, QString> &attributes) {
        asked << hash + ":" + attributes.value("alt");
        return std::optional<BlockKind>(imageKind(hash));
    });
    // The resolver is asked in document order, and a tag without alt passes on no alt value, hence
    // the bare colon at the end.
    EXPECT_EQ(asked, (QStringList{c.images[0].hash + ":A", c.images[2].hash + ":"}));
}

TEST(WebClipBlocks, MediaNamingNoPictureOfTheClipIsNeverAsked)
{
    const WebClip::Image carried = WebClip::Image::from("1", "image/png");
    const QString stranger = WebClip::Image::from("2", "image/png").hash;
    // Three ways to miss: a hash cut to 19 characters with markup run into it, a well-formed hash
    // of a picture the clip does not carry, and an empty hash beside one with a path prefix.
    const QStringList pages{
        // The markup's attribute runs on to the end of the page, taking in text and tags.
        QStringLiteral("<p>Hi</p><en-media hash=\"%1re>a\nb</pre>").arg(carried.hash.left(19)),
        QStringLiteral("<en-media hash=\"%1\"></en-media>").arg(stranger),
        QStringLiteral("<en-media hash=\"\"></en-media><en-media hash=\"../%1\"></en-media>").arg(carried.hash),
    };
    for (const QString &page : pages) {
        WebClip c = clip(WebClip::Mode::article, page);
        c.images = {carried};
        QStringList asked;
        // This resolver would accept any hash, so an empty list proves that blocks() filtered the
        // media before asking.
        const std::vector<Block> blocks = c.blocks([&](const QString &hash, const QHash<QString, QString> &) {
            asked << hash;
            return std::optional<BlockKind>(imageKind(hash));
        });
        EXPECT_TRUE(asked.isEmpty()) << qPrintable(page) << " asked " << qPrintable(asked.join(','));
        // Dropping the media must still leave blocks that encode to a valid document.
        EXPECT_TRUE(DocumentSchema::validate(Blocks::build(blocks).encoded()).isValid()) << qPrintable(page);
    }
}

TEST(WebClipBlocks, BodyTextIsCleaned)
{
    WebClip c = clip(WebClip::Mode::article, QStringLiteral("<p>a&#10;b&#7;c&#xFFFC;</p><pre>x\ny</pre>"));
    const std::vector<Block> blocks = c.blocks(everyImage);
    // Attribution and divider come first, so the paragraph is at index 2 and the code block at
    // index 3.
    ASSERT_EQ(blocks.size(), 4u);
    // The encoded line feed becomes a space, while the control character and U+FFFC vanish. The
    // code block below keeps its line break.
    EXPECT_EQ(blocks[2].plainText(), "a bc");
    EXPECT_TRUE(blocks[3].kind.isCodeBlock());
    EXPECT_EQ(blocks[3].plainText(), "x\ny");
}
