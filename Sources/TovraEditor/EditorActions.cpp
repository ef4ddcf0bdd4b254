/*
 * Makes QActions for editor commands and brings their enabled state, check mark and title up to
 * date by validating each command. action() and variant() return an existing action where one fits
 * and otherwise go through make(), which records an entry; refresh() then walks all entries.
 * Running and validating each go to the function given to setRouting(), or to EditorRoute when
 * there is none. refresh() runs after a new action, after a change of routing and before a watched
 * menu opens.
 */
#include "TovraEditor/EditorActions.h"

#include "TovraEditor/EditorRoute.h"
#include "TovraEditor/TovraTextView.h"

#include <QtGui/QAction>
#include <QtGui/QKeySequence>
#include <QtWidgets/QMenu>

namespace tovra {

namespace {

// Qt turns a standard key into the platform's own shortcut. Commands without a value here get no
// shortcut from action().
std::optional<QKeySequence::StandardKey> standardKey(EditorCommand command)
{
    switch (command) {
    case EditorCommand::tovraToggleBold: return QKeySequence::Bold;
    case EditorCommand::tovraToggleItalic: return QKeySequence::Italic;
    case EditorCommand::tovraToggleUnderline: return QKeySequence::Underline;
    case EditorCommand::cut: return QKeySequence::Cut;
    case EditorCommand::copy: return QKeySequence::Copy;
    case EditorCommand::paste: return QKeySequence::Paste;
    default: return std::nullopt;
    }
}

} // namespace

// The view is used again in the destructor and on each default route, so it must outlive this
// object.
EditorActions::EditorActions(TovraTextView &view, QObject *parent) : QObject(parent), m_view(view)
{
    m_view.addObserver(this);
}

EditorActions::~EditorActions()
{
    m_view.removeObserver(this);
}

QString EditorActions::title(EditorCommand command)
{
    switch (command) {
    case EditorCommand::tovraToggleBold: return QStringLiteral("Bold");
    case EditorCommand::tovraToggleItalic: return QStringLiteral("Italic");
    case EditorCommand::tovraToggleUnderline: return QStringLiteral("Underline");
    case EditorCommand::tovraToggleStrikethrough: return QStringLiteral("Strikethrough");
    case EditorCommand::tovraToggleCode: return QStringLiteral("Code");
    case EditorCommand::tovraToggleSuperscript: return QStringLiteral("Superscript");
    case EditorCommand::tovraToggleSubscript: return QStringLiteral("Subscript");
    case EditorCommand::unscript: return QStringLiteral("Use Default Baseline");
    case EditorCommand::tovraBiggerFont: return QStringLiteral("Bigger");
    case EditorCommand::tovraSmallerFont: return QStringLiteral("Smaller");
    case EditorCommand::alignLeft: return QStringLiteral("Align Left");
    case EditorCommand::alignCenter: return QStringLiteral("Center");
    case EditorCommand::alignRight: return QStringLiteral("Align Right");
    case EditorCommand::alignJustified: return QStringLiteral("Justify");
    case EditorCommand::tovraAddLink: return QStringLiteral("Add Link…");
    case EditorCommand::tovraRemoveLink: return QStringLiteral("Remove Link");
    case EditorCommand::tovraOpenLink: return QStringLiteral("Open Link");
    case EditorCommand::tovraCopyLink: return QStringLiteral("Copy Link");
    case EditorCommand::cut: return QStringLiteral("Cut");
    case EditorCommand::copy: return QStringLiteral("Copy");
    case EditorCommand::paste: return QStringLiteral("Paste");
    case EditorCommand::pasteAsPlainText: return QStringLiteral("Paste and Match Style");
    case EditorCommand::selectAll: return QStringLiteral("Select All");
    case EditorCommand::uppercaseWord: return QStringLiteral("Make Upper Case");
    case EditorCommand::lowercaseWord: return QStringLiteral("Make Lower Case");
    case EditorCommand::capitalizeWord: return QStringLiteral("Capitalize");
    case EditorCommand::transpose: return QStringLiteral("Transpose");
    case EditorCommand::undo: return QStringLiteral("Undo");
    case EditorCommand::redo: return QStringLiteral("Redo");
    // A command without a title of its own shows its selector name, so the action text is not left
    // blank.
    default: return selectorName(command);
    }
}

QAction *EditorActions::make(EditorCommand command, const QString &title, const CommandSender &sender)
{
    auto *action = new QAction(title, this);
    // Variants of one command share this name, so looking an action up by name does not tell them
    // apart.
    action->setObjectName(selectorName(command));
    // The command and sender are copied into the connection, but the runner is looked up at each
    // trigger, so setRouting() also reaches actions made earlier.
    connect(action, &QAction::triggered, this, [this, command, sender] {
        if (m_runner)
            m_runner(command, sender);
        else
            EditorRoute::send(m_view, command, sender);
    });
    if (m_context)
        action->setShortcutContext(*m_context);
    m_entries.push_back(Entry{action, command, sender, title});
    const CommandState state = validate(command, sender);
    // Only whether the action can be checked is settled here; the mark itself is set by the
    // refresh() that both callers run next.
    action->setCheckable(state.checked.has_value());
    return action;
}

QAction *EditorActions::action(EditorCommand command)
{
    if (auto it = m_plain.find(command); it != m_plain.end())
        return it->second;
    QAction *action = make(command, title(command), CommandSender::menuItem());
    // Only the plain action gets the key. Were variants to share it, Qt would find the shortcut
    // ambiguous and trigger none of them.
    if (const auto key = standardKey(command))
        action->setShortcut(QKeySequence(*key));
    m_plain.emplace(command, action);
    refresh();
    return action;
}

QAction *EditorActions::variant(EditorCommand command, const QString &title, int tag,
                                std::optional<QString> represented)
{
    // All four values must match, so one command with tags 1 and 2 gives two actions, and so does
    // the same tag under two titles. Plain actions are in this list too.
    for (const Entry &e : m_entries)
        if (e.command == command && e.sender.tag == tag && e.sender.represented == represented && e.title == title)
            return e.action;
    // `represented` may be moved only now, since the search above still compares it.
    QAction *action = make(command, title, CommandSender::menuItem(tag, std::move(represented)));
    refresh();
    return action;
}

void EditorActions::refresh()
{
    for (const Entry &e : m_entries) {
        const CommandState state = validate(e.command, e.sender);
        e.action->setEnabled(state.enabled);
        // Without a checked state in the answer, the action keeps the check mark and checkable
        // flag it had.
        if (state.checked) {
            // Covers a command that had no checked state when make() asked. setChecked() emits
            // toggled, not triggered, so a refresh does not run the command.
            e.action->setCheckable(true);
            e.action->setChecked(*state.checked);
        }
        // The stored title comes back as soon as validation stops supplying one.
        e.action->setText(state.title.value_or(e.title));
    }
}

CommandState EditorActions::validate(EditorCommand command, const CommandSender &sender) const
{
    // A validator replaces EditorRoute entirely; its answer is not combined with the default one.
    return m_validator ? m_validator(command, sender) : EditorRoute::validate(m_view, command, sender);
}

void EditorActions::setRouting(Runner runner, Validator validator)
{
    // The two are independent: leaving one empty sends just that half back to EditorRoute. The
    // refresh below applies the new validator to existing actions at once.
    m_runner = std::move(runner);
    m_validator = std::move(validator);
    refresh();
}

void EditorActions::setShortcutContext(Qt::ShortcutContext context)
{
    // Remembered for actions that make() creates later; the loop covers those that exist already.
    m_context = context;
    for (const Entry &e : m_entries)
        e.action->setShortcutContext(context);
}

void EditorActions::watch(QMenu *menu)
{
    // The states are brought up to date just before the menu is drawn. Each call adds a
    // connection, so one call per menu is enough.
    connect(menu, &QMenu::aboutToShow, this, &EditorActions::refresh);
}

} // namespace tovra
