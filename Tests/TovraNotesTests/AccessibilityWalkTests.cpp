// Every window, sheet and Settings page as a screen reader reads it, light and dark: the tree of
// accessible interfaces walked from the window down. A focusable control is named by what it
// does (never left empty, never named by its value alone), an exclusive choice reads as radio
// buttons, and nothing hidden reads as showing or focused.
#include "TestSupport.h"
#include "VaultAppSupport.h"

#include "TovraCore/Entities.h"
#include "TovraNotes/Library/AppModel.h"
#include "TovraNotes/Services/Vault.h"
#include "TovraNotes/Services/StorageService.h"
#include "TovraNotes/Shell/Launch.h"
#include "TovraNotes/Shell/MainWindow.h"
#include "TovraNotes/Views/CalendarViews/CalendarSettingsView.h"
#include "TovraNotes/Views/Encryption/LockView.h"
#include "TovraNotes/Views/Common/NameSheet.h"
#include "TovraNotes/Views/List/SavedSearchSheet.h"
#include "TovraNotes/Views/LocalEventDialog/LocalEventDialog.h"
#include "TovraNotes/Views/Settings/AISettingsView.h"
#include "TovraNotes/Views/Settings/ImportSettingsView.h"
#include "TovraNotes/Views/Settings/SecuritySettingsView.h"
#include "TovraNotes/Views/Settings/SettingsWindow.h"
#include "TovraNotes/Views/Storage/StorageSettingsView.h"
#include "TovraNotes/Views/TaskDialog/TaskDialog.h"
#include "TovraVault/Vault.h"

#include <QtCore/QSettings>
#include <QtCore/QTemporaryDir>
#include <QtCore/QTimeZone>
#include <QtGui/QAccessible>
#include <QtTest/QTest>
#include <QtWidgets/QAbstractButton>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QApplication>

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <ostream>

namespace tovra::test::accessibility_walk {

// A library in a temporary folder, its preferences beside it; `choosing` leaves its storage place
// to be chosen, as on the first start.
struct Library {
    explicit Library(bool choosing)
    {
        // Must come before the model is made: QSettings applies a changed path to objects
        // constructed afterwards, so preferences opened earlier would still use the real user's
        // folder.
        QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, settingsDir.path());
        if (choosing) {
            // A storage service over an empty configuration folder has no place chosen yet, which
            // is what makes the window ask for one.
            auto storage = std::make_unique<StorageService>(StorageConfigurationStore(dir.path()));
            model = std::make_shared<AppModel>(tickingStore(dir), nullptr, std::move(storage));
        } else {
            model = std::make_shared<AppModel>(tickingStore(dir));
        }
        await(model->load());
    }
    // Both folders are declared before the model and so outlive it; the store and the preferences
    // still have their files while the model is destroyed.
    QTemporaryDir settingsDir;
    QTemporaryDir dir;
    std::shared_ptr<AppModel> model;
};

// One row of the table the walk runs over. `build` returns a window that is not shown yet; the
// test shows it, turns to `tab` if there is one, and then walks it.
struct Screen {
    const char *name;
    bool choosing = false; // the library's storage place is yet to be chosen
    std::function<std::unique_ptr<QWidget>(const std::shared_ptr<AppModel> &)> build;
    // Set this just for rows whose `build` returns a SettingsWindow: the test casts the window to
    // that type without checking when a tab is given.
    std::optional<SettingsTab> tab = std::nullopt;
    QString windowName = QString(); // what the window must be named, when it matters
    // Each name must be met on the showing screen and must have the radio button role wherever it
    // is met.
    QStringList radios = {};        // names that must read as radio buttons
};

// GoogleTest finds this by argument-dependent lookup and prints the row's name in a failure
// instead of the bytes of the struct.
void PrintTo(const Screen &screen, std::ostream *out) { *out << screen.name; }

std::unique_ptr<QWidget> mainWindow(const std::shared_ptr<AppModel> &model)
{
    return std::make_unique<MainWindow>(Launch::ready(model), std::function<bool()>());
}

// The lock of an encrypted library in a folder of its own, kept until the window that shows it
// has gone (a base, so it outlives the window's views).
struct HeldLock {
    HeldLock()
    {
        // The lock works on a copy, and its defaults and PIN settings lie in the same temporary
        // folder, so a run changes neither the fixture nor the user's own preferences.
        VaultFixture::copyTo(dir.filePath(QStringLiteral("vault")));
        auto defaults = std::make_shared<QSettings>(dir.filePath(QStringLiteral("defaults.ini")), QSettings::IniFormat);
        lock = std::make_shared<VaultLock>(VaultDirectory(dir.filePath(QStringLiteral("vault"))), defaults,
                                           std::make_shared<NoDeviceKeys>(),
                                           std::make_shared<PinSettings>(dir.filePath(QStringLiteral("pins.ini"))),
                                           std::nullopt);
    }
    QTemporaryDir dir;
    std::shared_ptr<VaultLock> lock;
};

