// The teleprompter in the application: its screen driven by `step` (no real time), its controls,
// its window with the display hold on a private bus, and opening a note from the library.
#include "PaneTestSupport.h"
#include "PrivateBus.h"

#include "TovraCore/Blocks.h"
#include "TovraEditor/NoteEditorView.h"
#include "TovraNotes/Shell/TeleprompterWindow.h"
#include "TovraNotes/Views/Teleprompter/TeleprompterControls.h"
#include "TovraNotes/Views/Teleprompter/TeleprompterScreen.h"
#include "TovraPlatform/Continuation.h"
#include "TovraPlatform/MotionPreference.h"
#include "TovraTeleprompter/TeleprompterScript.h"
#include "TovraText/Teleprompter/TeleprompterText.h"

#include <QtCore/QSettings>
#include <QtDBus/QDBusContext>
#include <QtGui/QImage>
#include <QtGui/QKeyEvent>
#include <QtGui/QMouseEvent>
#include <QtTest/QSignalSpy>
#include <QtTest/QTest>
#include <QtWidgets/QAbstractButton>
#include <QtWidgets/QApplication>
#include <QtWidgets/QLabel>

#include <atomic>
#include <mutex>

using namespace tovra;
using namespace tovra::test;

namespace {

using LineKind = TeleprompterLine::Kind;
using PlayState = TeleprompterPlayback::State::Tag;

// Builds a line holding one unstyled run, so its words are exactly those of `text`. The marker is
// absent unless given; only the list items in `speech` pass one.
TeleprompterLine textLine(LineKind kind, const QString &text, int level = 0, std::optional<QString> marker = {}, int indent = 0)
{
    return TeleprompterLine{kind, level, std::move(marker), indent, false, {TeleprompterRun{text, false, false}}};
}

// The default script for the screen and window tests: a heading, two list items and fourteen
// paragraphs. Its length matters, because the layout test expects a positive `travel` even in the
// 1440 by 900 window.
TeleprompterScript speech()
{
    TeleprompterScript s;
    s.lines = {
        textLine(LineKind::heading, QStringLiteral("Welcome, everyone"), 1),
        textLine(LineKind::paragraph, QStringLiteral("Thank you all for coming out tonight. It has been a long year for the "
                                                 "garden club, and every one of you helped it grow.")),
        textLine(LineKind::item, QStringLiteral("The new beds by the library are planted."), 0, QStringLiteral("•"), 1),
        textLine(LineKind::item, QStringLiteral("The seed swap moves to the first Saturday of April."), 0, QStringLiteral("•"), 1),
        textLine(LineKind::paragraph, QStringLiteral("Before we eat, a word about the compost rota, which is the reason "
                                                 "most of you are here and the rest of you are hiding.")),
    };
    for (int i = 0; i < 12; ++i)
        s.lines.push_back(textLine(LineKind::paragraph, QStringLiteral("Paragraph %1 keeps the reading going so there is "
                                                                   "always more text below the reading line.").arg(i + 1)));
    return s;
}

// Stands in for the display hold and only counts calls. It does not pair them up, so a test can
// see a release on its own, as when Escape closes the model.
struct CountingAwake : TeleprompterAwake {
    int holds = 0;
    int releases = 0;
    void hold() override { ++holds; }
    void release() override { ++releases; }
};

// Pending events are delivered first so that queued layout work is done before the picture is
// taken. Converting to one 32-bit format lets images be compared pixel by pixel.
QImage grabbed(QWidget &widget)
{
    QCoreApplication::processEvents();
    return widget.grab().toImage().convertToFormat(QImage::Format_RGB32);
}

// Delivers one mouse event synchronously, so a test can check the result on the next line.
// `buttons` is what is still held after the event, hence none on a release. For a move, `button`
// is replaced by `NoButton`, as Qt reports moves.
void send(QWidget &to, QEvent::Type type, QPointF at, Qt::MouseButtons buttons, Qt::MouseButton button = Qt::LeftButton)
{
    QMouseEvent event(type, at, to.mapToGlobal(at), type == QEvent::MouseMove ? Qt::NoButton : button, buttons,
                      Qt::NoModifier);
    QApplication::sendEvent(&to, &event);
}

// Presses at `from`, moves `dy` up and lets go.
void pressAndMove(QWidget &to, QPointF from, double dy)
{
    send(to, QEvent::MouseButtonPress, from, Qt::LeftButton);
    // Y grows downwards, so subtracting `dy` moves the pointer up. The whole distance comes in a
    // single move event, with nothing in between.
    send(to, QEvent::MouseMove, from - QPointF(0, dy), Qt::LeftButton);
    send(to, QEvent::MouseButtonRelease, from - QPointF(0, dy), Qt::NoButton);
}

// Returns whether the key was accepted. False means it was left for others to handle, which is how
// the tests tell a key the teleprompter uses from one it passes on.
bool key(QWidget &to, int code, const QString &text, Qt::KeyboardModifiers modifiers = Qt::NoModifier)
{
    QKeyEvent event(QEvent::KeyPress, code, modifiers, text);
    QApplication::sendEvent(&to, &event);
    return event.isAccepted();
}

} // namespace

