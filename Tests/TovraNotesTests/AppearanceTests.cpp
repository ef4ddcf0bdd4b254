/*
 * Drives the settings panes, the palette and style switching, the green filter and the desktop
 * colour scheme through real widgets and signals, then checks stored values, the application
 * palette and painted pixels. A choice travels from a control into Settings, from there to the
 * controller, and from the controller to the palette and the open windows; the tests join that
 * path at different points. Separate Settings objects see one another's writes, so a temporary one
 * is enough to trigger a change. The fixtures redirect the settings folder before a test body runs
 * and put the process-wide style and palette back afterwards. The checks on notifications,
 * previews, colour mapping and the portal need none of that and use plain tests.
 */
#include "TestSupport.h"
#include "../Support/ScreenCheck.h"

#include "TovraNotes/Library/AppModel.h"
#include "TovraNotes/Library/AppearanceController.h"
#include "TovraNotes/Views/Settings/AppearanceSettingsView.h"
#include "TovraNotes/Shell/Launch.h"
#include "TovraNotes/Shell/MainWindow.h"
#include "TovraNotes/Support/Phosphor.h"
#include "TovraNotes/Support/Settings.h"
#include "TovraNotes/Views/Settings/SettingsView.h"
#include "TovraNotes/Views/Settings/SettingsWindow.h"
#include "TovraPlatform/Continuation.h"

#include <QtCore/QSettings>
#include <QtGui/QPainter>
#include <QtWidgets/QGraphicsEffect>
#include <QtTest/QTest>
#include <QtWidgets/QApplication>
#include <QtWidgets/QCheckBox>
#include <QtWidgets/QColorDialog>
#include <QtWidgets/QComboBox>
#include <QtWidgets/QFileDialog>
#include <QtWidgets/QLabel>
#include <QtWidgets/QMenu>
#include <QtWidgets/QStyle>

using namespace tovra;
using namespace tovra::test;

namespace {

// Plays the desktop's colour scheme, so a test can change it at will. The signal comes from the
// base class and goes out on each set(), even when the value is the same as before.
class FakeScheme : public ColorSchemeSource {
public:
    ColorSchemePreference preference() const override { return value; }
    void set(ColorSchemePreference now)
    {
        // Stored before the signal, because a slot that calls preference() while handling
        // changed() must read the new value.
        value = now;
        emit changed();
    }
    ColorSchemePreference value = ColorSchemePreference::none;
};

// Gives one fixed answer both to the query and to the request, so asking for permission never
// changes the state. It reports no keys and drops what is added.
class FixedClient : public NotificationClient {
public:
    explicit FixedClient(NotificationAuthorization answer) : answer(answer) {}
    NotificationAuthorization authorization() override { return answer; }
    NotificationAuthorization requestAuthorization() override { return answer; }
    QSet<QString> pendingKeys() override { return {}; }
    QSet<QString> deliveredKeys() override { return {}; }
    void add(const AlertRequest &) override {}
    void remove(const QStringList &) override {}
    NotificationAuthorization answer;
};

// The preferences live in the test's folder; the application's palette and style come back
// after each test.
class Preferences : public ::testing::Test {
protected:
    // QSettings::setPath() doesn't affect QSettings objects that already exist, so this has to run
    // before a test makes its first Settings.
    void SetUp() override { QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, settingsDir.path()); }
    void TearDown() override
    {
        // Style first, palette second: changing the style can reset the application palette, so
        // the saved palette must be the last thing set.
        QApplication::setStyle(style);
        QApplication::setPalette(palette);
    }
    // A member, so that the folder lasts through the whole test and is deleted with the fixture.
    QTemporaryDir settingsDir;
    // Style and palette are read while the fixture is constructed, before SetUp() and the test
    // body. The style is kept by name because setStyle() deletes the style object it replaces.
    QString style = QApplication::style()->name();
    QPalette palette = QApplication::palette();
};

} // namespace

