/*
 * Checks how an attachment's text becomes readable, using tables of inputs and expected results.
 * The three steps follow each other: a type identifier is settled from the stored type, filename
 * and MIME type, the type is mapped to a format or to none, and HTML is reduced to plain text. The
 * functions are static and need no library, so a new case is just another row.
 */
#include "TovraCore/ExtractableText.h"
#include "TovraPlatform/TypeIdentifiers.h"

#include <gtest/gtest.h>

namespace tovra {
namespace {

using Format = ExtractableText::Format;
using DF = ExtractableText::DocumentFormat;

TEST(ExtractableText, TypeIdentifiers)
{
    struct Case {
        std::optional<QString> stored;
        QString filename;
        std::optional<QString> mime;
        std::optional<QString> expected;
    };
    // The rows fix the precedence: a stored type beats the filename, and a known extension beats
    // the MIME type, so archive.zip sent as text/plain stays a zip archive. Case in the extension
    // and parameters such as charset do not matter. The name .profile counts as having no
    // extension.
    const Case cases[] = {
        {QStringLiteral("public.png"), QStringLiteral("notes.rtf"), std::nullopt, QStringLiteral("public.png")},
        {std::nullopt, QStringLiteral("Notes.RTF"), std::nullopt, QStringLiteral("public.rtf")},
        {std::nullopt, QStringLiteral("README"), QStringLiteral("text/plain; charset=utf-8"), QStringLiteral("public.plain-text")},
        {std::nullopt, QStringLiteral("data.qqqz"), std::nullopt, std::nullopt},
        {std::nullopt, QStringLiteral(".profile"), std::nullopt, std::nullopt},
        {std::nullopt, QStringLiteral("archive.zip"), QStringLiteral("text/plain"), QStringLiteral("public.zip-archive")},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.filename.toStdString());
        EXPECT_EQ(ExtractableText::typeIdentifier(c.stored, c.filename, c.mime), c.expected);
    }
}

TEST(ExtractableText, FormatsByConformance)
{
    struct Case {
        std::optional<QString> type;
        std::optional<Format> expected;
    };
    // Specific types must be decided before general ones. JSON, Python and XML sources fall back
    // to plain text, but HTML and XHTML have their own format and SVG yields none, although it is
    // XML too.
    const Case cases[] = {
        {QStringLiteral("public.rtf"), Format::of(DF::rtf)},
        {QStringLiteral("com.apple.rtfd"), std::nullopt},
        {QStringLiteral("com.apple.flat-rtfd"), std::nullopt},
        {QStringLiteral("com.apple.webarchive"), std::nullopt},
        {QStringLiteral("public.svg-image"), std::nullopt},
        {QStringLiteral("org.openxmlformats.wordprocessingml.document"), Format::of(DF::docx)},
        {QStringLiteral("com.microsoft.word.doc"), Format::of(DF::doc)},
        {QStringLiteral("org.oasis-open.opendocument.text"), Format::of(DF::odt)},
        {QStringLiteral("public.html"), Format::html()},
        {QStringLiteral("public.xhtml"), Format::html()},
        {QStringLiteral("public.plain-text"), Format::plainText()},
        {QStringLiteral("public.json"), Format::plainText()},
        {QStringLiteral("public.python-script"), Format::plainText()},
        {QStringLiteral("public.xml"), Format::plainText()},
        {QStringLiteral("com.adobe.pdf"), std::nullopt},
        {QStringLiteral("public.jpeg"), std::nullopt},
        {QStringLiteral("public.zip-archive"), std::nullopt},
        {QStringLiteral("dyn.ah62d4rv4ge80"), std::nullopt},
        {std::nullopt, std::nullopt},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.type.value_or(QStringLiteral("(none)")).toStdString());
        EXPECT_EQ(ExtractableText::format(c.type), c.expected);
    }
}

TEST(ExtractableText, HTMLToText)
{
    // The limit counts characters of the output, not of the markup: "abcdef" with a limit of 3
    // gives "abc", without the line break that would follow.
    struct Case {
        const char *html;
        qsizetype max;
        const char *expected;
    };
    // Breaks before the first text are dropped and later runs collapse into one, so
    // "<br><br>x<br><br>" gives "x" and one line break. Table cells are parted by a space, rows by
    // a line break. Nested svg elements are counted by depth, so the inner end tag does not let
    // "t" through. Numeric references are repaired as in HTML: 150 becomes an en dash and 0 the
    // replacement character.
    const Case cases[] = {
        {"<p>One</p><p>Two</p>", 100, "One\nTwo\n"},
        {"a <b>b</b>c", 100, "a bc"},
        {"a<b> b</b>", 100, "a b"},
        {"  lead", 100, "lead"},
        {"<tr><td>1</td><td>2</td></tr><tr><td>3</td></tr>", 100, "1 2\n3\n"},
        {"x<script>if (a<b) y();</script>z", 100, "xz"},
        {"a<!-- c -->b", 100, "ab"},
        {"<svg><svg></svg>t</svg>u", 100, "u"},
        {"a &lt; b&nbsp;c", 100, "a < b c"},
        {"a < b", 100, "a < b"},
        {"<br><br>x<br><br>", 100, "x\n"},
        {"<p>abcdef</p>", 3, "abc"},
        {"<p>abc</p>", 0, ""},
        {"&#x41;&#66;&#150;&#0;&amp x", 100, "AB\u2013\uFFFD& x"},
        {"<img alt=\"a > b\">c<a href='x'>d</a><!unterminated", 100, "cd"},
        {"<title>T</title><style>p{}</style>body", 100, "body"},
        {"a<!-- open", 100, "a"},
        {"K&ouml;ln &Eacute;t&eacute; &yuml;&AElig;&frac12;&unknown;", 100, "Köln Été ÿÆ½&unknown;"},
        // Every name of the importer's table; without ";" only the legacy names.
        {"&rarr;&alpha;&minus;&check; c&oelig;ur wait&hellip &amp &copy &notit;", 100,
         "→α−✓ cœur wait&hellip & © ¬it;"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.html);
        EXPECT_EQ(ExtractableText::htmlText(QString::fromUtf8(c.html), c.max), QString::fromUtf8(c.expected));
    }
    // Pins the size of the set of line-breaking elements, so adding or removing one has to be
    // matched here.
    EXPECT_EQ(ExtractableText::lineElements().size(), 43);
}

} // namespace
} // namespace tovra
