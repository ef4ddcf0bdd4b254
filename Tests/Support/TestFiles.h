// Every test process keeps its settings, caches and data in a temporary folder of its own,
// never in the user's. The test mains call keepFilesAway() once, before Qt reads the
// environment; the folder goes when the process ends.
#pragma once

#include <QtCore/QString>

namespace tovra::test {

void keepFilesAway();
// The user's config folder as it was before the process moved away from it.
QString userConfigFolder();
// The temporary folder that stands in for the user's home.
QString temporaryHome();

} // namespace tovra::test
