/*
 * Checks the teleprompter's stored settings, its key commands, its formulas and the playback that
 * moves the text. Playback is driven by hand: a command, a scroll or a tick of some seconds goes
 * in, and state, offset and elapsed time are read back, so no real time passes. The travel must be
 * set through the layout before an offset means anything, which the helper does. The settings
 * tests work on a file in a temporary directory and leave the user's own settings alone.
 */
#include "TovraTeleprompter/TeleprompterPlayback.h"

#include <QtCore/QSettings>
#include <QtCore/QTemporaryDir>

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

using namespace tovra;

namespace {

using Tag = TeleprompterPlayback::State::Tag;

// The defaults give round numbers: 140 words at 140 words per minute take one minute for 1400
// points, or about 23.33 points per second.
TeleprompterPlayback playback(std::int64_t words = 140, double travel = 1400, bool countdown = true)
{
    TeleprompterPlayback p(words, TeleprompterSettings(140, 1.0, false, countdown));
    p.layout(travel, 100);
    return p;
}

} // namespace

// The directory is declared before the settings because they take their path from it. Members are
// destroyed in reverse order, so the settings are closed before the directory is removed.
class StoredSettings : public ::testing::Test {
protected:
    QTemporaryDir dir;
    QSettings settings{dir.filePath(QStringLiteral("s.ini")), QSettings::IniFormat};
};

TEST_F(StoredSettings, LoadClampedAndDefaulted)
{
    // Nothing has been stored yet, so this reads the defaults that bad values fall back to further
    // down.
    const TeleprompterSettings fresh(settings);
    EXPECT_EQ(fresh, TeleprompterSettings(140, 1.0, false, true));

    struct Case {
        QVariant speed;
        QVariant scale;
        int wordsPerMinute;
        double textScale;
    };
    // Numbers out of range go to the nearest limit: 60 to 250 for the speed, 0.5 to 2.0 for the
    // scale. The scale is also rounded to tenths, so 1.26 becomes 1.3. A value of the wrong kind
    // gives the default instead, and that includes 141.5, which is not rounded to a whole speed.
    const Case cases[] = {
        {500, 0.54, 250, 0.5},
        {12, 1.26, 60, 1.3},
        {140, 7, 140, 2.0},
        {QStringLiteral("fast"), std::numeric_limits<double>::quiet_NaN(), 140, 1.0},
        {141.5, QStringLiteral("big"), 140, 1.0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.speed.toString().toStdString() + " " + c.scale.toString().toStdString());
        settings.setValue(QLatin1String(TeleprompterSettings::wordsPerMinuteKey), c.speed);
        settings.setValue(QLatin1String(TeleprompterSettings::textScaleKey), c.scale);
        settings.sync();
        // The values are read through a second settings object on the same file, once sync() has
        // written out the pending changes.
        QSettings reread(settings.fileName(), QSettings::IniFormat);
        const TeleprompterSettings read(reread);
        EXPECT_EQ(read.wordsPerMinute(), c.wordsPerMinute);
        EXPECT_DOUBLE_EQ(read.textScale(), c.textScale);
    }

    settings.setValue(QLatin1String(TeleprompterSettings::countdownKey), QStringLiteral("maybe"));
    settings.setValue(QLatin1String(TeleprompterSettings::mirroredKey), true);
    EXPECT_TRUE(TeleprompterSettings(settings).countdown) << "not a bool: the default";
    EXPECT_TRUE(TeleprompterSettings(settings).mirrored);

    // Speed, scale and countdown differ from their defaults. Mirrored is false by default too, but
    // the file holds true from the step above, so a save that left it out would also be noticed.
    TeleprompterSettings(90, 1.5, false, false).save(settings);
    settings.sync();
    QSettings reread(settings.fileName(), QSettings::IniFormat);
    EXPECT_EQ(TeleprompterSettings(reread), TeleprompterSettings(90, 1.5, false, false));
}

