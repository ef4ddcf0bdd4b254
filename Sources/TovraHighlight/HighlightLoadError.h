// The highlighter's load failure, as HighlightJS logs it and a script loader throws it.
#pragma once

#include "TovraHighlight/HighlightEngine.h"

#include "TovraPlatform/AppError.h"

namespace tovra {

class HighlightLoadError : public AppError {
public:
    using Kind = HighlightLoadKind;

    HighlightLoadError(Kind kind, QString message = {});
    Kind kind() const { return m_kind; }
    // "evaluation failed: …", "highlight.bundle.js not found", …
    QString description() const;

private:
    Kind m_kind;
    QString m_message;
};

} // namespace tovra
