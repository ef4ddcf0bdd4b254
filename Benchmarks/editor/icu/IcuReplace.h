// ICU's own find-and-replace, the floor of the Vim substitute figure. Kept in a library of its
// own so that it sees the system's ICU headers, not the copy the JavaScript engine ships.
#pragma once

#include <string>

namespace tovra::bench {

// Replaces every match of `pattern` in `text` by `replacement`; false when ICU failed.
bool icuReplaceAll(std::u16string &text, const std::u16string &pattern, const std::u16string &replacement);

} // namespace tovra::bench