// A screen over a model whose settings live in a temporary file; never shown, so no frame clock runs.
class TeleprompterScreenTest : public ::testing::Test {
protected:
    // Builds a fresh model and screen over the same settings and counter. Tests write their
    // settings before calling this, and may call it repeatedly to try other sizes or values;
    // whatever an earlier call stored is still in effect.
    void make(QSize size, TeleprompterScript script = speech())
    {
        // The old screen refers to the old model, so it must go before the next line replaces that
        // model.
        screen.reset();
        model = std::make_unique<TeleprompterModel>(std::move(script), QStringLiteral("Talk"), settings, awake);
        screen = std::make_unique<TeleprompterScreen>(*model);
        // With reduced motion the controls change at once instead of fading, so opacity can be
        // compared with exact values.
        screen->setReduceMotion(true);
        screen->resize(size);
        // A step of zero seconds brings the layout up to date without advancing the playback.
        screen->step(0);
    }
    // Writes to the same `QSettings` object the model is given, so no syncing through the file is
    // needed.
    void set(const char *key, const QVariant &value) { settings.setValue(QLatin1String(key), value); }
    TeleprompterControls &controls() { return screen->controls(); }
    // Finds a button by its current title, and gives null when none has it. The play button
    // changes title with the state, so look it up again after each change rather than keeping the
    // pointer.
    QAbstractButton *button(const char *title) { return controls().button(QString::fromLatin1(title)); }

    // The order of these members matters. `settings` needs the path of `dir` when it is
    // initialised, and destruction runs backwards: the screen goes before its model, and the model
    // before the counter and settings it was given.
    QTemporaryDir dir;
    QSettings settings{dir.filePath(QStringLiteral("prompter.ini")), QSettings::IniFormat};
    CountingAwake awake;
    std::unique_ptr<TeleprompterModel> model;
    std::unique_ptr<TeleprompterScreen> screen;
};

TEST_F(TeleprompterScreenTest, LaysOutForTheWindowSize)
{
    struct Case {
        QSize size;
        double scale;
        double textSize;
        double readingLine;
        double margin;
        double textWidth;
        bool narrow;
    };
    // The reading line sits a third of the way down: 900 / 3 is 300, and 320 / 3 rounds to 107.
    // The margin is 7% of the width, 1440 × 0.07 = 100.8, and the text takes what two margins
    // leave, 1440 − 201.6 = 1238.4. The last two rows differ only in scale, which halves the text
    // size and leaves the geometry alone.
    const Case cases[] = {
        {{1440, 900}, 1.0, 75, 300, 100.8, 1238.4, false},
        {{480, 320}, 1.0, 28, 107, 33.6, 412.8, true},
        {{480, 320}, 0.5, 14, 107, 33.6, 412.8, true},
    };
    for (const Case &c : cases) {
        // Gives 1440, 480 and 240 for the three rows, so a failure names its case even where two
        // share a size.
        SCOPED_TRACE(c.size.width() * c.scale);
        set(TeleprompterSettings::textScaleKey, c.scale);
        make(c.size);
        EXPECT_EQ(screen->textSize(), c.textSize);
        EXPECT_EQ(screen->readingLineY(), c.readingLine);
        // Margins and widths such as 100.8 have no exact binary form, so they are compared within
        // a tolerance; the sizes above are whole numbers and must match exactly.
        EXPECT_NEAR(screen->margin(), c.margin, 1e-9);
        EXPECT_NEAR(screen->textWidth(), c.textWidth, 1e-9);
        EXPECT_EQ(controls().isNarrow(), c.narrow);
        EXPECT_LE(controls().width(), c.size.width() - 24);
        // `QRect::bottom()` is the last row inside the rectangle, one less than top plus height,
        // hence the added 1. The bar ends 28 points above the window's lower edge: at 872 in a
        // height of 900, at 292 in 320.
        EXPECT_EQ(controls().geometry().bottom() + 1, c.size.height() - 28);
        EXPECT_GT(model->playback().travel, 0);
    }
}

