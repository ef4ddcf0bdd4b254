// Formulas read aloud in plain English, explanations of formula errors and the
// accessibility label of a formula cell. English only; pure, callable from any thread.
#pragma once

#include "TovraFormulas/FormulaEvaluator.h"

#include <QtCore/QHash>
#include <QtCore/QString>

#include <optional>

namespace tovra {

namespace Formulas {
const QHash<FormulaErrorCode, QString> &explanations();
const QHash<QString, QString> &spokenFunctions();
const QHash<FormulaOperator, QString> &spokenOperators();
QString explain(const FormulaError &error);
QString spoken(const FormulaNode &node);
// The spoken phrase of a canonical formula, or the text itself when it does not parse.
QString describe(const QString &formula);
} // namespace Formulas

namespace FormulaEditing {
QString accessibilityLabel(const std::optional<QString> &header, const QString &value, const QString &formula,
                           const std::optional<FormulaError> &error);
} // namespace FormulaEditing

} // namespace tovra
