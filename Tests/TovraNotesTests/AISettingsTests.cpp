/*
 * Drives the AI page of Settings over an AppModel loaded from a store in a temporary folder, with
 * a stub topic writer doing the describing and the service's scheduler replaced by one that drops
 * its callbacks. The fixture puts three notes in one notebook, and the counts the tests expect
 * come from that. Work that ends on the event loop is waited for, with await for a future and
 * awaitUntil for a condition, before the widgets are read. Two of the tests also check colours: a
 * footer's palette after a change of appearance, and the hue of the icon beside the model's state.
 */
#include "../Support/ScriptedModel.h"
#include "PaneTestSupport.h"
#include "TestSupport.h"
#include "TovraAI/Topics.h"
#include "TovraNotes/Library/AppModel.h"
#include "TovraNotes/Library/AppearanceController.h"
#include "TovraNotes/Library/OrganizationController.h"
#include "TovraNotes/Services/AIService.h"
#include "TovraNotes/Support/ColorScheme.h"
#include "TovraNotes/Support/Settings.h"
#include "TovraNotes/Views/Settings/AISettingsView.h"
#include "TovraPlatform/Continuation.h"
#include "TovraStore/NoteStore.h"

#include <gtest/gtest.h>

#include <QtCore/QTemporaryDir>
#include <QtCore/QTimer>
#include <QtWidgets/QStyle>
#include <QtWidgets/QApplication>
#include <QtWidgets/QCheckBox>
#include <QtWidgets/QLabel>
#include <QtWidgets/QProgressBar>
#include <QtWidgets/QPushButton>

namespace tovra {
namespace {

using namespace tovra::test;

// Gives the same single topic for whatever text it gets, so describing a note is quick and has one
// possible result.
class PaneWriter final : public TopicWriter {
public:
    // A test flips this while the pane is open. Nothing signals the change, so the test must emit
    // the service's statusChanged afterwards for the pane to look again.
    bool available = true;
    bool isAvailable() const override { return available; }
    QString modelName() const override { return QStringLiteral("pane/1"); }
    std::vector<QString> topics(const QString &) override { return {QStringLiteral("words")}; }
};

class AIPane : public ::testing::Test {
protected:
    void SetUp() override
    {
        await(model->load());
        model->ai().setTopicWriter(writer);
        // The callback is dropped, not delayed: a pass handed to the scheduler does not run, and
        // the counts stay put until a test calls describeSome().
        model->ai().scheduler = [](AIService::Duration, std::function<void()>) {}; // passes run by hand
        model->ai().stop();
        trip = resultOf(model->store().organization().createNotebook(QStringLiteral("Trips"))).id;
        // The notebook was created straight in the store, behind the controller's back, so the
        // controller has to read its list again. The tests need it there, since keeping a notebook
        // out goes by this id.
        model->organization().refreshNotebooks();
        awaitUntil([&] { return findNotebook(trip); });
        // Exactly three notes, all in the one notebook: the tests rely on a total of 3 that falls
        // to 0 when the notebook is kept out.
        for (int i = 0; i < 3; ++i)
            await(model->store().notes().createNote(trip, QStringLiteral("Note %1").arg(i),
                                                    paragraphs({QStringLiteral("text")})));
    }
    bool findNotebook(const QString &id)
    {
        for (const Notebook &nb : model->organization().notebooks())
            if (nb.id == id)
                return true;
        return false;
    }

