/*
 * Checks how JSON bytes are read into a WebClip or refused with a Problem, and how text fields are
 * cleaned. Most cases start from clipObject(), which reads without a problem, and alter it through
 * readWith(), so that a refusal is due to the alteration. problemOf() then reduces the outcome to
 * a kind, with an empty optional for success. Total image size is tested through checked() on a
 * clip already read, and the cleaning of a single line directly through line().
 */
#include "TovraClipper/WebClip.h"

#include "TovraFoundation/JSONValue.h"

#include <QtCore/QJsonArray>
#include <QtCore/QJsonDocument>
#include <QtCore/QJsonObject>

#include <gtest/gtest.h>

using namespace tovra;

namespace {

using Kind = WebClip::Problem::Kind;

// Both ids contain letters, so toUpper() really changes them in the tests that rely on it.
const QString noteID = QStringLiteral("0190f0a0-0000-7000-8000-000000000001");
const QString notebookID = QStringLiteral("0190f0a0-0000-7000-8000-0000000000aa");

// The hash comes from the same bytes that are encoded, so the picture is consistent until a test
// alters one of its keys.
QJsonObject image(const QByteArray &data, const QString &mimeType = QStringLiteral("image/png"))
{
    const WebClip::Image picture = WebClip::Image::from(data, mimeType);
    return QJsonObject{{"hash", picture.hash}, {"mimeType", mimeType}, {"data", QString::fromLatin1(data.toBase64())}};
}

// Optional keys such as html, siteName, byline and notebookID are absent, while tags is present
// though empty, since a clip without it is unreadable.
QJsonObject clipObject()
{
    return QJsonObject{{"version", 1},          {"noteID", noteID},   {"mode", "article"},
                       {"url", "https://example.org/a"}, {"title", "A page"}, {"images", QJsonArray()},
                       {"tags", QJsonArray()},  {"capturedAt", "2026-03-01T10:00:00Z"}};
}

QByteArray bytes(const QJsonObject &object) { return QJsonDocument(object).toJson(QJsonDocument::Compact); }

// Builds a fresh object for each call, so one row's change cannot leak into the next.
std::variant<WebClip, WebClip::Problem> readWith(const std::function<void(QJsonObject &)> &change)
{
    QJsonObject object = clipObject();
    change(object);
    return WebClip::read(bytes(object));
}

std::optional<Kind> problemOf(const std::variant<WebClip, WebClip::Problem> &result)
{
    if (const auto *problem = std::get_if<WebClip::Problem>(&result))
        return problem->kind;
    return std::nullopt;
}

} // namespace

