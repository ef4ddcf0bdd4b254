// Reads the HTML highlight.js makes back into tokens over the code it was made from, proving in
// the same pass that the HTML spells out the code exactly. Anything unexpected (another tag or
// attribute, an unknown character reference, unbalanced spans, text that differs) answers
// nothing, and the code then stays uncoloured. Pure; no state between calls.
#pragma once

#include "TovraHighlight/HighlightTypes.h"

#include <optional>
#include <string_view>

namespace tovra {

namespace HTMLTokenParser {

// Both texts as UTF-16 code units; the engine passes its string buffers as they are.
std::optional<QList<HighlightToken>> tokens(std::u16string_view html, std::u16string_view code);
std::optional<QList<HighlightToken>> tokens(const QString &html, const QString &code);

// The scope a class attribute names: "hljs-title class_" → "title.class"; none without an
// "hljs-" first word.
std::optional<QString> scope(const QString &classAttribute);

} // namespace HTMLTokenParser

} // namespace tovra
