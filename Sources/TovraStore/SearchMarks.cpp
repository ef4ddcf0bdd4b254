#include "TovraStore/SearchMarks.h"

#include <algorithm>
#include <array>
#include <cstring>

#include <sqlite3.h>

namespace tovra {

namespace {

// The full-text index keeps at most this many bytes of a token, in the table and in queries.
constexpr int kMaxTokenBytes = 32768;

// The text inside a quoted full-text string and whether a "*" follows it; nothing for any
// other form, which the match itself would read differently.
std::optional<std::pair<std::string, bool>> unquoted(const QString &phrase)
{
    const QByteArray bytes = phrase.toUtf8();
    if (bytes.size() < 2 || bytes.front() != '"' || bytes.contains('\0'))
        return std::nullopt;
    std::string inside;
    qsizetype i = 1;
    for (;; ++i) {
        if (i >= bytes.size())
            return std::nullopt;
        if (bytes[i] == '"') {
            if (i + 1 < bytes.size() && bytes[i + 1] == '"') {
                inside.push_back('"');
                ++i;
                continue;
            }
            break;
        }
        inside.push_back(bytes[i]);
    }
    const QByteArray rest = bytes.mid(i + 1);
    if (rest.isEmpty())
        return std::pair{inside, false};
    if (rest == "*")
        return std::pair{inside, true};
    return std::nullopt;
}

// The coalesced matches of one column, in order: overlapping instances read as one span.
class Spans {
public:
    Spans(const std::vector<int> &starts, const std::vector<int> &ends) : m_starts(starts), m_ends(ends) { advance(); }

    void advance()
    {
        start = -1;
        end = -1;
        for (; m_next < m_starts.size(); ++m_next) {
            const int s = m_starts[m_next];
            const int e = m_ends[m_next];
            if (start < 0) {
                start = s;
                end = e;
            } else if (s <= end) {
                end = std::max(end, e);
            } else {
                break;
            }
        }
    }