TEST_F(Preferences, GeneralPaneShowsTheDefaultsAndWritesAtOnce)
{
    SettingsView pane(nullptr);
    // Controls are found by object name and the results are used without a null check, so these
    // strings must match the names the pane gives its widgets.
    auto combo = [&](const char *name) { return pane.findChild<QComboBox *>(QLatin1String(name)); };
    auto box = [&](const char *name) { return pane.findChild<QCheckBox *>(QLatin1String(name)); };
    EXPECT_EQ(combo("textSize")->currentText(), QStringLiteral("Medium"));
    EXPECT_EQ(combo("pastedTodos")->currentText(), QStringLiteral("Ask"));
    EXPECT_EQ(combo("paperResolution")->currentText(), QStringLiteral("150 dpi"));
    EXPECT_EQ(combo("dateOnlyReminderTime")->currentText(), QStringLiteral("09:00"));
    EXPECT_FALSE(box("vimMode")->isChecked());
    EXPECT_FALSE(box("vimLineNumbers")->isChecked());
    EXPECT_TRUE(box("vimDisplayLines")->isChecked());
    EXPECT_TRUE(box("paperNotes")->isChecked()) << "the flag's built-in default";
    EXPECT_FALSE(box("highContrastColors")->isChecked());

    // 31 times, 06:00 to 21:00, each tagged with its minute of the day.
    QComboBox *times = combo("dateOnlyReminderTime");
    ASSERT_EQ(times->count(), 31);
    EXPECT_EQ(times->itemText(0), QStringLiteral("06:00"));
    EXPECT_EQ(times->itemText(1), QStringLiteral("06:30"));
    EXPECT_EQ(times->itemText(30), QStringLiteral("21:00"));
    // The tag is minutes since midnight: the list starts at 6 × 60 = 360 and goes up by 30, so
    // entry 30 holds 360 + 30 × 30 = 1260, which is 21:00.
    EXPECT_EQ(times->itemData(30).toInt(), 1260);

    // Choices store their tags, not their labels.
    Settings settings;
    // QComboBox emits activated() only when a user picks an entry, not from setCurrentIndex(), so
    // the test emits it by hand. The index is set first so that a slot reading the current entry
    // finds the new one.
    combo("textSize")->setCurrentIndex(3);
    emit combo("textSize")->activated(3);
    combo("pastedTodos")->setCurrentIndex(2);
    emit combo("pastedTodos")->activated(2);
    combo("paperResolution")->setCurrentIndex(1);
    emit combo("paperResolution")->activated(1);
    // Entry 1 is 06:30, so the stored number must be 6 × 60 + 30 = 390.
    times->setCurrentIndex(1);
    emit times->activated(1);
    // click() toggles the box as a user would and emits its signals; the box started checked, so
    // false is the value to expect.
    box("paperNotes")->click();
    EXPECT_EQ(settings.editorTextSize(), 20.0);
    EXPECT_EQ(settings.pastedTodos(), QStringLiteral("keepAsText"));
    EXPECT_EQ(settings.paperResolution(), 300);
    EXPECT_EQ(settings.dateOnlyReminderMinutes(), 390);
    EXPECT_FALSE(settings.paperNotes());

    // Another window's write shows here too.
    settings.setHighContrastColors(true);
    EXPECT_TRUE(box("highContrastColors")->isChecked());
}

TEST_F(Preferences, VimSwitchesFollowVimModeAndTheLineNumberSwitchStandsForBoth)
{
    Settings settings;
    SettingsView pane(nullptr);
    QCheckBox *vim = pane.findChild<QCheckBox *>(QStringLiteral("vimMode"));
    QCheckBox *display = pane.findChild<QCheckBox *>(QStringLiteral("vimDisplayLines"));
    QCheckBox *numbers = pane.findChild<QCheckBox *>(QStringLiteral("vimLineNumbers"));
    EXPECT_FALSE(display->isEnabled());
    EXPECT_FALSE(numbers->isEnabled());
    // The two dependent switches started disabled, and must follow as soon as this click has
    // stored the new mode.
    vim->click();
    EXPECT_TRUE(settings.vimMode());
    EXPECT_TRUE(display->isEnabled());
    EXPECT_TRUE(numbers->isEnabled());

    // Relative numbers alone read as on; off clears both; on again sets only absolute numbers.
    settings.setVimRelativeNumbers(true);
    EXPECT_TRUE(numbers->isChecked());
    // The box is checked at this point only because of relative numbers, so this click unchecks it
    // and has to clear a value that the box itself would never set.
    numbers->click();
    EXPECT_FALSE(settings.vimLineNumbers());
    EXPECT_FALSE(settings.vimRelativeNumbers());
    EXPECT_FALSE(numbers->isChecked());
    numbers->click();
    EXPECT_TRUE(settings.vimLineNumbers());
    EXPECT_FALSE(settings.vimRelativeNumbers());

    // Vim off disables both without touching what they store.
    display->click();
    vim->click();
    EXPECT_FALSE(display->isEnabled());
    EXPECT_FALSE(numbers->isEnabled());
    EXPECT_FALSE(settings.vimDisplayLines());
    EXPECT_TRUE(settings.vimLineNumbers());
}

