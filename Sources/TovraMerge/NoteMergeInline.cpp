/*
 * Merges three versions of a node's inline content (base, ours, theirs) at the level of single
 * characters. The lists are flattened by tokens(), each side is aligned with base, and the tokens
 * matched on both sides act as anchors. Between anchors a whole gap is taken from one side; on an
 * anchor only the marks are merged. A Rebuilder then joins the chosen tokens back into text nodes.
 * Conflicts don't stop the merge: they are counted in the caller's context and ours is kept.
 */
#include "TovraMerge/NoteMerge.h"

namespace tovra {

namespace {

using Array = JSONValue::Array;
using Object = JSONValue::Object;
using Token = NoteMerge::Token;

// Marks are ignored here, so a letter that one side made bold still aligns with its base letter. A
// character never equals a node token, because an empty optional differs from a filled one.
bool alignEqual(const Token &a, const Token &b)
{
    if (a.character || b.character)
        return a.character == b.character;
    return a.node == b.node;
}

bool runEqual(const Token &a, const Token &b)
{
    return alignEqual(a, b) && a.marks == b.marks;
}

void appendScalar(QString &text, char32_t scalar)
{
    if (scalar > 0xFFFF) {
        text.append(QChar::highSurrogate(scalar));
        text.append(QChar::lowSurrogate(scalar));
    } else {
        text.append(QChar(char16_t(scalar)));
    }
}

// Collects tokens in output order. Neighbouring characters with equal marks share one text node,
// and any change of marks or any node token closes it.
class Rebuilder {
public:
    void add(const Token &token)
    {
        if (token.character) {
            if (!m_pending || m_marks != token.marks) {
                flush();
                m_pending = true;
                m_marks = token.marks;
            }
            appendScalar(m_text, *token.character);
            return;
        }
        // Pending text has to go out before the node, or the node would land ahead of the letters
        // that precede it.
        flush();
        // Relies on tokens() giving every token without a character a node that is an object.
        Object node = *token.node->objectValue();
        if (token.marks)
            node.insert_or_assign(QStringLiteral("marks"), *token.marks);
        m_out.emplace_back(std::move(node));
    }

    Array finish()
    {
        flush();
        return std::move(m_out);
    }

private:
    void flush()
    {
        // Without this check, two node tokens in a row would get an empty text node between them.
        if (!m_pending)
            return;
        Object node{{QStringLiteral("type"), JSONValue(QStringLiteral("text"))}, {QStringLiteral("text"), JSONValue(m_text)}};
        if (m_marks)
            node.insert_or_assign(QStringLiteral("marks"), *m_marks);
        m_out.emplace_back(std::move(node));
        m_pending = false;
        m_text.clear();
        m_marks.reset();
    }

