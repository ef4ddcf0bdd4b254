/*
 * Builds the tabbed Settings window and offers the calls that open it from elsewhere. The
 * constructor asks shownSettingsTabs() for the tabs, makes a page for each and names the page
 * after the tab's symbol; replacePage() and showTab() find a page again by that name, since
 * positions vary with the launch state. The window resizes itself to the page in front when the
 * tab or that page's layout changes. openSettings() and openSettingsTab() don't build the window
 * themselves but trigger an action named "settings".
 */
#include "TovraNotes/Views/Settings/SettingsWindow.h"

#include "TovraNotes/Views/Account/AccountSettingsView.h"
#include "TovraNotes/Views/Settings/AppearanceSettingsView.h"
#include "TovraNotes/Views/Signatures/SignatureSettingsView.h"
#include "TovraNotes/Views/Settings/WebClipperSettingsView.h"
#include "TovraNotes/Views/Settings/SettingsView.h"
#include "TovraNotes/Views/NotePane/PaneSymbols.h"
#include "TovraNotes/Views/WindowUndo.h"

#include <QtCore/QEvent>
#include <QtGui/QAction>
#include <QtGui/QUndoStack>
#include <QtWidgets/QApplication>
#include <QtWidgets/QStyle>
#include <QtWidgets/QTabBar>

#include <algorithm>
#include <array>

