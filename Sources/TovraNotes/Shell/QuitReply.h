// The question asked when edits couldn't be saved before quitting or locking. Main thread.
#pragma once

#include <functional>

class QWidget;

namespace tovra {

namespace QuitReply {

enum class Choice { retry, proceed, cancel };

// A modal critical alert. While quitting, only "Quit Anyway" gives proceed; while locking,
// only "Lock Without Them" gives proceed, and Escape or closing the alert mean try again.
Choice ask(bool locking, QWidget *parent = nullptr);

} // namespace QuitReply

class AppModel;

// The quit loop: save everything synchronously until it works or the user answers.
// True means the process may end now. `ask` is QuitReply::ask unless a test hands one in.
bool shouldTerminate(AppModel *model, const std::function<QuitReply::Choice(bool locking)> &ask);

} // namespace tovra
