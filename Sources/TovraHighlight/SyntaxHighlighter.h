// What code-block highlighting talks to. Every answer arrives through a future and never as an
// error: a failing engine answers the empty result, an empty list or no id.
#pragma once

#include "TovraHighlight/HighlightTypes.h"

#include <QtCore/QFuture>

#include <optional>

namespace tovra {

class SyntaxHighlighter {
public:
    virtual ~SyntaxHighlighter() = default;

    // Coloured spans of `code`; with no (or an unknown) language the language is detected.
    virtual QFuture<HighlightResult> highlight(const QString &code, const std::optional<QString> &language) = 0;
    // The known languages, sorted by name.
    virtual QFuture<QList<HighlightLanguage>> languages() = 0;
    // A language name or alias to its canonical id.
    virtual QFuture<std::optional<QString>> resolve(const QString &name) = 0;
};

} // namespace tovra
