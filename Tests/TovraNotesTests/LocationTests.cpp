// A note's location through the model: one fetch at a time, errors, late place names, the
// Note menu's removal, and the chip with its menu in the note header.
#include "PaneTestSupport.h"

#include "../TovraLocationTests/FakeLocationClock.h"

#include "TovraLocation/LocationError.h"
#include "TovraLocation/NoteLocator.h"
#include "TovraNotes/Library/LocationController.h"
#include "TovraNotes/Views/NotePane/NoteDetailView.h"
#include "TovraNotes/Views/NotePane/NoteHeader.h"
#include "TovraNotes/Views/NotePane/NoteLocationChip.h"
#include "TovraPlatform/Continuation.h"
#include "TovraText/AppPasteboard.h"

#include <QtCore/QMimeData>
#include <QtCore/QTimeZone>
#include <QtGui/QPainter>
#include <QtWidgets/QMenu>
#include <QtWidgets/QToolButton>

namespace tovra::test {
namespace {

// Fixes the test hands out one by one; each request waits for its answer.
struct HeldFixer : LocationFixing {
    // Keeps each promise alive until the test answers it; a QPromise destroyed unfinished cancels
    // its future. The length of the list also tells how many fixes were asked for.
    std::vector<std::shared_ptr<QPromise<LocationFix>>> asked;
    QFuture<LocationFix> currentFix() override
    {
        auto promise = std::make_shared<QPromise<LocationFix>>();
        promise->start();
        asked.push_back(promise);
        return promise->future();
    }
    void fix(double lat, double lon)
    {
        // Answers the newest request, so one must have been made: back() on an empty vector is
        // undefined.
        asked.back()->addResult(LocationFix{lat, lon, 30, Instant(1.7e9)});
        asked.back()->finish();
    }
    void fail(const std::exception_ptr &error)
    {
        asked.back()->setException(error);
        // The future completes here, not when the exception is set, so both calls are needed.
        asked.back()->finish();
    }
};

// Names on the test's word: each question waits until answered.
struct HeldNamer : PlaceNaming {
    // The coordinates aren't recorded; the tests tell questions apart by their position in this
    // list.
    std::vector<std::shared_ptr<QPromise<std::optional<QString>>>> asked;
    QFuture<std::optional<QString>> placeName(double, double) override
    {
        auto promise = std::make_shared<QPromise<std::optional<QString>>>();
        promise->start();
        asked.push_back(promise);
        return promise->future();
    }
    // The last question unless told which.
    void answer(const std::optional<QString> &name, std::optional<std::size_t> at = std::nullopt)
    {
        // The index lets a test answer an older question after newer ones were asked, which is how
        // a name arrives late.
        QPromise<std::optional<QString>> &promise = *asked[at.value_or(asked.size() - 1)];
        // No name is an answer too and ends the question at once. That differs from not answering,
        // where the fetch waits for its time limit.
        promise.addResult(name);
        promise.finish();
    }
};

// Takes the place of the system clipboard and keeps the text of the last copy, so a test can tell
// whether a copy got this far.
struct CapturingPasteboard : Pasteboard {
    QString text;
    void setMimeData(QMimeData *data) override
    {
        text = data->text();
        // As with QClipboard::setMimeData, the receiver owns the data, so the text is taken out
        // first and the object deleted here.
        delete data;
    }
};

// Gives the model a real NoteLocator whose fixes, names and clock are in the test's hands. A fetch
// goes on when the test answers or moves the clock, so the order of events is exact and no test
// waits for real time.
class Locations : public OneNoteWindow {
protected:
    void SetUp() override
    {
        // The five seconds are measured on the fake clock and pass when a test calls advance.
        locator = std::make_shared<NoteLocator>(fixer, namer, QStringLiteral("mac"), std::chrono::seconds(5), clock);
        model->location().setLocator(locator);
        model->location().setPasteboard(pasteboard);
    }
    // Fills ids with "Trip" and then "Other". Tests that open a window use its noteID instead and
    // leave ids empty.
    void makeNotes()
    {
        for (const char *title : {"Trip", "Other"}) {
            auto made = model->store().notes().createNote(std::nullopt, QString::fromUtf8(title),
                                                          paragraphs({QStringLiteral("Notes")}));
            await(made);
            ids.push_back(resultOf(made).id);
        }
        // The notes were written straight to the store, so the model has to load them before its
        // list has rows to look at.
        await(model->load());
    }
    Note stored(const QString &id)
    {
        auto read = model->store().notes().note(id);
        // Blocks this thread until the read is done, without running its event loop.
        read.waitForFinished();
        return resultOf(read).first;
    }
    // What the note list shows, as opposed to what the store holds. The row is dereferenced
    // unchecked, so the note must already be in the list.
    std::optional<NoteLocation> rowLocation(const QString &id) { return model->noteList().item(id)->location(); }