TEST(TeleprompterPlayback, CommandsClampAndKeysMap)
{
    using enum TeleprompterCommand;
    // The speed starts at its upper limit and the scale less than one step below its own, so both
    // commands have to stop at the limit.
    TeleprompterPlayback p(10, TeleprompterSettings(250, 1.95, false, true));
    p.perform(faster);
    EXPECT_EQ(p.settings.wordsPerMinute(), 250);
    p.perform(larger);
    EXPECT_DOUBLE_EQ(p.settings.textScale(), 2.0);
    p.settings = TeleprompterSettings(60, 0.5, false, true);
    p.perform(slower);
    p.perform(smaller);
    EXPECT_EQ(p.settings.wordsPerMinute(), 60);
    EXPECT_DOUBLE_EQ(p.settings.textScale(), 0.5);
    // One step is 0.1, and a value at its limit can still move the other way.
    p.perform(larger);
    EXPECT_DOUBLE_EQ(p.settings.textScale(), 0.6);

    using N = TeleprompterKey::Named;
    struct Case {
        TeleprompterKey key;
        std::optional<TeleprompterCommand> command;
    };
    // "=" and "_" count as "+" and "-", so Shift doesn't matter on keyboards that pair them.
    // U+2212 is the typographic minus sign. Other or empty text gives no command.
    const Case cases[] = {
        {TeleprompterKey::named(N::space), togglePlay},       {TeleprompterKey::named(N::up), faster},
        {TeleprompterKey::named(N::down), slower},            {TeleprompterKey::named(N::left), back},
        {TeleprompterKey::named(N::pageUp), back},            {TeleprompterKey::named(N::right), forward},
        {TeleprompterKey::named(N::pageDown), forward},       {TeleprompterKey::named(N::escape), close},
        {TeleprompterKey::character(" "), togglePlay},        {TeleprompterKey::character("+"), larger},
        {TeleprompterKey::character("="), larger},            {TeleprompterKey::character("-"), smaller},
        {TeleprompterKey::character("_"), smaller},           {TeleprompterKey::character(QString(QChar(0x2212))), smaller},
        {TeleprompterKey::character("a"), std::nullopt},      {TeleprompterKey::character(""), std::nullopt},
    };
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(teleprompterCommand(cases[i].key), cases[i].command);
    }
}

TEST(TeleprompterPlayback, Formulas)
{
    // 1400 points for 140 words is 10 points a word; 140 words a minute is 2.333 a second, which
    // gives 23.333.
    EXPECT_NEAR(Teleprompter::pointsPerSecond(140, 1400, 140), 23.333, 0.001);
    EXPECT_EQ(Teleprompter::pointsPerSecond(140, 0, 140), 0);
    // No words count as one word, which keeps the division from being by zero.
    EXPECT_EQ(Teleprompter::pointsPerSecond(60, 100, 0), Teleprompter::pointsPerSecond(60, 100, 1));
    EXPECT_EQ(Teleprompter::textSize(1440, 1.0), 75);
    EXPECT_EQ(Teleprompter::textSize(480, 1.0), 28);
    // The scale applies after the base size is found: 28 halves to 14, although 28 is the size at
    // scale 1.0.
    EXPECT_EQ(Teleprompter::textSize(480, 0.5), 14);
    EXPECT_EQ(Teleprompter::textSize(5000, 3.0), 220);

    struct Case {
        double seconds;
        const char *text;
    };
    // Seconds are rounded before they are split up, so 59.5 carries over to 1:00 and does not show
    // as 0:60. Hours appear from 3600 on: 3725 is 1 hour, 2 minutes and 5 seconds. Negative and
    // NaN times show as zero.
    const Case clocks[] = {{7, "0:07"},      {59.5, "1:00"},       {750, "12:30"}, {3599, "59:59"},
                           {3600, "1:00:00"}, {3725, "1:02:05"}, {-4, "0:00"},   {NAN, "0:00"}};
    for (const Case &c : clocks) {
        SCOPED_TRACE(c.seconds);
        EXPECT_EQ(Teleprompter::clock(c.seconds), QString::fromLatin1(c.text));
    }
}

