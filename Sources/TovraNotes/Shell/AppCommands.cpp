/*
 * Builds the menu bar and keeps its items in step with the model, the undo stack, the settings and
 * the keyboard focus. Items are registered with rules for whether they exist, are enabled and how
 * they are titled, and refresh() applies those rules whenever a watched signal arrives. Format
 * items send an editor command to the focused widget and are validated when the Format or Edit
 * menu opens. focusMoved() tracks the editor or table cell in use, and showSlots() swaps its
 * actions into the menus in place of the window's own.
 */
#include "TovraNotes/Shell/AppCommands.h"
#include "TovraEditor/EditorRoute.h"
#include "TovraEditor/FileDialogFolder.h"

#include "TovraEditor/CommandTarget.h"
#include "TovraEditor/EditorActions.h"
#include "TovraEditor/NoteEditorView.h"
#include "TovraEditor/TableCellView.h"
#include "TovraEditor/TovraTextView.h"
#include "TovraNotes/Library/AppModel.h"
#include "TovraNotes/Library/Export.h"
#include "TovraNotes/Library/PDFExport.h"
#include "TovraNotes/Library/PaperExportCommands.h"
#include "TovraNotes/Library/LibraryCommands.h"
#include "TovraNotes/Library/NoteImport.h"
#include "TovraNotes/Support/QuitWork.h"
#include "TovraNotes/Library/VaultSession.h"
#include "TovraNotes/Views/NotePane/DetailView.h"
#include "TovraNotes/Session/EditorSession.h"
#include "TovraNotes/Shell/MainWindow.h"
#include "TovraNotes/Shell/PaperCommands.h"
#include "TovraNotes/Shell/TeleprompterWindow.h"
#include "TovraNotes/Views/FileDialogText.h"
#include "TovraNotes/Library/NoteItem.h"
#include "TovraNotes/Library/SealedNotes.h"
#include "TovraSeal/SealedNote.h"
#include "TovraNotes/Support/Settings.h"
#include "TovraTeleprompter/TeleprompterScript.h"

#include <QtCore/QMetaMethod>
#include <QtGui/QAction>
#include <QtGui/QActionGroup>
#include <QtGui/QUndoStack>
#include <QtWidgets/QApplication>
#include <QtWidgets/QFileDialog>
#include <QtWidgets/QMenu>
#include <QtWidgets/QMenuBar>

#include <span>

namespace tovra {

namespace {

// The menus' modifiers: the command key is Ctrl, option is Alt and control is Meta (Super).
constexpr Qt::KeyboardModifier command = Qt::ControlModifier;
constexpr Qt::KeyboardModifier option = Qt::AltModifier;
constexpr Qt::KeyboardModifier control = Qt::MetaModifier;
constexpr Qt::KeyboardModifier shift = Qt::ShiftModifier;

// Joins the modifiers and the key into one chord: keys(command | shift, Qt::Key_Z) gives
// Ctrl+Shift+Z.
QKeySequence keys(Qt::KeyboardModifiers modifiers, Qt::Key key)
{
    return QKeySequence(QKeyCombination(modifiers, key));
}

// Whether the holder's item does anything now, where it says ("canPerform", as the paper canvas
// does for Copy without a selection); a holder that doesn't say is always able.
bool heldEnabled(QWidget *holder, const char *name)
{
    if (holder->metaObject()->indexOfMethod("canPerform(QString)") < 0)
        return true;
    // The value starts as true, so a call that fails leaves the item on. The call has to be
    // direct, because a queued one can't bring a return value back.
    bool able = true;
    QMetaObject::invokeMethod(holder, "canPerform", Qt::DirectConnection, Q_RETURN_ARG(bool, able),
                              Q_ARG(QString, QLatin1String(name)));
    return able;
}

// A widget's own editing slot ("undo()", "copy()"), as line edits and plain text fields have.
bool hasSlot(const QWidget *widget, const char *signature)
{
    // The signature needs its parentheses: "copy()" is found, "copy" is not. Inherited slots count
    // too, and a null widget has none.
    return widget && widget->metaObject()->indexOfSlot(signature) >= 0;
}

// The focused widget or the nearest of its parents in the window that answers `signature`: a
// paper text box answers for the editor inside it, as a responder chain would.
QWidget *slotHolder(QWidget *from, const char *signature)
{
    // The window itself is still asked, but the walk ends there, so a field in a dialog never
    // reaches a slot of the dialog's parent window.
    for (QWidget *widget = from; widget; widget = widget->isWindow() ? nullptr : widget->parentWidget())
        if (hasSlot(widget, signature))
            return widget;
    return nullptr;
}

// The step a focused holder names for itself ("Draw"), as the window's stack names its own.
QString heldStep(QWidget *holder, bool undo)
{
    const char *signature = undo ? "undoText()" : "redoText()";
    QString step;
    // A null holder or one without the method leaves the step empty, and the menu item then shows
    // the bare verb.
    if (holder && holder->metaObject()->indexOfMethod(signature) >= 0)
        QMetaObject::invokeMethod(holder, undo ? "undoText" : "redoText", Qt::DirectConnection,
                                  Q_RETURN_ARG(QString, step));
    return step;
}

// One entry becomes one menu item: `name` is its title, `color` the text sent with the command.
// Both are read as Latin-1.
struct Swatch {
    const char *name;
    const char *color;
};

// The order here is the order in the menu. The colour also becomes part of the action's object
// name, so the same colour twice in one list would give two actions the same name.
constexpr Swatch textColors[] = {
    {"Gray", "#6B7280"}, {"Red", "#DC2626"},  {"Orange", "#EA580C"}, {"Yellow", "#CA8A04"}, {"Green", "#16A34A"},
    {"Teal", "#0D9488"}, {"Blue", "#2563EB"}, {"Indigo", "#4F46E5"}, {"Purple", "#9333EA"}, {"Pink", "#DB2777"},
};

constexpr Swatch highlightColors[] = {
    {"Yellow", "#FEF08A"}, {"Orange", "#FED7AA"}, {"Red", "#FECACA"},   {"Pink", "#FBCFE8"}, {"Purple", "#E9D5FF"},
    {"Blue", "#BFDBFE"},   {"Teal", "#99F6E4"},   {"Green", "#BBF7D0"}, {"Gray", "#E5E7EB"},
};

// Each size travels as the command's tag. Tag 0 already stands for the "Default" item, so an entry
// here must not be 0.
constexpr int fontSizes[] = {8, 9, 10, 11, 12, 14, 16, 18, 20, 24, 28, 32, 36, 48, 64, 72};

} // namespace

QString AppCommands::unavailableNotice()
{
    return QStringLiteral("This isn't available yet.");
}

// The menu bar is the QObject parent, so these commands are deleted with it. The model may be
// null: the menus are still built, and what needs the library stays hidden or does nothing.
AppCommands::AppCommands(QMenuBar &bar, AppModel *model, QUndoStack &undo)
    : QObject(&bar), m_bar(bar), m_model(model), m_undo(undo), m_exportSettings(std::make_unique<Settings>())
{
    // The order of these calls is the order of the menus in the bar. They must all come before the
    // connections and the refresh() below, which need m_libraryMenus, the titles of Format and
    // Edit, and the action group made by buildViewMenu().
    buildApplicationMenu();
    buildFileMenu();
    buildEditMenu();
    buildViewMenu();
    buildFormatMenu();
    buildNoteMenu();
    buildPaperMenu();
    buildWindowMenu();

    const auto later = &AppCommands::refresh;
    if (m_model) {
        PresentationController &p = m_model->presentation();
        connect(&p, &PresentationController::selectionChanged, this, later);
        // Once more after the note column has opened the selected note.
        connect(&p, &PresentationController::selectionChanged, this, &AppCommands::refresh, Qt::QueuedConnection);
        connect(&p, &PresentationController::showingAgendaChanged, this, later);
        connect(&p, &PresentationController::locatingChanged, this, later);
        connect(&m_model->noteList(), &NoteListController::scopeChanged, this, later);
        connect(&m_model->noteList(), &NoteListController::itemsChanged, this, later);
        connect(&m_model->organization(), &OrganizationController::shortcutsChanged, this, later);
        connect(m_model.data(), &AppModel::vaultChanged, this, later);
        connect(&m_model->storage(), &SyncService::needsSetupChanged, this, later);
        // The selected row's location and kind retitle and enable items.
        connect(&NoteItem::changes(), &NoteItemChanges::changed, this, [this](NoteItem *row, NoteItemField field) {
            if (field != NoteItemField::location && field != NoteItemField::bodyKind)
                return;
            // All rows report through one shared signal, so the row is compared by pointer with
            // the selected note's; changes to other rows cost no refresh.
            if (const auto id = selectedNote(); id && m_model->noteList().item(*id).get() == row)
                refresh();
        });
    }
    connect(&Settings::changes(), &SettingsSignals::changed, this, later);
    connect(&m_undo, &QUndoStack::indexChanged, this, later);
    connect(qApp, &QApplication::focusChanged, this, [this](QWidget *, QWidget *now) { focusMoved(now); });
    // A feature flag's switch has no signal: opening the menu asks it again.
    for (QMenu *m : m_libraryMenus)
        connect(m, &QMenu::aboutToShow, this, later);
    // After the refresh above, which enables every item; closing gives the keys back.
    for (const QString &title : {QStringLiteral("Format"), QStringLiteral("Edit")})
        if (QMenu *f = menu(title)) {
            // Qt runs slots in the order they were connected. The shown editor's actions are
            // therefore brought up to date first, then refresh() applies the rules, and the
            // validation has the last word on enabled state, tick and title.
            connect(f, &QMenu::aboutToShow, this, &AppCommands::validateFormatItems);
            connect(f, &QMenu::aboutToHide, this, later);
        }
    // focusChanged reports later moves only, so the present focus is read once by hand. The
    // refresh() after it is needed because focusMoved() returns early when nothing in this window
    // has the focus.
    focusMoved(QApplication::focusWidget());
    refresh();
}

// Defined here, where Settings is a complete type, as deleting it through the unique_ptr requires.
AppCommands::~AppCommands() = default;

// Everything that belongs to the library hangs on these three conditions: a model, storage that is
// set up and the account gate passed. One that fails hides all library menus and items.
bool AppCommands::active() const
{
    return m_model && !m_model->storage().needsSetup() && m_accountPassed;
}

void AppCommands::setAccountGatePassed(bool passed)
{
    // No signal tells of this flag, so the menus are refreshed by hand.
    m_accountPassed = passed;
    refresh();
}

QMenu *AppCommands::menu(const QString &title) const
{
    // Compares the title as it is shown and looks only at the bar itself, not at submenus. Whoever
    // renames Format or Edit must rename it in the constructor's lookup as well, or its items are
    // no longer validated.
    for (QAction *a : m_bar.actions())
        if (a->menu() && a->text() == title)
            return a->menu();
    return nullptr;
}

// ---------------------------------------------------------------------------
// The model's state

std::optional<QString> AppCommands::selectedNote() const
{
    // No model means no selected note. Handlers rely on this: once they hold an ID they use
    // m_model without testing it again.
    if (!m_model)
        return std::nullopt;
    return m_model->presentation().selectedNoteID();
}

void AppCommands::sendEncrypted()
{
    if (const std::optional<QString> note = selectedNote())
        SealedNotes(*m_model).sendEncrypted(*note);
}

void AppCommands::openSealedNote()
{
    if (!m_model)
        return;
    QFileDialog dialog(QApplication::activeWindow());
    dialog.setObjectName(QStringLiteral("openSealedPanel"));
    FileDialogFolder::follow(dialog);
    dialog.setFileMode(QFileDialog::ExistingFile);
    dialog.setNameFilter(QStringLiteral("Sealed notes (*.") + QLatin1String(SealedNote::fileExtension) + QLatin1Char(')'));
    dialog.setLabelText(QFileDialog::Accept, QStringLiteral("Open"));
    setFileDialogText(dialog, QStringLiteral("Choose a sealed note sent to you."), QStringLiteral("Open Sealed Note"));
    // Cancelling and accepting without a file both end here; front() below needs a list that isn't
    // empty.
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty())
        return;
    SealedNotes(*m_model).receiveSealedFile(dialog.selectedFiles().front());
}