// Each step builds on the state the one before it left: the click starts the countdown, the drag
// interrupts it, and the next click pauses the scrolling.
TEST_F(TeleprompterScreenTest, ClicksTogglePlayAndDragsMoveTheText)
{
    make({1440, 900});
    const QPointF at(700, 500);
    pressAndMove(*screen, at, 3);
    EXPECT_TRUE(model->shown().running) << "moved 3 points: a click";
    EXPECT_EQ(model->playback().offset, 0);

    // Five points count as a drag where three were a click, so the limit lies between them. The
    // text moves by the full 5 points, with nothing taken off for the distance needed to recognise
    // the drag.
    pressAndMove(*screen, at, 5);
    EXPECT_EQ(model->playback().offset, 5);
    EXPECT_EQ(screen->shownOffset(), 5);
    EXPECT_TRUE(model->playback().is(PlayState::playing)) << "a drag during the countdown resumes into scrolling";

    send(*screen, QEvent::MouseButtonPress, at, Qt::LeftButton);
    send(*screen, QEvent::MouseButtonRelease, at, Qt::NoButton);
    EXPECT_TRUE(model->playback().is(PlayState::paused));

    // The 20 point move is far beyond what makes a left-button drag, so an unchanged offset of 5
    // shows that the button is what decides. The paused state shows that the release was not taken
    // for a click either.
    for (const Qt::MouseButton other : {Qt::RightButton, Qt::MiddleButton}) {
        send(*screen, QEvent::MouseButtonPress, at, other, other);
        send(*screen, QEvent::MouseMove, at - QPointF(0, 20), other, Qt::NoButton);
        send(*screen, QEvent::MouseButtonRelease, at - QPointF(0, 20), Qt::NoButton, other);
        EXPECT_TRUE(model->playback().is(PlayState::paused)) << "button " << other << " neither plays nor drags";
        EXPECT_EQ(model->playback().offset, 5);
    }
}

TEST_F(TeleprompterScreenTest, KeysAndChords)
{
    make({1440, 900});
    EXPECT_FALSE(key(*screen, Qt::Key_Equal, QStringLiteral("="), Qt::ControlModifier)) << "left to the menus";
    EXPECT_FALSE(key(*screen, Qt::Key_A, QStringLiteral("a")));
    EXPECT_EQ(screen->textSize(), 75);
    // The text size goes from 75 to 75 × 1.1 = 82.5, which is expected as 82, not 83.
    EXPECT_TRUE(key(*screen, Qt::Key_Plus, QStringLiteral("+")));
    EXPECT_EQ(screen->textSize(), 82) << "laid out again at scale 1.1";
    EXPECT_TRUE(key(*screen, Qt::Key_Up, QString()));
    EXPECT_EQ(controls().speedLabel()->text(), QStringLiteral("150 wpm"));
    EXPECT_TRUE(key(*screen, Qt::Key_Space, QStringLiteral(" ")));
    // No countdown setting was written in this test, so the countdown is on by default and starts
    // at 3.
    EXPECT_EQ(model->shown().countdownNumber, 3);
    // `make` does not open the model. Opening it here gives Escape something to close, and closing
    // is what produces the single release counted below.
    model->open();
    EXPECT_TRUE(key(*screen, Qt::Key_Escape, QString()));
    EXPECT_FALSE(model->isOpen());
    EXPECT_EQ(awake.releases, 1);
}

TEST_F(TeleprompterScreenTest, AStallAdvancesATenthOfASecond)
{
    set(TeleprompterSettings::countdownKey, false);
    // With the countdown off, `togglePlay` goes straight to scrolling, so the step below counts as
    // playing time.
    make({1440, 900});
    model->perform(TeleprompterCommand::togglePlay);
    // Two seconds in one step count as only 0.1 s, so the text does not leap ahead after the
    // screen has been held up.
    screen->step(2.0);
    EXPECT_DOUBLE_EQ(model->playback().elapsed, 0.1);
    // The shown offset may differ from speed times time by up to half a point.
    EXPECT_NEAR(screen->shownOffset(), model->playback().pointsPerSecond() * 0.1, 0.5);
}

