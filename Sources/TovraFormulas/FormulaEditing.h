// Text services for a formula being typed: a lexer that never fails, reference marks and
// colours, function completion, argument tips, pointing at cells, "$" toggling, header
// references, AutoSum and what finished input becomes. Positions are UTF-16 units of the
// formula text. Stateless pure functions, callable from any thread.
#pragma once

#include "TovraFormulas/FormulaGrid.h"
#include "TovraFormulas/FormulaNumbers.h"
#include "TovraFormulas/FormulaSyntax.h"

#include <QtCore/QString>
#include <QtCore/QStringList>

#include <optional>
#include <vector>

namespace tovra {

// A range of UTF-16 units in a text.
struct FormulaTextRange {
    int location = 0;
    int length = 0;

    int end() const { return location + length; }
    bool operator==(const FormulaTextRange &) const = default;
};

struct FormulaLexeme {
    enum class Kind { reference, function, word, string, number, open, close, separator, colon, op, space, other };
    Kind kind = Kind::other;
    int start = 0;
    int end = 0;
    FormulaRegion region; // reference
    QString key;          // reference: normalised text; function and word: the upper-cased name

    bool operator==(const FormulaLexeme &) const = default;
};

struct FormulaReferenceMark {
    FormulaTextRange range;
    FormulaRegion region;
    int color = 0;
    bool operator==(const FormulaReferenceMark &) const = default;
};

struct FormulaCompletion {
    FormulaTextRange range; // the partial name to replace
    QStringList names;      // candidates, ascending
    bool operator==(const FormulaCompletion &) const = default;
};

struct FormulaArgumentTip {
    QString function;
    int argument = 0;
    QString text;
    std::optional<FormulaTextRange> current;
    bool operator==(const FormulaArgumentTip &) const = default;
};

// What finished input becomes.
struct FormulaCommit {
    enum class Kind { formula, cleared, text, tooLong };
    Kind kind = Kind::cleared;
    QString value; // formula: the canonical formula; text: the cell text

    static FormulaCommit formula(QString f) { return {Kind::formula, std::move(f)}; }
    static FormulaCommit cleared() { return {Kind::cleared, {}}; }
    static FormulaCommit text(QString t) { return {Kind::text, std::move(t)}; }
    static FormulaCommit tooLong() { return {Kind::tooLong, {}}; }
    bool operator==(const FormulaCommit &) const = default;
};

namespace FormulaEditing {
inline constexpr int colorCount = 8;
const QStringList &autoSumFunctions();

bool isFormula(const QString &text);
std::vector<FormulaLexeme> lex(const QString &text, FormulaDialect dialect);
std::vector<FormulaReferenceMark> references(const QString &text);
std::optional<FormulaCompletion> completion(const QString &text, int caret);
struct Edited {
    QString text;
    int caret = 0;
};
Edited accepting(const QString &name, const FormulaCompletion &completion, const QString &text);
std::optional<FormulaArgumentTip> argumentTip(const QString &text, int caret, const FormulaConventions &conventions);
QString reference(const FormulaRegion &region);
struct Inserted {
    QString text;
    FormulaTextRange inserted;
};
Inserted inserting(const QString &insertion, const QString &text, FormulaTextRange selection,
                   std::optional<FormulaTextRange> replacing);
struct Toggled {
    FormulaTextRange range;
    QString replacement;
};
std::optional<Toggled> togglingAbsolute(const QString &text, int caret);
FormulaRegion columnReference(int column, int formulaRow, int formulaColumn, int firstRow);
FormulaRegion rowReference(int row, int formulaRow, int formulaColumn, int columns);
struct AutoSum {
    QString formula;
    FormulaTextRange selection;
};
// AutoSum for the cell at input position (row, index) of a table's formula input.
AutoSum autoSum(const QString &function, const FormulaInput &table, int row, int index,
                const FormulaConventions &conventions);
FormulaCommit commit(const QString &input, const FormulaConventions &conventions);
} // namespace FormulaEditing

} // namespace tovra