bool AppCommands::oneSelected() const
{
    return selectedNote().has_value();
}

bool AppCommands::inTrash() const
{
    return m_model && m_model->noteList().scope() == NoteScope::trash();
}

// The rule for items that act on one note outside the trash. The export and print items ask for
// less, oneSelected(), and so stay on for a note selected in the trash.
bool AppCommands::usableSingle() const
{
    return oneSelected() && !inTrash();
}

bool AppCommands::paperSelected() const
{
    return m_model && m_model->noteList().selectedNoteIsPaper();
}

bool AppCommands::selectedHasLocation() const
{
    return m_model && m_model->location().selectedNoteLocation().has_value();
}

// teleprompterUnavailable() gives a reason or nothing, so it is the absence of a reason that turns
// the item on.
bool AppCommands::teleprompterAvailable() const
{
    return m_model && !m_model->teleprompterUnavailable();
}

// ---------------------------------------------------------------------------
// Items

QAction *AppCommands::add(QMenu *menu, const QString &name, const QString &title, const QKeySequence &key,
                          std::function<void()> run, Rule rule, bool library)
{
    // The menu owns the action. `library` ties the item to active(), and parts of the rule left
    // empty either count as true or leave the text as it is.
    auto *action = new QAction(title, menu);
    action->setObjectName(name);
    // An empty key sets no shortcut, which leaves the caller free to set several afterwards, as
    // the standard Edit items do.
    if (!key.isEmpty())
        action->setShortcut(key);
    connect(action, &QAction::triggered, this, [run = std::move(run)] { run(); });
    menu->addAction(action);
    // From here on refresh() decides the item's visible and enabled state. A value set on the
    // action elsewhere lasts only until the next refresh.
    m_items.push_back(Item{action, library, std::move(rule)});
    return action;
}

QAction *AppCommands::format(QMenu *menu, const QString &title, const QKeySequence &key, EditorCommand command, int tag,
                             std::optional<QString> text)
{
    // Many items share one command, so the tag or the text is added to keep their names apart:
    // size 12 ends in "/12". A text wins over a tag, and a text that is present but empty still
    // adds the slash.
    QString name = selectorName(command);
    if (tag != 0 || text)
        name += QLatin1Char('/') + (text ? *text : QString::number(tag));
    QAction *action = add(menu, name, title, key, [command, tag, text] {
        // Nothing takes it when nothing focused answers it: then nothing happens, silently.
        sendCommand(command, CommandSender::menuItem(tag, text), QApplication::focusWidget());
    });
    // Listed here on top of m_items so that validateFormatItems() can ask about it with the same
    // tag and text. The title is kept as the one to return to when the validation names none.
    m_formatItems.push_back(FormatItem{action, command, tag, text, title});
    return action;
}

