// The application's own pasteboard format for copied blocks: writing, reading with its
// limits, cutting the blocks of a text range, and re-rooting cut list blocks. Stateless;
// callable from any thread.
#pragma once

#include "TovraCore/Blocks.h"
#include "TovraText/AttributedText.h"

#include <QtCore/QByteArray>

#include <optional>

namespace tovra::FragmentCodec {

struct Fragment {
    std::vector<Block> blocks;
    bool closedEnd = false;
};

// The bundle identifier followed by ".fragment".
QString typeIdentifier();
inline constexpr qsizetype maxBytes = 67108864;
inline constexpr int maxDepth = 192;

// Absent only when the JSON writer fails. `tasks` is written as the "tasks" member (an empty
// object unless given).
std::optional<QByteArray> encode(const std::vector<Block> &blocks, bool closedEnd, const JSONValue *tasks = nullptr);
// Absent when any rule is broken: too large (checked before parsing), too deep, malformed,
// another format or version, a schema version outside 1...current, invalid content, no blocks.
// `tasks`, when given, receives the document's "tasks" member (null when absent).
std::optional<Fragment> decode(const QByteArray &data, JSONValue *tasks = nullptr);
Fragment slice(const AttributedText &text, TextRange range);
std::vector<Block> reroot(std::vector<Block> blocks);

} // namespace tovra::FragmentCodec
