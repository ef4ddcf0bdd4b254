// The search language shared by the search field, the note list's filter and saved
// searches: text to a `NoteQuery` tree, plus the pure operations on such trees
// (quoting, plain-text detection, FTS5 phrases, positive terms). Pure; any thread.
#pragma once

#include "TovraFoundation/Instant.h"

#include <QtCore/QString>
#include <QtCore/QTimeZone>

#include <array>
#include <memory>
#include <optional>
#include <vector>

namespace tovra {

class NoteQuery {
public:
    enum class Kind { Text, Field, Not, And, Or };
    enum class Field { Tag, Notebook, Stack, Intitle, Is, Has, Created, Updated, Near };
    static constexpr std::array<Field, 9> allFields{Field::Tag,     Field::Notebook, Field::Stack,
                                                    Field::Intitle, Field::Is,       Field::Has,
                                                    Field::Created, Field::Updated,  Field::Near};
    static QString fieldName(Field field);
    static std::optional<Field> fieldFromName(const QString &lowerCaseName);

    struct Token {
        enum class Kind { Word, Field, Open, Close, Minus, And, Or, Not };
        Kind kind = Kind::Word;
        QString name;  // the canonical field name (Field tokens)
        QString value; // the word or the field's value
        bool quoted = false;
        friend bool operator==(const Token &, const Token &) = default;
    };

    static constexpr int maxTerms = 64;
    static constexpr int maxDepth = 8;

    static NoteQuery text(QString value, bool phrase);
    static NoteQuery field(Field field, QString value);
    static NoteQuery negation(NoteQuery query);
    static NoteQuery conjunction(std::vector<NoteQuery> children);
    static NoteQuery disjunction(std::vector<NoteQuery> children);

    Kind kind() const { return m_kind; }
    // Text: the word or phrase; Field: the value.
    const QString &value() const { return m_value; }
    bool isPhrase() const { return m_phrase; }
    Field fieldKind() const { return m_field; }
    // And/Or: the children; Not: one child.
    const std::vector<NoteQuery> &children() const { return m_children; }

    // No query when the text yields no term. Never fails.
    static std::optional<NoteQuery> parse(const QString &text);
    static std::vector<Token> tokenize(const QString &text);
    // The value as a quoted string of the language; reading it back gives the value.
    static QString quoted(const QString &value);
    // Holds a letter, a number or a private-use character.
    static bool isSearchable(const QString &text);

    bool isPlainText() const;
    std::optional<std::vector<QString>> plainTextPhrases() const;
    std::optional<QString> plainTextExpression() const;
    std::vector<QString> positiveTerms() const;

    // A user's term as an FTS5 match expression; none when the value is not searchable.
    static std::optional<QString> ftsExpression(const QString &value, bool phrase,
                                                const std::optional<QString> &column = std::nullopt);

    struct Day {
        Instant start;
        bool before = false;
        friend bool operator==(const Day &, const Day &) = default;
    };
    // "[<|>]YYYY-M[M]-D[D]" in `zone`; none for any other form or a day that does not exist.
    static std::optional<Day> day(const QString &value, const QTimeZone &zone);

    // Compact structural text for tests and logs: and(text(a), not(field(tag, x))).
    QString debugText() const;

    friend bool operator==(const NoteQuery &a, const NoteQuery &b);
    friend bool operator!=(const NoteQuery &a, const NoteQuery &b) { return !(a == b); }

private:
    Kind m_kind = Kind::Text;
    Field m_field = Field::Tag;
    bool m_phrase = false;
    QString m_value;
    std::vector<NoteQuery> m_children;
};

void PrintTo(const NoteQuery &query, std::ostream *os);

} // namespace tovra