// Compares a picture taken before mirroring with one taken after, first where the text is and then
// at the arrows and a button. Widget coordinates are used directly as pixel coordinates, which
// needs a device pixel ratio of 1.
TEST_F(TeleprompterScreenTest, MirroringFlipsOnlyTheText)
{
    make({1440, 900});
    const QImage plain = grabbed(*screen);
    model->perform(TeleprompterCommand::toggleMirror);
    screen->step(0);
    const QImage mirrored = grabbed(*screen);
    ASSERT_EQ(plain.size(), mirrored.size());
    const int w = plain.width();
    const TeleprompterReadingLine &line = screen->readingLine();
    // The text between the arrows reads as in a mirror.
    int lit = 0;
    int differing = 0;
    for (int y = int(line.y); y < int(line.y + line.lineHeight * 4); ++y) {
        for (int x = int(line.margin); x < w - int(line.margin); ++x) {
            // Columns run from 0 to `w - 1`, so column `x` is matched with `w - 1 - x`: at a width
            // of 1440, column 0 with 1439.
            const int a = qGray(plain.pixel(w - 1 - x, y));
            const int b = qGray(mirrored.pixel(x, y));
            lit += a > 128;
            // Glyph edges may be smoothed differently once flipped, so only a grey difference
            // above 96 counts, and fewer than one such pixel for every 20 lit ones is accepted.
            differing += std::abs(a - b) > 96;
        }
    }
    // Without enough bright pixels the comparison would also pass on two blank pictures.
    EXPECT_GT(lit, 1000);
    EXPECT_LT(differing, lit / 20);
    // Rules out the case where mirroring did nothing and the text merely happened to look
    // symmetrical.
    EXPECT_NE(plain.copy(0, int(line.y), w, 100), mirrored.copy(0, int(line.y), w, 100));
    // The arrows and the controls stay where they were.
    const QPoint leftArrow(int(line.inset()) - 2, int(line.centreY()));
    // Both sample points lie 2 points outside the inset, the same distance from their own edge, so
    // each should land on its arrow.
    const QPoint rightArrow(w - int(line.inset()) + 2, int(line.centreY()));
    for (const QPoint &p : {leftArrow, rightArrow}) {
        EXPECT_EQ(plain.pixel(p), mirrored.pixel(p));
        EXPECT_GT(qRed(plain.pixel(p)), 200) << "amber";
    }
    QAbstractButton *close = button("Close");
    // The button is nested inside the controls, so its position has to be mapped to the screen
    // before the same area can be cut from both pictures.
    const QRect onClose(close->mapTo(screen.get(), QPoint(0, 0)), close->size());
    EXPECT_EQ(plain.copy(onClose), mirrored.copy(onClose));
}

TEST_F(TeleprompterScreenTest, ControlsEnableAndReadTheModel)
{
    struct Case {
        int wordsPerMinute;
        double scale;
        bool slower, faster, smaller, larger;
    };
    // The rows sit on the limits: 60 and 250 words per minute, and scales 0.5 and 2.0. At a limit
    // only the button that would go past it is disabled; 140 lies between, so both speed buttons
    // work.
    const Case cases[] = {
        {60, 1.0, false, true, true, true},
        {140, 0.5, true, true, false, true},
        {250, 2.0, true, false, true, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.wordsPerMinute);
        set(TeleprompterSettings::wordsPerMinuteKey, c.wordsPerMinute);
        set(TeleprompterSettings::textScaleKey, c.scale);
        make({1440, 900});
        EXPECT_EQ(button("Slower")->isEnabled(), c.slower);
        EXPECT_EQ(button("Faster")->isEnabled(), c.faster);
        EXPECT_EQ(button("Smaller Text")->isEnabled(), c.smaller);
        EXPECT_EQ(button("Larger Text")->isEnabled(), c.larger);
    }

    // 3,790 words at 60 wpm, 65.5 s in: 1:05 gone, 3,724.5 s left.
    set(TeleprompterSettings::wordsPerMinuteKey, 60);
    set(TeleprompterSettings::countdownKey, false);
    // 379 paragraphs of ten words make the 3,790 words, one second each at 60 words per minute.
    TeleprompterScript long_;
    for (int i = 0; i < 379; ++i)
        long_.lines.push_back(textLine(LineKind::paragraph, QStringLiteral("one two three four five six seven eight nine ten")));
    make({1440, 900}, long_);
    ASSERT_TRUE(button("Play"));
    button("Play")->click();
    ASSERT_TRUE(button("Pause")) << "the prominent button follows the state";
    EXPECT_FALSE(button("Play"));
    // 655 ticks of 0.1 s make 65.5 s. They go to the model directly, so the labels have to follow
    // the model without a step of the screen.
    for (int i = 0; i < 655; ++i)
        model->tick(0.1);
    // The elapsed 65.5 s drops its half second and reads 1:05, while the remaining 3,724.5 s goes
    // up to 3,725 and reads 1:02:05.
    EXPECT_EQ(controls().timesLabel()->text(), QStringLiteral("1:05 \u00B7 1:02:05 left"));
    EXPECT_EQ(controls().timesLabel()->accessibleName(), QStringLiteral("1:05 elapsed, about 1:02:05 left"));
    EXPECT_EQ(controls().speedLabel()->accessibleDescription(), QStringLiteral("60 words per minute"));
    EXPECT_FALSE(button("Mirror")->isChecked());
    button("Mirror")->click();
    EXPECT_TRUE(button("Mirror")->isChecked());
    // Mirroring is written to the settings as soon as it is switched, so a model made later starts
    // with it.
    EXPECT_TRUE(settings.value(QLatin1String(TeleprompterSettings::mirroredKey)).toBool());
}