TEST(TeleprompterPlayback, Timeline)
{
    using enum TeleprompterCommand;
    // Rows of {operation or tick, state, offset, elapsed}.
    struct Row {
        const char *what;
        std::function<void(TeleprompterPlayback &)> step;
        TeleprompterPlayback::State state;
        double offset;
        double elapsed;
    };
    const double v = 1400.0 / 140 * 140 / 60;
    auto tick = [](double s) { return [s](TeleprompterPlayback &p) { p.tick(s); }; };
    auto op = [](TeleprompterCommand c) { return [c](TeleprompterPlayback &p) { p.perform(c); }; };
    using S = TeleprompterPlayback::State;
    // A tick can span two states: with one second of countdown left, 1.5 seconds leave 0.5 for
    // playing. Pausing in the countdown gives up the rest of it. A drag pauses at once, and
    // reaching the bottom counts as the end just when the drag is let go. Jumps and scrolls move
    // the offset but not the elapsed time, which a restart sets back to zero.
    const Row rows[] = {
        {"tick while ready", tick(1), S::of(Tag::ready), 0, 0},
        {"play", op(togglePlay), S::countdown(3), 0, 0},
        {"tick 1.0", tick(1), S::countdown(2), 0, 0},
        {"tick 1.0", tick(1), S::countdown(1), 0, 0},
        {"tick 1.5", tick(1.5), S::of(Tag::playing), 0.5 * v, 0.5},
        {"tick 10", tick(10), S::of(Tag::playing), 10.5 * v, 10.5},
        {"pause", op(togglePlay), S::of(Tag::paused), 10.5 * v, 10.5},
        {"tick while paused", tick(5), S::of(Tag::paused), 10.5 * v, 10.5},
        {"forward", op(forward), S::of(Tag::paused), 10.5 * v + 300, 10.5},
        {"back", op(back), S::of(Tag::paused), 10.5 * v, 10.5},
        {"restart", op(restart), S::of(Tag::ready), 0, 0},
        {"play", op(togglePlay), S::countdown(3), 0, 0},
        {"pause in the countdown", op(togglePlay), S::of(Tag::paused), 0, 0},
        {"play skips the rest", op(togglePlay), S::of(Tag::playing), 0, 0},
        {"drag", [](TeleprompterPlayback &p) { p.beginDrag(); p.scrolled(1400); }, S::of(Tag::paused), 1400, 0},
        {"tick while dragging", tick(1), S::of(Tag::paused), 1400, 0},
        {"let go at the end", [](TeleprompterPlayback &p) { p.endDrag(); }, S::of(Tag::ended), 1400, 0},
        {"forward while ended", op(forward), S::of(Tag::ended), 1400, 0},
        {"back while ended", op(back), S::of(Tag::paused), 1100, 0},
        {"drag from paused", [](TeleprompterPlayback &p) { p.beginDrag(); p.scrolled(700); p.endDrag(); }, S::of(Tag::paused), 700, 0},
        {"scrolled beyond", [](TeleprompterPlayback &p) { p.scrolled(5000); }, S::of(Tag::paused), 1400, 0},
        {"scrolled back from ended", [](TeleprompterPlayback &p) { p.perform(togglePlay); p.tick(0.1); p.scrolled(1300); }, S::of(Tag::paused), 1300, 0.1},
        {"restart during a drag", [](TeleprompterPlayback &p) { p.perform(togglePlay); p.beginDrag(); p.perform(restart); p.endDrag(); }, S::of(Tag::ready), 0, 0},
        {"replay from ended", [](TeleprompterPlayback &p) { p.scrolled(1400); p.state = S::of(Tag::ended); p.perform(togglePlay); }, S::countdown(3), 0, 0},
    };
    TeleprompterPlayback p = playback();
    for (const Row &row : rows) {
        SCOPED_TRACE(row.what);
        row.step(p);
        EXPECT_EQ(p.state, row.state);
        // The offsets are sums of fractions such as 10.5 times v, so they are compared with a
        // small tolerance.
        EXPECT_NEAR(p.offset, row.offset, 1e-9);
        EXPECT_NEAR(p.elapsed, row.elapsed, 1e-9);
    }
    // The last drag was interrupted by a restart, and it must not leave the playback thinking a
    // finger is still down.
    EXPECT_FALSE(p.isDragging);
    EXPECT_EQ(playback().countdownNumber(), std::nullopt);
}