std::vector<QAction *> AppCommands::appWideActions() const
{
    std::vector<QAction *> actions;
    // The context is set on the action after add() has returned, so it is read from the action and
    // not stored in the item. The list is complete once all menus are built.
    for (const Item &item : m_items)
        if (item.action->shortcutContext() == Qt::ApplicationShortcut)
            actions.push_back(item.action);
    return actions;
}

void AppCommands::slot(QMenu *menu, QAction *own, EditorCommand command)
{
    // `shown` starts as null, which refresh() counts as not replaced. The first showSlots() sets
    // it to the own item or to an editor's action.
    m_slots.push_back(Slot{menu, own, nullptr, command});
}

void AppCommands::buildApplicationMenu()
{
    QMenu *app = m_bar.addMenu(QStringLiteral("TovraNotes"));
    // Settings and Quit pass false for `library`, so they stay available while active() is false.
    // Lock Notes is a library item and also needs a vault.
    QAction *settings = add(
        app, QStringLiteral("settings"), QStringLiteral("Settings…"), keys(command, Qt::Key_Comma),
        [this] { emit settingsRequested(); }, {}, false);
    settings->setShortcutContext(Qt::ApplicationShortcut);
    // On macOS the role lets Qt move the item to its usual place in the application menu, whatever
    // its title; Quit gets its own role for the same reason.
    settings->setMenuRole(QAction::PreferencesRole);
    // The application menu's keys act from every window of the application, as Quit does.
    QAction *lock = add(app, QStringLiteral("lockNotes"), QStringLiteral("Lock Notes"), keys(command | control, Qt::Key_L),
        [this] {
            if (m_model && m_model->vault())
                m_model->vault()->lock(QStringLiteral("menu"));
        },
        {.exists = [this] { return m_model && m_model->vault(); }});
    lock->setShortcutContext(Qt::ApplicationShortcut);
    app->addSeparator();
    QAction *quit = add(
        app, QStringLiteral("quit"), QStringLiteral("Quit TovraNotes"), keys(command, Qt::Key_Q),
        [this] { emit quitRequested(); }, {}, false);
    quit->setShortcutContext(Qt::ApplicationShortcut);
    quit->setMenuRole(QAction::QuitRole);
}

void AppCommands::buildFileMenu()
{
    QMenu *file = m_bar.addMenu(QStringLiteral("File"));
    m_libraryMenus.push_back(file);
    // These rules are stored with the items and asked again on each refresh, so they capture
    // `this` and read the selection then, not while the menu is built.
    const auto one = [this] { return oneSelected(); };
    const auto paper = [this] { return paperSelected(); };
    add(file, QStringLiteral("newNote"), QStringLiteral("New Note"), keys(command, Qt::Key_N), [this] {
        if (m_model)
            m_model->newNote();
    });
    // The rule reads the feature flag anew each time, also when the File menu opens. While the
    // flag is off the item is hidden, and Ctrl+Alt+N does nothing.
    add(file, QStringLiteral("newPaperNote"), QStringLiteral("New Paper Note"), keys(command | option, Qt::Key_N),
        [this] {
            if (m_model)
                m_model->newPaperNote();
        }, {.exists = [] { return PaperCommands::paperNotesOn(); }});
    add(file, QStringLiteral("newNotebook"), QStringLiteral("New Notebook…"), keys(command | shift, Qt::Key_N), [this] {
        if (m_model)
            m_model->presentation().setCreatingNotebook(true);
    });
    file->addSeparator();
    add(file, QStringLiteral("exportMarkdown"), QStringLiteral("Export Note as Markdown…"),
        keys(command | shift, Qt::Key_E),
        [this] {
            if (m_model)
                QuitWork::hold(QStringLiteral("an export"),
                               NoteExportCommands(*m_model, *m_exportSettings).exportSelectedNoteAsMarkdown());
        },
        {.enabled = one});
    add(file, QStringLiteral("exportPDF"), QStringLiteral("Export Note as PDF…"), keys(command | shift, Qt::Key_P),
        [this] {
            if (m_model)
                QuitWork::hold(QStringLiteral("an export"), PDFExport(*m_model).exportSelectedNoteAsPDF());
        },
        {.enabled = one});
    add(file, QStringLiteral("exportHTML"), QStringLiteral("Export Note as HTML…"), {},
        [this] {
            if (m_model)
                QuitWork::hold(QStringLiteral("an export"),
                               NoteExportCommands(*m_model, *m_exportSettings).exportSelectedNoteAsHTML());
        },
        {.enabled = one});
    add(file, QStringLiteral("exportJSON"), QStringLiteral("Export Note as JSON…"), {},
        [this] {
            if (m_model)
                QuitWork::hold(QStringLiteral("an export"),
                               NoteExportCommands(*m_model, *m_exportSettings).exportSelectedNoteAsJSON());
        },
        {.enabled = one});
    // The two page exports ask for a paper note, where the exports above ask only that one note is
    // selected.
    add(file, QStringLiteral("exportPNG"), QStringLiteral("Export Pages as PNG…"), {},
        [this] {
            if (m_model)
                QuitWork::hold(QStringLiteral("an export"),
                               PaperExports(*m_model, *m_exportSettings).exportSelectedPaperNoteAsPNG());
        },
        {.enabled = paper});
    add(file, QStringLiteral("exportNotability"), QStringLiteral("Export as Notability Note…"), {},
        [this] {
            if (m_model)
                QuitWork::hold(QStringLiteral("an export"),
                               PaperExports(*m_model, *m_exportSettings).exportSelectedPaperNoteAsNotability());
        },
        {.enabled = paper});
    file->addSeparator();
    add(file, QStringLiteral("sendEncrypted"), QStringLiteral("Send Encrypted…"), keys(command | option, Qt::Key_E),
        [this] { sendEncrypted(); }, {.enabled = [this] { return usableSingle(); }});
    add(file, QStringLiteral("openSealed"), QStringLiteral("Open Sealed Note…"), {}, [this] { openSealedNote(); },
        {.enabled = [this] { return m_model != nullptr; }});
    file->addSeparator();
    add(file, QStringLiteral("importJSON"), QStringLiteral("Import Notes from JSON…"), {}, [this] {
        if (m_model)
            QuitWork::hold(QStringLiteral("an import"), NoteImport(*m_model).importNotesFromJSON());
    });
    add(file, QStringLiteral("importFiles"), QStringLiteral("Import Files…"), {}, [this] {
        if (m_model)
            QuitWork::hold(QStringLiteral("an import"), NoteImport(*m_model).importFiles());
    });
    add(file, QStringLiteral("importEvernote"), QStringLiteral("Import from Evernote…"), {}, [this] {
        if (m_model)
            QuitWork::hold(QStringLiteral("an import"), NoteImport(*m_model).importFromEvernote());
    });
    file->addSeparator();
    add(file, QStringLiteral("exportLibrary"), QStringLiteral("Export Library…"), {},
        [this] {
            if (m_model)
                QuitWork::hold(QStringLiteral("an export"), LibraryCommands(*m_model).exportLibrary());
        });
    // The vault and the readable copies are both asked on every refresh, and without a vault the
    // item is hidden instead of greyed out.
    add(file, QStringLiteral("backUpEncrypted"), QStringLiteral("Back Up Encrypted Library…"), {},
        [this] {
            if (m_model)
                QuitWork::hold(QStringLiteral("a backup"), LibraryCommands(*m_model).backUpEncryptedLibrary());
        },
        {.exists = [this] { return m_model && m_model->vault() && !m_model->presentation().readableCopies().highRisk(); }});
    add(file, QStringLiteral("importLibrary"), QStringLiteral("Import Library…"), {},
        [this] {
            if (m_model)
                QuitWork::hold(QStringLiteral("an import"), LibraryCommands(*m_model).importLibrary());
        });
    file->addSeparator();
    add(file, QStringLiteral("print"), QStringLiteral("Print…"), keys(command, Qt::Key_P),
        [this] {
            if (m_model)
                QuitWork::hold(QStringLiteral("a print"), PDFExport(*m_model).printSelectedNote());
        },
        {.enabled = one});
}

