// The warning texts and links of the settings panes and sheets are drawn in a colour readable on
// the scheme shown, and drawn again when Settings switches the appearance while they show.
#include "TestSupport.h"
#include "TovraAuth/OAuth/OAuthTypes.h"
#include "TovraCalendarSync/CalendarSettings.h"
#include "TovraCalendarSync/CalendarSync.h"
#include "TovraStore/NoteStoreCalendar.h"
#include "TovraNotes/Support/Settings.h"
#include "SignatureTestSupport.h"
#include "TextInk.h"
#include "TovraNotes/Library/AppModel.h"
#include "TovraNotes/Library/AppearanceController.h"
#include "TovraNotes/Library/EncryptionHost.h"
#include "TovraNotes/Tasks/CalendarService.h"
#include "TovraNotes/Views/CalendarPage/CalendarSidePanel.h"
#include "TovraNotes/Views/CalendarViews/AgendaView.h"
#include "TovraNotes/Views/CalendarViews/CalendarConnectOptions.h"
#include "TovraNotes/Views/CalendarViews/DesktopCalendarButton.h"
#include "TovraNotes/Views/Encryption/EnableEncryptionSheet.h"
#include "TovraNotes/Views/Settings/ImportSettingsView.h"
#include "TovraNotes/Services/BrowserHosts.h"
#include "TovraNotes/Views/Account/AccountViewParts.h"
#include "TovraNotes/Views/Settings/WebClipperSettingsView.h"
#include "TovraNotes/Views/Signatures/SignatureSettingsView.h"
#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QSettings>
#include <QtCore/QTemporaryDir>
#include <QtTest/QTest>
#include <QtWidgets/QApplication>
#include <QtWidgets/QCheckBox>
#include <QtWidgets/QLabel>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QVBoxLayout>
#include <gtest/gtest.h>
#include <atomic>
#include <functional>
#include <vector>

