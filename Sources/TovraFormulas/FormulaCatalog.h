// The help the editor shows for each formula function: argument names, summary,
// signature and example in the user's number conventions. Read-only after its lazy,
// thread-safe construction; callable from any thread.
#pragma once

#include "TovraFormulas/FormulaNumbers.h"

#include <QtCore/QHash>
#include <QtCore/QString>
#include <QtCore/QStringList>

#include <optional>

namespace tovra {

struct FormulaFunctionInfo {
    QString name;        // in capitals, as typed
    QStringList arguments; // optional ones in square brackets
    bool repeats = false;  // the last argument may repeat
    QString summary;
    QString example;       // stored with a decimal comma and ";" between arguments

    bool operator==(const FormulaFunctionInfo &) const = default;
};

namespace Formulas {
const QHash<QString, FormulaFunctionInfo> &catalog();
std::optional<FormulaFunctionInfo> functionInfo(const QString &name);
QString argumentSeparator(const FormulaConventions &conventions);
std::optional<QString> signature(const QString &name, const FormulaConventions &conventions);
std::optional<QString> example(const QString &name, const FormulaConventions &conventions);
} // namespace Formulas

} // namespace tovra