TEST(WebClipRead, ProblemsAndAcceptedInputs)
{
    struct Row {
        const char *what;
        std::function<void(QJsonObject &)> change;
        std::optional<Kind> expected;
    };
    const std::vector<Row> rows{
        {"the plain clip", [](QJsonObject &) {}, std::nullopt},
        {"version 2 before every other fault",
         [](QJsonObject &o) {
             // The other three faults each have a refusal of their own; unsupportedVersion must
             // win, since the rest of a clip in another version cannot be judged by these rules.
             o["version"] = 2;
             o["noteID"] = "X";
             o["url"] = "ftp://x";
             o["images"] = QJsonArray{QJsonObject{{"hash", "0"}, {"mimeType", "image/svg+xml"}, {"data", ""}}};
         },
         Kind::unsupportedVersion},
        {"uppercase note id", [](QJsonObject &o) { o["noteID"] = noteID.toUpper(); }, Kind::invalidNoteID},
        {"ftp", [](QJsonObject &o) { o["url"] = "ftp://example.org/f"; }, Kind::invalidURL},
        {"mailto", [](QJsonObject &o) { o["url"] = "mailto:a@example.org"; }, Kind::invalidURL},
        {"no host", [](QJsonObject &o) { o["url"] = "https:///path"; }, Kind::invalidURL},
        {"HTTPS in capitals", [](QJsonObject &o) { o["url"] = "HTTPS://example.org/"; }, std::nullopt},
        {"8,193 bytes of address",
         [](QJsonObject &o) { o["url"] = "http://example.org/" + QString(8193 - 19, 'a'); }, Kind::invalidURL},
        {"HTML over 2^24 units",
         [](QJsonObject &o) { o["html"] = QString(16777217, 'a'); }, Kind::htmlTooLarge},
        {"200 images", [](QJsonObject &o) {
             QJsonArray list;
             // Each number gives different bytes and so a different hash, which makes these 200
             // distinct pictures. The next row adds one more and is refused for the count.
             for (int i = 0; i < 200; ++i)
                 list.append(image(QByteArray::number(i)));
             o["images"] = list;
         }, std::nullopt},
        {"201 images", [](QJsonObject &o) {
             QJsonArray list;
             for (int i = 0; i < 201; ++i)
                 list.append(image(QByteArray::number(i)));
             o["images"] = list;
         }, Kind::tooManyImages},
        {"image/PNG in capitals", [](QJsonObject &o) { o["images"] = QJsonArray{image("p", "image/PNG")}; },
         std::nullopt},
        {"SVG", [](QJsonObject &o) { o["images"] = QJsonArray{image("<svg/>", "image/svg+xml")}; },
         Kind::invalidImage},
        {"uppercase hash", [](QJsonObject &o) {
             // Only the case of the hash changes. Unlike the MIME type in the row for image/PNG,
             // it is not accepted in capitals.
             QJsonObject picture = image("p");
             picture["hash"] = picture["hash"].toString().toUpper();
             o["images"] = QJsonArray{picture};
         }, Kind::invalidImage},
        {"bad Base64", [](QJsonObject &o) {
             QJsonObject picture = image("p");
             // "p" encodes to "cA==", so the asterisk is the one wrong character. Failed decoding
             // makes the whole clip unreadable, not just the image invalid.
             picture["data"] = "cA=*";
             o["images"] = QJsonArray{picture};
         }, Kind::unreadable},
        {"milliseconds and an offset",
         [](QJsonObject &o) { o["capturedAt"] = "2026-03-01T10:00:00.123+01:00"; }, std::nullopt},
        {"a date without a time", [](QJsonObject &o) { o["capturedAt"] = "2026-03-01"; }, Kind::unreadable},
        {"unknown mode", [](QJsonObject &o) { o["mode"] = "Article"; }, Kind::unreadable},
        {"missing tags", [](QJsonObject &o) { o.remove("tags"); }, Kind::unreadable},
        {"title a number", [](QJsonObject &o) { o["title"] = 3; }, Kind::unreadable},
        {"unknown keys ignored", [](QJsonObject &o) { o["extra"] = QJsonObject{{"x", 1}}; }, std::nullopt},
    };
    for (const Row &row : rows)
        EXPECT_EQ(problemOf(readWith(row.change)), row.expected) << row.what;

    // This problem also carries the version found. std::get throws if the clip was accepted, which
    // fails the test.
    auto version = std::get<WebClip::Problem>(readWith([](QJsonObject &o) { o["version"] = 2; }));
    EXPECT_EQ(version.version, 2);
    EXPECT_EQ(problemOf(WebClip::read("{not json")), Kind::unreadable);
}

TEST(WebClipRead, ImageBytesAreBounded)
{
    // Past the text limit as JSON, so checked on the decoded clip.
    const qsizetype MiB = 1024 * 1024;
    WebClip clip = std::get<WebClip>(WebClip::read(bytes(clipObject())));
    // 20 + 20 + 8 = 48 MiB in total is accepted and 49 MiB is tooManyImages, though there are only
    // three pictures. A single picture may have 20 MiB; one byte more makes it invalidImage.
    struct Row {
        std::vector<qsizetype> sizes;
        std::optional<Kind> expected;
    } rows[] = {{{20 * MiB, 20 * MiB, 8 * MiB}, std::nullopt},
                {{20 * MiB, 20 * MiB, 9 * MiB}, Kind::tooManyImages},
                {{20 * MiB + 1}, Kind::invalidImage}};
    for (const Row &row : rows) {
        clip.images.clear();
        // Pictures of equal size get different bytes, 'a' then 'b', and so different hashes;
        // duplicates cannot blur the sum.
        char fill = 'a';
        for (qsizetype size : row.sizes)
            clip.images.push_back(WebClip::Image::from(QByteArray(size, fill++), QStringLiteral("image/png")));
        EXPECT_EQ(problemOf(clip.checked()), row.expected) << row.sizes.size();
    }
}

