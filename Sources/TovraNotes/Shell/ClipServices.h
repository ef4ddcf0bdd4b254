// The selection entry: `tovranotes --new-note-with-selection` (the desktop action "New
// TovraNotes Note with Selection") makes a note of the text selected in any program. A second
// start hands the request to the running copy over its link socket; a first start runs it once
// the library has loaded. Main thread.
#pragma once

#include "TovraEditor/Clipboard.h"

#include <QtCore/QFuture>
#include <QtCore/QString>

#include <functional>
#include <optional>

class QMimeData;

namespace tovra {

class AppModel;

namespace ClipServices {

// The switch on the command line and the request's text on the link socket.
inline constexpr char argument[] = "--new-note-with-selection";

// The primary selection, else the clipboard; null when neither holds anything.
const QMimeData *selection();

// One request: the refusal to show, or none when the note is being made. `toFront` runs once
// the new note is open.
std::optional<QString> newNoteWithSelection(AppModel *model, const QMimeData *selection,
                                            std::function<void()> toFront = {});
// The selection as blocks, when it holds a picture or other atom, or text besides spaces and tabs.
std::optional<Clipboard::Fragment> fragment(const QMimeData &selection);
// The first line of text at most 80 characters long, else "Selection".
QString noteTitle(const Clipboard::Fragment &fragment);
// A note in the default notebook, listed and opened; a failure is reported to the window.
QFuture<void> makeNote(const Clipboard::Fragment &fragment, AppModel &model, std::function<void()> toFront = {});

} // namespace ClipServices

} // namespace tovra