    std::shared_ptr<FakeLocationClock> clock = std::make_shared<FakeLocationClock>();
    std::shared_ptr<HeldFixer> fixer = std::make_shared<HeldFixer>();
    std::shared_ptr<HeldNamer> namer = std::make_shared<HeldNamer>();
    std::shared_ptr<CapturingPasteboard> pasteboard = std::make_shared<CapturingPasteboard>();
    std::shared_ptr<NoteLocator> locator;
    std::vector<QString> ids;
};

TEST_F(Locations, OneFetchAtATimeAndItsErrorsClearLocating)
{
    makeNotes();
    LocationController &locations = model->location();
    // Two quick requests and one for another note: one fetch, for the first note.
    QFuture<void> first = locations.addCurrentLocation(ids[0]);
    // A request made during a fetch comes back finished. It isn't queued, so the second note still
    // has no location at the end.
    EXPECT_TRUE(locations.addCurrentLocation(ids[0]).isFinished());
    EXPECT_TRUE(locations.addCurrentLocation(ids[1]).isFinished());
    EXPECT_EQ(model->presentation().locating(), ids[0]);
    ASSERT_EQ(fixer->asked.size(), 1u);
    fixer->fix(52.52004, 13.40496);
    // The fix alone doesn't end the fetch: the locator then asks for a name, and the location is
    // written once that is answered or given up.
    namer->answer(QStringLiteral("Berlin"));
    await(first);
    EXPECT_EQ(model->presentation().locating(), std::nullopt);
    ASSERT_TRUE(rowLocation(ids[0]));
    EXPECT_EQ(rowLocation(ids[0])->place, QStringLiteral("Berlin"));
    // The location holds a rounded position, 52.52004 as 52.52, so the exact comparison works.
    EXPECT_EQ(rowLocation(ids[0])->latitude, 52.52);
    // The list's row and the store must agree, without a reload in between.
    EXPECT_EQ(stored(ids[0]).location, rowLocation(ids[0]));
    EXPECT_EQ(rowLocation(ids[1]), std::nullopt);

    struct Case {
        const char *what;
        // Must end the fetch by whatever way the case needs, or the wait in the loop below would
        // not return.
        std::function<void()> fail; // ends the fetch
        QString note;
        const char *message;
    };
    // The store failure gets a good fix and an answer about the name. What fails is the writing,
    // because no note has that ID.
    const Case cases[] = {
        {"denied", [&] { fixer->fail(std::make_exception_ptr(LocationError(LocationError::Kind::denied))); }, ids[0],
         "TovraNotes isn't allowed to use your location. You can allow it in your desktop's privacy settings."},
        {"no fix in time", [&] { fixer->fail(std::make_exception_ptr(LocationError(LocationError::Kind::unavailable))); },
         ids[0], "Your location couldn't be found. Try again in a moment."},
        {"a store failure", [&] { fixer->fix(1, 2); namer->answer(std::nullopt); }, QStringLiteral("no-such-note"),
         "Couldn't add the location"},
    };
    // The location from Berlin added above, which no failed fetch may clear.
    const std::optional<NoteLocation> before = rowLocation(ids[0]);
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        // Cleared first, so a message left from the row before can't satisfy the check.
        model->presentation().setErrorMessage(std::nullopt);
        const std::size_t asked = fixer->asked.size();
        QFuture<void> fetch = locations.addCurrentLocation(c.note);
        // Has to stop the test: without a new request, the case would answer a promise that is
        // already finished.
        ASSERT_EQ(fixer->asked.size(), asked + 1) << "the last error cleared locating";
        c.fail();
        await(fetch);
        EXPECT_EQ(model->presentation().errorMessage(), QString::fromUtf8(c.message));
        EXPECT_EQ(model->presentation().locating(), std::nullopt);
        EXPECT_EQ(rowLocation(ids[0]), before) << "an earlier location stays";
    }