TEST(TeleprompterPlayback, EasesIntoTheEnd)
{
    using enum TeleprompterCommand;
    // Without a countdown the first tick already moves the text, so the measured time is scrolling
    // time alone.
    TeleprompterPlayback p = playback(140, 1400, false);
    p.perform(togglePlay);
    const double v = p.pointsPerSecond();
    EXPECT_NEAR(v, 23.333, 0.001);
    double seconds = 0;
    double last = 0;
    // The limit of 200 seconds keeps the loop from running forever should the end not be reached.
    while (!p.is(Tag::ended) && seconds < 200) {
        const double before = p.offset;
        p.tick(1.0 / 60);
        seconds += 1.0 / 60;
        const double speed = (p.offset - before) * 60;
        // The tick that reaches the end is left out, because it can jump the last bit and its
        // speed says nothing about the easing.
        if (!p.is(Tag::ended)) {
            EXPECT_GE(speed, v * 0.2 - 1e-9) << "never below a fifth at " << seconds;
            EXPECT_LE(speed, v + 1e-9);
            // While playback goes on, more than half a point is left. Without such a cut-off a
            // slowing approach could creep on for a long time.
            EXPECT_GT(p.travel - p.offset, 0.5);
            last = speed;
        }
    }
    EXPECT_TRUE(p.is(Tag::ended));
    EXPECT_EQ(p.offset, 1400);
    EXPECT_LT(last, v * 0.5) << "slowed near the end";
    // Full speed would need 60 seconds, so slowing down near the end has to cost something, but
    // less than 3 seconds more.
    EXPECT_GT(seconds, 60);
    EXPECT_LT(seconds, 63);
    EXPECT_TRUE(p.controlsVisible());

    // No travel ends at the first tick of playing; no words scroll as one.
    TeleprompterPlayback flat = playback(140, 0, false);
    flat.perform(togglePlay);
    flat.tick(0.01);
    EXPECT_TRUE(flat.is(Tag::ended));
    EXPECT_EQ(playback(0, 100).pointsPerSecond(), playback(1, 100).pointsPerSecond());
}

TEST(TeleprompterPlayback, LayoutKeepsThePlaceAndIdleHidesControls)
{
    using enum TeleprompterCommand;
    TeleprompterPlayback p = playback(140, 1400, false);
    p.scrolled(700);
    p.layout(2800, 50);
    // The place is kept as a share of the travel: 700 of 1400 is half, and half of 2800 is 1400.
    EXPECT_DOUBLE_EQ(p.offset, 1400);
    EXPECT_DOUBLE_EQ(p.progress(), 0.5);
    // Half of 140 words is 70, which takes 30 seconds at 140 words a minute.
    EXPECT_DOUBLE_EQ(p.remainingSeconds(), 30);
    EXPECT_DOUBLE_EQ(p.remainingWords(), 70);
    p.scrolled(2800);
    // Scrolling to the bottom doesn't end playback by itself, so the state is set by hand.
    p.state = TeleprompterPlayback::State::of(Tag::ended);
    p.layout(1000, 50);
    EXPECT_EQ(p.offset, 1000) << "ended stays at the end";

    TeleprompterPlayback q = playback(140, 1400, false);
    q.perform(togglePlay);
    q.tick(2.9);
    EXPECT_TRUE(q.controlsVisible());
    // This brings the idle time to 3.1 seconds; at 2.9 the controls were still there. Any
    // interaction brings them back.
    q.tick(0.2);
    EXPECT_FALSE(q.controlsVisible());
    q.interact();
    EXPECT_TRUE(q.controlsVisible());
    q.perform(togglePlay);
    // Ten seconds are well past the hiding time, but the controls stay while playback is paused.
    q.tick(10);
    EXPECT_TRUE(q.controlsVisible()) << "paused";
}