namespace tovra {

std::vector<SettingsTab> shownSettingsTabs(bool libraryReady, bool accountPassed)
{
    // Either flag being false cuts the list from ten tabs to four, which also moves positions:
    // General is at index 2 in the full list and at 1 in the short one.
    const bool all = libraryReady && accountPassed;
    std::vector<SettingsTab> tabs;
    for (const SettingsTab tab : {SettingsTab::account, SettingsTab::storage, SettingsTab::general, SettingsTab::appearance,
                                  SettingsTab::security, SettingsTab::importing, SettingsTab::webClipper,
                                  SettingsTab::calendar, SettingsTab::ai, SettingsTab::signatures}) {
        const bool always = tab == SettingsTab::account || tab == SettingsTab::general || tab == SettingsTab::appearance
            || tab == SettingsTab::webClipper;
        if (always || all)
            tabs.push_back(tab);
    }
    return tabs;
}

// The reference points into a static table, so it stays valid for the whole run. Each SettingsTab
// value needs a row, because the search result is dereferenced as found, and symbols must be
// unique, because the window uses them as page names.
const SettingsTabInfo &settingsTabInfo(SettingsTab tab)
{
    static const std::array<SettingsTabInfo, 10> infos{{
        {SettingsTab::account, QStringLiteral("Account"), QStringLiteral("person.crop.circle"), QSize(760, 420)},
        {SettingsTab::storage, QStringLiteral("Storage & Sync"), QStringLiteral("externaldrive.badge.icloud"), QSize(760, 520)},
        {SettingsTab::general, QStringLiteral("General"), QStringLiteral("gearshape"), std::nullopt},
        {SettingsTab::appearance, QStringLiteral("Appearance"), QStringLiteral("paintpalette"), QSize(760, 420)},
        {SettingsTab::security, QStringLiteral("Privacy & Security"), QStringLiteral("lock.shield"), QSize(760, 560)},
        {SettingsTab::importing, QStringLiteral("Import"), QStringLiteral("square.and.arrow.down"), QSize(760, 560)},
        {SettingsTab::webClipper, QStringLiteral("Web Clipper"), QStringLiteral("scissors"), QSize(760, 520)},
        {SettingsTab::calendar, QStringLiteral("Calendar"), QStringLiteral("calendar"), QSize(760, 520)},
        {SettingsTab::ai, QStringLiteral("AI"), QStringLiteral("sparkles"), QSize(760, 520)},
        {SettingsTab::signatures, QStringLiteral("Signatures"), QStringLiteral("signature"), QSize(760, 420)},
    }};
    return *std::find_if(infos.begin(), infos.end(), [tab](const SettingsTabInfo &info) { return info.tab == tab; });
}

SettingsWindow::SettingsWindow(bool libraryReady, bool accountPassed, ReminderScheduler *reminders,
                               SignatureService *signatures, AccountService *account, QWidget *parent)
    : QTabWidget(parent)
{
    setObjectName(QStringLiteral("settings"));
    setWindowTitle(QStringLiteral("Settings"));
    // The window's own history (a deleted signature, say): undone here, as the panes offer.
    auto *undo = new QUndoStack(this);
    undo->setObjectName(QLatin1String(windowUndoStackName));
    QAction *undoAction = undo->createUndoAction(this, QStringLiteral("Undo"));
    undoAction->setObjectName(QStringLiteral("undo"));
    undoAction->setShortcuts(QKeySequence::Undo);
    QAction *redoAction = undo->createRedoAction(this, QStringLiteral("Redo"));
    redoAction->setObjectName(QStringLiteral("redo"));
    redoAction->setShortcuts(QKeySequence::Redo);
    // Adding the actions to the window is what makes their shortcuts work here; no menu or button
    // in this class holds them.
    addAction(undoAction);
    addAction(redoAction);
    for (const SettingsTab tab : shownSettingsTabs(libraryReady, accountPassed)) {
        const SettingsTabInfo &info = settingsTabInfo(tab);
        QWidget *page = nullptr;
        // Without its service, the Account or Signatures tab fails its condition and falls through
        // to the blank page at the end.
        if (tab == SettingsTab::account && account)
            page = new AccountSettingsView(*account, this);
        else if (tab == SettingsTab::general)
            page = new SettingsView(reminders, this);
        else if (tab == SettingsTab::appearance)
            page = new AppearanceSettingsView(this);
        else if (tab == SettingsTab::webClipper)
            page = new WebClipperSettingsView(this);
        else if (tab == SettingsTab::signatures && signatures)
            page = new SignatureSettingsView(*signatures, this);
        else
            page = new QWidget(this);
        // Replaces the name the pane gave itself: SettingsView starts as "general" and becomes
        // "gearshape" here. Later lookups compare this name.
        page->setObjectName(info.symbol);
        if (info.size)
            page->setFixedSize(*info.size);
        page->installEventFilter(this);
        // A lone "&" would mark a mnemonic and vanish from the label.
        addTab(page, paneSymbol(info.symbol, this), QString(info.label).replace(QLatin1Char('&'), QStringLiteral("&&")));
    }
    // Connected after the tabs are in, so the change of current tab caused by the first addTab()
    // doesn't arrive here; the direct call below does the first fit.
    connect(this, &QTabWidget::currentChanged, this, &SettingsWindow::fitCurrentPage);
    fitCurrentPage();
}

void SettingsWindow::replacePage(SettingsTab tab, QWidget *page)
{
    const SettingsTabInfo &info = settingsTabInfo(tab);
    for (int i = 0; i < count(); ++i) {
        QWidget *old = widget(i);
        if (old->objectName() != info.symbol)
            continue;
        // Read back in its escaped form ("Storage && Sync"), so it can be inserted again as it is.
        const QString label = tabText(i);
        const QIcon symbol = tabIcon(i);
        page->setObjectName(info.symbol);
        if (info.size)
            page->setFixedSize(*info.size);
        page->installEventFilter(this);
        removeTab(i);
        insertTab(i, page, symbol, label);
        // removeTab() takes the page out without deleting it. Deferring the deletion lets a
        // handler of the old page finish if the call came from there.
        old->deleteLater();
        return;
    }
    // Ownership passes with the call, so a page for a tab that isn't shown ends here, and the
    // caller must not use the pointer afterwards.
    delete page;
}

void SettingsWindow::showTab(SettingsTab tab)
{
    const SettingsTabInfo &info = settingsTabInfo(tab);
    for (int i = 0; i < count(); ++i)
        if (widget(i)->objectName() == info.symbol)
            setCurrentIndex(i);
}

// Only watches: the event still goes on to the page. Changes in pages behind the front one are
// ignored, since those are fitted when they become current.
bool SettingsWindow::eventFilter(QObject *watched, QEvent *event)
{
    // A pane that grows later (rows added or shown) takes the window with it.
    if (watched == currentWidget() && (event->type() == QEvent::Resize || event->type() == QEvent::LayoutRequest))
        fitCurrentPage();
    return QTabWidget::eventFilter(watched, event);
}

void SettingsWindow::fitCurrentPage()
{
    QWidget *page = currentWidget();
    if (!page)
        return;
    // setFixedSize() makes minimum and maximum equal, and that size is taken as it stands. Other
    // pages get their size hint, but no less than their minimum.
    const bool fixed = page->minimumSize() == page->maximumSize();
    const QSize wanted = fixed ? page->minimumSize() : page->sizeHint().expandedTo(page->minimumSize());
    // The frame of the pages' stack, on each side.
    const int frame = style()->pixelMetric(QStyle::PM_DefaultFrameWidth, nullptr, this);
    // The tab bar sits above the page, so its height is added, and its width is a lower bound so
    // that a narrow page doesn't squeeze the tabs. A 760 x 420 page with a 2-pixel frame and a bar
    // 600 wide and 30 high gives 764 x 454.
    resize(std::max(wanted.width() + 2 * frame, tabBar()->sizeHint().width()),
           wanted.height() + tabBar()->sizeHint().height() + 2 * frame);
}

// Prefers the action in the caller's own window, then takes the first one found in a top-level
// window. The search goes by type as well as name, so the Settings window, itself named
// "settings", is not mistaken for it. True means the action was found and triggered, not that a
// window is open.
static bool openSettingsWindow(QWidget *from)
{
    QAction *show = from ? from->window()->findChild<QAction *>(QStringLiteral("settings")) : nullptr;
    for (QWidget *window : QApplication::topLevelWidgets()) {
        if (show)
            break;
        show = window->findChild<QAction *>(QStringLiteral("settings"));
    }
    if (!show)
        return false;
    show->trigger();
    return true;
}

void openSettings(QWidget *from)
{
    openSettingsWindow(from);
}

void openSettingsTab(QWidget *from, SettingsTab tab)
{
    if (!openSettingsWindow(from))
        return;
    // trigger() runs directly connected handlers before it returns, so a window they create is
    // already among the top-level widgets.
    for (QWidget *window : QApplication::topLevelWidgets())
        if (auto *settings = qobject_cast<SettingsWindow *>(window))
            settings->showTab(tab);
}

} // namespace tovra
