#include "TovraCore/ExtractableText.h"

#include "TovraPlatform/TypeIdentifiers.h"

#include <QtCore/QHash>
#include <QtCore/QTextBoundaryFinder>

#include <vector>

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
    if (stored)
        return stored;
    const QString extension = TI::pathExtension(filename);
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
    for (const auto &[id, f] : documents)
        if (TI::isDeclared(QString::fromLatin1(id)) && TI::conforms(t, QString::fromLatin1(id)))
            return Format::of(f);
    if (TI::conforms(t, QString::fromLatin1(TI::html)) || t == QLatin1String(TI::xhtml))
        return Format::html();
    if (TI::conforms(t, QString::fromLatin1(TI::text)))
        return Format::plainText();
    return std::nullopt;
}

namespace {

// The least of an HTML tokenizer that reading text needs: text with character references
// decoded, tag names, and nothing for comments, declarations and raw-text elements.
class Tokenizer {
public:
    struct Token {
        enum class Kind { start, end, text } kind;
        QString value; // tag name (lower case) or text
    };

    explicit Tokenizer(const QString &html) : m_s(html.toUcs4()) {}

    std::optional<Token> next()
    {
        while (m_i < m_s.size()) {
            if (m_s[m_i] != U'<')
                return Token{Token::Kind::text, text()};
            const qsizetype lt = m_i;
            ++m_i;
            if (m_i >= m_s.size())
                return Token{Token::Kind::text, QStringLiteral("<")};
            const char32_t c = m_s[m_i];
            if (c == U'!') {
                skipDeclaration();
                continue;
            }
            if (c == U'?') {
                skipPast(U'>');
                continue;
            }
            if (c == U'/') {
                ++m_i;
                if (m_i < m_s.size() && isLetter(m_s[m_i])) {
                    const QString name = tagName();
                    skipPast(U'>');
                    return Token{Token::Kind::end, name};
                }
                skipPast(U'>');
                continue;
            }
            if (isLetter(c)) {
                const QString name = tagName();
                const bool selfClosing = skipTag();
                if (!selfClosing && isRawText(name)) {
                    skipRawText(name);
                    continue;
                }
                return Token{Token::Kind::start, name};
            }
            m_i = lt + 1;
            return Token{Token::Kind::text, QStringLiteral("<")};
        }
        return std::nullopt;
    }

private:
    static bool isLetter(char32_t c) { return (c >= U'a' && c <= U'z') || (c >= U'A' && c <= U'Z'); }
    static bool isSpace(char32_t c) { return c == U'\t' || c == U'\n' || c == U'\f' || c == U'\r' || c == U' '; }
    static bool isRawText(const QString &name)
    {
        static const QSet<QString> names{QStringLiteral("script"),   QStringLiteral("style"),    QStringLiteral("title"),
                                         QStringLiteral("textarea"), QStringLiteral("xmp"),      QStringLiteral("iframe"),
                                         QStringLiteral("noembed"),  QStringLiteral("noframes"), QStringLiteral("noscript"),
                                         QStringLiteral("template"), QStringLiteral("svg"),      QStringLiteral("math"),
                                         QStringLiteral("object")};
        return names.contains(name);
    }

    QString tagName()
    {
        QString name;
        while (m_i < m_s.size() && !isSpace(m_s[m_i]) && m_s[m_i] != U'/' && m_s[m_i] != U'>') {
            char32_t c = m_s[m_i++];
            if (c >= U'A' && c <= U'Z')
                c += 32;
            name.append(QString::fromUcs4(&c, 1));
        }
        return name;
    }

    // Skips attributes up to and including ">"; whether the tag ended with "/>".
    bool skipTag()
    {
        char32_t quote = 0;
        char32_t previous = 0;
        while (m_i < m_s.size()) {
            const char32_t c = m_s[m_i++];
            if (quote) {
                if (c == quote)
                    quote = 0;
            } else if (c == U'"' || c == U'\'') {
                quote = c;
            } else if (c == U'>') {
                return previous == U'/';
            }
            previous = c;
        }
        return false;
    }

    void skipPast(char32_t end)
    {
        while (m_i < m_s.size() && m_s[m_i] != end)
            ++m_i;
        if (m_i < m_s.size())
            ++m_i;
    }

    bool startsWith(qsizetype at, const char *ascii) const
    {
        for (qsizetype k = 0; ascii[k]; ++k)
            if (at + k >= m_s.size() || m_s[at + k] != char32_t(ascii[k]))
                return false;
        return true;
    }