TEST_F(TeleprompterScreenTest, HiddenControlsLetClicksThrough)
{
    set(TeleprompterSettings::countdownKey, false);
    make({1440, 900});
    model->perform(TeleprompterCommand::togglePlay);
    screen->step(0.1);
    EXPECT_EQ(controls().opacity(), 1);
    // The picture is thrown away. Grabbing delivers pending events and lays the controls out, so
    // the button has its final place before it is mapped below.
    grabbed(*screen);
    QAbstractButton *close = button("Close");
    const QPoint onClose = close->mapTo(screen.get(), close->rect().center());
    EXPECT_EQ(screen->childAt(onClose), close);
    // 31 steps of 0.1 s, after the one above, make 3.2 s of playing with the mouse at rest, enough
    // for the controls to hide.
    for (int i = 0; i < 31; ++i)
        screen->step(0.1);
    EXPECT_FALSE(model->shown().controlsVisible);
    EXPECT_EQ(controls().opacity(), 0) << "no fading with less motion";
    EXPECT_EQ(screen->cursor().shape(), Qt::BlankCursor);
    // Opacity 0 alone would still leave the button catching the mouse. Finding no child here shows
    // that the controls are out of the way for clicks as well.
    EXPECT_EQ(screen->childAt(onClose), nullptr) << "the click reaches the text";
    // A move with no button held is enough to bring back both the controls and the cursor.
    send(*screen, QEvent::MouseMove, QPointF(10, 10), Qt::NoButton);
    EXPECT_TRUE(model->shown().controlsVisible);
    EXPECT_NE(screen->cursor().shape(), Qt::BlankCursor);
}

TEST_F(TeleprompterScreenTest, Screenshots)
{
    make({1440, 900});
    EXPECT_TRUE(saveScreen(*screen, QStringLiteral("teleprompter.png")));
    {
        // Stopped, the controls show and the text ends above them: beside the bar, nothing of a line.
        ASSERT_TRUE(model->shown().controlsVisible);
        const QImage shot = screen->grab().toImage();
        const QRect bar = controls().geometry();
        int lit = 0;
        // Covers the area left of the bar, from 8 points above it to its last row; `bottom()` is
        // inclusive, hence `<=`. A single pixel that is not background fails the check.
        for (int y = bar.top() - 8; y <= bar.bottom(); ++y)
            for (int x = 0; x < bar.left(); ++x)
                lit += shot.pixelColor(x, y) != TeleprompterText::background();
        EXPECT_EQ(lit, 0);
    }
    model->perform(TeleprompterCommand::togglePlay);
    // Shows the countdown without using up any of it, so the number is still 3 when its name is
    // checked.
    screen->step(0);
    EXPECT_TRUE(saveScreen(*screen, QStringLiteral("teleprompter-countdown.png")));
    // The painted number is named for assistive tools.
    auto *countdown = screen->findChild<QWidget *>(QStringLiteral("countdown"));
    ASSERT_TRUE(countdown);
    EXPECT_FALSE(countdown->isHidden());
    EXPECT_EQ(countdown->accessibleName(), QStringLiteral("Starting in 3"));
    model->perform(TeleprompterCommand::restart);
    model->perform(TeleprompterCommand::toggleMirror);
    screen->step(0);
    EXPECT_TRUE(saveScreen(*screen, QStringLiteral("teleprompter-mirrored.png")));
    // The setting outlives the model, so without switching it off the narrow screen made next
    // would be mirrored too.
    model->perform(TeleprompterCommand::toggleMirror);
    make({480, 800});
    EXPECT_TRUE(controls().isNarrow());
    EXPECT_TRUE(saveScreen(*screen, QStringLiteral("teleprompter-narrow.png")));
}

