// The values the syntax highlighter answers with: coloured spans of a code text, the language
// used, and the languages the engine knows. Positions count UTF-16 code units of the code.
#pragma once

#include <QtCore/QHashFunctions>
#include <QtCore/QList>
#include <QtCore/QString>
#include <QtCore/QStringList>

#include <optional>

namespace tovra {

struct HighlightToken {
    qsizetype location = 0;
    qsizetype length = 0;
    // highlight.js's dotted scope: "keyword", "title.function", "title.class.inherited".
    QString scope;

    qsizetype end() const { return location + length; }
    friend bool operator==(const HighlightToken &, const HighlightToken &) = default;
};

struct HighlightResult {
    // Ascending, never overlapping.
    QList<HighlightToken> tokens;
    // The canonical id of the language used; absent when none was found.
    std::optional<QString> language;

    static HighlightResult empty() { return {}; }
    friend bool operator==(const HighlightResult &, const HighlightResult &) = default;
};

struct HighlightLanguage {
    QString id;
    QString name;
    QStringList aliases;

    friend bool operator==(const HighlightLanguage &, const HighlightLanguage &) = default;
};

inline size_t qHash(const HighlightToken &t, size_t seed = 0)
{
    return qHashMulti(seed, t.location, t.length, t.scope);
}

inline size_t qHash(const HighlightLanguage &l, size_t seed = 0)
{
    return qHashMulti(seed, l.id, l.name, l.aliases);
}

} // namespace tovra