    Array m_out;
    bool m_pending = false;
    QString m_text;
    std::optional<JSONValue> m_marks;
};

} // namespace

// A text node becomes one token per code point, each with a copy of the node's marks; an empty
// text yields no token. Any other element is a single token.
std::vector<NoteMerge::Token> NoteMerge::tokens(const JSONValue::Array &content)
{
    const QString marksKey = QStringLiteral("marks");
    std::vector<Token> out;
    for (const auto &element : content) {
        const Object *object = element.objectValue();
        if (!object) {
            // Wrapped in an object because Rebuilder::add dereferences objectValue() of every node
            // token.
            out.push_back(Token{std::nullopt, JSONValue(Object{{QStringLiteral("value"), element}}), std::nullopt});
            continue;
        }
        std::optional<JSONValue> marks;
        if (const JSONValue *m = element.find(marksKey))
            marks = *m;
        const JSONValue *type = element.find(QStringLiteral("type"));
        const JSONValue *textValue = element.find(QStringLiteral("text"));
        const auto text = textValue ? textValue->stringValue() : std::nullopt;
        if (type && type->stringValue() == QStringLiteral("text") && text) {
            for (qsizetype k = 0; k < text->size(); ++k) {
                char32_t scalar = text->at(k).unicode();
                // A surrogate pair becomes one token so that a merge can't keep half of it: D83D
                // DE00 gives the single scalar 1F600. An unpaired surrogate stays a token of its
                // own.
                if (QChar::isHighSurrogate(scalar) && k + 1 < text->size() && text->at(k + 1).isLowSurrogate()) {
                    scalar = QChar::surrogateToUcs4(text->at(k), text->at(k + 1));
                    ++k;
                }
                out.push_back(Token{scalar, std::nullopt, marks});
            }
            continue;
        }
        Object node = *object;
        // Marks travel beside the node, so a formatting change neither breaks the alignment nor
        // hides a change to the node itself.
        node.erase(marksKey);
        out.push_back(Token{std::nullopt, JSONValue(std::move(node)), marks});
    }
    return out;
}

bool NoteMerge::sameRun(std::span<const Token> a, std::span<const Token> b)
{
    return std::equal(a.begin(), a.end(), b.begin(), b.end(), runEqual);
}

std::optional<JSONValue::Array> NoteMerge::mergeInline(const JSONValue::Array &base, const JSONValue::Array &ours,
                                                       const JSONValue::Array &theirs, Context &context)
{
    const auto b = tokens(base), o = tokens(ours), t = tokens(theirs);
    auto alignWith = [&](const std::vector<Token> &side) {
        return lcs(int(b.size()), int(side.size()),
                   [&](int i, int j) { return alignEqual(b[std::size_t(i)], side[std::size_t(j)]); });
    };
    const auto toOurs = alignWith(o);
    if (!toOurs)
        return std::nullopt;
    const auto toTheirs = alignWith(t);
    if (!toTheirs)
        return std::nullopt;

    Rebuilder out;
    auto slice = [](const std::vector<Token> &side, int from, int to) {
        return std::span<const Token>(side.data() + from, std::size_t(to - from));
    };
    int previousBase = -1, previousOurs = -1, previousTheirs = -1;
    bool stretchOpen = false;
    const int n = int(b.size());
    // Runs one step past the last base token so that the gap after the final anchor is merged too.
    // With base "ac", ours "abc" and theirs "acd", the gap before "c" gives "b" and the closing
    // gap gives "d", so the result is "abcd".
    for (int i = 0; i <= n; ++i) {
        const bool end = i == n;
        // A base token that either side lost is no anchor; it stays in the base gap, where its
        // removal counts as a change.
        if (!end && ((*toOurs)[std::size_t(i)] < 0 || (*toTheirs)[std::size_t(i)] < 0))
            continue;
        const int oursAt = end ? int(o.size()) : (*toOurs)[std::size_t(i)];
        const int theirsAt = end ? int(t.size()) : (*toTheirs)[std::size_t(i)];
        const auto baseGap = slice(b, previousBase + 1, i);
        const auto oursGap = slice(o, previousOurs + 1, oursAt);
        const auto theirsGap = slice(t, previousTheirs + 1, theirsAt);
        std::span<const Token> chosen;
        // sameRun also compares marks, so a gap that was only reformatted counts as changed.
        if (sameRun(oursGap, baseGap)) {
            chosen = theirsGap;
        } else if (sameRun(theirsGap, baseGap)) {
            chosen = oursGap;
        } else {
            // Both sides changed the gap; the same change made twice is no overlap.
            if (!sameRun(oursGap, theirsGap))
                ++context.overlaps;
            chosen = oursGap;
        }
        for (const auto &token : chosen)
            out.add(token);
        // Text between two anchors ends the run, so a formatting conflict after it is counted
        // anew.
        if (!baseGap.empty() || !oursGap.empty() || !theirsGap.empty())
            stretchOpen = false;
        if (end)
            break;

        const Token &baseToken = b[std::size_t(i)];
        Token merged = o[std::size_t(oursAt)];
        const auto &bm = baseToken.marks;
        const auto &om = merged.marks;
        const auto &tm = t[std::size_t(theirsAt)].marks;
        // Ours' marks are already in the merged token, so nothing needs copying when both sides
        // agree or only ours changed them.
        if (om == tm || bm == tm) {
            stretchOpen = false;
        } else if (bm == om) {
            merged.marks = tm;
            stretchOpen = false;
        } else {
            // One overlap for a whole run of adjacent letters whose formatting both sides changed.
            if (!stretchOpen)
                ++context.overlaps;
            stretchOpen = true;
        }
        out.add(merged);
        previousBase = i;
        previousOurs = oursAt;
        previousTheirs = theirsAt;
    }
    return out.finish();
}

} // namespace tovra