// The order of the bases matters: HeldLock is constructed first, so `lock` exists when it is
// passed to MainWindow, and destroyed last, when the window and its views have gone.
struct LockScreen : HeldLock, MainWindow {
    LockScreen() : MainWindow(Launch::locked(lock), std::function<bool()>()) {}
};

// The Settings window with every page the application gives an open library.
std::unique_ptr<QWidget> settings(const std::shared_ptr<AppModel> &library)
{
    // The pages are given references and pointers into this model, so the library must outlive the
    // window that is returned. The test keeps to that by resetting the window before the library
    // goes out of scope.
    AppModel &model = *library;
    auto window = std::make_unique<SettingsWindow>(true, true, &model.reminders(), &model.signatures());
    window->replacePage(SettingsTab::security, new SecuritySettingsView(model.noteList(), nullptr, {}));
    window->replacePage(SettingsTab::calendar,
                        new CalendarSettingsView(model.calendar(), model.calendar().clientSecret()));
    window->replacePage(SettingsTab::storage, new StorageSettingsView(model.storage(), &model.notes()));
    window->replacePage(SettingsTab::ai, new AISettingsView(model.ai(), model.organization()));
    window->replacePage(SettingsTab::importing, new ImportSettingsView(model));
    return window;
}

// Fields go in the order name, choosing, build, tab, windowName, radios. The name becomes part of
// a test's name, so it must be unique and made of letters, digits or underscores. A row added here
// is walked in both light and dark.
const Screen screens[] = {
    {"Library", false, mainWindow},
    {"FirstStart", true, mainWindow, std::nullopt, QStringLiteral("TovraNotes")},
    {"LockScreen", false, [](const std::shared_ptr<AppModel> &) { return std::make_unique<LockScreen>(); }},
    {"LockScreenRecoveryKey", false,
     [](const std::shared_ptr<AppModel> &) {
         auto window = std::make_unique<LockScreen>();
         // Pressed before the window is shown, so the walk meets the lock screen already turned to
         // its other way of unlocking.
         window->findChild<LockView *>()->switchButton()->click();
         return window;
     }},
    {"FailedLaunch", false,
     [](const std::shared_ptr<AppModel> &) {
         return std::make_unique<MainWindow>(Launch::failed(QStringLiteral("The library is damaged.")),
                                             std::function<bool()>());
     }},
    {"SaveSearch", false,
     [](const std::shared_ptr<AppModel> &) {
         return std::make_unique<NameSheet>(QStringLiteral("Save Search"), QStringLiteral("Save"),
                                            QStringLiteral("budget"), [](const QString &) {});
     }},
    {"EditSavedSearch", false,
     [](const std::shared_ptr<AppModel> &) {
         SavedSearch search;
         search.name = QStringLiteral("Budget");
         search.query = QStringLiteral("budget tag:work");
         return std::make_unique<SavedSearchSheet>(search, [](const QString &, const QString &) {});
     }},
    {"EventSheet", false,
     [](const std::shared_ptr<AppModel> &model) {
         const QTimeZone utc = QTimeZone::utc();
         const LocalDate day = *LocalDate::make(2024, 3, 4);
         // The day, the instant and the time zone are all fixed, so the sheet reads the same
         // whenever and wherever the test runs.
         return std::make_unique<LocalEventDialog>(LocalEventRequest::newOn(day), model->calendar(), nullptr, nullptr,
                                                   day.instant(14, 10, utc), utc);
     }},
    {"TaskSheet", false,
     [](const std::shared_ptr<AppModel> &model) {
         auto sheet = std::make_unique<TaskDialog>(
             TaskDialogRequest::make(TaskDialogRequest::Context::global(), TaskDialogRequest::Origin::main),
             model->taskController(), model->organization(), nullptr);
         return sheet;
     }},
    {"SettingsGeneral", false, settings, SettingsTab::general},
    {"SettingsAppearance", false, settings, SettingsTab::appearance, QString(),
     {QStringLiteral("Use System Setting"), QStringLiteral("Light"), QStringLiteral("Dark"),
      QStringLiteral("Green Screen")}},
    {"SettingsStorage", false, settings, SettingsTab::storage},
    {"SettingsSecurity", false, settings, SettingsTab::security},
    {"SettingsImport", false, settings, SettingsTab::importing},
    {"SettingsWebClipper", false, settings, SettingsTab::webClipper},
    {"SettingsCalendar", false, settings, SettingsTab::calendar},
    {"SettingsAI", false, settings, SettingsTab::ai},
    {"SettingsSignatures", false, settings, SettingsTab::signatures},
};

// The roles that must carry a name of their own. Panes, groups and plain text are left out, as
// they may properly have none; a new kind of control has to be added here to be checked.
bool isControl(QAccessible::Role role)
{
    switch (role) {
    case QAccessible::Button:
    case QAccessible::CheckBox:
    case QAccessible::RadioButton:
    case QAccessible::ComboBox:
    case QAccessible::EditableText:
    case QAccessible::SpinBox:
    case QAccessible::Slider:
    case QAccessible::ButtonMenu:
    case QAccessible::ButtonDropDown:
    case QAccessible::Link:
    case QAccessible::PageTab: return true;
    default: return false;
    }
}