namespace tovra::test {
namespace {

// A host with nothing to flush, pause or lock. Its futures are finished from the start, so the
// encryption sheets go through their steps without waiting for an application behind them.
class QuietHost : public EncryptionHost {
public:
    QFuture<void> flushAll() override { return QtFuture::makeReadyFuture(); }
    void flushAllSynchronously() override {}
    QFuture<void> pause() override { return QtFuture::makeReadyFuture(); }
    QFuture<void> resume() override { return QtFuture::makeReadyFuture(); }
    void setMaintenance(const std::optional<QString> &) override {}
};

// Finds a label by its exact text, passing over hidden ones, and gives null if there is none.
// Visibility is judged relative to the screen, so a label on a hidden page of it doesn't count.
QLabel *labelSaying(QWidget &screen, const QString &text)
{
    for (QLabel *label : screen.findChildren<QLabel *>())
        if (label->text() == text && label->isVisibleTo(&screen))
            return label;
    return nullptr;
}

// The ink of a rendered text in a hue, among others in the same picture: the pixel of that hue
// farthest from the background.
QColor inkWhere(const QImage &picture, const QColor &background, const std::function<bool(const QColor &)> &hue)
{
    // Starting from the background makes it the answer when no pixel has the hue. A caller then
    // sees a colour that fails its hue test instead of a chance pixel.
    QColor ink = background;
    const QImage pixels = picture.convertToFormat(QImage::Format_RGB32);
    for (int y = 0; y < pixels.height(); ++y)
        for (int x = 0; x < pixels.width(); ++x) {
            const QColor seen(pixels.pixel(x, y));
            // Smoothed edges are blends of ink and background, so the matching pixel with the
            // strongest contrast is the closest to the solid ink.
            if (hue(seen) && contrast(seen, background) > contrast(ink, background))
                ink = seen;
        }
    return ink;
}

// Red has to lead both other channels by more than 60. For instance 200, 60, 60 passes, while the
// amber 200, 150, 40 doesn't, because 200 isn't above 210. This keeps failures in red apart from
// warnings in amber.
bool reddish(const QColor &c) { return c.red() > c.green() + 60 && c.red() > c.blue() + 60; }

// Fixture with a loaded model whose calendar service is cut off from the outside: clock, calendar
// access, sign-in and hosts are replaced through its seams. The screens can thus be brought into
// their failing states without a network or a real account.
class SchemeTint : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(dir.isValid());
        // Redirects the settings before the model is created, since the path applies to QSettings
        // objects made afterwards. What the tests write then stays out of the user's own settings.
        QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, settingsDir.path());
        model = std::make_unique<AppModel>(tickingStore(dir));
        CalendarService &calendar = model->calendar();
        calendar.seams().clock = [] { return Instant(1.7e9); };
        // This computer's calendars can't be reached; every sign-in is cancelled.
        calendar.seams().desktopAccess = [] { return false; };
        // The future already carries the cancelled error, so a click on a connect button leads to
        // the failure text without a browser being opened.
        calendar.seams().signIn = [](const OAuthConfig &) {
            return QtFuture::makeExceptionalFuture<OAuthTokens>(
                std::make_exception_ptr(OAuthError(OAuthError::Kind::cancelled)));
        };
        calendar.seams().hosts = CalendarHosts::at(QUrl(QStringLiteral("http://127.0.0.1:9")));
        // The computer's own calendar has no OAuth sign-in and so gets no configuration. The other
        // kinds get an empty one, which is enough because signIn above ignores it.
        calendar.seams().oauthConfig = [](CalendarProviderKind kind) -> std::optional<OAuthConfig> {
            if (kind == CalendarProviderKind::eventKit)
                return std::nullopt;
            return OAuthConfig{};
        };
        await(model->load());
        // With a client ID set, the Outlook button can be used; connectOptions checks that it is
        // enabled before clicking it.
        Settings().backing().setValue(QLatin1String(CalendarSettings::microsoftClientIDKey), QStringLiteral("ms-id"));
    }

    // Connect options whose sign-in for Outlook was just cancelled.
    std::unique_ptr<CalendarConnectOptions> connectOptions(bool compact)
    {
        auto options = std::make_unique<CalendarConnectOptions>(model->calendar(), compact);
        options->resize(compact ? 272 : 560, compact ? 240 : 420);
        options->show();
        // The access to this computer's calendars is settled some time after the options show. Its
        // refusal brings up the notice that the test looks for later.
        awaitUntil([&] { return options->access() == DesktopCalendarAccess::refused; });
        // click() does nothing on a disabled button, so without this check a disabled one would
        // show up merely as a wait that runs out.
        EXPECT_TRUE(options->connectButton(CalendarProviderKind::microsoft)->isEnabled());
        options->connectButton(CalendarProviderKind::microsoft)->click();
        awaitUntil([&] { return !options->busy() && !options->failure().isEmpty(); });
        return options;
    }

    QTemporaryDir dir;
    QTemporaryDir settingsDir;
    // Declared after both folders and therefore destroyed before them, while the files of the
    // library still exist.
    std::unique_ptr<AppModel> model;
};

