// The formula chrome of one table view: the formula bar (address, "fx" functions menu, the
// one-line formula field), the column letters and row numbers strips and the completion
// popup. The views live on the note canvas's viewport, above the text around the table, and
// are only hidden, never torn down. Main thread only.
#pragma once

#include "TovraEditor/CommandTarget.h"
#include "TovraEditor/InputMethodUpdates.h"
#include "TovraFormulas/FormulaEditing.h"

#include <QtCore/QPointer>
#include <QtWidgets/QWidget>

#include <memory>
#include <set>
#include <vector>

class QLabel;
class QMenu;
class QToolButton;

namespace tovra {

class TableView;
struct TableMetrics;

// The bar's formula field: one line laid out with the note's text engine, the reference
// ranges coloured, with an undo history of its own. Plain text dropped on it goes into the
// formula as a paste does, as one line. While it has the keyboard focus the note's commands
// come here (`EditorRoute`): the Edit commands act on its text, the others are off, and no key
// it has no use for goes on to the note under it.
class FormulaBarField final : public QWidget, public CommandTarget {
    Q_OBJECT
public:
    explicit FormulaBarField(TableView &table, QWidget *parent);

    TableView &table() const { return m_table; }
    // Undo, redo, cut, copy, the pastes and Select All, as the field can do them now; undo and
    // redo only while a formula is typed here, titled by the step they take for a menu item.
    // Every other command is off.
    CommandState validate(EditorCommand command, const CommandSender &sender = {}) const;
    // Performs what `validate` enables, else beeps; takes every command.
    bool takeCommand(EditorCommand command, const CommandSender &sender) override;
    bool canTakeCommand(EditorCommand command, const CommandSender &sender) const override
    {
        return validate(command, sender).enabled;
    }

    const QString &text() const { return m_text; }
    FormulaTextRange selection() const;
    // Replaces the whole text without recording undo (the session mirrors into the field).
    void show(const QString &text, std::optional<FormulaTextRange> selection);
    void setSelection(FormulaTextRange selection);
    // Gives the field the keys back with its selection as it is (a pick or an inserted function
    // just placed the caret).
    void takeFocus();
    // A typed edit: recorded in the history under `actionName` and reported to the session.
    void edit(FormulaTextRange range, const QString &replacement, int caret,
              const QString &actionName = QStringLiteral("Typing"));
    void setPlaceholder(const QString &placeholder);
    const QString &placeholder() const { return m_placeholder; }
    void clearHistory();
    bool canUndo() const { return !m_undo.empty(); }
    void undo();
    void redo();
    // Pastes text as one line.
    void paste(const QString &pasted);
    // The clipboard commands of the keys and the context menu; each does nothing when it can't.
    void copySelection();
    void cutSelection();
    void pasteClipboard();
    void deleteSelection();
    void selectAll();
    bool canRedo() const { return !m_redo.empty(); }
    // The standard text menu (undo, redo, cut, copy, paste, delete, select all), as private
    // typing lets it be.
    std::unique_ptr<QMenu> contextMenu();
    // Text an input method is composing at the caret, not yet in the formula.
    const QString &preedit() const { return m_preedit; }
    QVariant inputMethodQuery(Qt::InputMethodQuery query) const override;
    static QFont font();

signals:
    // The text changed by an edit, an undo or redo, or the selection moved.
    void edited();

protected:
    // The keys the field acts on stay with it rather than reaching a window shortcut.
    bool event(QEvent *event) override;
    void paintEvent(QPaintEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void focusInEvent(QFocusEvent *event) override;
    void focusOutEvent(QFocusEvent *event) override;
    void contextMenuEvent(QContextMenuEvent *event) override;
    void inputMethodEvent(QInputMethodEvent *event) override;
    void dragEnterEvent(QDragEnterEvent *event) override;
    void dragMoveEvent(QDragMoveEvent *event) override;
    void dropEvent(QDropEvent *event) override;
    bool focusNextPrevChild(bool) override { return false; }

private:
    struct Snapshot {
        QString text;
        int anchor = 0;
        int caret = 0;
        // The step that led away from this state ("Typing", "Paste").
        QString name;
    };
    // Undo or redo: the top of `from` comes back, the current text goes onto `to`.
    void restore(std::vector<Snapshot> &from, std::vector<Snapshot> &to);
    int offsetAt(QPointF point) const;
    // Where the caret is drawn, in this widget's coordinates.
    // At the caret (inside a composition), or at the offset `at`.
    QRectF caretRect(int at = -1) const;
    bool typingFormula() const;
    void changed();
    void selectionMoved();
    // The text a drop of `data` would put in; none when it carries no plain text or the note is
    // read-only.
    std::optional<QString> droppedText(const QMimeData *data) const;

    TableView &m_table;
    QString m_text;
    QString m_placeholder;
    int m_anchor = 0;
    int m_caret = 0;
    double m_scroll = 0;
    QString m_preedit;
    int m_preeditCursor = 0;
    std::vector<Snapshot> m_undo;
    std::vector<Snapshot> m_redo;
    InputMethodUpdates *m_inputMethod;
    bool m_keepSelection = false;
};

class FormulaBarView final : public QWidget {
    Q_OBJECT
public:
    explicit FormulaBarView(TableView &table, QWidget *parent);