void AppCommands::editAction(const char *slotName)
{
    // The lookup needs the full signature, the call the bare name: "undo" is looked up as "undo()"
    // and invoked as "undo".
    const QByteArray signature = QByteArray(slotName) + "()";
    if (QWidget *holder = slotHolder(QApplication::focusWidget(), signature.constData())) {
        QMetaObject::invokeMethod(holder, slotName);
        return;
    }
    // Only Undo and Redo have the window's stack to fall back on. Cut, Copy, Paste and Select All
    // do nothing when no widget on the way up has the slot.
    if (qstrcmp(slotName, "undo") == 0)
        m_undo.undo();
    else if (qstrcmp(slotName, "redo") == 0)
        m_undo.redo();
}

void AppCommands::buildEditMenu()
{
    QMenu *edit = m_bar.addMenu(QStringLiteral("Edit"));
    // Always there, library or not: the lock screen's passphrase and the sign-in fields take Paste
    // from the menu as the note does. Only its transformations wait for the library.
    const auto focusHas = [](const char *name, const char *signature) {
        // The rule keeps the two pointers for as long as the item lives, so callers must pass
        // string literals or other text that stays.
        return [name, signature] {
            QWidget *holder = slotHolder(QApplication::focusWidget(), signature);
            return holder && heldEnabled(holder, name);
        };
    };
    // Outside text the window's stack answers, named by its next step.
    const auto history = [&](bool undo) {
        // The helper captures by reference, but the handler and the rules it stores copy what they
        // need, since they run long after buildEditMenu() has returned.
        const char *name = undo ? "undo" : "redo";
        const char *signature = undo ? "undo()" : "redo()";
        const QString verb = undo ? QStringLiteral("Undo") : QStringLiteral("Redo");
        const QKeySequence key = undo ? keys(command, Qt::Key_Z) : keys(command | shift, Qt::Key_Z);
        QAction *a = add(
            edit, QLatin1String(name), verb, key, [this, name] { editAction(name); },
            {.enabled =
                 [this, name, signature, undo] {
                     // A holder that says whether it has a step to take answers for itself.
                     if (QWidget *holder = slotHolder(QApplication::focusWidget(), signature))
                         return heldEnabled(holder, name);
                     return undo ? m_undo.canUndo() : m_undo.canRedo();
                 },
             .title =
                 [this, signature, undo, verb] {
                     QWidget *holder = slotHolder(QApplication::focusWidget(), signature);
                     // A step called "Draw" gives "Undo Draw". A holder that names no step gives
                     // plain "Undo" even while the window's stack has one, because the holder is
                     // what a click would undo.
                     const QString step =
                         holder ? heldStep(holder, undo) : undo ? m_undo.undoText() : m_undo.redoText();
                     return step.isEmpty() ? verb : verb + QLatin1Char(' ') + step;
                 }},
            false);
        // Marks the item as replaceable: while an editor or a table cell is in use, showSlots()
        // puts that one's own Undo or Redo in its place.
        slot(edit, a, undo ? EditorCommand::undo : EditorCommand::redo);
    };
    history(true);
    history(false);
    edit->addSeparator();
    // `name` serves as the action's object name, as the slot to invoke and as the word passed to
    // canPerform(); `signature` is the same slot as the lookup needs it. The two must stay in
    // step.
    const struct {
        const char *name;
        const char *signature;
        const char *title;
        QKeySequence::StandardKey key;
        EditorCommand command;
    } standard[] = {
        {"cut", "cut()", "Cut", QKeySequence::Cut, EditorCommand::cut},
        {"copy", "copy()", "Copy", QKeySequence::Copy, EditorCommand::copy},
        {"paste", "paste()", "Paste", QKeySequence::Paste, EditorCommand::paste},
        {"selectAll", "selectAll()", "Select All", QKeySequence::SelectAll, EditorCommand::selectAll},
    };
    for (const auto &s : standard) {
        QAction *a = add(
            edit, QLatin1String(s.name), QLatin1String(s.title), {}, [this, name = s.name] { editAction(name); },
            {.enabled = focusHas(s.name, s.signature)}, false);
        // Takes every binding the platform has for the standard key, where the key parameter of
        // add() would hold just one.
        a->setShortcuts(s.key);
        slot(edit, a, s.command);
    }
    edit->addSeparator();
    QMenu *transformations = edit->addMenu(QStringLiteral("Transformations"));
    m_libraryMenus.push_back(transformations);
    format(transformations, QStringLiteral("Make Upper Case"), {}, EditorCommand::uppercaseWord);
    format(transformations, QStringLiteral("Make Lower Case"), {}, EditorCommand::lowercaseWord);
    format(transformations, QStringLiteral("Capitalize"), {}, EditorCommand::capitalizeWord);
    format(transformations, QStringLiteral("Transpose"), keys(command, Qt::Key_T), EditorCommand::transpose);
    // Edit isn't among m_libraryMenus, so it needs its own refresh on opening. The swapped-in
    // actions come first, since refresh() works only on the items made with add().
    connect(edit, &QMenu::aboutToShow, this, [this] {
        if (EditorActions *actions = shownActions())
            actions->refresh();
        refresh();
    });
}

