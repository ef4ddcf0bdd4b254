// Dialogs that work the user didn't just start brings up (a reminder come due, a question from
// another device, a failure met in the background): they must not take the keys of someone
// typing, where a Space or a Return would press one of their buttons. Main thread only.
#pragma once

class QDialog;

namespace tovra {

// While a text control has the keyboard, the dialog shows beside its window, not modal, and the
// keyboard stays where it was, and screen readers are told of it as an alert; a click brings it
// forward. Otherwise it opens as `open()` does.
void openWithoutTakingTheKeys(QDialog *dialog);

} // namespace tovra