namespace {

// Hands out cookies and records the calls in order. The slots and the tests both take `mutex`
// around the shared fields. `QDBusContext` is what lets a slot answer with an error instead of a
// value.
class FakeScreenSaver : public QObject, protected QDBusContext {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.ScreenSaver")
public:
    std::mutex mutex;
    std::vector<uint> held;
    std::vector<uint> released;
    // The first granted hold gets cookie 7 and the next 8, so the tests can tell which one was
    // released.
    uint next = 7;
    int refusals = 0; // the next asks answered with an error
    // Counts refused asks too, while `held` lists only granted ones.
    int asked = 0;

public slots:
    uint Inhibit(const QString &, const QString &)
    {
        std::lock_guard lock(mutex);
        ++asked;
        if (refusals > 0) {
            --refusals;
            // Once an error reply is sent, the value returned below does not reach the caller.
            // `next` is left alone, so a refusal uses up no cookie.
            sendErrorReply(QDBusError::AccessDenied, QStringLiteral("not now"));
            return 0;
        }
        held.push_back(next);
        return next++;
    }
    // Records whatever cookie arrives without checking it against `held`, so a wrong or repeated
    // release shows up in the list.
    void UnInhibit(uint cookie)
    {
        std::lock_guard lock(mutex);
        released.push_back(cookie);
    }
};

class FakeSettingsPortal : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.portal.Settings")
public slots:
    QDBusVariant Read(const QString &group, const QString &key)
    {
        // The value is a variant inside a variant, as the portal's `Read` answers, whereas
        // `SettingChanged` carries it in a single one. Code reading the setting has to cope with
        // both.
        if (group == u"org.gnome.desktop.interface" && key == u"enable-animations")
            return QDBusVariant(QVariant::fromValue(QDBusVariant(false)));
        return QDBusVariant(QString());
    }
signals:
    void SettingChanged(const QString &group, const QString &key, const QDBusVariant &value);
};

} // namespace

class TeleprompterWindowBus : public PrivateBusFixture {
protected:
    void SetUp() override
    {
        PrivateBusFixture::SetUp();
        // Points user settings at a temporary directory, so a window opened here neither reads nor
        // changes the real ones. It affects only `QSettings` objects created afterwards, so it
        // must run before a test opens a window.
        QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, settingsDir.path());
    }
    QTemporaryDir settingsDir;
};

TEST_F(TeleprompterWindowBus, ANewWindowReplacesTheOldAndItsHold)
{
    FakeScreenSaver *saver = serve<FakeScreenSaver>(QStringLiteral("org.freedesktop.ScreenSaver"),
                                                    QStringLiteral("/org/freedesktop/ScreenSaver"));
    // The window is deleted when it is closed or replaced. The `QPointer` turns null at that
    // moment, which is what the waits below look for.
    QPointer<TeleprompterWindow> first = TeleprompterWindow::open(speech(), QStringLiteral("Talk"), nullptr,
                                                                  connection(QStringLiteral("client")));
    EXPECT_EQ(first->windowTitle(), QStringLiteral("Teleprompter — Talk"));
    EXPECT_EQ(first->minimumSize(), QSize(480, 320));
    // Without a window to go by, the starting frame is 1280 by 800 at the origin.
    EXPECT_EQ(TeleprompterWindow::startFrame(nullptr), QRect(0, 0, 1280, 800));
    EXPECT_TRUE(first->model().isOpen());
    // The hold is asked for without waiting on the service; it counts once the answer is in.
    awaitUntil([&] { return first->isHoldingDisplay(); });
    {
        std::lock_guard lock(saver->mutex);
        EXPECT_EQ(saver->held, std::vector<uint>{7});
    }
    QPointer<TeleprompterWindow> second = TeleprompterWindow::open(speech(), QString(), nullptr,
                                                                   connection(QStringLiteral("client")));
    EXPECT_EQ(second->windowTitle(), QStringLiteral("Teleprompter"));
    EXPECT_EQ(TeleprompterWindow::shown(), second.data());
    awaitUntil([&] { return first.isNull(); });
    // Used while waiting, so it asks for at least these counts and takes the lock only for the
    // moment of looking. The exact lists are checked once the wait is over.
    const auto seen = [&](std::size_t held, std::size_t released) {
        std::lock_guard lock(saver->mutex);
        return saver->held.size() >= held && saver->released.size() >= released;
    };
    awaitUntil([&] { return seen(2, 1); });
    {
        std::lock_guard lock(saver->mutex);
        EXPECT_EQ(saver->held, (std::vector<uint>{7, 8}));
        EXPECT_EQ(saver->released, std::vector<uint>{7}) << "the first hold ended before the second began";
    }
    // Escape closes the window and ends its hold.
    awaitUntil([&] { return second->isHoldingDisplay(); });
    // The wait above matters: once the second hold is confirmed, Escape has a granted cookie, 8,
    // to give back.
    key(second->screen(), Qt::Key_Escape, QString());
    awaitUntil([&] { return second.isNull(); });
    EXPECT_EQ(TeleprompterWindow::shown(), nullptr);
    awaitUntil([&] { return seen(2, 2); });
    std::lock_guard lock(saver->mutex);
    EXPECT_EQ(saver->released, (std::vector<uint>{7, 8}));
}

