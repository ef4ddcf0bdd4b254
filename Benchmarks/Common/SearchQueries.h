// The 50 queries the search figures time, and the MATCH expression each reaches the full-text
// table with (the floor's query).
#pragma once

#include "TovraCore/NoteQuery.h"

#include <QtCore/QString>

namespace tovra::bench {

inline constexpr const char *searchQueries[50] = {
    // one word
    "love", "money", "computer", "truth", "woman", "wisdom", "friend", "war", "god", "life",
    "happiness", "fool", "science", "music", "dog", "power", "night", "king", "death", "beer",
    // two words
    "love money", "good time", "old man", "never give", "great minds", "life death", "young people",
    "hard work", "true friend", "human nature",
    // phrases
    "\"the world\"", "\"of the\"", "\"in love\"", "\"a man\"", "\"too late\"", "\"no one\"",
    "\"the future\"", "\"for ever\"",
    // prefixes
    "comp", "philos", "happ", "wom", "mathem", "progr", "polit",
    // field operators
    "intitle:love", "intitle:man", "intitle:\"the world\"", "intitle:time", "intitle:god",
};

inline QString floorExpression(const QString &text)
{
    const auto query = NoteQuery::parse(text);
    if (query && query->isPlainText())
        return query->plainTextExpression().value_or(QString());
    const QString value = query->value();
    return NoteQuery::ftsExpression(value, value.contains(QLatin1Char(' ')), QStringLiteral("title")).value_or(QString());
}

} // namespace tovra::bench
