/*
 * Turns a browser's JSON text into a checked, normalised clip. read() refuses oversized input,
 * decodes the fields, then hands the result to checked(), which refuses what breaks a limit and
 * tidies the rest in a copy. During decoding the small accessors throw Unreadable for a missing or
 * mistyped field, and read() turns that into a Problem. line() does the cleaning for the title,
 * names, excerpt and tags.
 */
#include "TovraClipper/WebClip.h"

#include "TovraCore/LinkPolicy.h"
#include "TovraFoundation/ID.h"
#include "TovraFoundation/ISODate.h"
#include "TovraFoundation/JSONValue.h"

#include <QtCore/QCryptographicHash>
#include <QtCore/QRegularExpression>
#include <QtCore/QTextBoundaryFinder>
#include <QtCore/QUrl>

namespace tovra {

namespace {

using Problem = WebClip::Problem;

Problem problem(Problem::Kind kind, std::int64_t version = 0) { return Problem{kind, version}; }

// Thrown while decoding and caught in read(); it carries no detail because each case ends as the
// same unreadable problem.
struct Unreadable {};

const JSONValue &required(const JSONValue &object, const char *key)
{
    const JSONValue *value = object.find(QString::fromLatin1(key));
    if (!value)
        throw Unreadable{};
    return *value;
}

QString text(const JSONValue &value)
{
    std::optional<QString> s = value.stringValue();
    if (!s)
        throw Unreadable{};
    return *s;
}

// A missing key and an explicit null both mean none, but a value that is not text makes the whole
// clip unreadable.
std::optional<QString> optionalText(const JSONValue &object, const char *key)
{
    const JSONValue *value = object.find(QString::fromLatin1(key));
    if (!value || value->isNull())
        return std::nullopt;
    return text(*value);
}

const JSONValue::Array &array(const JSONValue &value)
{
    const JSONValue::Array *a = value.arrayValue();
    if (!a)
        throw Unreadable{};
    return *a;
}

// An internet date-time with seconds and a zone, with or without a fraction.
std::optional<Instant> internetDate(const QString &text)
{
    // The pattern checks only the shape, and ISODate::parse then decides on the value.
    // "2024-05-01T10:00:00" is refused for lack of a zone; with a final "Z" it goes on to the
    // parser.
    static const QRegularExpression form(QStringLiteral(
        R"(^\d{4}-\d{2}-\d{2}[Tt]\d{2}:\d{2}:\d{2}(\.\d+)?([Zz]|[+-]\d{2}:\d{2})$)"));
    if (!form.match(text).hasMatch())
        return std::nullopt;
    return ISODate::parse(text);
}

// Limits, hashes and ids are left to checked(). An unknown mode or one undecodable picture makes
// the whole clip unreadable.
WebClip decoded(const JSONValue &root)
{
    if (!root.isObject())
        throw Unreadable{};
    WebClip clip;
    std::optional<std::int64_t> version = required(root, "version").integerValue();
    if (!version)
        throw Unreadable{};
    clip.version = *version;
    clip.noteID = text(required(root, "noteID"));
    std::optional<WebClip::Mode> mode = WebClip::modeNamed(text(required(root, "mode")));
    if (!mode)
        throw Unreadable{};
    clip.mode = *mode;
    clip.url = text(required(root, "url"));
    clip.title = text(required(root, "title"));
    clip.siteName = optionalText(root, "siteName");
    clip.byline = optionalText(root, "byline");
    clip.excerpt = optionalText(root, "excerpt");
    clip.html = optionalText(root, "html");
    for (const JSONValue &entry : array(required(root, "images"))) {
        if (!entry.isObject())
            throw Unreadable{};
        // Strict decoding: a stray character fails instead of being skipped, which would yield
        // other bytes than were sent.
        auto data = QByteArray::fromBase64Encoding(text(required(entry, "data")).toLatin1(),
                                                   QByteArray::AbortOnBase64DecodingErrors);
        if (!data)
            throw Unreadable{};
        clip.images.push_back(WebClip::Image{text(required(entry, "hash")), text(required(entry, "mimeType")),
                                             std::move(*data)});
    }
    clip.notebookID = optionalText(root, "notebookID");
    for (const JSONValue &tag : array(required(root, "tags")))
        clip.tags << text(tag);
    std::optional<Instant> captured = internetDate(text(required(root, "capturedAt")));
    if (!captured)
        throw Unreadable{};
    clip.capturedAt = *captured;
    return clip;
}

// The result is lowercase and checked() compares it exactly, so a picture whose hash is sent in
// capitals is refused.
QString sha256(const QByteArray &data)
{
    return QString::fromLatin1(QCryptographicHash::hash(data, QCryptographicHash::Sha256).toHex());
}

bool isDropped(char32_t c)
{
    // Both are control characters by category. Keeping them lets line() treat them as white space,
    // so words on two lines are joined by a space instead of running together.
    if (c == U'\t' || c == U'\n')
        return false;
    // Direction embeddings, overrides and isolates, the byte order mark and the object replacement
    // character. Other format characters such as the zero width joiner stay, which keeps joined
    // emoji whole.
    if ((c >= 0x202A && c <= 0x202E) || (c >= 0x2066 && c <= 0x2069) || c == 0xFEFF || c == 0xFFFC)
        return true;
    return QChar::category(c) == QChar::Other_Control;
}

bool isWhite(char32_t c) { return QChar::isSpace(c) || c == 0x2028 || c == 0x2029 || c == 0x85; }

// Text that cleans to nothing becomes none, so attribution() falls back to the host when a site
// name is blank.
std::optional<QString> cleaned(const std::optional<QString> &value, int limit)
{
    if (!value)
        return std::nullopt;
    QString line = WebClip::line(*value, limit);
    if (line.isEmpty())
        return std::nullopt;
    return line;
}

} // namespace

const QStringList &WebClip::imageTypes()
{
    static const QStringList types{QStringLiteral("image/png"), QStringLiteral("image/jpeg"),
                                   QStringLiteral("image/gif"), QStringLiteral("image/webp"),
                                   QStringLiteral("image/heic")};
    return types;
}

WebClip::Image WebClip::Image::from(QByteArray data, QString mimeType)
{
    QString hash = sha256(data);
    return Image{std::move(hash), std::move(mimeType), std::move(data)};
}

QString WebClip::modeName(Mode mode)
{
    switch (mode) {
    case Mode::article: return QStringLiteral("article");
    case Mode::simplified: return QStringLiteral("simplified");
    case Mode::fullPage: return QStringLiteral("fullPage");
    case Mode::selection: return QStringLiteral("selection");
    case Mode::screenshot: return QStringLiteral("screenshot");
    case Mode::bookmark: return QStringLiteral("bookmark");
    }
    return {};
}

std::optional<WebClip::Mode> WebClip::modeNamed(const QString &name)
{
    for (Mode mode : {Mode::article, Mode::simplified, Mode::fullPage, Mode::selection, Mode::screenshot,
                      Mode::bookmark})
        if (modeName(mode) == name)
            return mode;
    return std::nullopt;
}

std::variant<WebClip, Problem> WebClip::read(const QByteArray &json)
{
    if (json.size() > maxBytes)
        return problem(Problem::Kind::tooLarge);
    try {
        return decoded(JSONValue::decode(json, 192)).checked();
    } catch (const Unreadable &) {
    } catch (const JSONError &) {
    } catch (const TooDeeplyNested &) {
    }
    return problem(Problem::Kind::unreadable);
}

std::variant<WebClip, Problem> WebClip::checked() const
{
    // Coming from read(), another version gets this answer only if it still has the fields
    // decoded() requires; otherwise it is unreadable.
    if (version != currentVersion)
        return problem(Problem::Kind::unsupportedVersion, version);
    if (!ID::isCanonical(noteID))
        return problem(Problem::Kind::invalidNoteID);
    if (url.toUtf8().size() > maxURLBytes)
        return problem(Problem::Kind::invalidURL);
    // Tolerant as a browser is: it encodes the characters pages leave bare in a query ("|", "{", "^").
    const QUrl parsed(url);
    const QString scheme = parsed.scheme().toLower();
    if (!parsed.isValid() || (scheme != QLatin1String("http") && scheme != QLatin1String("https"))
        || parsed.host().isEmpty())
        return problem(Problem::Kind::invalidURL);
    if (html && html->size() > maxHTMLLength)
        return problem(Problem::Kind::htmlTooLarge);
    if (qsizetype(images.size()) > maxImages)
        return problem(Problem::Kind::tooManyImages);
    qsizetype total = 0;
    for (const Image &image : images) {
        // The total is judged after the loop: three pictures of 20 MiB each pass alone, but their
        // 60 MiB exceeds the 48 MiB allowed together and gives tooManyImages.
        total += image.data.size();
        if (image.data.size() > maxImageBytes || !imageTypes().contains(image.mimeType.toLower())
            || sha256(image.data) != image.hash)
            return problem(Problem::Kind::invalidImage);
    }
    if (total > maxImagesBytes)
        return problem(Problem::Kind::tooManyImages);

    WebClip clip = *this;
    // When the policy gives no link the address stays as sent; link() then gives none, and the
    // note shows it as plain text.
    if (std::optional<QString> link = LinkPolicy::sanitize(url))
        clip.url = *link;
    clip.title = line(title, maxTitle);
    clip.siteName = cleaned(siteName, 200);
    clip.byline = cleaned(byline, 300);
    clip.excerpt = cleaned(excerpt, maxText);
    // A malformed notebook id is dropped and the clip is still accepted, unlike a malformed note
    // id.
    if (notebookID && !ID::isCanonical(*notebookID))
        clip.notebookID.reset();
    clip.tags.clear();
    for (const QString &tag : tags) {
        // Counts kept tags, so blank ones use up no place: one blank and 30 good tags keep all 30.
        if (clip.tags.size() >= maxTags)
            break;
        QString name = line(tag, 100);
        if (!name.isEmpty())
            clip.tags << name;
    }
    return clip;
}

QString WebClip::line(const QString &text, int limit)
{
    if (limit <= 0)
        return {};
    // Kept scalars, then runs of white space to single spaces, ends trimmed.
    QString joined;
    joined.reserve(text.size());
    bool pendingSpace = false;
    for (char32_t c : QStringView(text).toUcs4()) {
        if (isDropped(c))
            continue;
        if (isWhite(c)) {
            // Only remembers the gap: the space is written when a further character follows, so
            // leading and trailing white space disappear.
            pendingSpace = !joined.isEmpty();
            continue;
        }
        if (pendingSpace)
            joined += QLatin1Char(' ');
        pendingSpace = false;
        joined += QString::fromUcs4(&c, 1);
    }
    QTextBoundaryFinder graphemes(QTextBoundaryFinder::Grapheme, joined);
    qsizetype end = 0;
    int taken = 0;
    while (taken < limit) {
        const qsizetype next = graphemes.toNextBoundary();
        // Both limits are applied at grapheme boundaries, so no character is split. With limit 1,
        // a letter with four combining marks takes five units, over the four allowed, and yields
        // an empty line.
        if (next < 0 || next > qsizetype(4) * limit)
            break;
        end = next;
        ++taken;
    }
    // A cut just after a word leaves its space: the line would change if cleaned again.
    QString cut = joined.left(end);
    // With limit 3, "ab cd" is first cut to "ab " and then becomes "ab".
    if (cut.endsWith(QLatin1Char(' ')))
        cut.chop(1);
    return cut;
}

} // namespace tovra
