/*
 * Decides which picture addresses taken from pasted or linked HTML may be fetched, and recognises
 * and names the picture bytes. A remote address passes through LinkPolicy, is split into parts,
 * has its host checked as a name or IP literal, and is rebuilt as https. A data: address is
 * decoded in place and its type read from its leading bytes. PastedImage turns the attributes of
 * an image element into a source, size and alternative text, and supplies a link or plain text as
 * a fallback. The functions here keep no state between calls, and refusal is reported as an empty
 * optional, false or a drop outcome.
 */
#include "TovraCore/RemoteImagePolicy.h"

#include "TovraCore/LinkPolicy.h"
#include "TovraCore/TextSanitizer.h"
#include "TovraPlatform/Unicode.h"

#include <QtCore/QStringDecoder>
#include <QtCore/QStringList>

#include <algorithm>
#include <cctype>

#include <arpa/inet.h>
#include <netinet/in.h>

namespace tovra {

namespace {

// The width and height declarations of a style attribute that give a length.
QHash<QString, QString> inlineStyle(const QString &style)
{
    // Any property with a usable value is kept, whatever its name; the caller picks the ones it
    // wants. If a property appears twice, the later one replaces the earlier, as in CSS.
    QHash<QString, QString> out;
    for (const QString &part : style.split(QLatin1Char(';'), Qt::SkipEmptyParts)) {
        const qsizetype colon = part.indexOf(QLatin1Char(':'));
        // Skips a part with no colon or with nothing before it.
        if (colon <= 0)
            continue;
        const QString name = TextSanitizer::trimSpacesAndTabs(part.left(colon)).toLower();
        const QString value = TextSanitizer::trimSpacesAndTabs(part.mid(colon + 1)).toLower();
        if (name.isEmpty() || value.isEmpty())
            continue;
        // "120px" and "120" are kept, while "50%", "auto" and "10em" are dropped, so the caller
        // can fall back to the plain attribute.
        bool number = false;
        (void)value.toDouble(&number);
        if (value.endsWith(QLatin1String("px")) || number)
            out.insert(name, value);
    }
    return out;
}

// Keeps a missing attribute (nullopt) apart from one that is present but empty. The name must
// match the key exactly, including case.
std::optional<QString> attribute(const QHash<QString, QString> &attributes, const char *name)
{
    const auto it = attributes.constFind(QLatin1String(name));
    if (it == attributes.constEnd())
        return std::nullopt;
    return *it;
}

} // namespace

// The text also forms the subtype in mimeType and is what imageType matches against, so changing a
// string here changes both.
QString RemoteImagePolicy::rawValue(ImageType type)
{
    switch (type) {
    case ImageType::png: return QStringLiteral("png");
    case ImageType::jpeg: return QStringLiteral("jpeg");
    case ImageType::gif: return QStringLiteral("gif");
    case ImageType::webp: return QStringLiteral("webp");
    case ImageType::heic: return QStringLiteral("heic");
    }
    return QString();
}

// Inverse of rawValue, found by comparing against each listed type. The match is case-sensitive:
// "png" is found, "PNG" gives nullopt.
std::optional<RemoteImagePolicy::ImageType> RemoteImagePolicy::imageType(const QString &raw)
{
    for (ImageType type : allImageTypes)
        if (rawValue(type) == raw)
            return type;
    return std::nullopt;
}

QString RemoteImagePolicy::mimeType(ImageType type) { return QStringLiteral("image/") + rawValue(type); }

QString RemoteImagePolicy::typeIdentifier(ImageType type)
{
    switch (type) {
    case ImageType::png: return QStringLiteral("public.png");
    case ImageType::jpeg: return QStringLiteral("public.jpeg");
    case ImageType::gif: return QStringLiteral("com.compuserve.gif");
    case ImageType::webp: return QStringLiteral("org.webmproject.webp");
    case ImageType::heic: return QStringLiteral("public.heic");
    }
    return QString();
}

// Cuts the address from left to right: scheme, authority, then path, query and fragment. Scheme
// and host come out in lower case, the other parts keep their case, and nothing is
// percent-decoded. An empty host is accepted here and left to the caller to refuse.
std::optional<RemoteImagePolicy::WebAddress> RemoteImagePolicy::WebAddress::split(QStringView url)
{
    WebAddress out;
    const qsizetype colon = url.indexOf(QLatin1Char(':'));
    if (colon <= 0)
        return std::nullopt;
    for (qsizetype i = 0; i < colon; ++i) {
        const QChar c = url.at(i);
        const bool letter = (c >= QLatin1Char('a') && c <= QLatin1Char('z')) || (c >= QLatin1Char('A') && c <= QLatin1Char('Z'));
        const bool digit = c >= QLatin1Char('0') && c <= QLatin1Char('9');
        // A scheme starts with a letter; digits, "+", "-" and "." may only follow it.
        if (!letter && (i == 0 || !(digit || c == QLatin1Char('+') || c == QLatin1Char('-') || c == QLatin1Char('.'))))
            return std::nullopt;
    }
    out.scheme = url.left(colon).toString().toLower();
    QStringView rest = url.mid(colon + 1);
    if (!rest.startsWith(QLatin1String("//")))
        return std::nullopt;
    rest = rest.mid(2);
    qsizetype end = 0;
    // The authority ends at the first "/", "?" or "#", so an "@" or ":" later in the address is
    // not mistaken for user info or a port.
    while (end < rest.size() && rest.at(end) != QLatin1Char('/') && rest.at(end) != QLatin1Char('?') && rest.at(end) != QLatin1Char('#'))
        ++end;
    QStringView authority = rest.left(end);
    rest = rest.mid(end);
    // The last "@" separates user info from host: in "a@b@host" the host is "host". The user info
    // is recorded only as a flag, so toString cannot write it back.
    if (const qsizetype at = authority.lastIndexOf(QLatin1Char('@')); at >= 0) {
        out.hasUserInfo = true;
        authority = authority.mid(at + 1);
    }
    QStringView portText;
    // An IPv6 literal contains colons itself, so its port is looked for only after the closing
    // bracket. The brackets stay in the host, which lets toString rebuild the address;
    // isAllowedHost strips them for its own check.
    if (authority.startsWith(QLatin1Char('['))) {
        const qsizetype close = authority.indexOf(QLatin1Char(']'));
        if (close < 0)
            return std::nullopt;
        out.host = authority.left(close + 1).toString();
        QStringView after = authority.mid(close + 1);
        if (!after.isEmpty()) {
            if (!after.startsWith(QLatin1Char(':')))
                return std::nullopt;
            portText = after.mid(1);
        }
    } else if (const qsizetype portColon = authority.indexOf(QLatin1Char(':')); portColon >= 0) {
        out.host = authority.left(portColon).toString();
        portText = authority.mid(portColon + 1);
    } else {
        out.host = authority.toString();
    }
    out.host = out.host.toLower();
    // "host:" with nothing after the colon counts as having no port.
    if (!portText.isEmpty()) {
        // Five digits give at most 99999, so the sum below cannot overflow an int before the range
        // check.
        if (portText.size() > 5)
            return std::nullopt;
        int port = 0;
        for (QChar c : portText) {
            if (c < QLatin1Char('0') || c > QLatin1Char('9'))
                return std::nullopt;
            port = port * 10 + (c.unicode() - u'0');
        }
        if (port > 65535)
            return std::nullopt;
        out.port = port;
    }
    // The fragment is removed before the query is looked for, because a "?" after "#" belongs to
    // the fragment.
    const qsizetype hash = rest.indexOf(QLatin1Char('#'));
    if (hash >= 0) {
        out.fragment = rest.mid(hash + 1).toString();
        rest = rest.left(hash);
    }
    const qsizetype question = rest.indexOf(QLatin1Char('?'));
    // A bare "?" gives an empty but present query, so toString writes the "?" again.
    if (question >= 0) {
        out.query = rest.mid(question + 1).toString();
        rest = rest.left(question);
    }
    out.path = rest.toString();
    return out;
}

QString RemoteImagePolicy::WebAddress::toString() const
{
    QString out = scheme + QStringLiteral("://") + host;
    if (port)
        out += QLatin1Char(':') + QString::number(*port);
    out += path;
    if (query)
        out += QLatin1Char('?') + *query;
    if (fragment)
        out += QLatin1Char('#') + *fragment;
    return out;
}

std::optional<QString> RemoteImagePolicy::downloadURL(const QString &source)
{
    const std::optional<QString> clean = LinkPolicy::sanitize(source);
    if (!clean)
        return std::nullopt;
    std::optional<WebAddress> address = WebAddress::split(*clean);
    if (!address || (address->scheme != QLatin1String("http") && address->scheme != QLatin1String("https")))
        return std::nullopt;
    if (address->hasUserInfo || address->host.isEmpty() || !isAllowedHost(address->host))
        return std::nullopt;
    // Port 80 is the default for http and would be wrong once the scheme is https, so it is
    // dropped; another explicit port, such as 8080, is kept. This has to run before the scheme is
    // overwritten below.
    if (address->scheme == QLatin1String("http") && address->port == 80)
        address->port.reset();
    address->scheme = QStringLiteral("https");
    address->fragment.reset();
    return address->toString();
}

// Accepts a public IP literal or a dotted ASCII name outside the private suffixes. The literal
// test comes before the name tests, since an IPv6 address has no dots and would fail them.
bool RemoteImagePolicy::isAllowedHost(const QString &hostText)
{
    QString host = hostText.toLower();
    if (host.startsWith(QLatin1Char('[')) && host.endsWith(QLatin1Char(']')) && host.size() >= 2)
        host = host.mid(1, host.size() - 2);
    // A trailing dot marks a fully qualified name. Without this step "localhost." would not match
    // the private names below.
    while (host.endsWith(QLatin1Char('.')))
        host.chop(1);
    // DNS names have at most 253 characters in text form. The empty check also guarantees that
    // labels.last() below has an element, because the host no longer ends in a dot.
    if (host.isEmpty() || host.toUtf8().size() > 253)
        return false;
    const QStringList labels = host.split(QLatin1Char('.'), Qt::SkipEmptyParts);
    for (const QString &label : labels) {
        if (label.size() < 2 || label.at(0) != QLatin1Char('0'))
            continue;
        const bool numberLike = std::all_of(label.begin(), label.end(), [](QChar c) { return c.isDigit() || c == QLatin1Char('x'); });
        if (numberLike)
            return false;
    }
    if (const auto address = ipAddress(host))
        return isPublic(*address);
    if (!host.contains(QLatin1Char('.')))
        return false;
    static const char *const privateNames[] = {"localhost", "local", "internal", "lan", "intranet", "corp", "home.arpa", "localdomain"};
    for (const char *name : privateNames) {
        const QLatin1String suffix(name);
        // The dot is part of the suffix, so "printer.local" is refused but a name ending in
        // "mylocal" does not match.
        if (host == suffix || host.endsWith(QLatin1Char('.') + QString(suffix)))
            return false;
    }
    // The host is already in lower case, so capitals need no case here. International names pass
    // only in their ASCII "xn--" form.
    for (QChar c : host) {
        const bool ok = c == QLatin1Char('-') || c == QLatin1Char('.') || (c >= QLatin1Char('0') && c <= QLatin1Char('9'))
                        || (c >= QLatin1Char('a') && c <= QLatin1Char('z'));
        if (!ok)
            return false;
    }
    // A name ending in a numeric label, such as "10.1", can be read as a shortened IPv4 address by
    // some resolvers, though inet_pton does not accept it.
    const QString &last = labels.last();
    if (std::all_of(last.begin(), last.end(), [](QChar c) { return c.isDigit(); }))
        return false;
    return std::any_of(host.begin(), host.end(), [](QChar c) { return c != QLatin1Char('.') && !c.isDigit(); });
}

// Returns the address in network byte order, 4 bytes for IPv4 and 16 for IPv6; isPublic tells the
// families apart by that length. Brackets must already be removed.
std::optional<QByteArray> RemoteImagePolicy::ipAddress(const QString &text)
{
    if (text.isEmpty() || text.size() > 64)
        return std::nullopt;
    // Runs before the Latin-1 conversion, which cannot represent all characters, and keeps out a
    // NUL, which would end the C string early.
    for (QChar c : text)
        if (c.unicode() < 0x21 || c.unicode() > 0x7E)
            return std::nullopt;
    const QByteArray latin = text.toLatin1();
    unsigned char buffer[16] = {};
    if (inet_pton(AF_INET, latin.constData(), buffer) == 1)
        return QByteArray(reinterpret_cast<const char *>(buffer), 4);
    if (inet_pton(AF_INET6, latin.constData(), buffer) == 1)
        return QByteArray(reinterpret_cast<const char *>(buffer), 16);
    return std::nullopt;
}

// Refuses the special-purpose ranges and accepts the rest. Bytes are converted to unsigned first,
// because char may be signed and 192 would then compare as a negative number.
bool RemoteImagePolicy::isPublicV4(const QByteArray &address)
{
    if (address.size() != 4)
        return false;
    const auto a = static_cast<std::uint8_t>(address[0]);
    const auto b = static_cast<std::uint8_t>(address[1]);
    const auto c = static_cast<std::uint8_t>(address[2]);
    // "This" network, 10/8, loopback, and everything from 224 up, which covers multicast, the
    // reserved block and broadcast.
    if (a == 0 || a == 10 || a == 127 || a > 223)
        return false;
    if (a == 100 && b >= 64 && b <= 127)
        return false;
    // Link-local 169.254/16, private 172.16/12 and 192.168/16, and the benchmarking range
    // 198.18/15.
    if ((a == 169 && b == 254) || (a == 172 && b >= 16 && b <= 31) || (a == 192 && b == 168) || (a == 198 && (b == 18 || b == 19)))
        return false;
    // Protocol assignments, the three documentation networks and the former 6to4 relay prefix.
    if ((a == 192 && b == 0 && (c == 0 || c == 2)) || (a == 192 && b == 88 && c == 99) || (a == 198 && b == 51 && c == 100)
        || (a == 203 && b == 0 && c == 113))
        return false;
    return true;
}

// For IPv6, forms that carry an IPv4 address are judged by that inner address, so a private one
// cannot pass in IPv6 notation. These cases must stay ahead of the final prefix test, which would
// accept 2002::/16 by itself.
bool RemoteImagePolicy::isPublic(const QByteArray &address)
{
    if (address.size() == 4)
        return isPublicV4(address);
    if (address.size() != 16)
        return false;
    const auto byte = [&](int i) { return static_cast<std::uint8_t>(address[i]); };
    const auto zeros = [&](int from, int to) {
        for (int i = from; i < to; ++i)
            if (byte(i) != 0)
                return false;
        return true;
    };
    // Multicast ff00::/8, unique local fc00::/7, and fe80 to feff, which holds the link-local and
    // old site-local ranges.
    if (byte(0) == 0xff || byte(0) == 0xfc || byte(0) == 0xfd || (byte(0) == 0xfe && (byte(1) & 0x80)))
        return false;
    if (zeros(0, 10) && byte(10) == 0xff && byte(11) == 0xff)
        return isPublicV4(address.mid(12, 4));
    // Covers "::" and "::1", then the old IPv4-compatible form with the address in the last four
    // bytes.
    if (zeros(0, 12)) {
        if (zeros(12, 15) && byte(15) <= 1)
            return false;
        return isPublicV4(address.mid(12, 4));
    }
    // NAT64 prefix 64:ff9b, with the IPv4 address in the last four bytes.
    if (byte(0) == 0x00 && byte(1) == 0x64 && byte(2) == 0xff && byte(3) == 0x9b)
        return isPublicV4(address.mid(12, 4));
    if (byte(0) == 0x20 && byte(1) == 0x02)
        return isPublicV4(address.mid(2, 4));
    if (byte(0) == 0x20 && byte(1) == 0x01 && byte(2) == 0x0d && byte(3) == 0xb8)
        return false;
    // Keeps 2000::/3, the global unicast block: the first byte must be 0x20 to 0x3f.
    return (byte(0) & 0xe0) == 0x20;
}

// Tells the type from the signature alone, so a file name or declared MIME type has no influence.
// Short input is handled by the length check in the lambda and gives nullopt.
std::optional<RemoteImagePolicy::ImageType> RemoteImagePolicy::sniff(const QByteArray &bytes)
{
    const QByteArray head = bytes.left(16);
    const auto at = [&](qsizetype offset, QByteArrayView pattern) {
        return head.size() >= offset + pattern.size() && QByteArrayView(head).sliced(offset, pattern.size()) == pattern;
    };
    if (at(0, QByteArrayView("\x89PNG\r\n\x1a\n", 8)))
        return ImageType::png;
    if (at(0, QByteArrayView("\xff\xd8\xff", 3)))
        return ImageType::jpeg;
    if (at(0, "GIF87a") || at(0, "GIF89a"))
        return ImageType::gif;
    // Bytes 4 to 7 of a RIFF file hold its size, which varies, so they are skipped.
    if (at(0, "RIFF") && at(8, "WEBP"))
        return ImageType::webp;
    // In this container the first four bytes are the box size, "ftyp" follows at 4 and the major
    // brand at 8. Compatible brands listed later are not looked at.
    if (head.size() >= 12 && at(4, "ftyp")) {
        for (const char *brand : {"heic", "heix", "hevc", "hevx", "heim", "heis", "mif1", "msf1"})
            if (at(8, brand))
                return ImageType::heic;
    }
    return std::nullopt;
}

namespace {

// Strict percent-decoding to UTF-8 text: a stray "%" or bytes that are not UTF-8 fail.
std::optional<QString> percentDecoded(QStringView text)
{
    const QByteArray raw = text.toUtf8();
    QByteArray out;
    out.reserve(raw.size());
    for (qsizetype i = 0; i < raw.size(); ++i) {
        if (raw[i] != '%') {
            out.append(raw[i]);
            continue;
        }
        // Both hex digits must be present: "%4" at the end of the text fails, "%41" gives "A".
        if (i + 2 >= raw.size() || !std::isxdigit(static_cast<unsigned char>(raw[i + 1]))
            || !std::isxdigit(static_cast<unsigned char>(raw[i + 2])))
            return std::nullopt;
        out.append(static_cast<char>(raw.mid(i + 1, 2).toInt(nullptr, 16)));
        i += 2;
    }
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    QString decoded = decoder(out);
    if (decoder.hasError())
        return std::nullopt;
    return decoded;
}

} // namespace

// Decodes a data: address held entirely in the source. The header must say "image/", but the
// returned type comes from sniff, so bytes labelled image/png that are really a GIF are returned
// as gif.
std::optional<RemoteImagePolicy::InlineImage> RemoteImagePolicy::inlineImage(const QString &source)
{
    if (source.size() > maxSourceLength || !source.left(5).toLower().startsWith(QLatin1String("data:")))
        return std::nullopt;
    const qsizetype comma = source.indexOf(QLatin1Char(','));
    if (comma < 0)
        return std::nullopt;
    const QString header = source.mid(5, comma - 5).toLower();
    if (!header.startsWith(QLatin1String("image/")))
        return std::nullopt;
    QByteArray bytes;
    if (header.endsWith(QLatin1String(";base64"))) {
        QByteArray payload;
        payload.reserve(source.size() - comma);
        for (qsizetype i = comma + 1; i < source.size(); ++i) {
            const QChar c = source.at(i);
            if (c.isSpace())
                continue;
            // Must come before the cast to char, which would cut U+0141 down to 0x41 and add a
            // false "A" to the payload.
            if (c.unicode() > 0x7f)
                continue; // outside the alphabet: ignored by the decoder anyway
            payload.append(static_cast<char>(c.unicode()));
        }
        // Bounds the work before decoding: this many base64 characters yield at most 26214402
        // bytes. The exact limit, maxBytes, is applied to the decoded result.
        if (payload.size() > 34952536)
            return std::nullopt;
        bytes = QByteArray::fromBase64(payload);
    } else {
        const auto decoded = percentDecoded(QStringView(source).mid(comma + 1));
        if (!decoded)
            return std::nullopt;
        bytes = decoded->toUtf8();
    }
    if (bytes.isEmpty() || bytes.size() > maxBytes)
        return std::nullopt;
    const auto type = sniff(bytes);
    if (!type)
        return std::nullopt;
    return InlineImage{bytes, *type};
}

// Builds a name from the last path segment, with the extension taken from the given type rather
// than the address. For a png, ".../cat%20pic.jpeg" gives "cat pic" plus the png extension. An
// unusable address, an empty path or a failed decode ends up as "Picture".
QString RemoteImagePolicy::filename(const QString &url, ImageType type)
{
    QString path = QStringLiteral("/");
    if (const auto address = WebAddress::split(url))
        path = address->path;
    while (path.size() > 1 && path.endsWith(QLatin1Char('/')))
        path.chop(1);
    QString last = path.isEmpty() || path == QLatin1String("/") ? QStringLiteral("/") : path.mid(path.lastIndexOf(QLatin1Char('/')) + 1);
    // A leading dot (".photo") or a trailing one ("photo.") does not start an extension, so the
    // segment is kept whole.
    if (const qsizetype dot = last.lastIndexOf(QLatin1Char('.')); dot > 0 && dot < last.size() - 1)
        last.truncate(dot);
    QString name = last == QLatin1String("/") ? last : TextSanitizer::trimSpacesAndTabs(percentDecoded(last).value_or(QString()));
    if (name.isEmpty() || name == QLatin1String("/"))
        name = QStringLiteral("Picture");
    // Cuts by grapheme, so a long name does not end in the middle of a combined character. The
    // limit applies before the extension is added.
    return Unicode::graphemePrefix(name, 100) + QLatin1Char('.') + fileExtension(type);
}

// Waits 1, 5 and 15 minutes after the first three attempts, then an hour after each later one.
// Zero and negative counts are treated as the first attempt.
int RemoteImagePolicy::retryDelaySeconds(int afterAttempt)
{
    if (afterAttempt <= 1)
        return 60;
    if (afterAttempt == 2)
        return 300;
    if (afterAttempt == 3)
        return 900;
    return 3600;
}

// Returns nullopt when there is no usable source or the picture is tiny; missing dimensions or
// text do not prevent a result.
std::optional<PastedImage> PastedImage::fromAttributes(const QHash<QString, QString> &attributes)
{
    PastedImage image;
    image.src = attributes.value(QStringLiteral("src")).trimmed();
    if (image.src.isEmpty()) {
        if (const auto srcset = attribute(attributes, "srcset")) {
            // Takes the last candidate and drops its descriptor: "a.png 1x, b.png 2x" gives
            // "b.png".
            const QStringList candidates = srcset->split(QLatin1Char(','), Qt::SkipEmptyParts);
            if (!candidates.isEmpty())
                image.src = candidates.last().trimmed().split(QLatin1Char(' ')).first();
        }
    }
    if (image.src.isEmpty() || image.src.size() > RemoteImagePolicy::maxSourceLength)
        return std::nullopt;
    const QHash<QString, QString> style = inlineStyle(attributes.value(QStringLiteral("style")));
    // A length in the style attribute wins over the plain attribute, as it does in a browser. Both
    // dimensions go through the same parser, ImageAttributes::width.
    const auto dimension = [&](const char *name) {
        if (const auto it = style.constFind(QLatin1String(name)); it != style.constEnd())
            return ImageAttributes::width(*it);
        return ImageAttributes::width(attribute(attributes, name));
    };
    image.width = dimension("width");
    image.height = dimension("height");
    // Pictures of at most 2 by 2 are typically spacers or tracking pixels. Both sizes must be
    // known: a 1 by 200 line or a picture with one missing size is kept.
    if (image.width && image.height && *image.width <= 2 && *image.height <= 2)
        return std::nullopt;
    // The title is used when alt is absent or is empty after cleaning.
    for (const char *name : {"alt", "title"}) {
        const auto text = attribute(attributes, name);
        if (!text)
            continue;
        // Line breaks become spaces before trimming, so one at either end disappears too.
        QString clean = TextSanitizer::trimSpacesAndTabs(TextSanitizer::sanitize(*text).replace(QLatin1Char('\n'), QLatin1Char(' ')));
        if (!clean.isEmpty()) {
            image.alt = Unicode::graphemePrefix(clean, 500);
            break;
        }
    }
    return image;
}

QString PastedImage::fallbackText() const { return alt.value_or(src); }

// Only web sources can become a link; a data: source gives nullopt. The address goes through
// LinkPolicy but not downloadURL, so its host rules and switch to https do not apply here.
std::optional<QString> PastedImage::fallbackHref() const
{
    const QString lower = src.left(8).toLower();
    if (!lower.startsWith(QLatin1String("http://")) && !lower.startsWith(QLatin1String("https://")))
        return std::nullopt;
    return LinkPolicy::sanitize(src);
}

// Prefers a link, then the alternative text with an empty address. A data: picture without alt is
// dropped, so its long source never appears as text.
PastedImage::Outcome PastedImage::fallback() const
{
    if (const auto href = fallbackHref())
        return Outcome::makeLink(*href, fallbackText());
    if (alt)
        return Outcome::makeLink(QString(), *alt);
    return Outcome::drop();
}

} // namespace tovra