    FormulaBarField &field() { return *m_field; }
    QLabel &addressLabel() { return *m_address; }
    QLabel &messageLabel() { return *m_message; }
    void update(const QString &address, const std::optional<QString> &message, bool isError);
    int preferredHeight() const;
    std::unique_ptr<QMenu> functionsMenu();
    void showFunctions();

protected:
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void changeEvent(QEvent *event) override;

private:
    // The labels' colours for the panel's scheme.
    void applyColors();
    TableView &m_table;
    bool m_isError = false;
    QLabel *m_address;
    QToolButton *m_fx;
    FormulaBarField *m_field;
    QLabel *m_message;
    QString m_fullMessage;
};

class FormulaHeaderStrip final : public QWidget {
    Q_OBJECT
public:
    enum class Axis { columns, rows };
    FormulaHeaderStrip(TableView &table, Axis axis, QWidget *parent);

    // Column headers stand `scrollX` to the left of their columns' places, as the grid they
    // head scrolls sideways inside its table.
    void update(const TableMetrics &metrics, const std::set<int> &highlighted, double scrollX = 0);
    std::optional<int> itemAt(QPointF point) const;
    void press(int a, int b);
    const std::vector<QRectF> &itemFrames() const { return m_frames; }
    const std::set<int> &highlighted() const { return m_highlighted; }
    QString title(int index) const;
    Axis axis() const { return m_axis; }
    // The letters and numbers: the system's fixed-pitch face, 11 pixels, medium weight.
    static QFont titleFont();

protected:
    void paintEvent(QPaintEvent *event) override;
    // Only the primary button picks; every press stays with the strip, and so does the menu a
    // right press would open (the note's, over the formula).
    void mousePressEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void contextMenuEvent(QContextMenuEvent *event) override;

private:
    TableView &m_table;
    Axis m_axis;
    std::vector<QRectF> m_frames;
    std::set<int> m_highlighted;
    std::optional<int> m_start;
    std::optional<int> m_last;
};

class FormulaPopupView final : public QWidget {
    Q_OBJECT
public:
    static constexpr int width = 380;
    static constexpr int rowHeight = 22;

    FormulaPopupView(TableView &table, QWidget *parent);
    void update(const QStringList &names, int selected, const std::optional<FormulaArgumentTip> &tip);
    QSize preferredSize() const;
    // The listed position under a y, or none (the margins and the tip).
    std::optional<int> positionAt(double y) const;
    QString accessibleValue() const;
    const QStringList &names() const { return m_names; }

protected:
    void paintEvent(QPaintEvent *event) override;
    // A name is taken by the primary button; every press, and the menu a right press would
    // open over the formula, stay with the list.
    void mousePressEvent(QMouseEvent *event) override;
    void contextMenuEvent(QContextMenuEvent *event) override;

private:
    TableView &m_table;
    QStringList m_names;
    int m_selected = 0;
    std::optional<FormulaArgumentTip> m_tip;
};

class FormulaChrome final {
public:
    explicit FormulaChrome(TableView &table);
    ~FormulaChrome();

    FormulaBarView &bar() { return *m_bar; }
    FormulaHeaderStrip &columnHeaders() { return *m_columns; }
    FormulaHeaderStrip &rowHeaders() { return *m_rows; }
    FormulaPopupView &popup() { return *m_popup; }
    // Puts the views on `host` above its other children.
    void install(QWidget *host);
    void hideAll();
    bool holds(const QWidget *widget) const;

private:
    QPointer<FormulaBarView> m_bar;
    QPointer<FormulaHeaderStrip> m_columns;
    QPointer<FormulaHeaderStrip> m_rows;
    QPointer<FormulaPopupView> m_popup;
};

} // namespace tovra
