// Whether this user has a login password, as the desktop's account service (AccountsService)
// says over the system bus without root: its PasswordMode of this user. Blocking D-Bus calls on
// the caller's thread.
#pragma once

#include <QtDBus/QDBusConnection>

namespace tovra::LoginPassword {

enum class Answer { set, none, unknown };

// `set` for a regular password or one to choose at the next login, `none` for an account
// without one, `unknown` when no account service answers.
Answer ask(const QDBusConnection &systemBus);

} // namespace tovra::LoginPassword