TEST(NotificationStatusRowTest, ShowsTheClientsAnswerAndDeniedWithoutALibrary)
{
    struct Case {
        std::optional<NotificationAuthorization> client; // none: no library open
        QString text;
    };
    const std::vector<Case> cases{
        {NotificationAuthorization::authorized, QStringLiteral("On")},
        {NotificationAuthorization::denied, QStringLiteral("Off — reminders show in TovraNotes only")},
        {NotificationAuthorization::notDetermined, QStringLiteral("Asked when you add a reminder")},
        {std::nullopt, QStringLiteral("Off — reminders show in TovraNotes only")},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.text.toStdString());
        // Declared before the row, so that it is destroyed after it: the row gets only a raw
        // pointer. For the case without a library it stays null, and the row must still reach an
        // answer.
        std::unique_ptr<FixedClient> client;
        if (c.client)
            client = std::make_unique<FixedClient>(*c.client);
        NotificationStatusRow row(client.get());
        EXPECT_FALSE(row.status()) << "unknown until shown";
        row.show();
        // The answer arrives some time after the row is shown, so the text can be compared only
        // once the status has a value.
        awaitUntil([&] { return row.status().has_value(); });
        EXPECT_EQ(row.text(), c.text);
        EXPECT_FALSE(row.findChild<QAbstractButton *>()) << "no settings page to open";
    }
}

TEST_F(Preferences, OneCardIsSelectedAndAClickStoresItsRawValue)
{
    Settings settings;
    AppearanceSettingsView pane;
    // Collects the titles of the selected cards, so that both no selection and a double selection
    // fail the comparison.
    auto selected = [&] {
        QStringList titles;
        for (AppearanceCard *card : pane.cards()) {
            if (card->selected())
                titles << card->text();
        }
        return titles;
    };
    ASSERT_EQ(pane.cards().size(), 4u);
    EXPECT_EQ(selected(), QStringList{QStringLiteral("Use System Setting")}) << "nothing stored";
    // A stored value that matches no card is not an error: the system card stays selected.
    settings.setAppearance(QStringLiteral("sepia"));
    EXPECT_EQ(selected(), QStringList{QStringLiteral("Use System Setting")});

    // Light is clicked twice in a row on purpose: a click on the selected card must leave it
    // selected and not toggle it off. The values are case-sensitive raw strings, not the titles.
    const std::vector<std::pair<QString, QString>> clicks{
        {QStringLiteral("Green Screen"), QStringLiteral("greenScreen")},
        {QStringLiteral("Dark"), QStringLiteral("dark")},
        {QStringLiteral("Light"), QStringLiteral("light")},
        {QStringLiteral("Light"), QStringLiteral("light")},
        {QStringLiteral("Use System Setting"), QStringLiteral("system")},
    };
    // The pane needs a size and must be shown before the clicks, so that its layout gives the
    // cards their geometry and the point (20, 20) lies inside a card.
    pane.resize(760, 420);
    pane.show();
    for (const auto &[title, raw] : clicks) {
        SCOPED_TRACE(title.toStdString());
        auto card = std::find_if(pane.cards().begin(), pane.cards().end(),
                                 [&](AppearanceCard *c) { return c->text() == title; });
        QTest::mouseClick(*card, Qt::LeftButton, {}, QPoint(20, 20));
        // Read through a fresh Settings, so the check sees what was stored and not what the pane
        // remembers.
        EXPECT_EQ(Settings().appearance(), raw);
        EXPECT_EQ(selected(), QStringList{title}) << "exactly one, the one clicked";
    }
}

