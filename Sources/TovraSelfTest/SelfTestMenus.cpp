/*
 * Walks the main window's menu bar and fails when a command the application must offer is absent
 * from it. menus() waits for the model and the window, reports the top-level names and the menu
 * holding New Note, then compares the flattened titles with the required list. titlesOf() and
 * titles() call each other to go down through submenus, and shown() strips the mnemonic marks so
 * that titles compare as plain text.
 */
#include "TovraSelfTest/SelfTest.h"
#include "TovraSelfTest/SelfTestModes.h"

#include "TovraNotes/Shell/MainWindow.h"
#include "TovraNotes/Shell/TovraNotesApp.h"

#include <QtCore/QSet>
#include <QtWidgets/QMenu>
#include <QtWidgets/QMenuBar>

namespace tovra::SelfTest {

namespace {

// Titles as the user reads them: "&File" is "File", "&&" a plain "&".
QString shown(const QString &text)
{
    QString out;
    for (qsizetype i = 0; i < text.size(); ++i) {
        // The mark is skipped and the character after it copied unseen, so "A && B" gives "A & B".
        // A lone "&" at the very end has nothing after it and is kept.
        if (text[i] == QLatin1Char('&') && i + 1 < text.size())
            ++i;
        out += text[i];
    }
    return out;
}

// A submenu's own title comes first, then its items, before the next sibling.
QStringList titlesOf(const QList<QAction *> &actions)
{
    QStringList out;
    for (const QAction *action : actions) {
        out << shown(action->text());
        if (const QMenu *sub = action->menu())
            out << titles(*sub);
    }
    return out;
}

// Compared whole and case-sensitively, with the one-character ellipsis: "Print..." with three dots
// would count as missing.
const QStringList required = {
    QStringLiteral("New Note"),
    QStringLiteral("New Notebook…"),
    QStringLiteral("Print…"),
    QStringLiteral("Export Note as Markdown…"),
    QStringLiteral("Export Note as PDF…"),
    QStringLiteral("Export Library…"),
    QStringLiteral("Import Library…"),
    QStringLiteral("Import Files…"),
    QStringLiteral("Import from Evernote…"),
    QStringLiteral("Version History…"),
    QStringLiteral("Bold"),
    QStringLiteral("Signature…"),
    QStringLiteral("Sign PDF…"),
};

} // namespace

QStringList titles(const QMenu &menu) { return titlesOf(menu.actions()); }

Task<> menus()
{
    co_await loadedModel();
    co_await waitFor(QStringLiteral("main window identified"), [] { return MainWindow::anyOnScreen(); });
    MainWindow *window = application() ? application()->mainWindow() : nullptr;
    if (window) {
        window->activateWindow();
        window->raise();
    }
    co_await settled(QStringLiteral("the main window"));
    // An empty name matches any menu bar; looking at direct children only keeps out one nested
    // deeper in the window.
    QMenuBar *bar = window ? window->findChild<QMenuBar *>(QString(), Qt::FindDirectChildrenOnly) : nullptr;
    if (!bar)
        fail(QStringLiteral("no menu bar"));
    const QList<QAction *> top = bar->actions();
    QStringList names;
    for (const QAction *action : top)
        names << shown(action->text());
    say(QStringLiteral("menus: ") + names.join(QStringLiteral(", ")));
    QString holder = QStringLiteral("none");
    // Looks one level deep, so a New Note inside a submenu leaves the holder at "none". That is
    // only reported; the census below decides.
    for (const QAction *action : top) {
        const QMenu *sub = action->menu();
        if (!sub)
            continue;
        const QList<QAction *> items = sub->actions();
        if (std::any_of(items.begin(), items.end(),
                        [](const QAction *item) { return shown(item->text()) == QLatin1String("New Note"); })) {
            holder = shown(action->text());
            break;
        }
    }
    say(QStringLiteral("menus: New Note in ") + holder);
    const QStringList census = titlesOf(top);
    const QSet<QString> present(census.begin(), census.end());
    QStringList missing;
    // All absent titles are gathered first, so one failure names them all.
    for (const QString &title : required) {
        if (!present.contains(title))
            missing << title;
    }
    if (!missing.isEmpty())
        fail(QStringLiteral("not in the menu bar: ") + missing.join(QStringLiteral(", ")));
    say(QStringLiteral("menus: every command is in the menu bar"));
    finish(0);
}

} // namespace tovra::SelfTest
