// The credentials, words and PINs that guessers try first, written into the program and
// built once on first use. Read-only afterwards; any thread.
#pragma once

#include <QtCore/QSet>
#include <QtCore/QString>
#include <QtCore/QStringList>

namespace tovra::CommonCredentials {

// Whole credentials, lower case and in canonical composition.
const QSet<QString> &list();
// Words that passcodes are built from.
const QSet<QString> &words();
// The digit entries of list() in ascending order, then the six-digit PINs.
const QStringList &commonPINs();
// Whether some common PIN stands anywhere inside the text as one run.
bool containsCommonPIN(const QString &text);

} // namespace tovra::CommonCredentials
