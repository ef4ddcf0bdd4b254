// Where the tests' pictures go: build/screenshots, to be looked at. A picture with widgets on it
// is written through ScreenCheck.h, which checks its texts first; this header is for pictures
// the code under test drew by itself. Main thread only.
#pragma once

#include <gtest/gtest.h>

#include <QtCore/QCoreApplication>
#include <QtCore/QDir>
#include <QtCore/QFileInfo>
#include <QtCore/QSaveFile>
#include <QtGui/QImage>
#include <QtGui/QImageWriter>

namespace tovra::test {

// The path of `name` (which may hold folders) under build/screenshots, its folder made.
inline QString screenshotPath(const QString &name)
{
    const QString path = QCoreApplication::applicationDirPath() + QStringLiteral("/../screenshots/") + name;
    QDir().mkpath(QFileInfo(path).absolutePath());
    return path;
}

// Writes `picture` as build/screenshots/`name`, or fails the test saying why. Two test processes
// write the same names (a suite's own run and its executable's shuffled run), so the picture goes
// to a file of its own in that folder first and is renamed into place whole.
inline bool writeScreenshot(const QImage &picture, const QString &name)
{
    if (picture.isNull()) {
        ADD_FAILURE() << name.toStdString() << ": nothing to write, the picture is empty (" << picture.width() << "x"
                      << picture.height() << ")";
        return false;
    }
    const QString path = screenshotPath(name);
    if (!QFileInfo(QFileInfo(path).absolutePath()).isDir()) {
        ADD_FAILURE() << name.toStdString() << ": there is no folder " << QFileInfo(path).absolutePath().toStdString();
        return false;
    }
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly)) {
        ADD_FAILURE() << name.toStdString() << ": can't write " << path.toStdString() << ": "
                      << file.errorString().toStdString();
        return false;
    }
    QImageWriter writer(&file, QFileInfo(path).suffix().toLatin1());
    if (!writer.write(picture)) {
        ADD_FAILURE() << name.toStdString() << ": the picture wasn't written: " << writer.errorString().toStdString()
                      << " (" << file.errorString().toStdString() << ")";
        file.cancelWriting();
        return false;
    }
    if (!file.commit()) {
        ADD_FAILURE() << name.toStdString() << ": " << path.toStdString()
                      << " wasn't put in place: " << file.errorString().toStdString();
        return false;
    }
    return true;
}

// A picture the code under test drew with no widget on it to check (a page rendering, an
// exported image).
inline bool saveRendering(const QImage &picture, const QString &name) { return writeScreenshot(picture, name); }

} // namespace tovra::test
