// The phrases of a full-text search marked in a note's stored title and body, byte for byte
// as the full-text table's own highlight() and 12-token snippet() mark them, but from the
// texts alone, without running the match again. Used on the thread of the connection it
// was made from, while that connection is open.
#pragma once

#include <QtCore/QByteArray>
#include <QtCore/QString>

#include <optional>
#include <string>
#include <vector>

struct sqlite3;
struct Fts5Tokenizer;
struct fts5_tokenizer;

namespace tovra {

class SearchMarks {
public:
    // Matches are opened with U+0002, closed with U+0003, and cut text shows "…".
    static constexpr const char *kOpen = "\x02";
    static constexpr const char *kClose = "\x03";
    static constexpr const char *kEllipsis = "…";
    static constexpr int kSnippetTokens = 12;

    // Nothing when the connection offers no "unicode61" tokenizer, or when a phrase is not a
    // quoted string (with doubled inner quotes, optionally followed by "*") or holds no word:
    // the caller then asks the full-text table itself.
    static std::optional<SearchMarks> make(sqlite3 *db, const std::vector<QString> &phrases);

    SearchMarks(SearchMarks &&other) noexcept;
    SearchMarks &operator=(SearchMarks &&other) noexcept;
    SearchMarks(const SearchMarks &) = delete;
    SearchMarks &operator=(const SearchMarks &) = delete;
    ~SearchMarks();

    // A column's text as stored; `null` stands for SQL NULL.
    struct Text {
        const char *data = nullptr;
        int size = 0;
        bool null = true;
        static Text of(const QByteArray &bytes, bool isNull) { return {bytes.constData(), int(bytes.size()), isNull}; }
    };

    // What highlight() gives for the column holding `text`; a null string for NULL.
    QString highlight(Text text) const;
    // What snippet() with the marks above and 12 tokens gives for the column holding `text`.
    QString snippet(Text text) const;
    // Whether every phrase occurs in one of the texts: whether the row matches the phrases
    // joined by spaces.
    bool matchesAll(const std::vector<Text> &columns) const;

private:
    struct Phrase {
        std::vector<std::string> tokens;
        bool prefix = false;
    };
    struct Token {
        int start = 0;
        int end = 0;
        std::string text;
    };
    struct Instance {
        int phrase = 0;
        int position = 0;
    };

    SearchMarks(Fts5Tokenizer *tokenizer, const fts5_tokenizer *methods);
    std::vector<Token> tokens(Text text, int flags) const;
    std::vector<Instance> instances(const std::vector<Token> &tokens) const;

    Fts5Tokenizer *m_tokenizer = nullptr; // Owned; deleted through m_delete.
    int (*m_tokenize)(Fts5Tokenizer *, void *, int, const char *, int,
                      int (*)(void *, int, const char *, int, int, int)) = nullptr;
    void (*m_delete)(Fts5Tokenizer *) = nullptr;
    std::vector<Phrase> m_phrases;
};

} // namespace tovra
