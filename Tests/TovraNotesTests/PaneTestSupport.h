// Helpers for the tests of the note pane's rows: a document linking to a note, and writing a
// screen under build/screenshots.
#pragma once

#include "TovraCore/DocNode.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QDir>
#include <QtGui/QPixmap>
#include <QtWidgets/QWidget>

namespace tovra::test {

// One paragraph whose text links to the note `target`.
inline DocNode linkingTo(const QString &target, const QString &text)
{
    Attrs href{{QStringLiteral("href"), JSONValue(QStringLiteral("tovranotes://note/") + target)}};
    return DocNode(QStringLiteral("doc"), std::nullopt,
                   std::vector<DocNode>{DocNode(
                       QStringLiteral("paragraph"), std::nullopt,
                       std::vector<DocNode>{DocNode(QStringLiteral("text"), std::nullopt, std::nullopt,
                                                    std::vector<MarkNode>{MarkNode(QStringLiteral("link"), href)},
                                                    text)})});
}

inline bool saveScreen(const QPixmap &screen, const QString &name)
{
    const QString folder = QCoreApplication::applicationDirPath() + QStringLiteral("/../screenshots");
    QDir().mkpath(folder);
    return screen.save(folder + QLatin1Char('/') + name);
}

inline bool saveScreen(QWidget &widget, const QString &name)
{
    QCoreApplication::processEvents();
    return saveScreen(widget.grab(), name);
}

} // namespace tovra::test
