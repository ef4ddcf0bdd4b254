// Where the tests' pictures go: build/screenshots, to be looked at. A picture with widgets on it
// is written through ScreenCheck.h, which checks its texts first; this header is for pictures
// the code under test drew by itself. Main thread only.
#pragma once

#include <QtCore/QCoreApplication>
#include <QtCore/QDir>
#include <QtCore/QFileInfo>
#include <QtGui/QImage>

namespace tovra::test {

// The path of `name` (which may hold folders) under build/screenshots, its folder made.
inline QString screenshotPath(const QString &name)
{
    const QString path = QCoreApplication::applicationDirPath() + QStringLiteral("/../screenshots/") + name;
    QDir().mkpath(QFileInfo(path).absolutePath());
    return path;
}

// A picture the code under test drew with no widget on it to check (a page rendering, an
// exported image).
inline bool saveRendering(const QImage &picture, const QString &name) { return picture.save(screenshotPath(name)); }

} // namespace tovra::test