// Probes come in pairs 12 pixels apart, one on each side of the boundary. It must cross the top
// row between x 118 and 130 and the bottom row between 70 and 82, so it leans from upper right to
// lower left and passes near the middle of the 200 pixel width.
TEST(AppearancePreviewTest, SystemIsLightLeftOfTheSlantAndDarkRightOfIt)
{
    QImage image(200, 92, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    AppearancePreview::paint(painter, QRectF(0, 0, 200, 92), AppAppearance::system, Qt::blue);
    // Ended before the pixels are read, so that the painting is finished and the image is no
    // longer in use by the painter.
    painter.end();
    // Background pixels near the top and bottom edges, either side of the slanted boundary.
    const auto grey = [&](int x, int y) { return qGray(image.pixel(x, y)); };
    EXPECT_GT(grey(118, 2), 200) << "light at 59 % on the top row";
    EXPECT_LT(grey(130, 2), 60) << "dark at 65 % on the top row";
    EXPECT_GT(grey(70, 89), 200) << "light at 35 % on the bottom row";
    EXPECT_LT(grey(82, 89), 60) << "dark at 41 % on the bottom row";
}

// Mapped black and white are the two ends of the line, (3, 10, 4) and (77, 255, 115). Grey 128 at
// 0.356 gets green 10 + 0.356 × 245 = 97 and red 3 + 0.356 × 74 = 29. Full red lands at (62 - 10)
// / 245 = 0.21 of the way and full blue at (27 - 10) / 245 = 0.07. Half-transparent white gets the
// same colour as opaque white, so the input is not premultiplied.
TEST(PhosphorTest, BlackWhiteAndGreyLandOnThePhosphorLine)
{
    struct Case {
        QRgb in;
        QRgb out;
    };
    // Grey 128 is darkened to 0.356 by the gamma, then placed that far along the line.
    const std::vector<Case> cases{
        {qRgb(0, 0, 0), qRgb(3, 10, 4)},
        {qRgb(255, 255, 255), qRgb(77, 255, 115)},
        {qRgb(128, 128, 128), qRgb(29, 97, 43)},
        {qRgba(255, 255, 255, 128), qRgba(77, 255, 115, 128)},
        // Pure red and pure blue stay green: only their luminance counts.
        {qRgb(255, 0, 0), qRgb(18, 62, 27)},
        {qRgb(0, 0, 255), qRgb(8, 27, 12)},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(QColor::fromRgba(c.in).name(QColor::HexArgb).toStdString());
        const QRgb got = Phosphor::map(c.in);
        // One step of tolerance absorbs rounding in the colour channels. Alpha passes through
        // unchanged and must match exactly.
        EXPECT_NEAR(qRed(got), qRed(c.out), 1);
        EXPECT_NEAR(qGreen(got), qGreen(c.out), 1);
        EXPECT_NEAR(qBlue(got), qBlue(c.out), 1);
        EXPECT_EQ(qAlpha(got), qAlpha(c.out));
    }
}

namespace {

// Adds a controller fed by a fake desktop scheme and one window that is already on screen. The
// controller is built but not started, so a test can note the state before start() or call apply()
// without it.
class Appearance : public Preferences {
protected:
    void SetUp() override
    {
        Preferences::SetUp();
        auto source = std::make_unique<FakeScheme>();
        // The raw pointer must be taken before the move, which leaves source empty. The controller
        // owns the object, so scheme is valid only as long as the controller lives.
        scheme = source.get();
        controller = std::make_unique<AppearanceController>(std::move(source));
        window.resize(320, 200);
        auto *label = new QLabel(QStringLiteral("Red on blue"), &window);
        // Strong red and blue give the green filter something to change; a plain grey window would
        // show little.
        label->setStyleSheet(QStringLiteral("color: #ff2020; background: #2040ff;"));
        label->setGeometry(10, 10, 200, 60);
        window.show();
    }
    QColor windowColour() const { return QApplication::palette().color(QPalette::Window); }

    FakeScheme *scheme = nullptr;
    std::unique_ptr<AppearanceController> controller;
    QWidget window;
};

} // namespace

TEST_F(Appearance, FollowsThePreferenceAndTheDesktopScheme)
{
    // Taken before start(), because it is the colour that must come back when neither the setting
    // nor the desktop asks for light or dark.
    const QColor platform = windowColour();
    const QColor light = AppearanceController::lightPalette().color(QPalette::Window);
    const QColor dark = AppearanceController::darkPalette().color(QPalette::Window);
    // If both palettes had the same window colour, the table below couldn't tell them apart.
    ASSERT_NE(light, dark);
    controller->start(std::make_unique<Settings>());
    EXPECT_EQ(controller->current(), AppAppearance::system);
    EXPECT_EQ(windowColour(), platform) << "nothing applied at launch";

    struct Case {
        QString stored;
        ColorSchemePreference desktop;
        AppAppearance current;
        QColor window;
        bool green;
    };
    // The cases run in order on one controller, so each also tests the change from the one before.
    // An explicit light wins over a dark desktop, while system follows the desktop. "GreenScreen"
    // with a capital G is unknown and counts as system, so it takes the desktop's light palette
    // and also has to clear the green left by the case before it.
    const std::vector<Case> cases{
        {QStringLiteral("light"), ColorSchemePreference::none, AppAppearance::light, light, false},
        {QStringLiteral("greenScreen"), ColorSchemePreference::none, AppAppearance::greenScreen, dark, true},
        {QStringLiteral("dark"), ColorSchemePreference::none, AppAppearance::dark, dark, false},
        {QStringLiteral("greenScreen"), ColorSchemePreference::light, AppAppearance::greenScreen, dark, true},
        {QStringLiteral("GreenScreen"), ColorSchemePreference::light, AppAppearance::system, light, false},
        {QStringLiteral("system"), ColorSchemePreference::dark, AppAppearance::system, dark, false},
        {QStringLiteral("system"), ColorSchemePreference::none, AppAppearance::system, platform, false},
        {QStringLiteral("light"), ColorSchemePreference::dark, AppAppearance::light, light, false},
        {QString(), ColorSchemePreference::none, AppAppearance::system, platform, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE((c.stored + QLatin1Char('/') + QString::number(int(c.desktop))).toStdString());
        scheme->set(c.desktop);
        // The controller holds a different Settings object and must react before this call
        // returns, as the checks follow with no wait.
        Settings().setAppearance(c.stored);
        EXPECT_EQ(controller->current(), c.current);
        EXPECT_EQ(windowColour(), c.window);
        EXPECT_EQ(AppearanceController::isGreen(&window), c.green);
        if (c.current != AppAppearance::system) {
            EXPECT_EQ(AppearanceController::styleName(), QStringLiteral("fusion"));
        }
    }
    EXPECT_FALSE(AppearanceController::isGreen(nullptr));
}

TEST_F(Appearance, GreenScreenReachesWindowsAsTheyShowButNotDialogsOrMenus)
{
    controller->start(std::make_unique<Settings>());
    Settings().setAppearance(QStringLiteral("greenScreen"));
    ASSERT_TRUE(AppearanceController::isGreen(&window));

    // Every pixel of the grab is green: red and blue never beat green.
    const QImage grab = window.grab().toImage().convertToFormat(QImage::Format_RGB32);
    // Offending pixels are counted and checked once, so a broken filter gives one failure and not
    // tens of thousands for a 320 by 200 window.
    int offenders = 0;
    for (int y = 0; y < grab.height(); ++y) {
        for (int x = 0; x < grab.width(); ++x) {
            const QRgb p = grab.pixel(x, y);
            offenders += qGreen(p) < qRed(p) || qGreen(p) < qBlue(p);
        }
    }
    EXPECT_EQ(offenders, 0);
    // The count above also accepts pure grey, where the channels are equal. This point lies below
    // the label, on the bare window, and must be truly greener than red.
    EXPECT_GT(qGreen(grab.pixel(5, 150)), qRed(grab.pixel(5, 150)));
    // Painting straight into an image maps the painted pixels in place: the same picture, each
    // pixel mapped exactly once.
    QImage direct(window.size(), QImage::Format_RGB32);
    // Magenta has no green in it, so a pixel the window fails to paint stands out in the
    // comparison.
    direct.fill(Qt::magenta);
    window.render(&direct);
    // One point on the bare window, one inside the label and one near the far corner. A second
    // mapping would show as a difference: white becomes (77, 255, 115), and mapping that again
    // would darken it.
    for (const QPoint at : {QPoint(5, 150), QPoint(20, 20), QPoint(300, 190)}) {
        SCOPED_TRACE(at.x());
        EXPECT_EQ(QColor(direct.pixel(at)), QColor(grab.pixel(at)));
    }

    QWidget later;
    later.show();
    EXPECT_TRUE(AppearanceController::isGreen(&later)) << "styled as it shows";
    QColorDialog colours;
    QFileDialog files;
    // Keeps the dialog a Qt widget, so that it really passes through the show handling under test.
    files.setOption(QFileDialog::DontUseNativeDialog);
    QMenu menu;
    menu.addAction(QStringLiteral("Item"));
    for (QWidget *plain : std::initializer_list<QWidget *>{&colours, &files, &menu}) {
        SCOPED_TRACE(plain->metaObject()->className());
        // Windows turn green as they are shown, so the exemption means something only after
        // show().
        plain->show();
        EXPECT_FALSE(AppearanceController::isGreen(plain));
        plain->hide();
    }

    // The same value again touches no window; apply restyles them all.
    window.setGraphicsEffect(nullptr);
    Settings().setAppearance(QStringLiteral("greenScreen"));
    EXPECT_FALSE(AppearanceController::isGreen(&window));
    controller->apply(AppAppearance::greenScreen);
    EXPECT_TRUE(AppearanceController::isGreen(&window));

    // Leaving it clears every window, and windows shown afterwards stay plain.
    Settings().setAppearance(QStringLiteral("dark"));
    EXPECT_FALSE(AppearanceController::isGreen(&window));
    EXPECT_FALSE(AppearanceController::isGreen(&later));
    QWidget after;
    after.show();
    EXPECT_FALSE(AppearanceController::isGreen(&after));
}

TEST_F(Appearance, AnotherEffectOnAWindowIsLeftToItsOwner)
{
    // The window takes ownership, and setting a different effect would delete this one. Comparing
    // the pointer after entering and after leaving green shows that neither step replaced or
    // removed it.
    auto *fade = new QGraphicsOpacityEffect;
    window.setGraphicsEffect(fade);
    controller->apply(AppAppearance::greenScreen);
    EXPECT_EQ(window.graphicsEffect(), fade);
    controller->apply(AppAppearance::light);
    EXPECT_EQ(window.graphicsEffect(), fade);
}

TEST_F(Appearance, ScreensOfTheSettingsPanesAndGreenScreen)
{
    controller->start(std::make_unique<Settings>());
    Settings().setAppearance(QStringLiteral("light"));
    SettingsWindow settings(true, true);
    settings.setCurrentIndex(2);
    settings.show();
    // The row fills in its text late, which could change the picture and the layout, so the
    // screenshot waits for it.
    auto *row = settings.findChild<NotificationStatusRow *>();
    awaitUntil([&] { return row->status().has_value(); });
    QCoreApplication::processEvents();
    EXPECT_TRUE(saveScreen(settings, QStringLiteral("settings-general.png"), Widths::asShown));
    EXPECT_EQ(clippedTexts(settings), QStringList());
    {
        // Rows added to the pane later take the window with them.
        auto *general = settings.findChild<SettingsView *>();
        ASSERT_TRUE(general);
        // Measured before the row is added, as the growth is judged against it.
        const int before = settings.height();
        general->addLabs(new QLabel(QStringLiteral("A row added later")), QStringLiteral("And a sentence about it."));
        // The window grows through posted layout requests, which a loaded machine may take
        // more than one turn of the loop to reach.
        awaitUntil([&] { return settings.height() > before && clippedTexts(settings).isEmpty(); });
        EXPECT_GT(settings.height(), before);
        EXPECT_EQ(clippedTexts(settings), QStringList());
    }
    settings.setCurrentIndex(3);
    EXPECT_TRUE(saveScreen(settings, QStringLiteral("settings-appearance.png"), Widths::asShown));
    EXPECT_EQ(clippedTexts(settings), QStringList());

    // Declared before the store, the model and the main window, so the folder is deleted only
    // after they are gone.
    QTemporaryDir dir;
    auto store = tickingStore(dir);
    auto created = store->notes().createNote(std::nullopt, QStringLiteral("Phosphor"));
    await(created);
    await(store->notes().saveDocument(resultOf(created).id,
                                      paragraphs({QStringLiteral("Green on black, like an old terminal."),
                                                  QStringLiteral("Notes keep their colours underneath.")})));
    // The store is moved into the model and is empty afterwards, so the note has to be created and
    // saved before this line.
    auto model = std::make_shared<AppModel>(std::move(store));
    await(model->load());
    MainWindow main(Launch::ready(model), std::function<bool()>());
    main.resize(1240, 820);
    main.show();
    // The editor is looked up again on every turn, since it may not exist yet on the first ones.
    // Only a visible editor makes the grab worth saving.
    awaitUntil([&] {
        auto *editor = main.findChild<QWidget *>(QStringLiteral("editorCanvas"));
        return editor && editor->isVisible();
    });
    // Both windows are already open here, so this covers restyling existing windows, not styling
    // them as they show.
    Settings().setAppearance(QStringLiteral("greenScreen"));
    EXPECT_TRUE(AppearanceController::isGreen(&main));
    EXPECT_TRUE(AppearanceController::isGreen(&settings));
    const QImage grab = main.grab().toImage();
    EXPECT_TRUE(saveScreen(grab, QStringLiteral("green-screen.png"), {&main}));
}

TEST(PortalColorSchemeTest, ReadsTheDesktopsChangesOfItsOneKey)
{
    // No bus: nothing preferred, and nothing asked.
    PortalColorScheme scheme(QDBusConnection(QStringLiteral("no-such-bus")));
    EXPECT_EQ(scheme.preference(), ColorSchemePreference::none);
    int changes = 0;
    QObject::connect(&scheme, &ColorSchemeSource::changed, [&] { ++changes; });
    auto arrive = [&](const QString &group, const QString &key, const QVariant &value) {
        // Called by name through the meta-object, so the name and argument types must match the
        // slot exactly. Both ends live in one thread, so the slot has finished when this returns.
        QMetaObject::invokeMethod(&scheme, "settingChanged", Q_ARG(QString, group), Q_ARG(QString, key),
                                  Q_ARG(QDBusVariant, QDBusVariant(value)));
    };
    const QString group = QStringLiteral("org.freedesktop.appearance");
    const QString key = QStringLiteral("color-scheme");
    struct Case {
        QString group, key;
        QVariant value;
        ColorSchemePreference preference;
        // A running total since the start of the test, not the number of signals from this case
        // alone.
        int changes;
    };
    // 1 reads as dark, 2 as light and 0 as none. A different key or group leaves the preference
    // alone, even with the valid value 2. The unknown 7 gives none, which is already the
    // preference by then, so the total stays at 3.
    const std::vector<Case> cases{
        {group, key, 1u, ColorSchemePreference::dark, 1},
        {group, key, 1u, ColorSchemePreference::dark, 1}, // the same again is no change
        {group, QStringLiteral("accent-color"), 2u, ColorSchemePreference::dark, 1},
        {QStringLiteral("org.gnome.desktop.interface"), key, 2u, ColorSchemePreference::dark, 1},
        // Wrapped once more, as the portal's Read answers.
        {group, key, QVariant::fromValue(QDBusVariant(2u)), ColorSchemePreference::light, 2},
        {group, key, 0u, ColorSchemePreference::none, 3},
        {group, key, 7u, ColorSchemePreference::none, 3},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE((c.group + QLatin1Char(' ') + c.key + QLatin1Char(' ') + c.value.toString()).toStdString());
        arrive(c.group, c.key, c.value);
        EXPECT_EQ(scheme.preference(), c.preference);
        EXPECT_EQ(changes, c.changes);
    }
}
