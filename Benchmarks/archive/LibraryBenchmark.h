// The library export and import figures of bench-archive.
#pragma once

#include <QtCore/QStringList>

namespace tovra::bench {

void libraryFigures(const QStringList &corpus);

} // namespace tovra::bench
