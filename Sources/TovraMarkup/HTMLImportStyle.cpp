// What tags and inline CSS do to the formatting an element passes down.
#include "TovraCore/LinkPolicy.h"
#include "TovraMarkup/CSSColor.h"
#include "TovraMarkup/HTMLImportBuilder.h"
#include "TovraMarkup/MarkdownImport.h"

#include <QtCore/QSet>
#include <QtCore/QStringList>

namespace tovra {

namespace htmlimport {

namespace {

// A text-align on an inline element is ignored, since only elements for which this is true have
// the property read.
bool takesTextAlignStyle(const QString &name)
{
    static const QSet<QString> extra{QStringLiteral("h1"), QStringLiteral("h2"), QStringLiteral("h3"),
                                     QStringLiteral("h4"), QStringLiteral("h5"), QStringLiteral("h6"),
                                     QStringLiteral("li"), QStringLiteral("ul"), QStringLiteral("ol"),
                                     QStringLiteral("td"), QStringLiteral("th"), QStringLiteral("tr"),
                                     QStringLiteral("pre")};
    return blockElements().contains(name) || extra.contains(name);
}

// Much narrower than the set for CSS. On elements such as img and table, the align attribute
// places the box and says nothing about the text inside, so they are left out.
const QSet<QString> &alignAttributeElements()
{
    static const QSet<QString> set{
        QStringLiteral("p"),  QStringLiteral("div"), QStringLiteral("h1"),    QStringLiteral("h2"),
        QStringLiteral("h3"), QStringLiteral("h4"),  QStringLiteral("h5"),    QStringLiteral("h6"),
        QStringLiteral("td"), QStringLiteral("th"),  QStringLiteral("tr"),    QStringLiteral("thead"),
        QStringLiteral("tbody"), QStringLiteral("tfoot"), QStringLiteral("caption"),
    };
    return set;
}

// False leaves the inherited alignment; true sets `out`, absent for "left" (which clears it).
// (Not a nested optional: GCC warns of its inner value as maybe uninitialised.)
bool alignment(const QString &raw, std::optional<TextAlignment> &out)
{
    // The align attribute arrives as written, so case and outer spaces are removed here.
    const QString value = raw.trimmed().toLower();
    static const QSet<QString> centre{QStringLiteral("center"), QStringLiteral("-webkit-center"),
                                      QStringLiteral("-moz-center"), QStringLiteral("middle")};
    // "end" always means right and "start" always means left, whatever the direction of the text.
    static const QSet<QString> right{QStringLiteral("right"), QStringLiteral("end"), QStringLiteral("-webkit-right"),
                                     QStringLiteral("-moz-right")};
    static const QSet<QString> justify{QStringLiteral("justify"), QStringLiteral("justify-all")};
    static const QSet<QString> left{QStringLiteral("left"),      QStringLiteral("start"),   QStringLiteral("-webkit-left"),
                                    QStringLiteral("-moz-left"), QStringLiteral("initial"), QStringLiteral("-webkit-auto")};
    if (centre.contains(value))
        out = TextAlignment::center;
    else if (right.contains(value))
        out = TextAlignment::right;
    else if (justify.contains(value))
        out = TextAlignment::justify;
    else if (left.contains(value))
        out = std::nullopt;
    else
        return false;
    return true;
}

bool isOneOf(const QString &name, std::initializer_list<const char *> names)
{
    for (const char *n : names)
        if (name == QLatin1String(n))
            return true;
    return false;
}

} // namespace

// Works out the formatting for an element's content from a copy of the current state, and changes
// nothing in the builder. Tags are applied before the matching CSS, so the style wins: <b
// style="font-weight:normal"> ends up not bold.
Inherited Builder::adjusted(const QString &name, const Attributes &attributes,
                            const QHash<QString, QString> &style) const
{
    Inherited s = state();
    const auto css = [&](const char *property) -> std::optional<QString> {
        const auto it = style.constFind(QLatin1String(property));
        if (it == style.constEnd())
            return std::nullopt;
        return *it;
    };
    // Once set, displayNone is passed down and no descendant can clear it. This differs from
    // invisible, which a nested visibility:visible turns off again.
    if (attributes.contains(QStringLiteral("hidden")) || css("display") == QLatin1String("none"))
        s.displayNone = true;
    if (const auto visibility = css("visibility")) {
        if (*visibility == QLatin1String("hidden") || *visibility == QLatin1String("collapse"))
            s.invisible = true;
        else if (*visibility == QLatin1String("visible"))
            s.invisible = false;
    }
    // Word puts mso-list:ignore on the bullet or number that it writes out as text, so this
    // content is a marker and not part of the paragraph.
    if (css("mso-list") == QLatin1String("ignore"))
        s.marker = true;
    // The prefix covers pre, pre-wrap and pre-line. Any other value, such as normal or nowrap,
    // turns an inherited setting off.
    if (const auto whiteSpace = css("white-space"))
        s.preserveWhitespace = whiteSpace->startsWith(QLatin1String("pre")) || *whiteSpace == QLatin1String("break-spaces");
    // Bold is a flag of its own and not a mark, and font-weight below may set or clear it.
    if (isOneOf(name, {"b", "strong"}))
        s.bold = true;
    if (isOneOf(name, {"i", "em", "cite", "dfn", "var"}))
        s.marks.insert(MarkSet::italic);
    if (isOneOf(name, {"u", "ins"}))
        s.marks.insert(MarkSet::underline);
    if (isOneOf(name, {"s", "strike", "del"}))
        s.marks.insert(MarkSet::strike);
    if (name == QLatin1String("sup"))
        s.marks = s.marks.adding(MarkSet::superscript);
    if (name == QLatin1String("sub"))
        s.marks = s.marks.adding(MarkSet::subscript);
    // Inside preformatted content the block is code already, so the mark is left off. The
    // font-family test below follows the same rule.
    if (isOneOf(name, {"code", "kbd", "samp", "tt"}) && preDepth == 0)
        s.marks.insert(MarkSet::code);
    if (name == QLatin1String("a")) {
        if (const auto it = attributes.constFind(QStringLiteral("href")); it != attributes.constEnd()) {
            // The fileLinks hook sees the address first, but its answer counts only if it reads as
            // a note link. Otherwise the original address goes through LinkPolicy. If that refuses
            // it too, the link passed down from outside stays.
            std::optional<QString> rewritten = fileLinks ? fileLinks(*it) : std::nullopt;
            if (rewritten && NoteLink::fromHref(*rewritten))
                s.link = rewritten;
            else if (auto target = LinkPolicy::sanitize(*it))
                s.link = target;
        }
    }
    // Assigns in both directions, so a weight of normal or 400 removes bold set by the tag or an
    // ancestor.
    if (const auto weight = css("font-weight"))
        s.bold = HTMLImport::isBold(*weight);
    // Only adds italic. Other values leave the inherited mark as it is.
    if (const auto fontStyle = css("font-style"))
        if (fontStyle->contains(QLatin1String("italic")) || fontStyle->contains(QLatin1String("oblique")))
            s.marks.insert(MarkSet::italic);
    const auto decoration = css("text-decoration");
    const auto decorationLine = css("text-decoration-line");
    if (decoration || decorationLine) {
        // Joining the shorthand and the line property lets one search cover both. A value of none
        // matches neither word, so inherited lines stay.
        const QString both = decoration.value_or(QString()) + QLatin1Char(' ') + decorationLine.value_or(QString());
        if (both.contains(QLatin1String("underline")))
            s.marks.insert(MarkSet::underline);
        if (both.contains(QLatin1String("line-through")))
            s.marks.insert(MarkSet::strike);
    }
    if (const auto vertical = css("vertical-align")) {
        if (*vertical == QLatin1String("super"))
            s.marks = s.marks.adding(MarkSet::superscript);
        else if (*vertical == QLatin1String("sub"))
            s.marks = s.marks.adding(MarkSet::subscript);
    }
    // Comes before text-align and the align attribute, so that either can still override the tag.
    if (name == QLatin1String("center"))
        s.align = TextAlignment::center;
    std::optional<QString> alignValue;
    if (takesTextAlignStyle(name))
        alignValue = css("text-align");
    // The attribute is used only when no text-align was taken from the style.
    if (!alignValue && alignAttributeElements().contains(name))
        if (const auto it = attributes.constFind(QStringLiteral("align")); it != attributes.constEnd())
            alignValue = *it;
    // An absent value after a successful match means left and clears the inherited alignment. An
    // unknown word such as "inherit" leaves it alone.
    if (std::optional<TextAlignment> value; alignValue && alignment(*alignValue, value))
        s.align = value;
    if (const auto family = css("font-family"); family && HTMLImport::isMonospace(*family) && preDepth == 0)
        s.marks.insert(MarkSet::code);
    // Set ahead of the background step, so a colour found there replaces this default.
    if (name == QLatin1String("mark"))
        s.colors.highlight = QString::fromLatin1(CSSColor::defaultHighlight);
    // The CSS colour comes after the font tag's and so takes precedence. A colour that cannot be
    // parsed changes nothing.
    if (name == QLatin1String("font"))
        if (const auto it = attributes.constFind(QStringLiteral("color")); it != attributes.constEnd())
            if (const auto color = CSSColor::parse(*it))
                s.colors.text = CSSColor::meaningfulText(*color);
    if (const auto value = css("color"))
        if (const auto color = CSSColor::parse(*value))
            s.colors.text = CSSColor::meaningfulText(*color);
    // A background counts as a highlight only on inline elements. The background-color property is
    // preferred, and the shorthand is read only when that is missing.
    if (CSSColor::isInlineElement(name)) {
        auto background = css("background-color");
        if (!background)
            background = css("background");
        if (background)
            if (const auto color = CSSColor::parse(*background))
                s.colors.highlight = CSSColor::meaningfulHighlight(*color);
    }
    return s;
}

} // namespace htmlimport

// Splits a style attribute into lower-case names and values, which the comparisons in adjusted
// depend on. When a property is repeated, the last declaration wins.
QHash<QString, QString> HTMLImport::style(const std::optional<QString> &attribute)
{
    QHash<QString, QString> out;
    if (!attribute || attribute->isEmpty())
        return out;
    for (const QString &declaration : attribute->split(QLatin1Char(';'), Qt::SkipEmptyParts)) {
        qsizetype colon = -1;
        for (qsizetype i = 0; i < declaration.size(); ++i) {
            // Splits at the first colon that has a name before it, so further colons stay in the
            // value: "a:b:c" gives the name "a" and the value "b:c".
            if (declaration.at(i) == QLatin1Char(':') && !declaration.left(i).trimmed().isEmpty()) {
                colon = i;
                break;
            }
        }
        if (colon < 0)
            continue;
        const QString name = declaration.left(colon).trimmed().toLower();
        QString value = declaration.mid(colon + 1).trimmed().toLower();
        if (value.isEmpty())
            continue;
        // Cuts the priority off and then the space before it, so "red !important" is stored as
        // "red" and compares equal to the plain word.
        if (const qsizetype important = value.indexOf(QLatin1String("!important")); important >= 0) {
            value.truncate(important);
            while (!value.isEmpty() && (value.back() == QLatin1Char(' ') || value.back() == QLatin1Char('\t')))
                value.chop(1);
        }
        out.insert(name, value);
    }
    return out;
}

// Expects lower-case input, as style returns it. "bold", "bolder" and "600" are bold. "500" is
// not, nor are "normal" and "lighter", which have no leading digits.
bool HTMLImport::isBold(const QString &weight)
{
    if (weight.startsWith(QLatin1String("bold")))
        return true;
    qsizetype digits = 0;
    while (digits < weight.size() && weight.at(digits).isDigit())
        ++digits;
    bool ok = false;
    const long long value = weight.left(digits).toLongLong(&ok);
    return digits > 0 && ok && value >= 600;
}

// Only the first family counts, as it is the preferred font: "Menlo, Arial" is monospace, while
// "Arial, monospace" is not.
bool HTMLImport::isMonospace(const QString &family)
{
    const QStringList families = family.split(QLatin1Char(','), Qt::SkipEmptyParts);
    if (families.isEmpty())
        return false;
    QString first = families.first();
    const auto strip = [](QChar c) { return c == QLatin1Char(' ') || c == QLatin1Char('"') || c == QLatin1Char('\''); };
    // Removes quotes and spaces from both ends, so a quoted "Courier New" matches its entry in the
    // set.
    while (!first.isEmpty() && strip(first.front()))
        first.remove(0, 1);
    while (!first.isEmpty() && strip(first.back()))
        first.chop(1);
    first = first.toLower();
    static const QSet<QString> mono{QStringLiteral("monospace"), QStringLiteral("courier"),
                                    QStringLiteral("courier new"), QStringLiteral("menlo"),
                                    QStringLiteral("monaco"), QStringLiteral("consolas"),
                                    QStringLiteral("sf mono"), QStringLiteral("source code pro")};
    return mono.contains(first);
}

// Gathers candidates in order of preference, attributes before classes, and returns the first that
// MarkdownImport::codeLanguage accepts. An unusable lang attribute therefore does not hide a class
// such as "language-python".
std::optional<QString> HTMLImport::language(const Attributes &attributes)
{
    QStringList candidates;
    for (const char *name : {"data-language", "data-lang", "lang"})
        if (const auto it = attributes.constFind(QLatin1String(name)); it != attributes.constEnd())
            candidates << *it;
    for (const QString &cls : attributes.value(QStringLiteral("class")).split(QLatin1Char(' '), Qt::SkipEmptyParts))
        for (const char *prefix : {"language-", "lang-", "highlight-source-"})
            if (cls.startsWith(QLatin1String(prefix)))
                candidates << cls.mid(qsizetype(qstrlen(prefix)));
    for (const QString &candidate : candidates)
        if (std::optional<QString> language = MarkdownImport::codeLanguage(candidate))
            return language;
    return std::nullopt;
}

} // namespace tovra
