// Three-way merge of note documents and payloads, and the alignment it is built on.
// Pure static functions over values, no state between calls: callable from any thread.
// Base, ours and theirs come in that order; ours wins every conflict and each one counts
// as an overlap; a merge that cannot be done soundly gives none.
#pragma once

#include "TovraFoundation/JSONValue.h"

#include <QtCore/QStringView>

#include <algorithm>
#include <cstdint>
#include <initializer_list>
#include <optional>
#include <span>
#include <vector>

namespace tovra {

struct NoteMerge {
    // The largest alignment table (cells) any merge builds; past it the merge gives up.
    static constexpr std::int64_t diffCellLimit = 4'000'000;

    // A merge's value and how many conflicts were decided for ours.
    struct Result {
        JSONValue value;
        int overlaps = 0;
        friend bool operator==(const Result &, const Result &) = default;
    };

    // The running state of one merge call, passed down the whole recursion.
    struct Context {
        int overlaps = 0;
    };

    // The partner of one base element in another list; exact when equal, not only same-keyed.
    struct Match {
        int index = -1;
        bool exact = false;
        friend bool operator==(const Match &, const Match &) = default;
    };
    using Alignment = std::vector<std::optional<Match>>;

    // One unit of inline content: a character or a non-text inline node, with its marks.
    struct Token {
        std::optional<char32_t> character;
        std::optional<JSONValue> node;
        std::optional<JSONValue> marks;
    };

    // Three stored documents (root type "doc"). None when no sound merge exists.
    static std::optional<Result> mergeDocuments(const JSONValue &base, const JSONValue &ours,
                                                const JSONValue &theirs);
    // Three note payload objects. None when they are not all objects or their documents don't merge.
    static std::optional<Result> mergeNotePayloads(const JSONValue &base, const JSONValue &ours,
                                                   const JSONValue &theirs);

    // Building blocks shared with the paper merge.
    struct ValueMerge {
        std::optional<JSONValue> value; // absent stays absent
        int overlaps = 0;
    };
    static ValueMerge mergeValue(const std::optional<JSONValue> &base, const std::optional<JSONValue> &ours,
                                 const std::optional<JSONValue> &theirs, bool byKey);
    static std::optional<JSONValue::Array> mergeSequence(const JSONValue::Array &base, const JSONValue::Array &ours,
                                                         const JSONValue::Array &theirs, Context &context);
    static std::optional<JSONValue::Array> mergeInline(const JSONValue::Array &base, const JSONValue::Array &ours,
                                                       const JSONValue::Array &theirs, Context &context);
    static std::optional<JSONValue> mergeNode(const JSONValue &base, const JSONValue &ours, const JSONValue &theirs,
                                              Context &context);
    // Union of the objects' keys in ascending UTF-16 order; null pointers are skipped.
    static std::vector<QString> sortedKeys(std::initializer_list<const JSONValue::Object *> objects);
    // Which blocks of two versions are the same block: the type, and for identified types "#" and the id.
    static QString blockKey(const JSONValue &node);
    static std::optional<Alignment> align(const JSONValue::Array &base, const JSONValue::Array &other);
    static std::vector<Token> tokens(const JSONValue::Array &content);
    static bool sameRun(std::span<const Token> a, std::span<const Token> b);

    // Longest common subsequence of two sequences of lengths n and m under eq(i, j), which
    // must be pure (it is asked again on the walk). Gives, per element of the first
    // sequence, its partner's index in the second or -1. Common ends are paired first;
    // none when the differing middle would need more than diffCellLimit cells.
    template <typename Eq>
    static std::optional<std::vector<int>> lcs(int n, int m, Eq &&eq);

    // The caret `position` in `from` carried to `to`: after the nearest aligned code unit
    // before it. Clamps out-of-range positions; never fails.
    static qsizetype mapPosition(qsizetype position, QStringView from, QStringView to);
};

template <typename Eq>
std::optional<std::vector<int>> NoteMerge::lcs(int n, int m, Eq &&eq)
{
    std::vector<int> partner(std::size_t(std::max(n, 0)), -1);
    int i = 0;
    while (i < n && i < m && eq(i, i)) {
        partner[std::size_t(i)] = i;
        ++i;
    }
    int j = 0;
    while (j < n - i && j < m - i && eq(n - 1 - j, m - 1 - j)) {
        partner[std::size_t(n - 1 - j)] = m - 1 - j;
        ++j;
    }
    const int a = n - i - j;
    const int b = m - i - j;
    if (a <= 0 || b <= 0)
        return partner;
    const std::int64_t cells = std::int64_t(a + 1) * std::int64_t(b + 1);
    if (cells > diffCellLimit)
        return std::nullopt;

    const std::size_t width = std::size_t(b) + 1;
    std::vector<std::uint32_t> table(std::size_t(cells), 0);
    auto cell = [&](int d, int e) -> std::uint32_t & { return table[std::size_t(d) * width + std::size_t(e)]; };
    for (int d = a - 1; d >= 0; --d) {
        for (int e = b - 1; e >= 0; --e) {
            if (eq(i + d, i + e))
                cell(d, e) = cell(d + 1, e + 1) + 1;
            else
                cell(d, e) = std::max(cell(d + 1, e), cell(d, e + 1));
        }
    }
    int d = 0;
    int e = 0;
    while (d < a && e < b) {
        if (eq(i + d, i + e)) {
            partner[std::size_t(i + d)] = i + e;
            ++d;
            ++e;
        } else if (cell(d + 1, e) < cell(d, e + 1)) {
            ++e;
        } else {
            ++d; // on a tie the first sequence's element is passed over
        }
    }
    return partner;
}

} // namespace tovra