TEST_F(TeleprompterWindowBus, AHoldReleasedBeforeTheServiceAnswersEndsWhenTheAnswerComes)
{
    FakeScreenSaver *saver = serve<FakeScreenSaver>(QStringLiteral("org.freedesktop.ScreenSaver"),
                                                    QStringLiteral("/org/freedesktop/ScreenSaver"));
    {
        DisplaySleepHold hold(connection(QStringLiteral("client")));
        // The three calls run without the event loop in between, so the answer to the first cannot
        // have arrived yet. Releasing and holding again must not lead to a second ask.
        hold.hold();
        hold.release();
        hold.hold();
        EXPECT_FALSE(hold.isHeld());
        awaitUntil([&] { return hold.isHeld(); });
        // Declared after `hold`, the lock is let go before the hold is destroyed. That destruction
        // ends the hold with cookie 7.
        std::lock_guard lock(saver->mutex);
        EXPECT_EQ(saver->held, std::vector<uint>{7}) << "one answer serves the hold asked for again";
    }
    // Gone before its answer: the hold it was granted ends.
    auto hold = std::make_unique<DisplaySleepHold>(connection(QStringLiteral("client")));
    hold->hold();
    hold.reset();
    // Waits for both releases: 7 from the hold in the block above, and 8, which was granted only
    // after its owner was gone.
    awaitUntil([&] {
        std::lock_guard lock(saver->mutex);
        return saver->released.size() == 2;
    });
    std::lock_guard lock(saver->mutex);
    EXPECT_EQ(saver->held, (std::vector<uint>{7, 8}));
    EXPECT_EQ(saver->released, (std::vector<uint>{7, 8}));
}

// A hold the service refused is no hold: the next one asks again.
TEST_F(TeleprompterWindowBus, AHoldTheServiceRefusedIsAskedForAgain)
{
    FakeScreenSaver *saver = serve<FakeScreenSaver>(QStringLiteral("org.freedesktop.ScreenSaver"),
                                                    QStringLiteral("/org/freedesktop/ScreenSaver"));
    {
        // The lock is confined to this block. Keeping it during the wait below would block the
        // service's slot, and no answer would come.
        std::lock_guard lock(saver->mutex);
        saver->refusals = 1;
    }
    DisplaySleepHold hold(connection(QStringLiteral("client")));
    hold.hold();
    awaitUntil([&] {
        hold.hold(); // nothing while the first answer is on its way
        return hold.isHeld();
    });
    std::lock_guard lock(saver->mutex);
    // Repeated calls to `hold` while waiting lead to just two asks, one refused and one granted.
    // The refusal used no cookie, so the granted one is still 7.
    EXPECT_EQ(saver->asked, 2);
    EXPECT_EQ(saver->held, std::vector<uint>{7});
}

TEST_F(TeleprompterWindowBus, WithoutTheServicesNothingIsHeldAndMotionStaysOn)
{
    // Nothing is served on the private bus here, so this covers a desktop without either service.
    DisplaySleepHold hold(connection(QStringLiteral("client")));
    hold.hold();
    EXPECT_FALSE(hold.isHeld());
    hold.release();
    EXPECT_FALSE(MotionPreference(connection(QStringLiteral("client"))).reduceMotion());
}

TEST_F(TeleprompterWindowBus, TheDesktopsAnimationSettingReducesMotion)
{
    FakeSettingsPortal *portal = serve<FakeSettingsPortal>(QStringLiteral("org.freedesktop.portal.Desktop"),
                                                           QStringLiteral("/org/freedesktop/portal/desktop"));
    MotionPreference motion(connection(QStringLiteral("client")));
    // The spy is attached before events are processed, so it also catches the change from the
    // first read. Motion counts as not reduced until the portal answers, which makes that answer
    // exactly one change.
    QSignalSpy read(&motion, &MotionPreference::reduceMotionChanged);
    awaitUntil([&] { return motion.reduceMotion(); }); // animations are off
    EXPECT_EQ(read.count(), 1);
    emitFrom(portal, [](FakeSettingsPortal *p) {
        emit p->SettingChanged(QStringLiteral("org.gnome.desktop.interface"), QStringLiteral("enable-animations"),
                               QDBusVariant(true));
    });
    awaitUntil([&] { return !motion.reduceMotion(); });
}