    int start = -1;
    int end = -1;

private:
    const std::vector<int> &m_starts;
    const std::vector<int> &m_ends;
    std::size_t m_next = 0;
};

// Output built as the full-text functions build theirs: each piece stops at a NUL byte, and
// one of negative length runs up to the NUL.
class Output {
public:
    // Room for a snippet or a title's marks, so that they are built without growing.
    explicit Output(const char *text) : m_text(text) { m_out.reserve(128); }
    void piece(const char *p, int n)
    {
        if (n < 0)
            n = int(std::strlen(p));
        const void *nul = std::memchr(p, 0, std::size_t(n));
        m_out.append(p, nul ? std::size_t(static_cast<const char *>(nul) - p) : std::size_t(n));
    }
    void text(int from, int to) { piece(m_text + from, to - from); }
    void mark(const char *m) { piece(m, -1); }
    QString result() const { return QString::fromUtf8(m_out.data(), qsizetype(m_out.size())); }

private:
    const char *m_text;
    std::string m_out;
};

} // namespace

bool SearchMarks::followsLibrary()
{
    return sqlite3_libversion_number() / 1000 == 3040;
}

SearchMarks::SearchMarks(Fts5Tokenizer *tokenizer, void *context, Create create, Delete destroy, Tokenize tokenize)
    : m_tokenizer(tokenizer, destroy), m_context(context), m_create(create), m_tokenize(tokenize)
{
}

std::optional<SearchMarks> SearchMarks::withTokenizer(void *context, Create create, Delete destroy, Tokenize tokenize)
{
    const char *args[] = {"remove_diacritics", "2"};
    Fts5Tokenizer *tokenizer = nullptr;
    if (create(context, args, 2, &tokenizer) != SQLITE_OK || !tokenizer)
        return std::nullopt;
    return SearchMarks(tokenizer, context, create, destroy, tokenize);
}

std::optional<SearchMarks> SearchMarks::twin() const
{
    auto out = withTokenizer(m_context, m_create, m_tokenizer.get_deleter(), m_tokenize);
    if (out) {
        out->m_phrases = m_phrases;
        out->m_patterns = m_patterns;
    }
    return out;
}

fts5_api *SearchMarks::fullTextAPI(sqlite3 *db)
{
    fts5_api *api = nullptr;
    sqlite3_stmt *stmt = nullptr;
    if (sqlite3_prepare_v2(db, "SELECT fts5(?1)", -1, &stmt, nullptr) == SQLITE_OK
        && sqlite3_bind_pointer(stmt, 1, static_cast<void *>(&api), "fts5_api_ptr", nullptr) == SQLITE_OK)
        sqlite3_step(stmt);
    sqlite3_finalize(stmt);
    return api && api->iVersion >= 2 ? api : nullptr;
}

std::optional<SearchMarks> SearchMarks::make(sqlite3 *db, const std::vector<QString> &phrases)
{
    if (!followsLibrary())
        return std::nullopt;
    return make(fullTextAPI(db), phrases);
}

std::optional<SearchMarks> SearchMarks::make(fts5_api *api, const std::vector<QString> &phrases)
{
    if (!followsLibrary() || !api)
        return std::nullopt;
    std::vector<std::pair<std::string, bool>> parsed;
    for (const QString &p : phrases) {
        auto u = unquoted(p);
        if (!u)
            return std::nullopt;
        parsed.push_back(std::move(*u));
    }
    void *context = nullptr;
    fts5_tokenizer methods{};
    if (api->xFindTokenizer(api, "unicode61", &context, &methods) != SQLITE_OK || !methods.xCreate
        || !methods.xTokenize || !methods.xDelete)
        return std::nullopt;
    auto made = withTokenizer(context, methods.xCreate, methods.xDelete, methods.xTokenize);
    if (!made)
        return std::nullopt;
    SearchMarks &marks = *made;
    for (const auto &[inside, prefix] : parsed) {
        std::vector<std::string> words;
        auto collect = [](void *context, int tflags, const char *token, int size, int, int) {
            if (!(tflags & FTS5_TOKEN_COLOCATED))
                static_cast<std::vector<std::string> *>(context)->emplace_back(
                    token, std::size_t(std::min(size, kMaxTokenBytes)));
            return SQLITE_OK;
        };
        const int flags = FTS5_TOKENIZE_QUERY | (prefix ? FTS5_TOKENIZE_PREFIX : 0);
        const int rc = marks.m_tokenize(marks.m_tokenizer.get(), &words, flags, inside.data(), int(inside.size()), collect);
        if (rc != SQLITE_OK)
            return std::nullopt;
        // How the match treats a phrase without a word is its own business: leave it to it.
        // So too for more words than the bits of a token's matches.
        if (words.empty() || marks.m_patterns.size() + words.size() > 64)
            return std::nullopt;
        marks.m_phrases.push_back({int(words.size()), int(marks.m_patterns.size())});
        for (std::size_t k = 0; k < words.size(); ++k)
            marks.m_patterns.push_back({std::move(words[k]), prefix && k + 1 == words.size()});
    }
    return made;
}

namespace {

// What a byte is to the tokenizer: an ASCII character that ends a token, an ASCII letter or
// digit it keeps, or part of a character beyond ASCII. A table, as the text is read a byte at
// a time and the tests of ranges cost most of the reading.
enum ByteClass : unsigned char { separator, asciiWord, beyondAscii };

constexpr std::array<unsigned char, 256> byteClasses()
{
    std::array<unsigned char, 256> out{};
    for (int c = 0; c < 256; ++c)
        out[std::size_t(c)] = c >= 0x80 ? beyondAscii
            : (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') ? asciiWord
                                                                                         : separator;
    return out;
}

constexpr std::array<unsigned char, 256> kByteClass = byteClasses();

} // namespace

std::vector<SearchMarks::Token> SearchMarks::tokens(Text text) const
{
    struct Context {
        const std::vector<Pattern> *patterns;
        std::vector<Token> tokens;
        int base = 0;
    } context{&m_patterns, {}};
    if (text.null || text.size <= 0)
        return {};
    context.tokens.reserve(std::size_t(text.size / 4));
    auto collect = [](void *c, int tflags, const char *token, int size, int start, int end) {
        // A token at the position of the one before adds no position.
        if (tflags & FTS5_TOKEN_COLOCATED)
            return SQLITE_OK;
        auto *ctx = static_cast<Context *>(c);
        const std::size_t n = std::size_t(std::min(size, kMaxTokenBytes));
        std::uint64_t matches = 0;
        const std::vector<Pattern> &patterns = *ctx->patterns;
        for (std::size_t i = 0; i < patterns.size(); ++i) {
            const std::string &want = patterns[i].text;
            if ((patterns[i].prefix ? n >= want.size() : n == want.size()) && token[0] == want[0]
                && std::memcmp(token, want.data(), want.size()) == 0)
                matches |= std::uint64_t(1) << i;
        }
        ctx->tokens.push_back({ctx->base + start, ctx->base + end, matches});
        return SQLITE_OK;
    };
    // ASCII separators end a token whatever surrounds them, so the text is cut at them: a
    // word of ASCII letters and digits is only folded to lower case, which is all the
    // tokenizer would do with it, and it is compared with the patterns as it lies. Only
    // words holding other characters go to the tokenizer, which cost most of a snippet.
    const auto *bytes = reinterpret_cast<const unsigned char *>(text.data);
    auto lower = [](unsigned char c) { return c >= 'A' && c <= 'Z' ? char(c + ('a' - 'A')) : char(c); };
    int i = 0;
    while (i < text.size) {
        while (i < text.size && kByteClass[bytes[i]] == separator)
            ++i;
        if (i >= text.size)
            break;
        const int start = i;
        unsigned char classes = 0;
        for (unsigned char c; i < text.size && (c = kByteClass[bytes[i]]) != separator; ++i)
            classes |= c;
        if (classes & beyondAscii) {
            context.base = start;
            m_tokenize(m_tokenizer.get(), &context, FTS5_TOKENIZE_DOCUMENT, text.data + start, i - start, collect);
            continue;
        }
        const std::size_t n = std::size_t(std::min(i - start, kMaxTokenBytes));
        const char first = lower(bytes[start]);
        std::uint64_t matches = 0;
        for (std::size_t k = 0; k < m_patterns.size(); ++k) {
            const std::string &want = m_patterns[k].text;
            if (want[0] != first || (m_patterns[k].prefix ? n < want.size() : n != want.size()))
                continue;
            std::size_t at = 1;
            while (at < want.size() && lower(bytes[std::size_t(start) + at]) == want[at])
                ++at;
            if (at == want.size())
                matches |= std::uint64_t(1) << k;
        }
        context.tokens.push_back({start, i, matches});
    }
    return std::move(context.tokens);
}

// Every phrase's instances in order of position, and at one position in order of phrase,
// as the full-text table lists them.
std::vector<SearchMarks::Instance> SearchMarks::instances(const std::vector<Token> &tokens) const
{
    std::vector<Instance> out;
    const std::size_t count = tokens.size();
    for (std::size_t i = 0; i < count; ++i) {
        if (!tokens[i].matches)
            continue;
        for (std::size_t p = 0; p < m_phrases.size(); ++p) {
            const Phrase &phrase = m_phrases[p];
            const std::size_t n = std::size_t(phrase.size);
            if (i + n > count)
                continue;
            bool match = true;
            for (std::size_t k = 0; k < n && match; ++k)
                match = (tokens[i + k].matches >> (std::size_t(phrase.firstBit) + k)) & 1;
            if (match)
                out.push_back({int(p), int(i)});
        }
    }
    return out;
}

bool SearchMarks::matchesAll(const std::vector<Text> &columns) const
{
    std::vector<bool> found(m_phrases.size(), false);
    for (const Text &column : columns)
        for (const Instance &inst : instances(tokens(column)))
            found[std::size_t(inst.phrase)] = true;
    return std::all_of(found.begin(), found.end(), [](bool f) { return f; });
}

QString SearchMarks::highlight(Text text) const
{
    if (text.null)
        return {};
    const std::vector<Token> toks = tokens(text);
    std::vector<int> starts, ends;
    for (const Instance &inst : instances(toks)) {
        starts.push_back(inst.position);
        ends.push_back(inst.position - 1 + m_phrases[std::size_t(inst.phrase)].size);
    }
    Spans spans(starts, ends);
    Output out(text.data);
    int copied = 0;
    for (int pos = 0; pos < int(toks.size()); ++pos) {
        const Token &t = toks[std::size_t(pos)];
        if (pos == spans.start) {
            out.text(copied, t.start);
            out.mark(kOpen);
            copied = t.start;
        }
        if (pos == spans.end) {
            out.text(copied, t.end);
            out.mark(kClose);
            copied = t.end;
            spans.advance();
        }
    }
    out.text(copied, text.size);
    return out.result();
}

QString SearchMarks::snippet(Text text) const
{
    if (text.null)
        return {};
    const std::vector<Token> toks = tokens(text);
    const std::vector<Instance> found = instances(toks);
    const int size = int(toks.size());
    const int width = kSnippetTokens;

    // Tokens that begin a sentence: the first, and any after white space that follows a
    // full stop or a colon.
    std::vector<int> sentences;
    for (int pos = 0; pos < size; ++pos) {
        if (pos == 0) {
            sentences.push_back(0);
            continue;
        }
        const int start = toks[std::size_t(pos)].start;
        int i = start - 1;
        char c = 0;
        for (; i >= 0; --i) {
            c = text.data[i];
            if (c != ' ' && c != '\t' && c != '\n' && c != '\r')
                break;
        }
        if (i != start - 1 && (c == '.' || c == ':'))
            sentences.push_back(pos);
    }

    std::vector<char> seen(m_phrases.size());
    auto score = [&](int from, int *adjusted) {
        std::fill(seen.begin(), seen.end(), 0);
        const long long until = (long long)from + width;
        int total = 0;
        int first = -1;
        int last = 0;
        auto it = std::lower_bound(found.begin(), found.end(), from,
                                   [](const Instance &inst, int at) { return inst.position < at; });
        for (; it != found.end() && it->position < until; ++it) {
            const std::size_t p = std::size_t(it->phrase);
            total += seen[p] ? 1 : 1000;
            seen[p] = 1;
            if (first < 0)
                first = it->position;
            last = it->position + m_phrases[p].size;
        }
        if (adjusted) {
            long long adj = first - (width - (last - first)) / 2;
            if (adj + width > size)
                adj = size - width;
            if (adj < 0)
                adj = 0;
            *adjusted = int(adj);
        }
        return total;
    };

    int bestScore = 0;
    int bestStart = 0;
    for (const Instance &inst : found) {
        const int at = inst.position;
        int adjusted = 0;
        int s = score(at, &adjusted);
        if (s > bestScore) {
            bestScore = s;
            bestStart = adjusted;
        }
        if (!sentences.empty() && size > width) {
            // The last sentence starting at or before the instance (the first starts at 0).
            const std::size_t jj =
                std::size_t(std::upper_bound(sentences.begin(), sentences.end(), at) - sentences.begin()) - 1;
            if (sentences[jj] < at) {
                s = score(sentences[jj], nullptr) + (sentences[jj] == 0 ? 120 : 100);
                if (s > bestScore) {
                    bestScore = s;
                    bestStart = sentences[jj];
                }
            }
        }
    }

    std::vector<int> starts, ends;
    for (const Instance &inst : found) {
        starts.push_back(inst.position);
        ends.push_back(inst.position - 1 + m_phrases[std::size_t(inst.phrase)].size);
    }
    Spans spans(starts, ends);
    Output out(text.data);
    const int rangeStart = bestStart;
    const int rangeEnd = bestStart + width - 1;
    if (bestStart > 0)
        out.mark(kEllipsis);
    while (spans.start >= 0 && spans.start < bestStart)
        spans.advance();
    int copied = 0;
    for (int pos = 0; pos < size; ++pos) {
        const Token &t = toks[std::size_t(pos)];
        if (rangeEnd > 0) {
            if (pos < rangeStart || pos > rangeEnd)
                continue;
            if (rangeStart && pos == rangeStart)
                copied = t.start;
        }
        if (pos == spans.start) {
            out.text(copied, t.start);
            out.mark(kOpen);
            copied = t.start;
        }
        if (pos == spans.end) {
            if (rangeEnd && spans.start < rangeStart)
                out.mark(kOpen);
            out.text(copied, t.end);
            out.mark(kClose);
            copied = t.end;
            spans.advance();
        }
        if (rangeEnd > 0 && pos == rangeEnd) {
            out.text(copied, t.end);
            copied = t.end;
            if (pos >= spans.start && pos < spans.end)
                out.mark(kClose);
        }
    }
    if (rangeEnd >= size - 1)
        out.text(copied, text.size);
    else
        out.mark(kEllipsis);
    return out.result();
}

} // namespace tovra
