// The formatting bar above a note's text: 27 controls in nine groups (insert, undo, text
// style, font, character formatting, lists and alignment, link, indentation, rare formatting)
// and a trailing More button. When the bar is too narrow whole groups are dropped by priority
// and their controls reappear at the head of the More menu. The controls show the selection's
// state and send the editor's commands to the note's text, or to the table cell being edited.
// `FormattingBar` is the host that follows its editor; `FormattingButtons` builds, lays out,
// refreshes and performs. Everything is derived from the text view; nothing is stored in the
// note. Main thread only.
#pragma once

#include "TovraEditor/EditorCommands.h"

#include <QtCore/QPointer>
#include <QtWidgets/QAbstractButton>
#include <QtWidgets/QWidget>

#include <array>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <vector>

class QAction;
class QIcon;
class QMenu;

namespace tovra {

class NoteEditorView;
class TableCellView;
class TovraTextView;

namespace Formatting {

enum class Item {
    insert, task, event, undo, redo, style, font, fontSize, textColor, bold, italic, underline, highlight,
    bulletList, numberedList, checklist, align, link, outdent, indent, strike, code, superscript, subscript,
    clear, assistant, more
};
inline constexpr int itemCount = 27;

// The symbol the control draws.
enum class Symbol {
    plusCircle, checkCircle, calendar, undo, redo, textSize, text, textLarger, character, bold, italic, underline,
    highlighter, bulletList, numberedList, checklist, alignLeft, alignCenter, alignRight, justify, link, outdent,
    indent, strike, code, superscript, subscript, eraser, sparkles, ellipsis,
    // The AI menu's: lines with a star, two writing systems, a pencil over a stroke.
    summarize, translate, pencilOutline
};

struct ItemInfo {
    Symbol symbol;
    QString title;
    // Shown in the tooltip only; the bar binds no keys.
    QKeySequence shortcut;
    std::optional<EditorCommand> command;
};
const ItemInfo &info(Item item);
// "Bold (Ctrl+B)", or the title alone.
QString toolTip(Item item);

struct Group {
    std::vector<Item> items;
    int priority;
};
// The nine groups in bar order.
const std::array<Group, 9> &groups();
// The group indexes in the order they are dropped when space runs out.
std::vector<int> dropOrder();

// Draws a symbol in `rect` with `color`.
void drawSymbol(QPainter &painter, Symbol symbol, QRectF rect, const QColor &color);

} // namespace Formatting

// One control of the bar: a drawn symbol, a title with a chevron, or both.
class FormattingButton final : public QAbstractButton {
    Q_OBJECT
public:
    FormattingButton(Formatting::Item item, QWidget *parent = nullptr);

    Formatting::Item item() const { return m_item; }
    // Titled buttons show a title and a chevron; others only their symbol.
    bool isTitled() const;
    void setTitle(const QString &title);
    void setSymbol(Formatting::Symbol symbol);
    Formatting::Symbol symbol() const { return m_symbol; }
    void setActive(bool active);
    bool isActive() const { return m_active; }
    // The colour buttons' bar under the symbol: none, one colour, or several (mixed).
    void setColorBar(std::optional<std::vector<QColor>> colors);
    const std::optional<std::vector<QColor>> &colorBar() const { return m_colorBar; }
    // What assistive technologies read as the control's value ("on", "Mixed", "Align Left").
    QString accessibleValue() const { return m_value; }
    void setAccessibleValue(const QString &value) { m_value = value; }

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;
    void enterEvent(QEnterEvent *event) override;
    void leaveEvent(QEvent *event) override;

private:
    Formatting::Item m_item;
    Formatting::Symbol m_symbol;
    bool m_active = false;
    bool m_hovered = false;
    std::optional<std::vector<QColor>> m_colorBar;
    QString m_value;
};

class FormattingButtons final : public QWidget {
    Q_OBJECT
public:
    explicit FormattingButtons(NoteEditorView *editor, QWidget *parent = nullptr);
    ~FormattingButtons() override;

    // The note's text view; null once it has gone.
    TovraTextView *textView() const;
    // The text view commands and read-outs go to: the table cell's while one is edited.
    TovraTextView *target() const;
    TableCellView *editingCell() const;

    // Refreshes every control from the selection.
    void update();
    void perform(Formatting::Item item, QWidget *from);
    // The menu the item pops up, built anew; none for items without one.
    std::unique_ptr<QMenu> menu(Formatting::Item item);

    FormattingButton *button(Formatting::Item item) const;
    // The groups dropped at the present width, in group order.
    std::vector<int> droppedGroups() const;
    // The separator after group `index` (0...7).
    QWidget *separator(int index) const { return m_separators.at(std::size_t(index)); }
    const QString &title(Formatting::Item item) const;

    // Called in place of the task command when set.
    std::function<void()> onNewTask;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void resizeEvent(QResizeEvent *event) override;

private:
    void relayout();
    // Every command of the bar goes through the note's route; what an entry or control shows
    // comes from the same route's validation.
    void send(EditorCommand command, const CommandSender &sender);
    CommandState state(EditorCommand command, const CommandSender &sender) const;
    // Whether the item's command (or the task hook) can act now; menus and colours can always open.
    bool canPerform(Formatting::Item item) const;
    QAction *addEntry(QMenu *menu, const QString &title, EditorCommand command, int tag = 0,
                      std::optional<QString> represented = std::nullopt);
    // An entry that presses one of the bar's items (the Insert menu's "Task…", the More menu's
    // dropped items), enabled as that item is.
    QAction *addItemEntry(QMenu *menu, Formatting::Item item, const QIcon &icon, const QString &title, QWidget *from);
    void setTitle(Formatting::Item item, const QString &text);
    void popUp(Formatting::Item item, QWidget *from);
    QMenu *insertMenu(QMenu *menu);
    void addCallouts(QMenu *menu);

    QPointer<NoteEditorView> m_editor;
    std::map<Formatting::Item, FormattingButton *> m_buttons;
    std::vector<QWidget *> m_separators;
    std::map<Formatting::Item, QString> m_titles;
    std::vector<bool> m_dropped;
};

class FormattingBar final : public QWidget {
    Q_OBJECT
public:
    static constexpr int height = 32;
    explicit FormattingBar(NoteEditorView *editor, QWidget *parent = nullptr);
    ~FormattingBar() override;

    FormattingButtons &buttons() { return *m_buttons; }
    QSize sizeHint() const override;

protected:
    void showEvent(QShowEvent *event) override;

private:
    class Follower;
    FormattingButtons *m_buttons;
    std::unique_ptr<Follower> m_follower;
};

} // namespace tovra
