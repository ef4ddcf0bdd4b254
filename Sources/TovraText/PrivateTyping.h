// Private typing: once an encrypted or high-risk library is open, text typed into the
// application must not feed input-method learning or leave through outside services.
// While on, every focused text widget gets the input hints that turn prediction and
// learning off, commands that teach or check the text are refused, and commands that hand
// the selection to outside services are refused under the `keptInApp` pasteboard policy.
// Command ids are the editor's selector names. Static state; main thread only.
#pragma once

#include <QtCore/QList>
#include <QtCore/QSet>
#include <QtCore/QString>

#include <optional>

class QAction;
class QObject;

namespace tovra::PrivateTyping {

bool isOn();
// Turns the mode on (a second call does nothing) and starts the find-string guard.
void start();
// The inverse: stops following focus and stops the guard.
void stop();
// While on, gives a text widget (any object with an `inputMethodHints` property) the hints
// that keep its text away from prediction and learning; only hints it lacks are added.
void apply(QObject *textWidget);

const QSet<QString> &learning();
const QSet<QString> &leaving();
// Whether a command with this id must be disabled now.
bool refuses(const std::optional<QString> &command);
// Use the selection for find (tag 7) is refused while on.
bool refusesFind(const std::optional<QString> &command, int tag);
// A context menu's actions without the refused ones (by objectName as command id, or a
// submenu named "spellingAndGrammar" or "writingTools"), separators tidied.
QList<QAction *> filtered(const QList<QAction *> &actions);

} // namespace tovra::PrivateTyping
