// One QAction per editor command of a text view, sent and validated through `EditorRoute`
// when a watched menu opens and when the selection changes. The
// menu bar puts these same objects in its menus, so no key has two live actions (Qt fires
// neither then). Items that differ only by tag or represented string (heading levels, sizes,
// families, alignments) are variants of their command, without keys. Main thread only;
// the text view must outlive the actions.
#pragma once

#include "TovraEditor/EditorCommands.h"
#include "TovraEditor/TextViewObserver.h"

#include <QtCore/QObject>

#include <functional>
#include <map>
#include <memory>
#include <vector>

class QAction;
class QMenu;

namespace tovra {

class TovraTextView;

class EditorActions : public QObject, private TextViewObserver {
    Q_OBJECT
public:
    explicit EditorActions(TovraTextView &view, QObject *parent = nullptr);
    ~EditorActions() override;

    // The command's action, made on first use; its object name is the command's selector.
    QAction *action(EditorCommand command);
    // The action of a menu item with a tag or represented string, made on first use.
    QAction *variant(EditorCommand command, const QString &title, int tag,
                     std::optional<QString> represented = std::nullopt);
    // Refreshes every action from the view's current state.
    void refresh();
    // Refreshes before the menu shows.
    void watch(QMenu *menu);

    // The menu title of a command ("Bold", "Paste and Match Style").
    static QString title(EditorCommand command);

    // Who runs and validates the commands, when not the view itself (a table cell routes them
    // through its own rules).
    using Runner = std::function<void(EditorCommand, const CommandSender &)>;
    using Validator = std::function<CommandState(EditorCommand, const CommandSender &)>;
    void setRouting(Runner runner, Validator validator);
    // The shortcut context every action gets (its default until set).
    void setShortcutContext(Qt::ShortcutContext context);

private:
    void selectionChanged() override { refresh(); }

    struct Entry {
        QAction *action;
        EditorCommand command;
        CommandSender sender;
        QString title;
    };
    QAction *make(EditorCommand command, const QString &title, const CommandSender &sender);
    CommandState validate(EditorCommand command, const CommandSender &sender) const;

    TovraTextView &m_view;
    std::vector<Entry> m_entries;
    std::map<EditorCommand, QAction *> m_plain;
    Runner m_runner;
    Validator m_validator;
    std::optional<Qt::ShortcutContext> m_context;
};

} // namespace tovra
