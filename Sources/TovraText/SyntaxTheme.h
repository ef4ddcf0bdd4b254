// The eleven colours code highlighting paints with, in a light and a dark variant. The text
// stores a colour's name (`tovra.syntaxColor`), so the layout picks the variant of the
// appearance it draws in and a change of appearance needs no new highlighting pass.
#pragma once

#include <QtCore/QString>
#include <QtCore/QStringList>
#include <QtGui/QColor>

#include <optional>

namespace tovra::SyntaxTheme {

// "keyword", "type", "string", "number", "comment", "meta", "function", "variable", "regexp",
// "addition", "deletion".
const QStringList &colorNames();
// The colour name of a highlight.js scope ("title.function" → "function"); none when the
// scope keeps the standard text colour.
std::optional<QString> colorName(const QString &scope);
// A colour by name in the given appearance; none for an unknown name.
std::optional<QColor> color(const QString &name, bool dark);

} // namespace tovra::SyntaxTheme
