// The highlighter's log category, "tovranotes.highlight".
#pragma once

#include <QtCore/QLoggingCategory>

namespace tovra {

Q_DECLARE_LOGGING_CATEGORY(logHighlight)

} // namespace tovra
