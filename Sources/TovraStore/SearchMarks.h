// The phrases of a full-text search marked in a note's stored title and body, byte for byte
// as the full-text table's own highlight() and 12-token snippet() mark them, but from the
// texts alone, without running the match again. Used while the connection it was made from
// is open, by one thread at a time (a twin serves another thread).
#pragma once

#include <QtCore/QByteArray>
#include <QtCore/QByteArrayView>
#include <QtCore/QString>

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

struct sqlite3;
struct fts5_api;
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

    // Nothing when the SQLite in use is not one these marks follow, when the connection offers
    // no "unicode61" tokenizer, when a phrase is not a quoted string (with doubled inner
    // quotes, optionally followed by "*") or holds no word, or when the phrases hold more
    // than 64 words: the caller then asks the full-text table itself.
    static std::optional<SearchMarks> make(sqlite3 *db, const std::vector<QString> &phrases);
    // The same with the connection's full-text API at hand (fullTextAPI()).
    static std::optional<SearchMarks> make(fts5_api *api, const std::vector<QString> &phrases);
    // The connection's full-text API, valid while it is open; null when it has none (or one
    // older than version 2).
    static fts5_api *fullTextAPI(sqlite3 *db);
    // Whether the SQLite in use marks as these marks do: its 3.40 releases. Others may mark
    // overlapping matches differently, so make() gives nothing there.
    static bool followsLibrary();
    // The same marks with a tokenizer of their own, for use beside these on another thread;
    // nothing when the tokenizer can't be made.
    std::optional<SearchMarks> twin() const;

    // A column's text as stored; `null` stands for SQL NULL.
    struct Text {
        const char *data = nullptr;
        int size = 0;
        bool null = true;
        static Text of(QByteArrayView bytes, bool isNull) { return {bytes.data(), int(bytes.size()), isNull}; }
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
        int size = 0;     // tokens
        int firstBit = 0; // its first token's bit in Token::matches
    };
    // One token of a phrase, as a text token must read to stand in its place.
    struct Pattern {
        std::string text;
        bool prefix = false;
    };
    // A text token: its bytes and, bit by bit, the patterns it stands for.
    struct Token {
        int start = 0;
        int end = 0;
        std::uint64_t matches = 0;
    };
    struct Instance {
        int phrase = 0;
        int position = 0;
    };

    using Create = int (*)(void *, const char **, int, Fts5Tokenizer **);
    using Delete = void (*)(Fts5Tokenizer *);
    using Tokenize = int (*)(Fts5Tokenizer *, void *, int, const char *, int,
                             int (*)(void *, int, const char *, int, int, int));
    // A tokenizer made as the full-text table makes its own; nothing on failure.
    static std::optional<SearchMarks> withTokenizer(void *context, Create create, Delete destroy, Tokenize tokenize);
    SearchMarks(Fts5Tokenizer *tokenizer, void *context, Create create, Delete destroy, Tokenize tokenize);
    std::vector<Token> tokens(Text text) const;
    std::vector<Instance> instances(const std::vector<Token> &tokens) const;

    std::unique_ptr<Fts5Tokenizer, Delete> m_tokenizer;
    void *m_context = nullptr;
    Create m_create = nullptr;
    Tokenize m_tokenize = nullptr;
    std::vector<Phrase> m_phrases;
    std::vector<Pattern> m_patterns; // at most 64, bit i for m_patterns[i]
};

} // namespace tovra
