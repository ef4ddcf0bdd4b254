// The one HTML escaper of the program, below every writer of HTML and SVG (the exports, the
// diagram and paper drawings). Pure; any thread.
#pragma once

#include <QtCore/QString>

namespace tovra::HTMLEscape {

// & < > " ' as entities; everything else unchanged. For content and attribute values.
QString escape(QStringView text);

} // namespace tovra::HTMLEscape
