// The main window's menu bar: the application, File, Edit, View, Format, Note, Paper and Window
// menus.
// The library's commands exist only while a library is open, its storage place is chosen and
// the account gate is passed; otherwise the bar keeps the standard items (Settings, Quit, the
// Edit items and the Window menu). Titles, existence and enabling follow the model's signals,
// so a key whose item is disabled or absent never fires. Format items travel from the focused
// widget to the first `CommandTarget` that takes them; while a note editor has the focus, the
// Edit menu and the editor's keyed Format items hold that editor's own actions (a table cell's
// while one of its cells is edited), so no key has two live actions, and the Format menu shows
// what its items would do there; a field of its own inside the editor (the find bar's) answers
// the Edit items with its own slots instead. Main thread only.
#pragma once

#include "TovraEditor/EditorCommand.h"

#include <QtCore/QObject>
#include <QtCore/QPointer>
#include <QtGui/QKeySequence>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

class QAction;
class QActionGroup;
class QMenu;
class QMenuBar;
class QUndoStack;
class QWidget;

namespace tovra {

class AppModel;
class EditorActions;
class NoteEditorView;
class TableCellView;
class Settings;

// When a menu item exists, is enabled, and what it is titled and tells; unset parts: always,
// always, its first title, nothing.
struct MenuItemRule {
    std::function<bool()> exists = {};
    std::function<bool()> enabled = {};
    std::function<QString()> title = {};
    std::function<QString()> toolTip = {};
};

class AppCommands : public QObject {
    Q_OBJECT
public:
    // Fills `bar` and lives as its child. `model` is the window's library, null when none is
    // open; `undo` is the window's stack, which Undo and Redo use outside text. Neither is owned.
    AppCommands(QMenuBar &bar, AppModel *model, QUndoStack &undo);
    ~AppCommands() override;

    // What an item whose operation isn't built yet shows.
    static QString unavailableNotice();

    // Whether the library's commands exist now.
    bool active() const;
    // The account's gate: the library's commands wait while it is up. Passed until the
    // application's account service first says.
    void setAccountGatePassed(bool passed);

    // The top-level menu with this title, else null.
    QMenu *menu(const QString &title) const;
    // The editor whose own actions the Edit and Format menus hold; null gives them theirs back.
    void setEditor(NoteEditorView *editor);
    NoteEditorView *editor() const;

    // The application's own commands (Settings, Lock Notes, Quit, the Window menu): their keys act
    // from every window of the application, which lends them these actions.
    std::vector<QAction *> appWideActions() const;

    // Works out every title, existence and enabled state from the model now.
    Q_INVOKABLE void refresh();

signals:
    void settingsRequested();
    void quitRequested();
    // "tasks", "ask" or "calendar".
    void windowRequested(const QString &identifier);

private:
    using Rule = MenuItemRule;
    struct Item {
        QAction *action;
        bool library;
        Rule rule;
    };
    // A place in a menu that holds the focused editor's action for a command, else ours.
    struct Slot {
        QMenu *menu;
        QAction *own;
        QPointer<QAction> shown;
        EditorCommand command;
    };
    // A Format item sent to the focused widget, validated against the focused editor.
    struct FormatItem {
        QAction *action;
        EditorCommand command;
        int tag;
        std::optional<QString> text;
        QString title;
    };

    QAction *add(QMenu *menu, const QString &name, const QString &title, const QKeySequence &key,
                 std::function<void()> run, Rule rule = {}, bool library = true);
    QAction *format(QMenu *menu, const QString &title, const QKeySequence &key, EditorCommand command, int tag = 0,
                    std::optional<QString> text = std::nullopt);
    void slot(QMenu *menu, QAction *own, EditorCommand command);
    void buildApplicationMenu();
    void buildFileMenu();
    void buildEditMenu();
    void buildViewMenu();
    void buildFormatMenu();
    void buildNoteMenu();
    void buildPaperMenu();
    void buildWindowMenu();
    void focusMoved(QWidget *now);
    void setCell(TableCellView *cell);
    void showSlots();
    // The actions the Edit and Format menus hold: the edited cell's, else the editor's.
    EditorActions *shownActions() const;
    // Enabled states, check marks and titles of the Format items for the focused editor.
    void validateFormatItems();

    // The model's current state, read by the rules.
    bool oneSelected() const;
    std::optional<QString> selectedNote() const;
    bool inTrash() const;
    bool usableSingle() const;
    bool paperSelected() const;
    bool selectedHasLocation() const;
    // Exactly one note, not paper, and not open with no words.
    bool teleprompterAvailable() const;
    // Shows that the item's operation isn't built yet.
    void sendEncrypted();
    void openSealedNote();
    void editAction(const char *slotName);

    QMenuBar &m_bar;
    QPointer<AppModel> m_model;
    QUndoStack &m_undo; // Not owned.
    bool m_accountPassed = true;
    std::vector<Item> m_items;
    std::vector<Slot> m_slots;
    std::vector<FormatItem> m_formatItems;
    std::vector<QMenu *> m_libraryMenus;
    QActionGroup *m_listStyles = nullptr;
    QPointer<NoteEditorView> m_editor;
    QPointer<TableCellView> m_cell;
    // The paper text box being typed, when no note editor has the keys.
    std::unique_ptr<Settings> m_exportSettings; // the export commands' preferences
};

} // namespace tovra
