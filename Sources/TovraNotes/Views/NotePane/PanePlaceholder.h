// What a pane shows when it has nothing of its own: a centred placeholder, or a problem.
// Main thread only.
#pragma once

#include <QtCore/QString>

class QWidget;

namespace tovra {

// A centred title over one line of explanation, laid out in `parent`, under the pane
// symbol named `symbol` when one is given.
void panePlaceholder(const QString &title, const QString &description, QWidget *parent,
                     const QString &symbol = QString());
// A warning sign over a bold title and an empty "message" label, laid out in `parent`.
void paneProblem(const QString &title, QWidget *parent);

} // namespace tovra
