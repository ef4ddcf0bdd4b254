/*
 * Decides which attachments can give text and turns an HTML page into readable text. The two
 * decisions chain: typeIdentifier settles on one type identifier from what is known about a file,
 * and format maps that identifier to a way of reading it, or to nothing. htmlText is separate
 * work: it pulls tokens from HTMLTokenizer, squeezes white space, breaks lines at the tags listed
 * in lineElements and stops once it has enough characters. The functions share nothing but that
 * constant set, built on first use.
 */
#include "TovraCore/ExtractableText.h"

#include "TovraCore/HTMLTokenizer.h"
#include "TovraPlatform/TypeIdentifiers.h"

#include <QtCore/QTextBoundaryFinder>

namespace tovra {

namespace TI = TypeIdentifiers;

const QSet<QString> &ExtractableText::lineElements()
{
    static const QSet<QString> names = [] {
        QSet<QString> s;
        for (const char *n : {"p",       "div",     "section",  "article", "header", "footer", "main",  "aside",
                              "nav",     "figure",  "figcaption", "address", "center", "blockquote", "dl", "dt",
                              "dd",      "details", "summary",  "form",    "fieldset", "legend", "table", "caption",
                              "thead",   "tbody",   "tfoot",    "tr",      "li",     "ul",     "ol",    "pre",
                              "h1",      "h2",      "h3",       "h4",      "h5",     "h6",     "hr",    "br",
                              "body",    "html",    "title"})
            s.insert(QString::fromLatin1(n));
        return s;
    }();
    return names;
}

std::optional<QString> ExtractableText::typeIdentifier(const std::optional<QString> &stored, const QString &filename,
                                                       const std::optional<QString> &mimeType)
{
    // A stored identifier wins without a check here, even an undeclared one; format is where an
    // undeclared identifier is turned down.
    if (stored)
        return stored;
    const QString extension = TI::pathExtension(filename);
    // An extension without a known type does not end the search: the MIME type still gets its
    // turn.
    if (!extension.isEmpty())
        if (auto type = TI::forExtension(extension))
            return type;
    if (mimeType)
        if (auto type = TI::forMIMEType(*mimeType))
            return type;
    return std::nullopt;
}

std::optional<ExtractableText::Format> ExtractableText::format(const std::optional<QString> &typeIdentifier)
{
    if (!typeIdentifier || !TI::isDeclared(*typeIdentifier))
        return std::nullopt;
    const QString &t = *typeIdentifier;
    // The exclusions come before the positive tests, so a type that conforms to one of them gives
    // nothing even if it also conforms to RTF, HTML or text below.
    for (const char *excluded : {TI::rtfd, TI::flatRTFD, TI::webArchive, TI::svg})
        if (TI::conforms(t, QString::fromLatin1(excluded)))
            return std::nullopt;
    if (TI::conforms(t, QString::fromLatin1(TI::rtf)))
        return Format::of(DocumentFormat::rtf);
    const std::pair<const char *, DocumentFormat> documents[] = {
        {"org.openxmlformats.wordprocessingml.document", DocumentFormat::docx},
        {"com.microsoft.word.doc", DocumentFormat::doc},
        {"org.oasis-open.opendocument.text", DocumentFormat::odt},
    };
    // An identifier in the table that is not declared is passed over, so the type goes on to the
    // HTML and text tests.
    for (const auto &[id, f] : documents)
        if (TI::isDeclared(QString::fromLatin1(id)) && TI::conforms(t, QString::fromLatin1(id)))
            return Format::of(f);
    // Plain text has to stay the last test: a type that conforms to both HTML and text must be
    // read as HTML, or its tags would show up as text.
    if (TI::conforms(t, QString::fromLatin1(TI::html)) || t == QLatin1String(TI::xhtml))
        return Format::html();
    if (TI::conforms(t, QString::fromLatin1(TI::text)))
        return Format::plainText();
    return std::nullopt;
}

namespace {

// The no-break spaces count as white space here and collapse like any other. The range stops at
// U+200A, so the zero width characters from U+200B on are kept as text.
bool isWhiteSpace(char32_t c)
{
    switch (c) {
    case 0x09: case 0x0A: case 0x0B: case 0x0C: case 0x0D: case 0x20: case 0x85: case 0xA0:
    case 0x1680: case 0x2028: case 0x2029: case 0x202F: case 0x205F: case 0x3000:
        return true;
    default:
        return c >= 0x2000 && c <= 0x200A;
    }
}

} // namespace

// For "<p>a  b</p><p>c</p>" the result is "a b", a line feed, "c" and a line feed: the first tag
// adds nothing to empty output, and the second start tag finds a line feed already there.
QString ExtractableText::htmlText(const QString &html, qsizetype maxCharacters)
{
    if (maxCharacters <= 0)
        return {};
    QString out;
    qsizetype count = 0;
    // White space owed from an earlier token. It survives inline tags, so "a <b>b</b>" keeps its
    // space, and is dropped at a line break.
    bool pending = false;
    auto lastIsLineFeed = [&] { return !out.isEmpty() && out.back() == QLatin1Char('\n'); };
    auto append = [&](const QString &s) {
        out += s;
        ++count;
    };
    // The importer's tokenizer: the same references decode here as in an imported page.
    HTMLTokenizer tokenizer(html);
    while (auto token = tokenizer.next()) {
        if (token->isText()) {
            const QString &t = token->textValue();
            QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, t);
            qsizetype start = 0;
            bool afterRun = false;
            while (start < t.size()) {
                qsizetype end = finder.toNextBoundary();
                if (end < 0)
                    end = t.size();
                // Working by grapheme keeps a base letter and its combining marks together and
                // counts them as one character.
                const QString grapheme = t.mid(start, end - start);
                start = end;
                const char32_t first = grapheme.toUcs4().value(0);
                if (isWhiteSpace(first)) {
                    afterRun = true;
                    continue;
                }
                // The space is written only when visible text follows, so output never starts with
                // a space and no line starts with one.
                if (pending || afterRun) {
                    if (!out.isEmpty() && !lastIsLineFeed())
                        append(QStringLiteral(" "));
                }
                append(grapheme);
                pending = false;
                afterRun = false;
            }
            if (afterRun)
                pending = true;
        } else {
            // Start and end tags are treated alike from here on.
            const QString &name = token->name;
            if (lineElements().contains(name)) {
                pending = false;
                if (!out.isEmpty() && !lastIsLineFeed())
                    append(QStringLiteral("\n"));
            } else if (name == QLatin1String("td") || name == QLatin1String("th")) {
                // Table cells stay on one line with a space between them: "<td>a</td><td>b</td>"
                // gives "a b".
                pending = true;
            }
        }
        // Checked between tokens, so one long text token is added whole and may overshoot; the cut
        // below removes the excess.
        if (count >= maxCharacters)
            break;
    }
    // Cut at maxCharacters characters (graphemes and the spaces and line feeds added).
    if (count > maxCharacters) {
        // The joined text is divided afresh, because pieces from neighbouring tokens can merge
        // into one grapheme, as when a tag separates a letter from its accent. There may then be
        // fewer graphemes than were counted, and the loop has to stop at the end of the text.
        QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, out);
        qsizetype n = 0;
        qsizetype pos = 0;
        while (n < maxCharacters) {
            const qsizetype next = finder.toNextBoundary();
            if (next < 0)
                break;
            pos = next;
            ++n;
        }
        out.truncate(pos);
    }
    return out;
}

} // namespace tovra