// What's wrong with `node` and everything under it, a line each. `hiddenAbove`: an ancestor reads
// as hidden.
void walk(QAccessibleInterface *node, const QString &path, bool hiddenAbove, const QStringList &radios,
          QStringList &problems, QStringList &seen, int depth = 0)
{
    // Child interfaces may be null or already invalid. The depth limit ends the walk if the tree
    // leads back into itself.
    if (!node || !node->isValid() || depth > 60)
        return;
    const QAccessible::State state = node->state();
    const QString name = node->text(QAccessible::Name);
    const QString value = node->text(QAccessible::Value);
    // The path locates a problem in the report. A nameless node stands in it by its role in
    // hexadecimal, so a button without a name reads as "/2b".
    const QString here = path + QLatin1Char('/') + (name.isEmpty() ? QString::number(int(node->role()), 16) : name);
    // Not every node has a widget: the items of a list or a table may have no object. Such a node
    // counts as hidden just when something above it is.
    auto *widget = qobject_cast<QWidget *>(node->object());
    const bool hidden = hiddenAbove || (widget && !widget->isVisible());
    if (hidden && !state.invisible)
        problems << here + QStringLiteral(": hidden but reads as showing");
    if (hidden && state.focused)
        problems << here + QStringLiteral(": hidden but reads as focused");
    // A hidden or unfocusable control is let off, since a reader cannot land on it. A name of
    // spaces counts as none, and a combo box called "Light" whose value is "Light" fails too,
    // since its name does not tell what it sets.
    if (!hidden && state.focusable && isControl(node->role())) {
        if (name.trimmed().isEmpty())
            problems << here + QStringLiteral(": a control without a name");
        else if (!value.isEmpty() && name == value)
            problems << here + QStringLiteral(": named by its value");
    }
    if (!hidden)
        seen << name;
    // Goes by the names the row lists, so it also catches a choice built from something other than
    // a QAbstractButton. The next check goes by behaviour, checkable and auto-exclusive, and needs
    // no list; a node that fails both is reported twice.
    if (!hidden && radios.contains(name) && node->role() != QAccessible::RadioButton)
        problems << here + QStringLiteral(": an exclusive choice that doesn't read as a radio button");
    if (auto *button = qobject_cast<QAbstractButton *>(widget);
        button && !hidden && button->isCheckable() && button->autoExclusive() && node->role() != QAccessible::RadioButton)
        problems << here + QStringLiteral(": an exclusive choice that doesn't read as a radio button");
    // A node that reads as invisible makes its children count as hidden as well, even if its
    // widget is visible: they too must then read as invisible and unfocused.
    for (int i = 0; i < node->childCount(); ++i)
        walk(node->child(i), here, hidden || state.invisible, radios, problems, seen, depth + 1);
}

class AccessibilityWalk : public ::testing::TestWithParam<std::tuple<Screen, bool>> {};

TEST_P(AccessibilityWalk, EveryControlIsNamedByWhatItDoesAndNothingHiddenShows)
{
    const auto &[screen, dark] = GetParam();
    // Held in an optional so that the dark scheme lasts for the whole test when wanted. Declared
    // ahead of the window, it is still in force while the window is destroyed.
    std::optional<DarkScheme> scheme;
    if (dark)
        scheme.emplace();
    Library library(screen.choosing);
    std::unique_ptr<QWidget> window = screen.build(library.model);
    window->show();
    window->activateWindow();
    // The walk compares accessible state with what is visible, so the window has to be on screen
    // first.
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
    if (screen.tab) {
        auto *tabs = static_cast<SettingsWindow *>(window.get());
        tabs->showTab(*screen.tab);
        QCoreApplication::processEvents();
    }
    QAccessibleInterface *root = QAccessible::queryAccessibleInterface(window.get());
    ASSERT_TRUE(root);
    if (!screen.windowName.isEmpty()) {
        EXPECT_EQ(root->text(QAccessible::Name), screen.windowName);
    }
    QStringList problems, seen;
    walk(root, QString(), false, screen.radios, problems, seen);
    // The walk judges the radio buttons it meets. Without this, a choice that vanished from the
    // page or was renamed would go unnoticed.
    for (const QString &radio : screen.radios)
        EXPECT_TRUE(seen.contains(radio)) << radio.toStdString() << " isn't shown";
    EXPECT_TRUE(problems.isEmpty()) << problems.join(QLatin1Char('\n')).toStdString();
    // The window goes first, while the library its views refer to is still alive, and the events
    // it leaves behind are handled before the library goes too.
    window.reset();
    QCoreApplication::processEvents();
}

// Eighteen screens in two schemes make 36 tests, with names such as SettingsAIDark and
// SettingsAILight.
INSTANTIATE_TEST_SUITE_P(Screens, AccessibilityWalk, ::testing::Combine(::testing::ValuesIn(screens), ::testing::Bool()),
                         [](const ::testing::TestParamInfo<std::tuple<Screen, bool>> &info) {
                             return std::string(std::get<0>(info.param).name)
                                 + (std::get<1>(info.param) ? "Dark" : "Light");
                         });

} // namespace tovra::test::accessibility_walk
