/*
 * Feeds literal hosts, addresses, data URLs and pasted attributes to RemoteImagePolicy and
 * PastedImage and compares the answers with literal results. Hosts are judged first, then the
 * whole addresses built on them, then picture bytes, then file names, retry waits and what a
 * pasted image falls back to. The tests share no changing state, so they can run in any order;
 * what they have in common is two byte samples and a helper that builds attribute tables.
 */
#include "TovraCore/RemoteImagePolicy.h"

#include <gtest/gtest.h>

using namespace tovra;
using Policy = RemoteImagePolicy;

namespace {

const QByteArray kPNG = QByteArray("\x89PNG\r\n\x1a\n", 8) + QByteArray(8, '\0');
const QByteArray kJPEG = QByteArray("\xff\xd8\xff\xe0", 4) + QByteArray(12, '\0');

// Keys are read as Latin-1 and values as UTF-8. A key listed twice keeps its last value, since
// QHash::insert replaces.
QHash<QString, QString> attrs(std::initializer_list<std::pair<const char *, const char *>> list)
{
    QHash<QString, QString> out;
    for (const auto &[k, v] : list)
        out.insert(QString::fromLatin1(k), QString::fromUtf8(v));
    return out;
}

} // namespace

TEST(RemoteImagePolicy, JudgesHosts)
{
    // Addresses that carry an IPv4 address are judged by it: 64:ff9b::a00:1 holds 0a00:0001, which
    // is 10.0.0.1. The last literal is split in two because the c of "cher" would otherwise be
    // read as another digit of the \xbc escape.
    const char *refused[] = {"intranet", "printer.local", "wiki.corp", "nas.home.arpa", "localhost", "LOCALHOST.",
                             "017.example.com", "0x12.example.com", "1.2.3", "host.123", "my_host.com", "10.1.2.3",
                             "100.64.0.1", "192.168.1.20", "0.0.0.0", "127.0.0.1", "169.254.1.1", "224.0.0.1", "::1",
                             "[::1]", "fe80::1", "[fe80::1]", "::ffff:127.0.0.1", "[::ffff:127.0.0.1]", "2001:db8::1",
                             "64:ff9b::a00:1", "fd00::1", "ff02::1", "", ".", "b\xc3\xbc" "cher.de"};
    for (const char *host : refused)
        EXPECT_FALSE(Policy::isAllowedHost(QString::fromUtf8(host))) << host;
    const char *allowed[] = {"example.com", "example.com.", "Example.COM", "8.8.8.8", "100.128.0.1", "2606:4700::1111",
                             "[2606:4700::1111]", "2002:808:808::1", "64:ff9b::808:808", "a-b.example.co.uk"};
    for (const char *host : allowed)
        EXPECT_TRUE(Policy::isAllowedHost(QString::fromUtf8(host))) << host;
    // The name has 254 characters, one over the DNS limit of 253, and its first label is also far
    // over 63.
    EXPECT_FALSE(Policy::isAllowedHost(QString(250, u'a') + QStringLiteral(".com")));
}

TEST(RemoteImagePolicy, ReadsOnlyStrictAddressTexts)
{
    EXPECT_EQ(Policy::ipAddress(QStringLiteral("8.8.8.8")), QByteArray("\x08\x08\x08\x08", 4));
    EXPECT_EQ(Policy::ipAddress(QStringLiteral("::1"))->size(), 16);
    // Looser parsers would take several of these for loopback: 2130706433 is 127 × 2^24 + 1, that
    // is 127.0.0.1. Brackets are refused here although isAllowedHost accepts them around a public
    // IPv6 address.
    for (const char *text : {"010.1.1.1", "0x7f.0.0.1", "127.1", "2130706433", "[::1]", "fe80::1%eth0", "1.2.3.4 ", ""})
        EXPECT_FALSE(Policy::ipAddress(QString::fromLatin1(text))) << text;
    // Five bytes are neither an IPv4 nor an IPv6 address, so the answer is no whatever the bytes
    // hold.
    EXPECT_FALSE(Policy::isPublic(QByteArray(5, '\x08')));
}