TEST(WebClipRead, SizeLimitComesBeforeParsing)
{
    QByteArray text = bytes(clipObject());
    // Trailing spaces are valid JSON, so the text reaches exactly maxBytes and still reads. One
    // more space leaves it just as valid, so the refusal that follows can come only from the size.
    text.append(QByteArray(WebClip::maxBytes - text.size(), ' '));
    EXPECT_EQ(problemOf(WebClip::read(text)), std::nullopt);
    text.append(' ');
    EXPECT_EQ(problemOf(WebClip::read(text)), Kind::tooLarge);
}

TEST(WebClipRead, Normalises)
{
    const QString longURL = "http://example.org/" + QString(3000 - 19, 'a');
    QJsonArray tags;
    // The multiples of 7 below 35 (0, 7, 14, 21 and 28) become blank tags. Dropping those five
    // leaves 30, from "tag 1" to "tag 34".
    for (int i = 0; i < 35; ++i)
        tags.append(i % 7 == 0 ? QStringLiteral(" \t ") : QStringLiteral("tag %1").arg(i));
    const auto result = readWith([&](QJsonObject &o) {
        o["url"] = longURL;
        // Outer spaces go, the two line breaks collapse to one space and the direction override
        // U+202E is removed.
        o["title"] = QString::fromUtf8("  two\n\nwords\u202E");
        // Nothing is left after cleaning, so the field becomes absent rather than an empty string.
        o["siteName"] = "\u2066  ";
        o["byline"] = QString(400, 'b');
        // A notebook id in capitals is dropped and the clip still accepted, whereas a note id in
        // capitals refuses the clip.
        o["notebookID"] = notebookID.toUpper();
        o["tags"] = tags;
    });
    ASSERT_EQ(problemOf(result), std::nullopt);
    const WebClip &clip = std::get<WebClip>(result);
    EXPECT_EQ(clip.url, longURL) << "refused by the link policy, so kept as received";
    EXPECT_EQ(clip.title, "two words");
    EXPECT_EQ(clip.siteName, std::nullopt);
    EXPECT_EQ(clip.byline, QString(300, 'b'));
    EXPECT_EQ(clip.notebookID, std::nullopt);
    ASSERT_EQ(clip.tags.size(), 30);
    EXPECT_EQ(clip.tags.front(), "tag 1");
    EXPECT_EQ(clip.tags.back(), "tag 34");
    EXPECT_FALSE(clip.tags.contains(QString()));
}

TEST(WebClipLine, CleansAndCuts)
{
    // Four emoji of two UTF-16 units and three joiners: 11 units that display as one character.
    const QString family = QString::fromUtf8("\U0001F468\u200D\U0001F469\u200D\U0001F467\u200D\U0001F466");
    struct Row {
        QString in;
        int limit;
        QString out;
    };
    // The limit counts characters, with a second bound of four UTF-16 units for each. Three
    // families take 33 of the 40 units and a fourth would need 44, so the cut falls between
    // families and leaves seven units unused. In "ab cd" the cut at 3 leaves "ab " and the
    // trailing space goes too. U+200E is kept, while U+FEFF, U+202A, U+FFFC and U+0007 are
    // removed.
    const std::vector<Row> rows{
        {"a\tb\nc", 10, "a b c"},
        {QString::fromUtf8("\uFEFFab\u200E\u202Ac\uFFFC\u0007"), 10, QString::fromUtf8("ab\u200Ec")},
        {QString(600, 'x'), 500, QString(500, 'x')},
        // 11 UTF-16 units per family: 4 × 10 = 40 units hold three of them.
        {family.repeated(10), 10, family.repeated(3)},
        {"abc", -1, ""},
        {"   ", 5, ""},
        {"ab cd", 3, "ab"},
        {"ab \t cd", 3, "ab"},
    };
    for (const Row &row : rows) {
        EXPECT_EQ(WebClip::line(row.in, row.limit), row.out) << row.in.toStdString();
        // Cleaning must be idempotent, so that a line that is stored and cleaned again stays the
        // same.
        EXPECT_EQ(WebClip::line(row.out, row.limit), row.out) << "cleaning again changes " << row.in.toStdString();
    }
}