    // At "!": a comment or another declaration.
    void skipDeclaration()
    {
        if (startsWith(m_i, "!--")) {
            m_i += 3;
            if (startsWith(m_i, ">")) {
                m_i += 1;
                return;
            }
            if (startsWith(m_i, "->")) {
                m_i += 2;
                return;
            }
            while (m_i < m_s.size()) {
                if (startsWith(m_i, "-->")) {
                    m_i += 3;
                    return;
                }
                if (startsWith(m_i, "--!>")) {
                    m_i += 4;
                    return;
                }
                ++m_i;
            }
            return;
        }
        skipPast(U'>');
    }

    bool tagAt(qsizetype at, const QString &name, bool end) const
    {
        qsizetype k = at + 1 + (end ? 1 : 0);
        if (at >= m_s.size() || m_s[at] != U'<' || (end && (k - 1 >= m_s.size() || m_s[k - 1] != U'/')))
            return false;
        for (QChar ch : name) {
            if (k >= m_s.size())
                return false;
            char32_t c = m_s[k];
            if (c >= U'A' && c <= U'Z')
                c += 32;
            if (c != ch.unicode())
                return false;
            ++k;
        }
        return k >= m_s.size() || isSpace(m_s[k]) || m_s[k] == U'/' || m_s[k] == U'>';
    }

    void skipRawText(const QString &name)
    {
        const bool nests = name == QLatin1String("svg") || name == QLatin1String("math");
        int depth = 1;
        while (m_i < m_s.size()) {
            if (tagAt(m_i, name, true)) {
                m_i += 2 + name.size();
                skipPast(U'>');
                if (--depth == 0)
                    return;
                continue;
            }
            if (nests && tagAt(m_i, name, false)) {
                m_i += 1 + name.size();
                if (!skipTag())
                    ++depth;
                continue;
            }
            ++m_i;
        }
    }

    QString text()
    {
        QString out;
        while (m_i < m_s.size() && m_s[m_i] != U'<') {
            if (m_s[m_i] == U'&') {
                out += reference();
                continue;
            }
            const char32_t c = m_s[m_i];
            out.append(QString::fromUcs4(&c, 1));
            ++m_i;
        }
        return out;
    }