TEST(RemoteImagePolicy, CleansDownloadAddresses)
{
    const QString longURL = QStringLiteral("https://example.com/") + QString(2100, u'a');
    // The scheme becomes https and the fragment goes. Port 80 is dropped with http, while 8080 and
    // an explicit 443 stay. User info refuses the address, which also covers a real host hidden
    // behind an @ and the backslash form that parsers split differently.
    const struct {
        QString source;
        // An empty optional means the address is refused.
        std::optional<QString> url;
    } cases[] = {
        {QStringLiteral("HTTP://Example.com:80/a/b.png?x=1#frag"), QStringLiteral("https://example.com/a/b.png?x=1")},
        {QStringLiteral("http://example.com:8080/p.png"), QStringLiteral("https://example.com:8080/p.png")},
        {QStringLiteral("https://example.com:443/p.png"), QStringLiteral("https://example.com:443/p.png")},
        {QStringLiteral("  https://example.com/a b.png\n"), QStringLiteral("https://example.com/a%20b.png")},
        {QStringLiteral("https://[2606:4700::1111]/x"), QStringLiteral("https://[2606:4700::1111]/x")},
        {QStringLiteral("https://user@example.com/p.png"), std::nullopt},
        {QStringLiteral("https://user:pw@example.com/p.png"), std::nullopt},
        {QStringLiteral("https://example.com@10.0.0.1/p.png"), std::nullopt},
        {QStringLiteral("https://10.0.0.1\\@example.com/p.png"), std::nullopt},
        {QStringLiteral("https://example.com:99999/p.png"), std::nullopt},
        {QStringLiteral("ftp://example.com/p.png"), std::nullopt},
        {QStringLiteral("https:example.com/p.png"), std::nullopt},
        {QStringLiteral("https://localhost/p.png"), std::nullopt},
        {QStringLiteral("https://[::1]:443/p.png"), std::nullopt},
        {longURL, std::nullopt},
    };
    // The source is cut to 80 characters so that a failure on the 2120-character address stays
    // readable.
    for (const auto &c : cases)
        EXPECT_EQ(Policy::downloadURL(c.source), c.url) << c.source.toStdString().substr(0, 80);
}

TEST(RemoteImagePolicy, SniffsAndDecodesInlinePictures)
{
    EXPECT_EQ(Policy::sniff(kPNG), Policy::ImageType::png);
    EXPECT_EQ(Policy::sniff(kJPEG), Policy::ImageType::jpeg);
    EXPECT_EQ(Policy::sniff("GIF89a..."), Policy::ImageType::gif);
    EXPECT_EQ(Policy::sniff(QByteArray("RIFF\0\0\0\0WEBPVP8 ", 16)), Policy::ImageType::webp);
    // The literal is split before "ftyp" because f is a hex digit and would join the \x18 escape.
    // The explicit length keeps the leading zeros.
    EXPECT_EQ(Policy::sniff(QByteArray("\0\0\0\x18" "ftypmif1", 12)), Policy::ImageType::heic);
    // Same box as above with another brand, so "ftyp" alone doesn't make a picture.
    EXPECT_EQ(Policy::sniff(QByteArray("\0\0\0\x18" "ftypmp42", 12)), std::nullopt);
    EXPECT_EQ(Policy::sniff(QByteArray("\x89PNG", 4)), std::nullopt);

    // The bytes decide the type: JPEG data declared as PNG comes back as jpeg.
    const QString jpegAsPNG = QStringLiteral("data:image/png;base64,") + QString::fromLatin1(kJPEG.toBase64());
    EXPECT_EQ(Policy::inlineImage(jpegAsPNG), (Policy::InlineImage{kJPEG, Policy::ImageType::jpeg}));
    const QString spaced = QStringLiteral("DATA:image/PNG;BASE64,\n") + QString::fromLatin1(kPNG.toBase64()).insert(4, u' ');
    EXPECT_EQ(Policy::inlineImage(spaced)->type, Policy::ImageType::png);
    EXPECT_FALSE(Policy::inlineImage(QStringLiteral("data:image/svg+xml,%3Csvg%3E%3C/svg%3E")));
    // Real PNG bytes don't help when the declared type isn't an image.
    EXPECT_FALSE(Policy::inlineImage(QStringLiteral("data:text/plain;base64,") + QString::fromLatin1(kPNG.toBase64())));
    EXPECT_FALSE(Policy::inlineImage(QStringLiteral("data:image/png;base64")));
    EXPECT_FALSE(Policy::inlineImage(QStringLiteral("data:image/png;base64,")));
    // Without ;base64 the payload is percent-decoded, giving the seven bytes of GIF89a and a zero.
    // A malformed escape, as in the next line, refuses the whole picture.
    EXPECT_EQ(Policy::inlineImage(QStringLiteral("data:image/gif,GIF89a%00"))->type, Policy::ImageType::gif);
    EXPECT_FALSE(Policy::inlineImage(QStringLiteral("data:image/gif,GIF89a%zz")));
}

TEST(RemoteImagePolicy, Base64LengthLimit)
{
    // The Base64 text of exactly maxBytes decodes; one character more is refused unread.
    QByteArray bytes(Policy::maxBytes, 'A');
    // Swaps 16 bytes for 16, so the size stays at maxBytes while the data gains a PNG signature.
    bytes.replace(0, kPNG.size(), kPNG);
    QString text = QStringLiteral("data:image/png;base64,") + QString::fromLatin1(bytes.toBase64());
    // The prefix is 22 characters long. Base64 writes four characters for each started group of
    // three bytes, so 34952536 characters are 8738134 groups; changing maxBytes means working this
    // number out again.
    ASSERT_EQ(text.size() - 22, 34952536);
    const auto atLimit = Policy::inlineImage(text);
    ASSERT_TRUE(atLimit);
    EXPECT_EQ(atLimit->bytes.size(), Policy::maxBytes);
    EXPECT_FALSE(Policy::inlineImage(text + u'A'));
}