    // Declared before the model, so it is destroyed after it: the store's folder is still there
    // while the model goes.
    QTemporaryDir dir;
    std::shared_ptr<AppModel> model = std::make_shared<AppModel>(tickingStore(dir));
    std::shared_ptr<PaneWriter> writer = std::make_shared<PaneWriter>();
    QString trip;
};

// The footers are in the secondary colour of the scheme shown, after a change of appearance too.
TEST_F(AIPane, FootersFollowALiveAppearanceChange)
{
    // Records style, palette and setting as it is constructed and puts them back in its
    // destructor, so a failed ASSERT that returns early restores them too. Being the first local,
    // it goes last, after the pane and the controller.
    struct AppearanceKept {
        QString style = QApplication::style()->name();
        QPalette palette = QApplication::palette();
        QString appearance = Settings().appearance();
        ~AppearanceKept()
        {
            Settings().setAppearance(appearance);
            QApplication::setStyle(style);
            QApplication::setPalette(palette);
        }
    } kept;
    // With no preference from the desktop, the stored setting alone decides between light and
    // dark, whatever machine runs the test.
    struct NoDesktopScheme : ColorSchemeSource {
        ColorSchemePreference preference() const override { return ColorSchemePreference::none; }
    };
    AppearanceController appearance(std::make_unique<NoDesktopScheme>());
    appearance.start(std::make_unique<Settings>());
    // Starting in light makes both turns of the loop below real changes: light to dark, then dark
    // to light, on a pane that is already showing.
    Settings().setAppearance(QStringLiteral("light"));
    AISettingsView pane(model->ai(), model->organization());
    pane.show();
    QLabel *footer = nullptr;
    for (QLabel *label : pane.findChildren<QLabel *>())
        if (label->text().startsWith(QStringLiteral("None. Right-click a notebook")))
            footer = label;
    ASSERT_TRUE(footer);
    for (const char *scheme : {"dark", "light"}) {
        SCOPED_TRACE(scheme);
        // As Settings › Appearance writes it.
        Settings().setAppearance(QString::fromLatin1(scheme));
        QCoreApplication::processEvents();
        // The label's own resolved colour is compared with the application's current one. A
        // palette copied once at construction would keep the first scheme's colour and fail on the
        // next turn.
        EXPECT_EQ(footer->palette().color(footer->foregroundRole()),
                  QApplication::palette().color(QPalette::PlaceholderText));
    }
}

TEST_F(AIPane, CountsDescribedNotesAndLetsNotebooksIn)
{
    AISettingsView pane(model->ai(), model->organization());
    pane.show();
    EXPECT_TRUE(pane.refreshTimer()->isActive());
    EXPECT_EQ(pane.refreshTimer()->interval(), 2000);
    EXPECT_EQ(pane.stateLabel()->text(), QStringLiteral("The assistant isn't available on this device."));
    EXPECT_TRUE(pane.meaningSwitch()->isChecked());
    EXPECT_TRUE(pane.meaningSwitch()->isEnabled()) << "notes are described by their own words";

    awaitUntil([&] { return pane.describedLabel()->isVisible(); });
    // The status read when the library loaded may still show; the pane's own refresh follows.
    await(model->ai().refreshStatus());
    const int total = model->ai().status()->total;
    ASSERT_EQ(total, 3);
    awaitUntil([&] { return pane.describedLabel()->text() == QStringLiteral("0 of %1").arg(total); });
    EXPECT_TRUE(pane.progress()->isVisible());
    EXPECT_TRUE(pane.describeAgainButton()->isEnabled());

    // A pass may describe just some of the notes, so the status is read again after each. The
    // limit of ten turns a pass that makes no progress into a failed wait below instead of an
    // endless loop.
    for (int pass = 0; pass < 10 && model->ai().status()->described < total; ++pass) {
        await(model->ai().describeSome());
        await(model->ai().refreshStatus());
    }
    // Both places are the same marker, so one arg() fills them: with a total of 3 the text awaited
    // is "3 of 3".
    awaitUntil([&] { return pane.describedLabel()->text() == QStringLiteral("%1 of %1").arg(total); });
    EXPECT_FALSE(pane.progress()->isVisible()) << "all described, no pass running";

    // Kept-out notebooks, with a way back in.
    EXPECT_TRUE(pane.noneLabel()->isVisible());
    await(model->ai().setNotebook(trip, true));
    EXPECT_FALSE(pane.noneLabel()->isVisible());
    ASSERT_EQ(pane.letInButtons().size(), 1);
    EXPECT_EQ(pane.findChild<QLabel *>(QStringLiteral("notebookName"))->textFormat(), Qt::PlainText)
        << "a notebook's name is never read as markup";
    // The three notes of the notebook kept out leave the total as well as the described count: 3 -
    // 3 gives "0 of 0".
    EXPECT_EQ(pane.describedLabel()->text(), QStringLiteral("%1 of %1").arg(total - 3));
    pane.resize(560, 460);
    EXPECT_TRUE(saveScreen(pane, QStringLiteral("settings-ai.png")));
    pane.letInButtons().front()->click();
    awaitUntil([&] { return pane.noneLabel()->isVisible(); });
    EXPECT_TRUE(pane.letInButtons().isEmpty());

    pane.hide();
    EXPECT_FALSE(pane.refreshTimer()->isActive());
}

// How many of a picture's pixels are near `hue` (degrees) and well coloured.
int pixelsOfHue(const QImage &image, int hue)
{
    int found = 0;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x) {
            const QColor c = image.pixelColor(x, y);
            // Faint edge pixels, greys and near-blacks are left out, as their hue says little. The
            // hue difference does not wrap at 360, so `hue` must keep about 20 degrees from either
            // end: 37 accepts 18 to 56 and 130 accepts 111 to 149, which do not overlap.
            if (c.alpha() > 128 && c.hsvSaturation() > 120 && c.value() > 90 && std::abs(c.hsvHue() - hue) < 20)
                ++found;
        }
    return found;
}

// The model's state carries its colour: an orange warning while the model can't be used, a
// green seal once it can.
TEST_F(AIPane, TheModelsStateIsTintedGreenOrOrange)
{
    AISettingsView pane(model->ai(), model->organization());
    pane.show();
    QLabel *icon = nullptr;
    // The icon is recognised by its place: a label with a picture, sharing its parent with the
    // state label.
    for (QLabel *label : pane.findChildren<QLabel *>())
        if (!label->pixmap().isNull() && label->parentWidget() == pane.stateLabel()->parentWidget())
            icon = label;
    ASSERT_TRUE(icon);
    // Reads the pixmap anew at each call, since the icon's picture is replaced when the model
    // becomes available.
    const auto picture = [&] { return icon->pixmap().toImage(); };
    EXPECT_GT(pixelsOfHue(picture(), 37), 8) << "orange while the model can't be used";
    EXPECT_EQ(pixelsOfHue(picture(), 130), 0);

    auto ready = std::make_shared<testing::ScriptedModel>();
    model->ai().setLanguageModel(ready);
    awaitUntil([&] { return model->ai().availability() == OnDeviceAvailability::available; });
    awaitUntil([&] { return pixelsOfHue(picture(), 130) > 8; });
    EXPECT_EQ(pixelsOfHue(picture(), 37), 0) << "green once it can";
    pane.resize(560, 460);
    EXPECT_TRUE(saveScreen(pane, QStringLiteral("settings-ai-ready.png")));
}

TEST_F(AIPane, TheSwitchAndButtonFollowWhatCanBeDone)
{
    AISettingsView pane(model->ai(), model->organization());
    pane.show();
    awaitUntil([&] { return model->ai().status().has_value(); });

    // Nothing can describe: on stays switchable off, the button is disabled.
    writer->available = false;
    emit model->ai().statusChanged();
    EXPECT_TRUE(pane.meaningSwitch()->isEnabled());
    EXPECT_FALSE(pane.describeAgainButton()->isEnabled());

    // While the switch is on it stays enabled even with nothing able to describe, so it can be
    // turned off. Once off in that state it is disabled, until the writer is available again.
    pane.meaningSwitch()->setChecked(false);
    awaitUntil([&] { return !model->ai().meaningSearch(); });
    EXPECT_FALSE(pane.describedLabel()->isVisible());
    EXPECT_FALSE(pane.describeAgainButton()->isVisible());
    EXPECT_FALSE(pane.meaningSwitch()->isEnabled()) << "off, and nothing could describe";

    writer->available = true;
    emit model->ai().statusChanged();
    EXPECT_TRUE(pane.meaningSwitch()->isEnabled());
    pane.meaningSwitch()->setChecked(true);
    // Turning the switch on takes effect within the call, so nothing is awaited here, and it
    // starts the loop the fixture had stopped.
    EXPECT_TRUE(model->ai().meaningSearch());
    EXPECT_TRUE(model->ai().looping());
}

} // namespace
} // namespace tovra