    QString reference()
    {
        ++m_i; // "&"
        if (m_i < m_s.size() && m_s[m_i] == U'#') {
            qsizetype k = m_i + 1;
            int base = 10;
            if (k < m_s.size() && (m_s[k] == U'x' || m_s[k] == U'X')) {
                base = 16;
                ++k;
            }
            const qsizetype digitsStart = k;
            char32_t value = 0;
            bool overflow = false;
            while (k < m_s.size()) {
                const char32_t c = m_s[k];
                int d = -1;
                if (c >= U'0' && c <= U'9')
                    d = int(c - U'0');
                else if (base == 16 && c >= U'a' && c <= U'f')
                    d = int(c - U'a' + 10);
                else if (base == 16 && c >= U'A' && c <= U'F')
                    d = int(c - U'A' + 10);
                if (d < 0)
                    break;
                if (value > 0x10FFFF)
                    overflow = true;
                else
                    value = value * char32_t(base) + char32_t(d);
                ++k;
            }
            if (k == digitsStart)
                return QStringLiteral("&");
            if (k < m_s.size() && m_s[k] == U';')
                ++k;
            m_i = k;
            static const char16_t windows1252[32] = {
                0x20AC, 0x81,   0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
                0x2039, 0x0152, 0x8D,   0x017D, 0x8F,   0x90,   0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
                0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x9D,   0x017E, 0x0178};
            if (overflow || value == 0 || value > 0x10FFFF || (value >= 0xD800 && value <= 0xDFFF))
                value = 0xFFFD;
            else if (value >= 0x80 && value <= 0x9F)
                value = windows1252[value - 0x80];
            return QString::fromUcs4(&value, 1);
        }
        static const QHash<QString, QString> named = [] {
            QHash<QString, QString> table{
            {QStringLiteral("amp"), QStringLiteral("&")},      {QStringLiteral("lt"), QStringLiteral("<")},
            {QStringLiteral("gt"), QStringLiteral(">")},       {QStringLiteral("quot"), QStringLiteral("\"")},
            {QStringLiteral("apos"), QStringLiteral("'")},     {QStringLiteral("nbsp"), QStringLiteral("\u00A0")},
            {QStringLiteral("copy"), QStringLiteral("\u00A9")}, {QStringLiteral("reg"), QStringLiteral("\u00AE")},
            {QStringLiteral("hellip"), QStringLiteral("\u2026")}, {QStringLiteral("mdash"), QStringLiteral("\u2014")},
            {QStringLiteral("ndash"), QStringLiteral("\u2013")}, {QStringLiteral("shy"), QStringLiteral("\u00AD")},
            {QStringLiteral("lsquo"), QStringLiteral("\u2018")}, {QStringLiteral("rsquo"), QStringLiteral("\u2019")},
            {QStringLiteral("ldquo"), QStringLiteral("\u201C")}, {QStringLiteral("rdquo"), QStringLiteral("\u201D")},
            {QStringLiteral("euro"), QStringLiteral("\u20AC")}, {QStringLiteral("bull"), QStringLiteral("\u2022")},
            {QStringLiteral("trade"), QStringLiteral("\u2122")}, {QStringLiteral("thinsp"), QStringLiteral("\u2009")},
            {QStringLiteral("ensp"), QStringLiteral("\u2002")}, {QStringLiteral("emsp"), QStringLiteral("\u2003")},
            {QStringLiteral("laquo"), QStringLiteral("\u00AB")}, {QStringLiteral("raquo"), QStringLiteral("\u00BB")},
            };
            // U+00A0 to U+00FF by their names, in code point order.
            const char *const latin1 =
                "nbsp iexcl cent pound curren yen brvbar sect uml copy ordf laquo not shy reg macr deg plusmn sup2 "
                "sup3 acute micro para middot cedil sup1 ordm raquo frac14 frac12 frac34 iquest Agrave Aacute Acirc "
                "Atilde Auml Aring AElig Ccedil Egrave Eacute Ecirc Euml Igrave Iacute Icirc Iuml ETH Ntilde Ograve "
                "Oacute Ocirc Otilde Ouml times Oslash Ugrave Uacute Ucirc Uuml Yacute THORN szlig agrave aacute "
                "acirc atilde auml aring aelig ccedil egrave eacute ecirc euml igrave iacute icirc iuml eth ntilde "
                "ograve oacute ocirc otilde ouml divide oslash ugrave uacute ucirc uuml yacute thorn yuml";
            char16_t code = 0xA0;
            for (const QString &name : QString::fromLatin1(latin1).split(QLatin1Char(' ')))
                table.insert(name, QString(QChar(code++)));
            return table;
        }();
        QString name;
        qsizetype k = m_i;
        QString best;
        qsizetype bestEnd = -1;
        while (k < m_s.size() && name.size() < 32
               && ((m_s[k] >= U'a' && m_s[k] <= U'z') || (m_s[k] >= U'A' && m_s[k] <= U'Z')
                   || (m_s[k] >= U'0' && m_s[k] <= U'9'))) {
            name.append(QChar(char16_t(m_s[k])));
            ++k;
            if (const auto it = named.constFind(name); it != named.cend()) {
                best = *it;
                bestEnd = k;
            }
        }
        if (bestEnd < 0)
            return QStringLiteral("&");
        m_i = bestEnd;
        if (m_i < m_s.size() && m_s[m_i] == U';')
            ++m_i;
        return best;
    }

    QList<uint> m_s;
    qsizetype m_i = 0;
};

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

QString ExtractableText::htmlText(const QString &html, qsizetype maxCharacters)
{
    if (maxCharacters <= 0)
        return {};
    QString out;
    qsizetype count = 0;
    bool pending = false;
    auto lastIsLineFeed = [&] { return !out.isEmpty() && out.back() == QLatin1Char('\n'); };
    auto append = [&](const QString &s) {
        out += s;
        ++count;
    };
    Tokenizer tokenizer(html);
    while (auto token = tokenizer.next()) {
        if (token->kind == Tokenizer::Token::Kind::text) {
            const QString &t = token->value;
            QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, t);
            qsizetype start = 0;
            bool afterRun = false;
            while (start < t.size()) {
                qsizetype end = finder.toNextBoundary();
                if (end < 0)
                    end = t.size();
                const QString grapheme = t.mid(start, end - start);
                start = end;
                const char32_t first = grapheme.toUcs4().value(0);
                if (isWhiteSpace(first)) {
                    afterRun = true;
                    continue;
                }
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
            const QString &name = token->value;
            if (lineElements().contains(name)) {
                pending = false;
                if (!out.isEmpty() && !lastIsLineFeed())
                    append(QStringLiteral("\n"));
            } else if (name == QLatin1String("td") || name == QLatin1String("th")) {
                pending = true;
            }
        }
        if (count >= maxCharacters)
            break;
    }
    // Cut at maxCharacters characters (graphemes and the spaces and line feeds added).
    if (count > maxCharacters) {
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
