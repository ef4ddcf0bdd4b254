#include "TovraText/SyntaxTheme.h"

#include <QtCore/QHash>
#include <QtCore/QStringList>

namespace tovra::SyntaxTheme {

namespace {

struct SyntaxThemeEntry {
    const char *name;
    QRgb light;
    QRgb dark;
};

constexpr SyntaxThemeEntry kSyntaxThemeEntries[] = {
    {"keyword", 0xAD3DA4, 0xFC5FA3},  {"type", 0x3E8087, 0x5DD8FF},     {"string", 0xD12F1B, 0xFC6A5D},
    {"number", 0x272AD8, 0xD0BF69},   {"comment", 0x707F8C, 0x6C7986},  {"meta", 0x78492A, 0xFD8F3F},
    {"function", 0x326D74, 0x67B7A4}, {"variable", 0x0F68A0, 0x41A1C0}, {"regexp", 0x8A6E0B, 0xD9C97C},
    {"addition", 0x1C7F3C, 0x6BCB77}, {"deletion", 0xC0392B, 0xFF6B6B},
};

const QHash<QString, QString> &syntaxWholeScopes()
{
    static const QHash<QString, QString> table = {
        {"title.function", "function"}, {"title.function.invoke", "function"}, {"title.class", "type"},
        {"title.class.inherited", "type"}, {"type", "type"},                  {"built_in", "type"},
        {"variable.language", "keyword"}, {"variable.constant", "keyword"},   {"literal", "keyword"},
    };
    return table;
}

const QHash<QString, QString> &syntaxFirstComponents()
{
    static const QHash<QString, QString> table = {
        {"keyword", "keyword"},       {"selector-tag", "keyword"},   {"section", "keyword"},
        {"tag", "keyword"},           {"string", "string"},          {"char", "string"},
        {"template-tag", "string"},   {"subst", "string"},           {"number", "number"},
        {"bullet", "number"},         {"comment", "comment"},        {"doctag", "comment"},
        {"quote", "comment"},         {"meta", "meta"},              {"attr", "meta"},
        {"attribute", "meta"},        {"selector-id", "meta"},       {"selector-class", "meta"},
        {"selector-attr", "meta"},    {"selector-pseudo", "meta"},   {"title", "function"},
        {"name", "function"},         {"symbol", "function"},        {"property", "function"},
        {"variable", "variable"},     {"params", "variable"},        {"template-variable", "variable"},
        {"regexp", "regexp"},         {"link", "regexp"},            {"addition", "addition"},
        {"deletion", "deletion"},
    };
    return table;
}

} // namespace

const QStringList &colorNames()
{
    static const QStringList names = [] {
        QStringList list;
        for (const auto &e : kSyntaxThemeEntries)
            list.append(QLatin1String(e.name));
        return list;
    }();
    return names;
}

std::optional<QString> colorName(const QString &scope)
{
    if (const auto whole = syntaxWholeScopes().constFind(scope); whole != syntaxWholeScopes().constEnd())
        return *whole;
    const qsizetype dot = scope.indexOf(u'.');
    const QString first = dot < 0 ? scope : scope.left(dot);
    if (const auto part = syntaxFirstComponents().constFind(first); part != syntaxFirstComponents().constEnd())
        return *part;
    return std::nullopt;
}

std::optional<QColor> color(const QString &name, bool dark)
{
    for (const auto &e : kSyntaxThemeEntries)
        if (name == QLatin1String(e.name))
            return QColor::fromRgb(dark ? e.dark : e.light);
    return std::nullopt;
}

} // namespace tovra::SyntaxTheme
