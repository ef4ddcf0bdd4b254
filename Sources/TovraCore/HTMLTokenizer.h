// A forgiving HTML tokenizer: start tags with attributes, end tags and text with character
// references decoded. Never fails and builds no tree; comments, declarations, processing
// instructions and raw-text elements (script, style, svg, ...) never reach the caller.
// A value for one pass over one text; callable from any thread. It lives beside the document
// model so the HTML importer and the search text of HTML attachments read pages alike.
#pragma once

#include <QtCore/QHash>
#include <QtCore/QString>

#include <optional>
#include <vector>

namespace tovra {

struct HTMLToken {
    enum class Kind : std::uint8_t { startTag, endTag, text };

    Kind kind = Kind::text;
    // Tag name (ASCII letters lowered) for tags; the decoded text for text.
    QString name{};
    // Keyed by lowered name; the first occurrence of a name wins, at most 64.
    QHash<QString, QString> attributes{};
    bool selfClosing = false;

    static HTMLToken startTag(QString name, QHash<QString, QString> attributes = {}, bool selfClosing = false)
    {
        return HTMLToken{Kind::startTag, std::move(name), std::move(attributes), selfClosing};
    }
    static HTMLToken endTag(QString name) { return HTMLToken{Kind::endTag, std::move(name), {}, false}; }
    static HTMLToken text(QString text) { return HTMLToken{Kind::text, std::move(text), {}, false}; }

    bool isText() const { return kind == Kind::text; }
    // The text of a text token.
    const QString &textValue() const { return name; }

    friend bool operator==(const HTMLToken &, const HTMLToken &) = default;
};

void PrintTo(const HTMLToken &token, std::ostream *os);

class HTMLTokenizer {
public:
    static constexpr int maxAttributes = 64;

    explicit HTMLTokenizer(const QString &html);

    // The next token, or absent at the end. Text is never merged across calls.
    std::optional<HTMLToken> next();

    // Every token at once, adjacent text tokens merged.
    static std::vector<HTMLToken> tokenize(const QString &html);

    // The elements whose content is skipped unread.
    static bool isRawTextElement(const QString &name);
    // A named reference's character, or absent (case-sensitive).
    static std::optional<char32_t> namedReference(const QString &name);
    static bool isLegacyReference(const QString &name);

private:
    std::optional<HTMLToken> markup();
    QString readText();
    void appendReference(QString &out, bool inAttribute);
    void skipDeclarationOrComment();
    QString tagName();
    void skipWhitespace();
    void readAttribute(QHash<QString, QString> &attributes);
    void skipRawText(const QString &name);
    void skipPast(char32_t c);
    bool matches(const char *pattern) const;
    bool matchesTag(std::size_t at, const QString &prefix, const QString &name) const;
    bool atEnd() const { return m_index >= m_scalars.size(); }

    std::vector<char32_t> m_scalars;
    std::size_t m_index = 0;
};

} // namespace tovra