void AppCommands::buildViewMenu()
{
    QMenu *view = m_bar.addMenu(QStringLiteral("View"));
    // A QMenu shows no tool tips by default. Without this the reason why the teleprompter is off
    // would never be seen.
    view->setToolTipsVisible(true);
    m_libraryMenus.push_back(view);
    m_listStyles = new QActionGroup(this);
    m_listStyles->setExclusive(true);
    const struct {
        const char *raw;
        const char *title;
        Qt::Key key;
    } styles[] = {
        {"list", "as List", Qt::Key_1},
        {"compact", "as Compact List", Qt::Key_2},
        {"cards", "as Cards", Qt::Key_3},
    };
    view->addSection(QStringLiteral("Note List"));
    for (const auto &s : styles) {
        const QString raw = QLatin1String(s.raw);
        // The name must stay "style-" plus the stored value, for refresh() finds the item to tick
        // by it: with "cards" stored that is "style-cards". The click itself only writes the
        // setting.
        QAction *a = add(view, QStringLiteral("style-") + raw, QLatin1String(s.title), keys(command, s.key),
                         [raw] { Settings().setNoteListStyle(raw); });
        a->setCheckable(true);
        m_listStyles->addAction(a);
    }
    view->addSeparator();
    // The title given here is just a start value. refresh() replaces it from the rule, also when
    // the agenda is opened or closed from elsewhere, because showingAgendaChanged leads there too.
    add(view, QStringLiteral("agenda"), QStringLiteral("Show Agenda"), keys(command | control, Qt::Key_A),
        [this] {
            if (m_model)
                m_model->presentation().setShowingAgenda(!m_model->presentation().showingAgenda());
        },
        {.title = [this] {
            return m_model && m_model->presentation().showingAgenda() ? QStringLiteral("Hide Agenda")
                                                                      : QStringLiteral("Show Agenda");
        }});
    add(view, QStringLiteral("focusOnNote"), QStringLiteral("Focus on Note"), keys(command | control, Qt::Key_Return),
        [] {
            // From noSidebar too it goes to noteOnly; back is always all.
            Settings settings;
            const bool noteOnly = settings.panelLayout() == QLatin1String("noteOnly");
            settings.setPanelLayout(noteOnly ? QStringLiteral("all") : QStringLiteral("noteOnly"));
        },
        {.title = [] {
            return Settings().panelLayout() == QLatin1String("noteOnly") ? QStringLiteral("Show Sidebar and Note List")
                                                                         : QStringLiteral("Focus on Note");
        }});
    add(view, QStringLiteral("teleprompter"), QStringLiteral("Teleprompter"), keys(command | control, Qt::Key_P),
        [this] {
            if (!m_model)
                return;
            QWidget *mainWindow = m_bar.window();
            m_model->openTeleprompter([mainWindow](const TeleprompterScript &script, const QString &title) {
                TeleprompterWindow::open(script, title, mainWindow);
            });
        },
        {.enabled = [this] { return teleprompterAvailable(); },
         .toolTip =
             [this] {
                 // With no model the tip gives the reason for `empty`. The usual description
                 // appears only when there is no reason at all, which is also when the item is
                 // enabled.
                 if (const auto why = m_model ? m_model->teleprompterUnavailable() : Teleprompter::Unavailable::empty)
                     return Teleprompter::reason(*why);
                 return QStringLiteral("Reads the note full screen, scrolling at your pace");
             }});
}

