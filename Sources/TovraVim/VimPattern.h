// Vim's pattern notation over ICU regular expressions: translation, the case rule, replacement
// templates and matching over a region of a text. Main thread; a VimRegex may be copied.
#pragma once

#include <QtCore/QString>

#include <functional>
#include <memory>
#include <optional>

#include "TovraVim/VimBuffer.h"

namespace tovra {

class VimRegex
{
public:
    // Nothing when the translated pattern does not compile.
    static std::optional<VimRegex> fromVim(const QString &pattern);
    // The pattern as ICU reads it and whether it ignores case.
    static QString translate(const QString &pattern, bool *ignoreCase = nullptr);
    // "$0"-style template from Vim's "&", "\1", "\n" notation.
    static QString templateFromVim(const QString &replacement);
    // A word made safe to stand inside a Vim pattern.
    static QString vimEscaped(const QString &word);

    bool ignoresCase() const;

    enum class Status { Done, TimedOut, BadTemplate };
    struct Match {
        VimRange range;
        // Filled by forEachMatch when a template is given.
        QString replacement;
    };

    // Every match starting in [from, to), in text order, without anchoring bounds and with
    // transparent bounds. `each` returns false to stop. timeLimit is in ICU's match steps
    // (about milliseconds); 0 means none.
    Status forEachMatch(const QString &text, int from, int to, int timeLimit,
                        const std::function<bool(const Match &)> &each,
                        const QString *replacementTemplate = nullptr) const;

private:
    struct Compiled;
    std::shared_ptr<const Compiled> d_;
};

} // namespace tovra
