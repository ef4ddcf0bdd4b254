// The formula session of one table view: beginning a formula in a cell or in the formula bar,
// keeping the cell and the bar's field in step, picking references with the pointer or the
// header strips, F4, completion and argument tips, commit, cancel, the focus check on the next
// turn, the marks drawn over the grid and the spoken feedback. At most one session per table
// view. Main thread only.
#pragma once

#include "TovraFormulas/FormulaEditing.h"
#include "TovraFormulas/FormulaTable.h"
#include "TovraText/TextRange.h"

#include <QtCore/QObject>
#include <QtCore/QPointer>
#include <QtCore/QString>

#include <memory>
#include <optional>
#include <vector>

class QMimeData;
class QMouseEvent;
class QPainter;
class QWidget;

namespace tovra {

class FormulaChrome;
class FormulaBarField;
class TableCellView;
class TableView;
struct TableMetrics;

// The copied formula cell last remembered, shared by every table of the process, with the
// clipboard's change count right after the copy: stale once anything else was copied.
namespace TableClipboard {
// The system clipboard's own changes plus every copy of this application (the in-app
// board's included).
quint64 changeCount();
void remember(CopiedTableCells cells);
// The remembered cells while nothing else was copied since.
std::optional<CopiedTableCells> cells();
} // namespace TableClipboard

// The one formula being edited in a table.
struct FormulaSession {
    int row = 0;
    int index = 0;
    int gridRow = 0;
    int gridCol = 0;
    // True while the bar's field is where the formula is typed.
    bool inBar = false;
    QString text;
    QString initial;
    bool replaced = false;
    std::optional<FormulaTextRange> lastInserted;
    std::optional<FormulaCompletion> completion;
    int completionIndex = 0;
    bool completionDismissed = false;
    std::optional<FormulaArgumentTip> tip;
    std::optional<QString> message;
    std::vector<FormulaReferenceMark> marks;
    // The caret or selection in the text, as the editor last had it.
    FormulaTextRange selection;

    QString address() const;
};

class TableFormulaEditor final : public QObject {
public:
    enum class Move { none, stay, down, up, next, previous };

    explicit TableFormulaEditor(TableView &table);
    ~TableFormulaEditor() override;

    const FormulaSession *session() const { return m_session.get(); }
    FormulaChrome &chrome();
    FormulaBarField *barField() const;
    // Whether `widget` is one of the chrome's views or inside one.
    bool chromeHolds(const QWidget *widget) const;

    // ---- The session ----
    // Starts a session in the cell at (row, index) (committing another first) or updates the
    // running one; `text` absent takes the stored formula (or "=").
    void beginFormula(int row, int index, std::optional<QString> text, std::optional<FormulaTextRange> selection,
                      bool inBar, std::optional<bool> replacing = std::nullopt);
    void setFormulaText(const QString &text, std::optional<FormulaTextRange> selection);
    // The cell or the bar's field changed its text by typing.
    void formulaTextChanged(bool fromBar);
    void insertReference(const QString &reference);
    void pickReference(int rowA, int indexA, int rowB, int indexB);
    void pickColumns(int a, int b);
    void pickRows(int a, int b);
    void toggleAbsoluteReference();
    void autoSum(const QString &function, int row, int index);
    // Returns true when the command was taken.
    bool formulaCommand(int key, Qt::KeyboardModifiers modifiers);
    void commitFormula(Move move);
    void cancelFormula();
    void endFormulaSession();
    void focusLeft();
    void checkFocus();
    void selectionChanged(bool fromBar);
    // The session's cell is where the formula is typed from now on (a press in it).
    void cellTakesTyping(const TableCellView &cell);

    // ---- Assist ----
    void updateFormulaAssist();
    void acceptCompletion(std::optional<int> position);
    void insertFunction(const QString &name);
    void barBeganEditing();

    // ---- Cells, pointer and keys, as the table view routes them ----
    bool cellKey(TableCellView &cell, int key, Qt::KeyboardModifiers modifiers);
    // "=" replacing `replaced` of the cell's text: starts a formula in the cell when no session
    // runs and the cell is empty or all of its text is replaced (true: the "=" stays out).
    bool equalsTyped(TableCellView &cell, TextRange replaced);
    bool followsCell(const TableCellView &cell) const;
    // A first press on a formula cell is remembered: the second press of the double click
    // opens that cell's formula wherever it lands (the bar or the new editor may lie there
    // by then).
    bool pointerDown(int row, int index, QMouseEvent &event);
    bool pointerMoved(QMouseEvent &event);
    bool pointerUp(QMouseEvent &event);
    bool doubleClicked(int row, int index);
    // Whether a press on the cell (a screen reader's) picks it into the formula being typed:
    // a session runs for another cell.
    bool picksOnPress(int row, int index) const;
    // Picks the cell as a reference when `picksOnPress`; false, changing nothing, otherwise.
    bool press(int row, int index);

    // ---- Drawing, chrome and speech ----
    void drawFormulaMarks(QPainter &painter, const TableMetrics &metrics) const;
    void updateChrome();
    void positionChrome();
    std::optional<QString> activeAddress() const;
    std::optional<QString> accessibilityLabel(int row, int index) const;
    std::optional<QString> errorExplanation(int row, int index) const;
    void announce(const QString &text);
    // The formula for the bar outside a session: the stored one in the user's dialect.
    QString storedFormula(int row, int index) const;

    // ---- Clipboard ----
    // What a copy of the whole cell remembers: the stored cell with its grid place, when it has
    // a formula and no session runs; none otherwise. Read before a cut takes the formula out.
    std::optional<CopiedTableCells> copiedFormulaCell(int row, int index) const;
    // Pastes what the clipboard offers into the cell; false when nothing was readable.
    // `dropped`: the data came with a drop, so the cells remembered for the clipboard don't apply.
    bool pasteIntoCell(TableCellView &cell, const QMimeData *data, bool dropped = false);

private:
    TableCellView *sessionCell() const;
    QString editorText() const;
    FormulaTextRange editorSelection() const;
    void showInCell(const QString &text, std::optional<FormulaTextRange> selection);
    void showInBar(const QString &text, std::optional<FormulaTextRange> selection);
    void formulaTextDidChange();
    // Replaces a range of the session's text as a typed edit would.
    void editText(FormulaTextRange range, const QString &replacement, int caret);
    void setAttachmentText(bool set);
    void focusDown();
    bool eventFilter(QObject *watched, QEvent *event) override;
    void forgetPress();

    TableView &m_table;
    std::unique_ptr<FormulaSession> m_session;
    std::unique_ptr<FormulaChrome> m_chrome;
    // The cell the drag began on and the cell seen last.
    std::optional<std::pair<int, int>> m_dragStart;
    std::optional<std::pair<int, int>> m_dragLast;
    // The last press on a formula cell, waiting for a double click: the cell and the pointer's
    // place on the screen.
    struct PressedCell {
        int row = 0;
        int index = 0;
        QPointF global;
    };
    std::optional<PressedCell> m_pressed;
    bool m_writing = false;
    bool m_checkPending = false;
};

} // namespace tovra