void AppCommands::buildFormatMenu()
{
    using enum EditorCommand;
    QMenu *f = m_bar.addMenu(QStringLiteral("Format"));
    m_libraryMenus.push_back(f);
    // Bold, Italic and Underline are the Format items that an editor or table cell replaces with
    // its own actions. The other items here stay the window's and are only validated.
    slot(f, format(f, QStringLiteral("Bold"), keys(command, Qt::Key_B), tovraToggleBold), tovraToggleBold);
    slot(f, format(f, QStringLiteral("Italic"), keys(command, Qt::Key_I), tovraToggleItalic), tovraToggleItalic);
    slot(f, format(f, QStringLiteral("Underline"), keys(command, Qt::Key_U), tovraToggleUnderline),
         tovraToggleUnderline);
    format(f, QStringLiteral("Strikethrough"), keys(command | shift, Qt::Key_X), tovraToggleStrikethrough);
    format(f, QStringLiteral("Inline Code"), keys(command | option, Qt::Key_C), tovraToggleCode);
    format(f, QStringLiteral("Code Block"), keys(command | option | shift, Qt::Key_C), tovraToggleCodeBlock);

    // The first item sends the empty text, which removes the colour.
    const auto swatches = [&](const QString &title, const QString &none, EditorCommand set, EditorCommand picker,
                              std::span<const Swatch> list) {
        QMenu *menu = f->addMenu(title);
        // The empty QString is a text that is present. Leaving the argument out would send the
        // command with no text at all, which is a different message.
        format(menu, none, {}, set, 0, QString());
        menu->addSeparator();
        for (const Swatch &s : list)
            format(menu, QLatin1String(s.name), {}, set, 0, QLatin1String(s.color));
        menu->addSeparator();
        format(menu, QStringLiteral("Other…"), {}, picker);
    };
    swatches(QStringLiteral("Text Color"), QStringLiteral("Auto"), tovraSetTextColor, tovraShowTextColorPicker,
             textColors);
    swatches(QStringLiteral("Highlight"), QStringLiteral("None"), tovraSetHighlight, tovraShowHighlightPicker,
             highlightColors);

    QMenu *font = f->addMenu(QStringLiteral("Font"));
    // Sans Serif goes out as the empty text, like the first item of the colour menus. The others
    // send the second string of their pair, so that one is a value and not a label to reword.
    format(font, QStringLiteral("Sans Serif"), {}, tovraSetFontFamily, 0, QString());
    const std::pair<const char *, const char *> families[] = {
        {"Serif", "serif"},   {"Slab Serif", "slabSerif"},    {"Monospace", "monospace"},
        {"Script", "script"}, {"Handwritten", "handwritten"},
    };
    for (const auto &[title, raw] : families)
        format(font, QLatin1String(title), {}, tovraSetFontFamily, 0, QLatin1String(raw));
    font->addSeparator();
    format(font, QStringLiteral("Bigger"), keys(command, Qt::Key_Plus), tovraBiggerFont);
    format(font, QStringLiteral("Smaller"), keys(command, Qt::Key_Minus), tovraSmallerFont);
    QMenu *size = font->addMenu(QStringLiteral("Size"));
    // Tag 0 and no text: the command alone stands for the default size, and the action's name gets
    // no suffix.
    format(size, QStringLiteral("Default"), {}, tovraSetFontSize, 0);
    size->addSeparator();
    for (int n : fontSizes)
        format(size, QString::number(n) + QStringLiteral(" pt"), {}, tovraSetFontSize, n);
    font->addSeparator();
    format(font, QStringLiteral("Superscript"), keys(command | control, Qt::Key_Plus), tovraToggleSuperscript);
    format(font, QStringLiteral("Subscript"), keys(command | control, Qt::Key_Minus), tovraToggleSubscript);

    QMenu *align = f->addMenu(QStringLiteral("Alignment"));
    // Align Left and Align Right take the braces, while Outdent and Indent take the brackets. On a
    // US keyboard these pairs share their keys and differ only by Shift.
    format(align, QStringLiteral("Align Left"), keys(command, Qt::Key_BraceLeft), tovraSetAlignment, 0,
           QStringLiteral("left"));
    format(align, QStringLiteral("Center"), keys(command, Qt::Key_Bar), tovraSetAlignment, 0, QStringLiteral("center"));
    format(align, QStringLiteral("Justify"), {}, tovraSetAlignment, 0, QStringLiteral("justify"));
    format(align, QStringLiteral("Align Right"), keys(command, Qt::Key_BraceRight), tovraSetAlignment, 0,
           QStringLiteral("right"));

    QMenu *ai = f->addMenu(QStringLiteral("AI"));
    const std::pair<const char *, const char *> assistant[] = {
        {"Summarize", "summarize"},   {"Find Action Items", "actionItems"},       {"Translate…", "translate"},
        {"Suggest a Title", "title"}, {"Proofread and Rewrite…", "writingTools"},
    };
    for (const auto &[title, raw] : assistant) {
        // `raw` is a plain pointer. The string_view makes this compare the characters; two bare
        // pointers would compare addresses.
        if (raw == std::string_view("writingTools"))
            ai->addSeparator();
        // The ellipsis in some of these titles isn't in Latin-1, so they are read as UTF-8, unlike
        // the other tables' titles.
        format(ai, QString::fromUtf8(title), {}, tovraAssistant, 0, QLatin1String(raw));
    }

    format(f, QStringLiteral("Clear Formatting"), keys(command, Qt::Key_Backslash), tovraClearFormatting);
    // The menu's groups go into submenus so that it fits a short screen as one column.
    QMenu *link = f->addMenu(QStringLiteral("Link"));
    format(link, QStringLiteral("Add Link…"), keys(command, Qt::Key_K), tovraAddLink);
    format(link, QStringLiteral("Remove Link"), keys(command | shift, Qt::Key_K), tovraRemoveLink);
    format(link, QStringLiteral("Link to Note…"), keys(command | option, Qt::Key_K), tovraInsertNoteLink);
    format(link, QStringLiteral("Copy Link to Heading"), {}, tovraCopyLinkToHeading);
    f->addSeparator();
    QMenu *style = f->addMenu(QStringLiteral("Paragraph Style"));
    format(style, QStringLiteral("Body Text"), keys(command | option, Qt::Key_0), tovraSetBlockType, 0);
    // Qt numbers the digit keys in sequence, so Qt::Key_0 + 2 is Qt::Key_2: Heading 2 gets
    // Ctrl+Alt+2 and the tag 2. Body Text uses the digit and tag 0 in the same way.
    for (int n = 1; n <= 4; ++n)
        format(style, QStringLiteral("Heading ") + QString::number(n), keys(command | option, Qt::Key(Qt::Key_0 + n)),
               tovraSetBlockType, n);
    QMenu *lists = f->addMenu(QStringLiteral("Lists"));
    format(lists, QStringLiteral("Bulleted List"), keys(command | shift, Qt::Key_8), tovraToggleBulletList);
    format(lists, QStringLiteral("Numbered List"), keys(command | shift, Qt::Key_7), tovraToggleNumberedList);
    format(lists, QStringLiteral("Checklist"), keys(command | shift, Qt::Key_L), tovraToggleChecklist);
    format(lists, QStringLiteral("Mark as Checked"), keys(command | shift, Qt::Key_U), tovraToggleChecked);
    lists->addSeparator();
    format(lists, QStringLiteral("Indent"), keys(command, Qt::Key_BracketRight), indentListItems);
    format(lists, QStringLiteral("Outdent"), keys(command, Qt::Key_BracketLeft), outdentListItems);
    format(lists, QStringLiteral("Move Up"), keys(command | control, Qt::Key_Up), tovraMoveItemUp);
    format(lists, QStringLiteral("Move Down"), keys(command | control, Qt::Key_Down), tovraMoveItemDown);
    f->addSeparator();
    format(f, QStringLiteral("Quote"), keys(command, Qt::Key_Apostrophe), tovraToggleQuote);
    QMenu *callout = f->addMenu(QStringLiteral("Callout"));
    for (const char *tone : {"info", "note", "success", "warning", "danger"}) {
        QString title = QLatin1String(tone);
        // Only the title is changed: "info" shows as "Info" and is still sent in lower case. The
        // indexing needs a tone that isn't empty.
        title[0] = title[0].toUpper();
        format(callout, title, {}, tovraToggleCallout, 0, QLatin1String(tone));
    }
    QMenu *insert = f->addMenu(QStringLiteral("Insert"));
    // This one asks the model instead of sending an editor command, so it is made with add() and
    // validateFormatItems() leaves it alone.
    add(insert, QStringLiteral("newTask"), QStringLiteral("Task…"), keys(command | shift, Qt::Key_T), [this] {
        if (m_model)
            m_model->newTaskInCurrentNote();
    });
    format(insert, QStringLiteral("Convert Checklist Items to Tasks"), {}, tovraConvertChecklistToTasks);
    format(insert, QStringLiteral("Calendar Event…"), keys(command | control, Qt::Key_E), tovraInsertEvent);
    insert->addSeparator();
    format(insert, QStringLiteral("Divider"), keys(command | option, Qt::Key_Minus), tovraInsertDivider);
    format(insert, QStringLiteral("Table"), keys(command | option, Qt::Key_T), tovraInsertTable);
    format(insert, QStringLiteral("Process Diagram"), keys(command | option, Qt::Key_P), tovraInsertProcessDiagram);
    format(insert, QStringLiteral("Toggle"), keys(command | option, Qt::Key_G), tovraToggleToggleBlock);
    format(insert, QStringLiteral("Table of Contents"), {}, tovraInsertTableOfContents);
    QMenu *formulas = f->addMenu(QStringLiteral("Table Formulas"));
    format(formulas, QStringLiteral("Insert Formula"), {}, tovraInsertFormula);
    const std::tuple<const char *, const char *, QKeySequence> sums[] = {
        {"AutoSum", "SUM", keys(command | option, Qt::Key_Equal)},
        {"Average", "AVERAGE", {}},
        {"Count", "COUNT", {}},
        {"Minimum", "MIN", {}},
        {"Maximum", "MAX", {}},
    };
    // All five send the same command and differ by text: Average sends tovraAutoSum with
    // "AVERAGE". Only AutoSum has a key.
    for (const auto &[title, function, key] : sums)
        format(formulas, QLatin1String(title), key, tovraAutoSum, 0, QLatin1String(function));
    QMenu *sections = f->addMenu(QStringLiteral("Sections"));
    format(sections, QStringLiteral("Collapse or Expand Section"), keys(command | option, Qt::Key_Return),
           tovraToggleFold);
    format(sections, QStringLiteral("Collapse All Sections"), {}, tovraCollapseAllSections);
    format(sections, QStringLiteral("Expand All"), {}, tovraExpandAll);
    f->addSeparator();
    QAction *pastePlain = add(f, selectorName(pasteAsPlainText), QStringLiteral("Paste and Match Style"),
        keys(command | option | shift, Qt::Key_V), [] {
            // A plain text field keeps its own paste, which never carries a style.
            QWidget *focus = QApplication::focusWidget();
            // paste() is the fallback for when sendCommand() returns false. Unlike editAction()
            // this asks only the focused widget, not its parents, and hasSlot() answers false when
            // nothing has the focus.
            if (!sendCommand(pasteAsPlainText, CommandSender::menuItem(), focus) && hasSlot(focus, "paste()"))
                QMetaObject::invokeMethod(focus, "paste");
        });
    // In an editor it is validated as the other Format items are.
    m_formatItems.push_back(FormatItem{pastePlain, pasteAsPlainText, 0, std::nullopt, pastePlain->text()});
    f->addSeparator();
    QMenu *attachments = f->addMenu(QStringLiteral("Attachments"));
    format(attachments, QStringLiteral("Attach File…"), keys(command | shift, Qt::Key_A), tovraAttachFile);
    format(attachments, QStringLiteral("Signature…"), {}, tovraInsertSignature);
    format(attachments, QStringLiteral("Open Attachment"), keys(command, Qt::Key_Y), tovraQuickLook);
    format(attachments, QStringLiteral("Sign PDF…"), {}, tovraSignPDF);
    QMenu *position = f->addMenu(QStringLiteral("Image Position"));
    format(position, QStringLiteral("Left"), {}, tovraImagePositionLeft);
    format(position, QStringLiteral("Center"), {}, tovraImagePositionCenter);
    format(position, QStringLiteral("Right"), {}, tovraImagePositionRight);
    position->addSeparator();
    format(position, QStringLiteral("Wrap Text, Image Left"), {}, tovraImageWrapLeft);
    format(position, QStringLiteral("Wrap Text, Image Right"), {}, tovraImageWrapRight);
    format(f, QStringLiteral("Image Caption"), {}, tovraToggleCaption);
    // The actions that stand in for Bold, Italic and Underline aren't in m_formatItems, so the
    // validation doesn't reach them; their owner updates them here.
    connect(f, &QMenu::aboutToShow, this, [this] {
        if (EditorActions *actions = shownActions())
            actions->refresh();
    });
}