// Each text is in its colour, readable on its background, in Dark, then in Light, switched while
// the screens show.
TEST_F(SchemeTint, WarningTextsAndLinksStayReadableAcrossASwitchOfAppearance)
{
    ChosenAppearance appearance;
    // The screens are built in Light, so the first round of the loop, Dark, is a real switch while
    // they show, and the second one switches back.
    appearance.choose("light");
    const auto full = connectOptions(false);
    const auto compact = connectOptions(true);

    // The agenda's status while a connection fails to refresh.
    const CalendarConnection failing{CalendarSync::connectionID(CalendarProviderKind::google, QStringLiteral("a@example.org")),
                                     CalendarProviderKind::google, QStringLiteral("a@example.org"),
                                     ConnectionStatus::failing, std::nullopt, std::nullopt};
    // Saved in the store behind the service's back, so the service is told to reload before the
    // agenda and the side panel are made.
    await(model->store().calendar().saveCalendarConnection(failing));
    await(model->calendar().reload());
    AgendaView agenda(AgendaView::Parts{model->calendar(), model->notes(), model->noteList()});
    agenda.resize(300, 520);
    agenda.show();
    auto *agendaStatus = agenda.findChild<QLabel *>(QStringLiteral("agendaStatus"));
    ASSERT_TRUE(agendaStatus);
    awaitUntil([&] { return agendaStatus->text() == QStringLiteral("Couldn't refresh; showing saved events."); });
    // The calendar window's side panel, with that connection's status line.
    const LocalDate today = *LocalDate::make(2024, 6, 2);
    CalendarSidePanel side(model->calendar(), MonthGrid(today, Weekday::monday), today, today);
    side.resize(CalendarSidePanel::width, 520);
    side.show();
    // A lambda rather than a pointer, so that the label is looked up again after each switch in
    // case the panel has replaced it. The property names the connection, which tells its status
    // line from other labels.
    const auto connectionLine = [&]() -> QLabel * {
        for (QLabel *label : side.findChildren<QLabel *>())
            if (label->property("statusOf").toString() == failing.id && label->isVisibleTo(&side))
                return label;
        return nullptr;
    };
    awaitUntil([&] { return connectionLine() != nullptr; });

    ImportSettingsView import(*model);
    import.resize(640, 520);
    import.show();

    // The enable-encryption sheet on a shared computer, at its passphrase, then at a preview of a
    // library too large to encrypt.
    QSettings().setValue(QStringLiteral("vault.sharedDevice"), true);
    QTemporaryDir library;
    const QString db = library.filePath(QStringLiteral("tovranotes.sqlite3"));
    {
        // resize sets the length without writing any content: 1610612737 bytes, which is 1.5 GiB
        // plus one. The block closes the file before a sheet looks at it.
        QFile file(db);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly) && file.resize(1610612737));
    }
    // Three separate sheets are used because one sheet shows one step at a time, and their steps
    // all have to be on screen during the switches. This one stays at the passphrase, where a
    // short entry brings up the hint.
    EnableEncryptionSheet sheet(std::make_shared<QuietHost>(), library.path(), db);
    sheet.show();
    sheet.next();
    QTest::keyClicks(sheet.passphraseField(), QStringLiteral("short"));
    auto *hint = sheet.findChild<QLabel *>(QStringLiteral("strength"));
    ASSERT_TRUE(hint);
    // Takes a sheet from its first step to the recovery key. Both fields get the same phrase, as
    // the second confirms the first, and the step is waited for because the key isn't there at
    // once.
    const auto toRecovery = [](EnableEncryptionSheet &at) {
        at.resize(560, 520);
        at.show();
        at.next();
        at.passphraseField()->setText(QStringLiteral("four unrelated words here"));
        at.confirmationField()->setText(QStringLiteral("four unrelated words here"));
        at.next();
        awaitUntil([&] { return at.step() == EnableEncryptionSheet::Step::recovery; });
    };
    EnableEncryptionSheet atRecovery(std::make_shared<QuietHost>(), library.path(), db);
    toRecovery(atRecovery);
    QLabel *shared = labelSaying(atRecovery, QStringLiteral("This computer is shared: don't leave the recovery key on it."));
    ASSERT_TRUE(shared);
    // The shade in Light, measured before the first switch, is what the Dark round compares with.
    const QColor sharedLight = textInk(*shared).ink;
    EnableEncryptionSheet atPreview(std::make_shared<QuietHost>(), library.path(), db);
    toRecovery(atPreview);
    atPreview.savedToggle()->setChecked(true);
    atPreview.next();
    const QStringList groups = atPreview.created()->recoveryKey.groupStrings();
    // checks() names the groups of the recovery key that the sheet asks for. If its first entry is
    // 3, for example, field 0 needs groups[3]; other answers wouldn't lead to the preview.
    atPreview.answerField(0)->setText(groups[atPreview.checks()[0]]);
    atPreview.answerField(1)->setText(groups[atPreview.checks()[1]]);
    atPreview.next();
    ASSERT_EQ(atPreview.step(), EnableEncryptionSheet::Step::preview);
    awaitUntil([&] { return atPreview.preview().has_value(); });
    auto *previewText = atPreview.findChild<QLabel *>(QStringLiteral("previewText"));
    ASSERT_TRUE(previewText);

    // The web clipper's pane with Chrome connected to another copy, and an account sheet's failure.
    QTemporaryDir homes;
    // Temporary places for the browser's configuration, so connecting below writes nothing into
    // the user's real one.
    const BrowserHosts::Bases bases{homes.filePath(QStringLiteral("config")), homes.filePath(QStringLiteral("home"))};
    const BrowserHosts::Browser *chrome = nullptr;
    for (const BrowserHosts::Browser &b : BrowserHosts::all())
        if (b.id == QLatin1String("chrome"))
            chrome = &b;
    ASSERT_TRUE(chrome);
    QDir().mkpath(BrowserHosts::base(*chrome, bases));
    // Chrome is connected to one program path while the pane below is given a different one as its
    // own. That difference produces the text about another copy.
    ASSERT_TRUE(BrowserHosts::connect(*chrome, bases, QStringLiteral("/other/tovranotes"), {QStringLiteral("aaaa")}, {}));
    WebClipperSettingsView clipper(bases, QStringLiteral("/opt/tovranotes/bin/tovranotes"));
    clipper.resize(760, 520);
    clipper.show();
    awaitUntil([&] { return labelSaying(clipper, QStringLiteral("Connected to another copy of TovraNotes")) != nullptr; });
    // The signatures pane after a rename that failed.
    SignatureLibrary signatures;
    const Signature signature = signatures.stored("A");
    SignatureService signing(signatures.backend());
    SignatureSettingsView signaturePane(signing);
    signaturePane.resize(760, 420);
    signaturePane.show();
    awaitUntil([&] { return signing.loaded(); });
    // A name made of blanks is refused, which gives the pane an error to show without a fault in
    // the backend.
    await(signing.rename(signature.id, QStringLiteral("  ")));
    auto *signatureError = signaturePane.findChild<QLabel *>(QStringLiteral("errorText"));
    ASSERT_TRUE(signatureError);
    awaitUntil([&] { return signatureError->isVisibleTo(&signaturePane) && !signatureError->text().isEmpty(); });
    QWidget accountSheet;
    auto *accountColumn = new QVBoxLayout(&accountSheet);
    accountColumn->addWidget(accountFailureLabel(QStringLiteral("The sign-in didn't finish."), &accountSheet));
    accountSheet.resize(360, 80);
    accountSheet.show();

    const QString notice = DesktopCalendarButton::unavailableText();
    for (const char *mode : {"dark", "light"}) {
        SCOPED_TRACE(mode);
        appearance.choose(mode);
        const QPalette scheme = QApplication::palette();
        // Taken from the palette in force and not from the mode's name, so it reflects what the
        // switch really did.
        const bool dark = scheme.color(QPalette::Window).lightness() < 128;
        // The table is rebuilt in each round, so its lookups run against the screens as they are
        // after the switch. The amber test wants red more than 60 above blue and green above blue:
        // 180, 100, 20 passes, while the pure red 200, 40, 40 fails because its green isn't above
        // its blue. The link is compared with the palette's own link colour instead.
        const struct {
            const char *name;
            QWidget *widget;
            std::function<bool(const QColor &)> hue;
        } texts[] = {
            {"the notice of the connect options", labelSaying(*full, notice),
             [](const QColor &c) { return c.red() > c.blue() + 60 && c.green() > c.blue(); }},
            {"the failure of the connect options", full->findChild<QLabel *>(QStringLiteral("connectFailure")), reddish},
            {"the notice of the compact connect options", labelSaying(*compact, notice),
             [](const QColor &c) { return c.red() > c.blue() + 60 && c.green() > c.blue(); }},
            {"the failure of the compact connect options",
             compact->findChild<QLabel *>(QStringLiteral("connectFailure")), reddish},
            {"the import pane's browse link", [&]() -> QWidget * {
                 // The link is a button, found by its caption; a null result is caught by the
                 // assertion in the loop below.
                 for (QPushButton *button : import.findChildren<QPushButton *>())
                     if (button->text() == QStringLiteral("browse files"))
                         return button;
                 return nullptr;
             }(),
             [&](const QColor &c) { return nearly(c, scheme.color(QPalette::Link)); }},
            {"the short passphrase's hint", hint,
             [](const QColor &c) { return c.red() > c.blue() + 60 && c.green() > c.blue(); }},
            {"the shared computer's warning", shared,
             [](const QColor &c) { return c.red() > c.blue() + 60 && c.green() > c.blue(); }},
            {"the web clipper's other copy", labelSaying(clipper, QStringLiteral("Connected to another copy of TovraNotes")),
             [](const QColor &c) { return c.red() > c.blue() + 60 && c.green() > c.blue(); }},
            {"the signatures pane's error", signatureError, reddish},
            {"the agenda's status", agendaStatus,
             [](const QColor &c) { return c.red() > c.blue() + 60 && c.green() > c.blue(); }},
            {"the side panel's connection status", connectionLine(),
             [](const QColor &c) { return c.red() > c.blue() + 60 && c.green() > c.blue(); }},
            {"an account sheet's failure", labelSaying(accountSheet, QStringLiteral("The sign-in didn't finish.")),
             [](const QColor &c) { return c.red() > c.blue() + 60 && c.green() > c.blue(); }},
        };
        for (const auto &t : texts) {
            SCOPED_TRACE(t.name);
            // Stops before the widget is dereferenced, with its name in the trace.
            ASSERT_TRUE(t.widget);
            const TextInk drawn = textInk(*t.widget);
            // The hue is checked besides the contrast, since plain text in the normal colour would
            // be readable too but no longer stand out as a warning, failure or link.
            EXPECT_TRUE(t.hue(drawn.ink)) << drawn.ink.name().toStdString();
            // 4.5 to 1 is the contrast that WCAG asks of normal-sized text at level AA.
            EXPECT_GE(contrast(drawn.ink, drawn.background), 4.5)
                << drawn.ink.name().toStdString() << " on " << drawn.background.name().toStdString();
        }
        // Checked in Dark alone: back in Light the shade is expected to be the earlier one again.
        if (dark) {
            EXPECT_NE(textInk(*shared).ink, sharedLight) << "the warning took the dark scheme's shade";
        }

        // The preview: the line that stops the change in red, the copies left readable in the
        // secondary colour.
        // The sheet sets its text again once the new palette has reached it.
        QImage preview;
        // Declared outside the wait, so the checks after it use the last picture taken and the
        // colours measured in it.
        QColor background, red;
        awaitUntil([&] {
            preview = previewText->grab().toImage();
            background = textInk(preview).background;
            // The label mixes several colours, so its red line is picked out by hue instead of
            // taking one ink for the whole text.
            red = inkWhere(preview, background, reddish);
            return reddish(red);
        });
        EXPECT_GE(contrast(red, background), 4.5) << red.name().toStdString() << " on " << background.name().toStdString();
        // The label's rich text has the colour written into it by name, so it doesn't follow the
        // palette by itself. Finding the current name in front of the line proves that the text
        // was set again for this scheme.
        const QString secondary = scheme.color(QPalette::PlaceholderText).name();
        EXPECT_TRUE(previewText->text().contains(QStringLiteral("color:%1;\">\u2022 Copies outside").arg(secondary)))
            << previewText->text().toStdString();
        EXPECT_GE(contrast(scheme.color(QPalette::PlaceholderText), background), 4.5);

        // Gives the pictures of the two rounds different names, such as
        // scheme-tint-import-dark.png and scheme-tint-import-light.png.
        const QString suffix = QStringLiteral("-%1.png").arg(QString::fromLatin1(mode));
        EXPECT_TRUE(saveScreen(*full, QStringLiteral("scheme-tint-connect-options") + suffix));
        EXPECT_TRUE(saveScreen(*compact, QStringLiteral("scheme-tint-connect-panel") + suffix));
        EXPECT_TRUE(saveScreen(import, QStringLiteral("scheme-tint-import") + suffix));
        EXPECT_TRUE(saveScreen(sheet, QStringLiteral("scheme-tint-passphrase-hint") + suffix));
        EXPECT_TRUE(saveScreen(atRecovery, QStringLiteral("scheme-tint-recovery-key") + suffix));
        EXPECT_TRUE(saveScreen(atPreview, QStringLiteral("scheme-tint-encryption-preview") + suffix));
    }
    sheet.reject();
    atRecovery.reject();
    atPreview.reject();
}

} // namespace
} // namespace tovra::test