TEST(RemoteImagePolicy, NamesFilesAndWaits)
{
    using T = Policy::ImageType;
    EXPECT_EQ(Policy::filename(QStringLiteral("https://e.com/"), T::png), QStringLiteral("Picture.png"));
    EXPECT_EQ(Policy::filename(QStringLiteral("https://e.com"), T::png), QStringLiteral("Picture.png"));
    EXPECT_EQ(Policy::filename(QStringLiteral("https://e.com/a/cat%20one.jpg?x=1"), T::png), QStringLiteral("cat one.png"));
    EXPECT_EQ(Policy::filename(QStringLiteral("https://e.com/a/bad%zz.jpg"), T::gif), QStringLiteral("Picture.gif"));
    // The stem is cut to 100 characters before the extension is added, so the full name has 105.
    EXPECT_EQ(Policy::filename(QStringLiteral("https://e.com/") + QString(150, u'x') + QStringLiteral(".jpg"), T::jpeg),
              QString(100, u'x') + QStringLiteral(".jpeg"));
    EXPECT_EQ(Policy::mimeType(T::heic), QStringLiteral("image/heic"));
    EXPECT_EQ(Policy::imageType(QStringLiteral("webp")), T::webp);

    // Attempts 0 and 1 both wait a minute, and the wait stops growing at an hour. A negative
    // attempt counts as the first.
    const int delays[] = {60, 60, 300, 900, 3600, 3600};
    for (int attempt = 0; attempt < 6; ++attempt)
        EXPECT_EQ(Policy::retryDelaySeconds(attempt), delays[attempt]) << attempt;
    EXPECT_EQ(Policy::retryDelaySeconds(-1), 60);
}

TEST(PastedImage, ReadsAttributes)
{
    EXPECT_EQ(PastedImage::fromAttributes(attrs({{"srcset", "a.png 1x, b.png 2x"}}))->src, QStringLiteral("b.png"));
    EXPECT_EQ(PastedImage::fromAttributes(attrs({{"src", " c.png "}, {"srcset", "a.png 1x"}}))->src, QStringLiteral("c.png"));
    EXPECT_FALSE(PastedImage::fromAttributes(attrs({{"srcset", " , "}})));
    // A picture is dropped when both sides are tiny. One of 2 by 2 goes, one of 3 by 1 stays, and
    // so does one whose height isn't given.
    EXPECT_FALSE(PastedImage::fromAttributes(attrs({{"src", "p.gif"}, {"width", "1"}, {"height", "1"}})));
    EXPECT_FALSE(PastedImage::fromAttributes(attrs({{"src", "p.gif"}, {"style", "width: 2px; height:2px"}})));
    // The style's size wins over the width and height attributes.
    EXPECT_FALSE(PastedImage::fromAttributes(attrs({{"src", "p.gif"}, {"width", "300"}, {"height", "300"}, {"style", "width:1px;height:1px"}})));
    const auto wide = PastedImage::fromAttributes(attrs({{"src", "p.gif"}, {"width", "3"}, {"height", "1"}}));
    ASSERT_TRUE(wide);
    EXPECT_EQ(wide->width, 3.0);
    EXPECT_TRUE(PastedImage::fromAttributes(attrs({{"src", "p.gif"}, {"width", "1"}})));
    // An alt of nothing but white space gives way to the title, whose line break becomes a space.
    const auto titled = PastedImage::fromAttributes(attrs({{"src", "p.gif"}, {"alt", " \t "}, {"title", "A\ncat"}}));
    EXPECT_EQ(titled->alt, QStringLiteral("A cat"));
}

TEST(PastedImage, FallsBack)
{
    using O = PastedImage::Outcome;
    // A web address becomes a link labelled with the alt text, or with the address as written when
    // there is none. Other sources leave their alt text with an empty address, or nothing at all.
    const struct {
        PastedImage image;
        O outcome;
    } cases[] = {
        {{QStringLiteral("https://e.com/a b.png"), std::nullopt},
         O::makeLink(QStringLiteral("https://e.com/a%20b.png"), QStringLiteral("https://e.com/a b.png"))},
        {{QStringLiteral("HTTP://e.com/x.png"), QStringLiteral("Cat")}, O::makeLink(QStringLiteral("HTTP://e.com/x.png"), QStringLiteral("Cat"))},
        {{QStringLiteral("cid:part1"), QStringLiteral("Cat")}, O::makeLink(QString(), QStringLiteral("Cat"))},
        {{QStringLiteral("cid:part1"), std::nullopt}, O::drop()},
        {{QStringLiteral("data:image/png;base64,AAAA"), std::nullopt}, O::drop()},
    };
    for (const auto &c : cases)
        EXPECT_EQ(c.image.fallback(), c.outcome) << c.image.src.toStdString();
}