void AppCommands::buildNoteMenu()
{
    QMenu *note = m_bar.addMenu(QStringLiteral("Note"));
    m_libraryMenus.push_back(note);
    const auto usable = [this] { return usableSingle(); };
    add(note, QStringLiteral("searchAll"), QStringLiteral("Search All Notes"), keys(command | option, Qt::Key_F),
        [this] {
            if (m_model)
                m_model->presentation().requestSearchFocus();
        });
    note->addSeparator();
    add(note, QStringLiteral("editTags"), QStringLiteral("Edit Tags"), keys(command | control, Qt::Key_T),
        [this] {
            if (m_model)
                m_model->presentation().requestTagFieldFocus();
        },
        {.enabled = usable});
    // Toggling changes the title through shortcutsChanged, which leads to refresh(). The handler
    // therefore doesn't touch the action.
    add(note, QStringLiteral("shortcut"), QStringLiteral("Add to Shortcuts"), keys(command | control, Qt::Key_D),
        [this] {
            if (const auto id = selectedNote())
                m_model->organization().toggleShortcut(ShortcutTarget::note(*id));
        },
        {.enabled = usable, .title = [this] {
             const auto id = selectedNote();
             return id && m_model->organization().isShortcut(ShortcutTarget::note(*id))
                        ? QStringLiteral("Remove from Shortcuts")
                        : QStringLiteral("Add to Shortcuts");
         }});
    add(note, QStringLiteral("versionHistory"), QStringLiteral("Version History…"), keys(command | shift, Qt::Key_H),
        [this] {
            if (m_model)
                m_model->presentation().setShowingHistory(selectedNote());
        },
        {.enabled = usable});
    add(note, QStringLiteral("saveVersion"), QStringLiteral("Save a Version"), {},
        [this] {
            if (const auto id = selectedNote())
                m_model->saveVersion(*id);
        },
        {.enabled = usable});
    note->addSeparator();
    // Asks only for one selected note, so the link of a note in the trash can be copied as well.
    add(note, QStringLiteral("copyNoteLink"), QStringLiteral("Copy Note Link"),
        keys(command | control | option, Qt::Key_L),
        [this] {
            if (const auto id = selectedNote())
                m_model->notes().copyNoteLink(*id);
        },
        {.enabled = [this] { return oneSelected(); }});
    // The same command as in the File menu, here without a key: two active actions with one
    // shortcut are ambiguous to Qt, and neither would be triggered.
    add(note, QStringLiteral("noteSendEncrypted"), QStringLiteral("Send Encrypted…"), {}, [this] { sendEncrypted(); },
        {.enabled = usable});
    note->addSeparator();
    // While a location is being found the item is off, so a second request can't start from here.
    // usableSingle() has to be tested first: it is true only with a model, which the next call
    // uses.
    add(note, QStringLiteral("addLocation"), QStringLiteral("Add Location"), {},
        [this] {
            if (const auto id = selectedNote())
                m_model->addCurrentLocation(*id);
        },
        {.enabled = [this] { return usableSingle() && !m_model->presentation().locating(); },
         .title =
             [this] {
                 return selectedHasLocation() ? QStringLiteral("Replace with Current Location")
                                              : QStringLiteral("Add Location");
             }});
    add(note, QStringLiteral("removeLocation"), QStringLiteral("Remove Location"), {},
        [this] {
            if (const auto id = selectedNote())
                m_model->location().removeLocation(*id);
        },
        {.enabled = [this] { return selectedHasLocation() && !inTrash(); }});
    note->addSeparator();
    add(note, QStringLiteral("duplicatePaper"), QStringLiteral("Duplicate Paper Note"), {},
        [this] {
            if (const auto id = selectedNote())
                PaperExports(*m_model, *m_exportSettings).duplicatePaperNote(*id);
        },
        {.enabled = [this] { return paperSelected() && !inTrash(); }});
    note->addSeparator();
    add(note, QStringLiteral("moveToTrash"), QStringLiteral("Move to Trash"), {},
        [this] {
            // The notes chosen now, whatever the selection does while they move; only those
            // the list shows.
            if (m_model && !m_model->presentation().selection().isEmpty())
                m_model->noteList().afterSelection(this, [this] {
                    // This runs when afterSelection() calls back, so the model is tested once more
                    // and the IDs are read only now. An empty list moves nothing.
                    if (!m_model)
                        return;
                    if (std::vector<QString> ids = m_model->noteList().selectedIDs(); !ids.empty())
                        m_model->notes().trashNotes(ids);
                });
        },
        {.enabled = [this] { return m_model && m_model->noteList().selectedCount() > 0 && !inTrash(); },
         .title =
             [this] {
                 // Counts of 0 and 1 both give the singular title; 3 gives "Move 3 Notes to
                 // Trash".
                 const std::size_t n = m_model ? m_model->noteList().selectedCount() : 0;
                 return n < 2 ? QStringLiteral("Move to Trash") : QStringLiteral("Move %1 Notes to Trash").arg(n);
             }});
}

void AppCommands::buildPaperMenu()
{
    QMenu *paper = m_bar.addMenu(QStringLiteral("Paper"));
    m_libraryMenus.push_back(paper);
    // Deleted with this object, its parent. What it puts into the menu isn't in m_items, so
    // refresh() only shows or hides the Paper menu as a whole.
    new PaperCommands(*paper, [this] {
        if (m_model)
            m_model->newPaperNote();
    }, this);
}

void AppCommands::buildWindowMenu()
{
    QMenu *window = m_bar.addMenu(QStringLiteral("Window"));
    m_libraryMenus.push_back(window);
    for (const SecondaryWindow &w : secondaryWindows()) {
        QAction *a = add(
            window, QStringLiteral("show-") + w.identifier, w.title, w.shortcut,
            [this, id = w.identifier] { emit windowRequested(id); }, {}, true);
        // The keys work from every window of the application, and appWideActions() finds the items
        // by this context. As library items they are still hidden, and their keys quiet, while
        // active() is false.
        a->setShortcutContext(Qt::ApplicationShortcut);
    }
}

// ---------------------------------------------------------------------------
// State

void AppCommands::focusMoved(QWidget *now)
{
    // A menu opening or another window taking the keys leaves the main window's editor in place.
    if (!now || now->window() != m_bar.window())
        return;
    // A holder of Undo that tells when its history moves keeps the item's state and key current.
    if (QWidget *holder = slotHolder(now, "undo()")) {
        // The holder's class isn't known here, so signal and method are looked up by name; an
        // index of -1 means it has no such signal. refresh() must stay known to the meta-object,
        // or the connection is silently not made.
        const int changed = holder->metaObject()->indexOfSignal("historyChanged()");
        const int refreshing = metaObject()->indexOfMethod("refresh()");
        // The connection is unique because the focus returns to the same holder again and again,
        // and each return would otherwise add one more refresh per change.
        if (changed >= 0 && refreshing >= 0)
            connect(holder, holder->metaObject()->method(changed), this, metaObject()->method(refreshing),
                    Qt::UniqueConnection);
    }
    // Read from the widgets alone: focus also moves while views are being torn down.
    NoteEditorView *editor = nullptr;
    TableCellView *cell = nullptr;
    // Climbs to the nearest note editor. The first table cell met on the way is kept, which is the
    // innermost one around the focus.
    for (QWidget *w = now; w && !editor; w = w->parentWidget()) {
        if (!cell)
            cell = qobject_cast<TableCellView *>(w);
        editor = qobject_cast<NoteEditorView *>(w);
    }
    // A cell counts only together with the editor around it; found alone, it leaves the menus with
    // the window's own items.
    if (!editor)
        cell = nullptr;
    // A field of its own inside the editor (the find bar's, a task's title) answers the Edit
    // items itself, as it answers their keys: the note's actions would act on the note.
    if (QWidget *holder = editor && !cell ? slotHolder(now, "paste()") : nullptr;
        holder && editor->isAncestorOf(holder))
        editor = nullptr;
    // The cell is set first, since setEditor() then checks that it lies inside the new editor and
    // updates slots and items itself. If only the cell changed, that has to happen here. Even with
    // neither changed the items are refreshed, because rules such as Copy's depend on the focused
    // widget.
    if (editor != m_editor) {
        setCell(cell);
        setEditor(editor);
    } else if (cell != m_cell) {
        setCell(cell);
        showSlots();
        refresh();
    } else {
        refresh();
    }
}