    // Without a locator nothing is asked and the desktop has no location to give.
    model->location().setLocator(nullptr);
    await(locations.addCurrentLocation(ids[0]));
    EXPECT_EQ(model->presentation().errorMessage(), QStringLiteral("Location isn't available on this device."));
    model->presentation().setErrorMessage(std::nullopt);
    // The locator is still unset. Removing doesn't need one, so the message is about the missing
    // note.
    await(locations.removeLocation(QStringLiteral("no-such-note")));
    EXPECT_EQ(model->presentation().errorMessage(), QStringLiteral("Couldn't remove the location"));
}

TEST_F(Locations, LatePlaceNamesKeepTheDatesAndAreDroppedForAChangedLocation)
{
    makeNotes();
    LocationController &locations = model->location();
    QFuture<void> added = locations.addCurrentLocation(ids[0]);
    fixer->fix(-33.869, 151.209);
    // Reaches the limit given to the locator in SetUp. The fetch then ends with a location that
    // has no place, instead of waiting on.
    clock->advance(5); // no name in time
    await(added);
    const NoteLocation unnamed = *rowLocation(ids[0]);
    EXPECT_EQ(unnamed.place, std::nullopt);
    // Taken before the name arrives, to compare the time and the revision afterwards.
    const Note before = stored(ids[0]);

    // A name found later fills the place without touching the modification time or revision.
    QFuture<void> naming = locations.nameLocationIfNeeded(ids[0], unnamed);
    // The question from the fetch above is still unanswered. Without an index the newest one is
    // answered, the one just asked for this note.
    namer->answer(QStringLiteral("Sydney"));
    await(naming);
    EXPECT_EQ(rowLocation(ids[0])->place, QStringLiteral("Sydney"));
    EXPECT_EQ(stored(ids[0]).updatedAt, before.updatedAt);
    EXPECT_EQ(stored(ids[0]).revision, before.revision);
    // The list sorts and shows by its own copy of the note, so the row's time is checked apart
    // from the store's.
    EXPECT_EQ(model->noteList().item(ids[0])->updatedAt(), before.updatedAt);

    // A name that arrives after the location was removed, or replaced, is not written.
    const auto lateName = [&](const std::function<void()> &change) {
        const NoteLocation current = *NoteLocation::make(10, 20, 100, Instant(1.7e9), std::nullopt, "mac");
        // Written straight to the store. The same value goes into the naming call below and tells
        // it which location the name is for.
        await(model->store().notes().setLocation(ids[1], current));
        QFuture<void> late = locations.nameLocationIfNeeded(ids[1], current);
        // Remembered before the change, because a replacement asks for a name of its own and would
        // then be the last question.
        const std::size_t question = namer->asked.size() - 1;
        change();
        // Answered after the change on purpose: the name belongs to a location that the note no
        // longer has.
        namer->answer(QStringLiteral("Too Late"), question);
        await(late);
    };
    lateName([&] { await(locations.removeLocation(ids[1])); });
    EXPECT_EQ(stored(ids[1]).location, std::nullopt);
    lateName([&] {
        QFuture<void> replaced = locations.addCurrentLocation(ids[1]);
        fixer->fix(11, 21);
        // The replacement gets no name of its own, so a place found on the note later could have
        // come just from the late answer.
        namer->answer(std::nullopt);
        await(replaced);
    });
    ASSERT_TRUE(stored(ids[1]).location);
    EXPECT_EQ(stored(ids[1]).location->latitude, 11);
    EXPECT_EQ(stored(ids[1]).location->place, std::nullopt);

    // Removing a location from a note that has none changes nothing of the note.
    const Note bare = stored(ids[1]);
    await(locations.removeLocation(ids[1]));
    const Note again = stored(ids[1]);
    await(locations.removeLocation(ids[1]));
    EXPECT_EQ(stored(ids[1]).revision, again.revision);
    EXPECT_EQ(stored(ids[1]).updatedAt, again.updatedAt);
    // Shows that the first removal did raise a new revision; without this, the two equalities
    // above would also hold if removing did nothing at all.
    EXPECT_NE(bare.revision, again.revision);
}

TEST(NoteLocationChip, ToolTipUnderAFixedLocale)
{
    const QDateTime captured(QDate(2025, 1, 31), QTime(8, 15), QTimeZone::utc());
    // The accuracy is shown in whole metres and rounded up, 120.4 as 121, so the text doesn't
    // promise more than was measured. The coordinates appear with three decimals, -33.8688 as
    // -33.869.
    const auto sydney = *NoteLocation::make(-33.8688, 151.2093, 120.4, Instant::fromDateTime(captured),
                                            QStringLiteral("Sydney"), "mac");
    const QLocale british(QLocale::English, QLocale::UnitedKingdom);
    const QLocale american(QLocale::English, QLocale::UnitedStates);
    // The date comes from the same helper in the expected text, so the test checks how the parts
    // are joined and doesn't depend on how Qt's locale data writes a date.
    EXPECT_EQ(NoteLocationChip::toolTipText(sydney, british, QTimeZone::utc()),
              QStringLiteral("Sydney (-33.869, 151.209), within about 121 m, added ") + mediumMoment(british, captured));
    // Without a place the coordinates lead and lose their brackets.
    EXPECT_EQ(NoteLocationChip::toolTipText(sydney.withPlace(std::nullopt), american, QTimeZone::utc()),
              QStringLiteral("-33.869, 151.209, within about 121 m, added ") + mediumMoment(american, captured));
    // In the zone given: the same moment is the next day in Sydney.
    const QTimeZone there("Australia/Sydney");
    // Sydney is eleven hours ahead of UTC in January, so 08:15 is shown as 19:15.
    EXPECT_TRUE(NoteLocationChip::toolTipText(sydney, british, there).endsWith(mediumMoment(british, captured.toTimeZone(there))));
}

TEST_F(Locations, TheHeaderChipShowsTheLocationAndItsMenuActs)
{
    const auto berlin = *NoteLocation::make(52.52, 13.405, 100, Instant(1.7e9), QStringLiteral("Berlin, Berlin"), "mac");
    openWindow(QStringLiteral("Berlin trip"), paragraphs({QStringLiteral("Museum island, then the river.")}), {1100, 520});
    await(model->store().notes().setLocation(noteID, berlin));
    // The location went straight into the store, so the list has to read the note again before the
    // header can show it.
    await(model->noteList().refreshNotes());
    NoteDetailView *pane = select(noteID);
    NoteLocationChip *chip = pane->header()->locationChip();
    awaitUntil([&] { return chip->isVisible(); });
    EXPECT_EQ(chip->text(), QStringLiteral("Berlin, Berlin"));
    EXPECT_EQ(chip->accessibleName(), QStringLiteral("Location: Berlin, Berlin"));
    // The position is padded to three decimals, 52.52 as 52.520, and a whole accuracy stays as it
    // is. The chip itself uses the default locale and the system's time zone.
    EXPECT_EQ(chip->toolTip(), QStringLiteral("Berlin, Berlin (52.520, 13.405), within about 100 m, added ")
                                   + mediumMoment(QLocale(), Instant(1.7e9).toDateTime().toTimeZone(QTimeZone::systemTimeZone())));
    // The chip and the add button take turns: a note with a location offers no second way to add
    // one.
    EXPECT_FALSE(pane->header()->addLocationButton()->isVisible());
    std::vector<QUrl> opened;
    // Catches the address, so the test doesn't start a browser or a maps application.
    chip->openURL = [&](const QUrl &url) { opened.push_back(url); };

    // The menu, pictured over the window.
    QMenu *menu = chip->menu();
    QStringList titles;
    // Separators are written as a dash, so the comparison below also covers where they stand.
    for (QAction *action : menu->actions())
        titles << (action->isSeparator() ? QStringLiteral("-") : action->text());
    EXPECT_EQ(titles, (QStringList{"Show in Maps", "Copy Location", "-", "Replace with Current Location", "Remove Location"}));
    // Unlike exec, popup returns at once, so the test can go on while the menu is open.
    menu->popup(chip->mapToGlobal(chip->rect().bottomLeft()));
    settleLayouts();
    QPixmap shot = window->grab();
    {
        // A menu is a window of its own and isn't part of the window's picture, so it is painted
        // in at the chip's lower left corner. The braces end the painter before the picture is
        // used.
        QPainter painter(&shot);
        painter.drawPixmap(chip->mapTo(window.get(), chip->rect().bottomLeft()), menu->grab());
    }
    EXPECT_TRUE(saveScreen(shot, QStringLiteral("location-chip-menu.png"), {window.get()}));
    menu->hide();

    chip->showInMapsAction()->trigger();
    ASSERT_EQ(opened.size(), 1u);
    EXPECT_EQ(opened[0], berlin.mapsURL());
    chip->copyAction()->trigger();
    // The copy holds the place and the position but not the accuracy or the date of the tooltip.
    EXPECT_EQ(pasteboard->text, QStringLiteral("Berlin, Berlin (52.520, 13.405)"));
    {
        // Where copies stay in the application, so does the place.
        struct General {
            // The policy holds for the whole application. The destructor puts it back even if the
            // assertion below leaves the test early.
            ~General() { AppPasteboard::set(AppPasteboard::Policy::general); }
        } general;
        // Emptied first, or the text of the copy before would hide whether this one got through.
        pasteboard->text.clear();
        AppPasteboard::set(AppPasteboard::Policy::keptInApp);
        chip->copyAction()->trigger();
        EXPECT_EQ(pasteboard->text, QString()) << "nothing reached the system clipboard";
        ASSERT_TRUE(AppPasteboard::forPaste());
        EXPECT_EQ(AppPasteboard::forPaste()->text(), QStringLiteral("Berlin, Berlin (52.520, 13.405)"));
    }

    // While a fetch runs, replacing waits; in the Trash only showing and copying act.
    model->presentation().setLocating(QStringLiteral("another-note"));
    // The fetch is for another note, yet replacing has to wait, because one fetch runs at a time.
    // Removing needs no fetch and stays on.
    EXPECT_FALSE(chip->replaceAction()->isEnabled());
    EXPECT_TRUE(chip->removeAction()->isEnabled());
    model->presentation().setLocating(std::nullopt);
    chip->setChangesAllowed(false);
    EXPECT_FALSE(chip->replaceAction()->isEnabled());
    EXPECT_FALSE(chip->removeAction()->isEnabled());
    // Allowed again for the step below: triggering a disabled QAction does nothing.
    chip->setChangesAllowed(true);

    // Remove Location takes it off and brings back the add button.
    chip->removeAction()->trigger();
    // The chip goes once the removal has been written and the header has caught up, so the test
    // waits for it.
    awaitUntil([&] { return !chip->isVisible(); });
    EXPECT_EQ(stored(noteID).location, std::nullopt);
    EXPECT_TRUE(pane->header()->addLocationButton()->isVisible());
}

// Settings › Appearance switched while a note's header shows its location, and then its add
// button: the chip's text and both pins take the secondary colour of the scheme shown.
TEST_F(Locations, TheChipAndTheAddPinFollowASwitchOfAppearance)
{
    // If both schemes had the same colour, the checks below would pass without anything following
    // the switch.
    ASSERT_NE(AppearanceController::lightPalette().color(QPalette::PlaceholderText),
              AppearanceController::darkPalette().color(QPalette::PlaceholderText));
    ChosenAppearance appearance;
    // Chosen before the window exists, so the first round, dark, is a real switch and the second
    // goes back.
    appearance.choose("light");
    const auto berlin = *NoteLocation::make(52.52, 13.405, 100, Instant(1.7e9), QStringLiteral("Berlin, Berlin"), "mac");
    openWindow(QStringLiteral("Berlin trip"), paragraphs({QStringLiteral("Museum island, then the river.")}), {1100, 520});
    await(model->store().notes().setLocation(noteID, berlin));
    await(model->noteList().refreshNotes());
    NoteHeader *header = select(noteID)->header();
    NoteLocationChip *chip = header->locationChip();
    QToolButton *add = header->addLocationButton();
    awaitUntil([&] { return chip->isVisible(); });
    // Asks the header each time and doesn't keep a colour, so it follows every switch.
    const auto secondary = [&] { return header->palette().color(QPalette::PlaceholderText); };
    // Draws the pin as the button would and lists the colours found in it.
    const auto pinInk = [](const QToolButton *button) { return solidInk(button->icon().pixmap(32, 32).toImage()); };

    for (const char *mode : {"dark", "light"}) {
        SCOPED_TRACE(mode);
        appearance.choose(mode);
        // Makes sure that the header itself has switched. The chip and the pin are compared with
        // its colour, and an old one would make those checks worthless.
        ASSERT_EQ(secondary(), appearanceFromRaw(QString::fromLatin1(mode)) == AppAppearance::dark
                                   ? AppearanceController::darkPalette().color(QPalette::PlaceholderText)
                                   : AppearanceController::lightPalette().color(QPalette::PlaceholderText));
        EXPECT_EQ(chip->palette().color(QPalette::ButtonText), secondary()) << "the chip's text";
        // Exactly one colour may be left in the pin, so nothing of the former scheme remains.
        EXPECT_EQ(pinInk(chip), QStringList({secondary().name()})) << "the chip's pin";
        EXPECT_TRUE(saveScreen(*window, QStringLiteral("location-chip-%1.png").arg(QString::fromLatin1(mode))));
    }

    // Brings up the add button, which is hidden while the note has a location. The last round
    // ended in light, so dark is a switch again below.
    chip->removeAction()->trigger();
    awaitUntil([&] { return add->isVisible(); });
    for (const char *mode : {"dark", "light"}) {
        SCOPED_TRACE(mode);
        appearance.choose(mode);
        EXPECT_EQ(pinInk(add), QStringList({secondary().name()})) << "the add button's pin";
        EXPECT_TRUE(saveScreen(*header, QStringLiteral("note-header-add-location-%1.png").arg(QString::fromLatin1(mode)),
                               Widths::asShown));
    }
}

} // namespace
} // namespace tovra::test