// Opening the selected note from the library.
class TeleprompterOpening : public OneNoteWindow {
protected:
    // Gives the model a callback that records what would be shown instead of opening a window. It
    // keeps a pointer to the fixture, so it must not outlive the test.
    AppModel::TeleprompterShow capture()
    {
        return [this](const TeleprompterScript &script, const QString &title) {
            shown = script;
            shownTitle = title;
        };
    }
    // Gives an empty list when nothing was shown, so an opening that failed appears as a mismatch
    // and not as a read of an empty optional.
    QStringList texts() const
    {
        QStringList out;
        for (const TeleprompterLine &line : shown ? shown->lines : std::vector<TeleprompterLine>{})
            out << line.text();
        return out;
    }
    // Stays empty until the callback runs, which is how a refused opening is recognised. It is not
    // cleared between openings in one test.
    std::optional<TeleprompterScript> shown;
    QString shownTitle;
};

TEST_F(TeleprompterOpening, ReadsUnsavedTypingInTheOpenEditor)
{
    openWindow(QStringLiteral("Typed"), DocNode::emptyDocument(), {1240, 820});
    window->activateWindow();
    // `QApplication::focusWidget()` is null unless a window of the application is active, and the
    // typing below goes to that widget.
    ASSERT_TRUE(QTest::qWaitForWindowActive(window.get()));
    select(noteID);
    NoteEditorView *editor = detail->session()->editorView();
    ASSERT_TRUE(editor);
    // The count has no value until the words have been counted. Waiting for it makes the check
    // below rest on a real count of zero.
    awaitUntil([&] { return detail->session()->wordCount().has_value(); });
    EXPECT_EQ(model->teleprompterUnavailable(), Teleprompter::Unavailable::empty) << "no words yet";
    editor->focus();
    QTest::keyClicks(QApplication::focusWidget(), QStringLiteral("First thing"));
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
    QTest::keyClicks(QApplication::focusWidget(), QStringLiteral("Second thing"));
    // Opened straight after typing, with no save asked for, so the text has to come from the
    // editor. The Return key splits it into two lines.
    await(model->openTeleprompter(capture()));
    EXPECT_EQ(texts(), (QStringList{"First thing", "Second thing"}));
    EXPECT_EQ(shownTitle, QStringLiteral("Typed"));

    // With nothing selected the answer is the same as for a note without words.
    model->presentation().setSelection({});
    EXPECT_EQ(model->teleprompterUnavailable(), Teleprompter::Unavailable::empty);
}

TEST_F(TeleprompterOpening, StoredNotesAndTheirRefusals)
{
    // No window: nothing is open in an editor, so the store is read.
    Block picture;
    picture.kind = BlockKind::image(ImageAttributes{QStringLiteral("r1")});
    Block table;
    table.kind = BlockKind::table(TableData::empty(2, 2));
    auto unreadable =
        model->store().notes().createNote(std::nullopt, QStringLiteral("Chart"), Blocks::build({table, picture}));
    auto readable = model->store().notes().createNote(std::nullopt, QStringLiteral("Notes"),
                                                      paragraphs({QStringLiteral("Hello there")}));
    // Both notes must be in the store before `load`, so that the model knows them when they are
    // selected.
    await(unreadable);
    await(readable);
    await(model->load());

    model->presentation().setSelection({resultOf(unreadable).id});
    EXPECT_EQ(model->teleprompterUnavailable(), std::nullopt) << "judged when opening";
    // The stored note is read only now. It holds just a table and a picture, so nothing is shown
    // and a notice explains why.
    await(model->openTeleprompter(capture()));
    EXPECT_FALSE(shown);
    EXPECT_EQ(model->presentation().notice(),
              QStringLiteral("This note has no text to read in the teleprompter (pictures, tables and diagrams are left out)."));

    model->presentation().setSelection({resultOf(readable).id});
    await(model->openTeleprompter(capture()));
    EXPECT_EQ(texts(), QStringList{"Hello there"});
    EXPECT_EQ(shownTitle, QStringLiteral("Notes"));
    // Under this role the note still opens but its title is withheld. `shownTitle` held "Notes"
    // from the opening before, so an empty one shows that the callback ran again.
    model->presentation().readableCopies().setHighRisk(ReadableCopyPolicy::HighRiskRole::privateVault);
    await(model->openTeleprompter(capture()));
    EXPECT_EQ(shownTitle, QString()) << "the window is titled just \"Teleprompter\"";

    // Two selected notes are refused as well, even though one of them has text to read.
    model->presentation().setSelection({resultOf(readable).id, resultOf(unreadable).id});
    EXPECT_EQ(model->teleprompterUnavailable(), Teleprompter::Unavailable::empty);
}

#include "TeleprompterTests.moc"