void AppCommands::setCell(TableCellView *cell)
{
    // Without the disconnect, the end of an earlier cell would clear the one that is current by
    // then. This method doesn't touch the menus; showSlots() and refresh() are left to the
    // callers.
    if (m_cell)
        disconnect(m_cell, &QObject::destroyed, this, nullptr);
    m_cell = cell;
    if (cell)
        connect(cell, &QObject::destroyed, this, [this] {
            // Cleared before showSlots(), which would otherwise ask the dying cell for its
            // actions.
            m_cell = nullptr;
            showSlots();
            refresh();
        });
}

EditorActions *AppCommands::shownActions() const
{
    // The cell goes before the editor that contains it, so the menus show the cell's actions while
    // one is in use. Null means that the window's own items are shown.
    if (m_cell)
        return &m_cell->actions();
    return m_editor ? &m_editor->actions() : nullptr;
}

void AppCommands::validateFormatItems()
{
    for (const FormatItem &item : m_formatItems) {
        QAction *a = item.action;
        // Built from the same tag and text the click would send, so the answer fits the item: the
        // entry for Heading 2 is asked about heading 2, not about block types at large.
        const CommandSender sender = CommandSender::menuItem(item.tag, item.text);
        if (!m_editor) {
            // Outside an editor the item is sent as it is and answered where it lands: it is on
            // while something focused would act on it (a paper text box, the canvas's Bigger
            // and Smaller), and a plain field keeps its own paste.
            a->setText(item.title);
            // A tick left from the last validation in an editor means nothing here, so both the
            // tick and the checkable flag go.
            if (a->isCheckable()) {
                a->setChecked(false);
                a->setCheckable(false);
            }
            QWidget *focus = QApplication::focusWidget();
            // Mirrors what a click would do, including the fallback of Paste and Match Style to
            // the focused widget's own paste().
            const bool taken = canSendCommand(item.command, sender, focus)
                || (item.command == EditorCommand::pasteAsPlainText && hasSlot(focus, "paste()"));
            // isVisible() carries the result of refresh(), so an item that doesn't exist now isn't
            // switched on again here.
            a->setEnabled(a->isVisible() && taken);
            continue;
        }
        const CommandState state =
            EditorRoute::validate(m_editor->textView(), item.command, sender);
        a->setEnabled(a->isVisible() && state.enabled);
        // `checked` has three cases: no value means no tick at all, false an empty one, true a set
        // one. In the same way a missing title brings back the one from the build and undoes a
        // title set by an earlier validation.
        a->setCheckable(state.checked.has_value());
        a->setChecked(state.checked.value_or(false));
        a->setText(state.title.value_or(item.title));
    }
}

void AppCommands::setEditor(NoteEditorView *editor)
{
    if (m_editor)
        disconnect(m_editor, &QObject::destroyed, this, nullptr);
    // Keeps m_cell inside m_editor or null: with no editor, or one that doesn't contain the cell,
    // the cell is let go.
    if (!editor || (m_cell && !editor->isAncestorOf(m_cell)))
        setCell(nullptr);
    m_editor = editor;
    if (editor)
        connect(editor, &QObject::destroyed, this, [this] {
            // Only a QWidget by now: let go of it without reading it as an editor.
            m_editor.clear();
            // m_editor is already empty at this point, so setEditor(nullptr) doesn't disconnect
            // from the dying widget. What it does is put the window's own items back into the
            // menus.
            setCell(nullptr);
            setEditor(nullptr);
        });
    // Slots before rules: refresh() hides an own item whose place another action has taken, and it
    // reads that from `shown`.
    showSlots();
    refresh();
}

NoteEditorView *AppCommands::editor() const
{
    return m_editor.data();
}

void AppCommands::showSlots()
{
    for (Slot &s : m_slots) {
        EditorActions *actions = shownActions();
        // The action of the cell or editor in use, or else the window's own item. A slot that
        // already shows it is skipped, so nothing is taken out and put back without need.
        QAction *wanted = actions ? actions->action(s.command) : s.own;
        if (s.shown == wanted)
            continue;
        // Only a foreign action is ever removed. The own item stays in the menu, hidden while
        // replaced, and marks the spot the next one is inserted at.
        if (s.shown && s.shown != s.own)
            s.menu->removeAction(s.shown);
        if (wanted != s.own) {
            // The hidden own item no longer answers its keys, so an action that has none takes
            // them over. One with keys of its own keeps those.
            if (wanted->shortcut().isEmpty())
                wanted->setShortcuts(s.own->shortcuts());
            s.menu->insertAction(s.own, wanted);
        }
        s.shown = wanted;
    }
}

void AppCommands::refresh()
{
    const bool on = active();
    // This hides the entries in the bar or in their parent menu. The items inside are handled one
    // by one below, because their shortcuts must go quiet too.
    for (QMenu *m : m_libraryMenus)
        m->menuAction()->setVisible(on);
    for (const Item &item : m_items) {
        // An own item that an editor's action stands in for counts as not existing. Otherwise the
        // menu would list Copy twice, and both actions could claim the same key.
        bool replaced = false;
        for (const Slot &s : m_slots)
            replaced = replaced || (s.own == item.action && s.shown && s.shown != s.own);
        // A missing rule counts as true. The tests run from left to right, so a library item's
        // `exists` isn't asked while the library is unavailable.
        const bool exists = (!item.library || on) && (!item.rule.exists || item.rule.exists()) && !replaced;
        // Hidden actions never fire, so an item that doesn't exist keeps its key quiet.
        item.action->setVisible(exists);
        // `exists` is tested first, so the enabled rule of an item that is hidden is never called.
        item.action->setEnabled(exists && (!item.rule.enabled || item.rule.enabled()));
        // Unlike `enabled`, titles and tool tips are worked out for hidden items as well. Their
        // rules therefore have to cope with a missing model or selection.
        if (item.rule.title)
            item.action->setText(item.rule.title());
        if (item.rule.toolTip)
            item.action->setToolTip(item.rule.toolTip());
    }
    // The open note's word count retitles and enables items too.
    if (auto *detail = m_bar.window()->findChild<DetailView *>(); detail && detail->session())
        connect(detail->session(), &EditorSession::wordCountChanged, this, &AppCommands::refresh, Qt::UniqueConnection);
    // Read from the stored setting and not from the last click, so the ticks also follow a style
    // that was set elsewhere.
    const QString style = Settings().noteListStyle();
    for (QAction *a : m_listStyles->actions())
        a->setChecked(a->objectName() == QStringLiteral("style-") + style);
}

} // namespace tovra
