/*
 * Checks the teleprompter in three layers: text layout, the geometry of the reading line, and the
 * model that takes commands, keys and time. The layout tests install a bundled font for the whole
 * application and put the old one back, since measured positions depend on it. The model tests
 * drive time by hand through tick() and read the result from shown(). Each of them gets its own
 * settings file and a counter for the keep-awake calls.
 */
#include "TovraText/Teleprompter/TeleprompterModel.h"
#include "TovraText/Teleprompter/TeleprompterReadingLine.h"
#include "TovraText/Teleprompter/TeleprompterText.h"

#include <QtCore/QSettings>
#include <QtCore/QTemporaryDir>
#include <QtGui/QFontDatabase>
#include <QtGui/QGuiApplication>

#include <gtest/gtest.h>

using namespace tovra;

namespace {

using Kind = TeleprompterLine::Kind;

// Builds a script line with a single run and both of its flags off. A line feed in the text stays
// inside that run, which the hard break test relies on.
TeleprompterLine line(Kind kind, const QString &text, int level = 0, std::optional<QString> marker = {}, int indent = 0)
{
    return TeleprompterLine{kind, level, std::move(marker), indent, false, {TeleprompterRun{text, false, false}}};
}

} // namespace

class TeleprompterTextTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // From the build's own file: the same metrics whatever fonts this desktop has.
        static const int loaded = QFontDatabase::addApplicationFont(QStringLiteral(TOVRA_TEST_SANS_FONT));
        // Qt returns -1 when a font can't be added. Failing here skips the test body, which would
        // otherwise measure some other font and report misleading numbers. The static above means
        // the font is registered once per process.
        ASSERT_GE(loaded, 0) << "couldn't read " TOVRA_TEST_SANS_FONT;
        const QStringList families = QFontDatabase::applicationFontFamilies(loaded);
        ASSERT_FALSE(families.isEmpty());
        QGuiApplication::setFont(QFont(families.front()));
    }
    void TearDown() override { QGuiApplication::setFont(saved); }
    // Initialised when the fixture is constructed, before SetUp replaces the application font, so
    // TearDown restores the earlier one even if SetUp fails.
    QFont saved = QGuiApplication::font();
};

// Counts the calls instead of acting on them, so a test can tell that hold and release each came
// exactly once.
struct TeleprompterCountingAwake : TeleprompterAwake {
    int holds = 0;
    int releases = 0;
    void hold() override { ++holds; }
    void release() override { ++releases; }
};

class TeleprompterModelTest : public ::testing::Test {
protected:
    // Fourteen lines of ten words make 140 words, which is one minute of reading at the model's
    // initial 140 words per minute.
    TeleprompterScript script140()
    {
        TeleprompterScript s;
        for (int i = 0; i < 14; ++i)
            s.lines.push_back(line(Kind::paragraph, QStringLiteral("one two three four five six seven eight nine ten")));
        return s;
    }
    // Must stay above the settings, whose initialiser asks it for a path. Members are destroyed in
    // reverse order, so the settings are written out before the directory is removed.
    QTemporaryDir dir;
    QSettings defaults{dir.filePath(QStringLiteral("d.ini")), QSettings::IniFormat};
    TeleprompterCountingAwake awake;
};

TEST_F(TeleprompterTextTest, SizesIndentsAndSpacing)
{
    TeleprompterScript script;
    script.lines = {line(Kind::heading, QStringLiteral("One"), 1), line(Kind::heading, QStringLiteral("Two"), 2),
                    line(Kind::heading, QStringLiteral("Three"), 3), line(Kind::paragraph, QStringLiteral("Body"))};
    // Headings add to the text size by level: 75 becomes 90, 85 and 80 for levels 1 to 3, and the
    // paragraph keeps 75.
    const TeleprompterText text(script, 75, 1238.4);
    EXPECT_EQ(text.fontSize(0), 90);
    EXPECT_EQ(text.fontSize(1), 85);
    EXPECT_EQ(text.fontSize(2), 80);
    EXPECT_EQ(text.fontSize(3), 75);
    const auto lines = text.lines();
    // Four script lines plus the End line that the layout appends. This also shows that none of
    // them wrapped, so the line indexes below match the paragraph indexes.
    ASSERT_EQ(lines.size(), 5u);
    EXPECT_DOUBLE_EQ(lines[0].top, 0);
    // Spacing after one line and before the next add up: 37.5 after, 33.75 before a heading.
    EXPECT_NEAR(lines[1].top - lines[0].bottom, 37.5 + 33.75, 1e-9);
    // A paragraph adds no space of its own before it, so only the 37.5 after the heading remains.
    // The End line adds 67.5 on top, 105 in all.
    EXPECT_NEAR(lines[3].top - lines[2].bottom, 37.5, 1e-9);
    EXPECT_NEAR(lines[4].top - lines[3].bottom, 37.5 + 67.5, 1e-9) << "the end line";
    EXPECT_DOUBLE_EQ(text.travel(), lines.back().top) << "travel ends at the top of the End line";
    EXPECT_EQ(lines.back().words, 0);
    EXPECT_NEAR(lines[3].bottom - lines[3].top, TeleprompterText::lineHeight(75), 2) << "1.12 × the natural height";

    // Hanging markers at size 40: one step is 46 points.
    const QString longText = QStringLiteral("a line long enough to wrap onto a second line in this narrow column");
    TeleprompterScript items;
    items.lines = {line(Kind::item, longText, 0, QStringLiteral("•"), 1), line(Kind::item, longText, 0, QStringLiteral("3."), 2),
                   line(Kind::item, QStringLiteral("two words"), 0, QStringLiteral("3."), 1)};
    const TeleprompterText listed(items, 40, 600);
    // A marker sits one step to the left of its text. At indent 1 that is 0 and 46, at indent 2 it
    // is 46 and 92.
    struct Case {
        std::size_t paragraph;
        double marker;
        double text;
    };
    for (const Case &c : {Case{0, 0, 46}, Case{1, 46, 92}}) {
        SCOPED_TRACE(c.paragraph);
        EXPECT_NEAR(listed.lineX(c.paragraph, 0), c.marker, 0.01);
        EXPECT_NEAR(listed.textX(c.paragraph), c.text, 0.01);
        // Without a second line there would be nothing to measure in the last check, so a column
        // wide enough to hold the text must stop the test here.
        ASSERT_GT(listed.lineCount(c.paragraph), 1);
        EXPECT_NEAR(listed.lineX(c.paragraph, 1), c.text, 0.01) << "wrapped lines align with the text";
    }
    // lines() runs through all paragraphs in one flat list, so the third item begins at the summed
    // line counts of the first two. Its marker "3." would make three words if it were counted.
    EXPECT_EQ(listed.lines().at(std::size_t(listed.lineCount(0) + listed.lineCount(1))).words, 2) << "the marker doesn't count";
}

TEST_F(TeleprompterTextTest, HardBreaksAndTheEmptyScript)
{
    TeleprompterScript script;
    script.lines = {line(Kind::paragraph, QStringLiteral("first half\nsecond half"))};
    const TeleprompterText text(script, 40, 1000);
    // A line feed breaks the line but not the paragraph: one script line gives two laid out lines,
    // and each has its own word count.
    EXPECT_EQ(text.paragraphCount(), 2u) << "one paragraph and the end";
    EXPECT_EQ(text.lineCount(0), 2);
    const auto lines = text.lines();
    ASSERT_EQ(lines.size(), 3u);
    EXPECT_EQ(lines[0].words, 2);
    EXPECT_EQ(lines[1].words, 2);

    const TeleprompterText empty(TeleprompterScript{}, 40, 1000);
    EXPECT_EQ(empty.paragraphCount(), 1u);
    // With no script the End line is the first and only paragraph, at the very top, so there is no
    // distance to scroll.
    EXPECT_EQ(empty.travel(), 0);
    ASSERT_EQ(empty.lines().size(), 1u);
    EXPECT_EQ(empty.lines()[0].top, 0) << "no spacing before the end line";
    // Paragraph 0 is the End line here, and it is set smaller than the text: 22 at a text size of
    // 40.
    EXPECT_EQ(empty.fontSize(0), 22);
}

// The arrow size follows the line height within limits: heights 20, 50 and 100 give 10, 16 and 22.
// The inset equals the arrow size at a margin of 20 and grows to 45 at a margin of 100.
TEST(TeleprompterReadingLine, ArrowsAndShade)
{
    struct Case {
        double lineHeight;
        double margin;
        double size;
        double inset;
    };
    const Case cases[] = {{20, 20, 10, 10}, {50, 100, 16, 45}, {50, 20, 16, 16}, {100, 20, 22, 22}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.lineHeight);
        const TeleprompterReadingLine reading{300, c.lineHeight, c.margin};
        EXPECT_DOUBLE_EQ(reading.arrowSize(), c.size);
        EXPECT_DOUBLE_EQ(reading.inset(), c.inset);
    }
    // A reading line at or above the top edge leaves nothing to shade, so there are no stops.
    EXPECT_TRUE((TeleprompterReadingLine{0, 50, 20}.shadeStops().empty()));
    EXPECT_TRUE((TeleprompterReadingLine{-5, 50, 20}.shadeStops().empty()));
    using Stops = std::vector<std::pair<double, double>>;
    // The first and last stops stay at 0 and 1 while the middle one moves with the reading line,
    // to 0.5 at 32. At 10 it stays at 0 and does not go negative.
    EXPECT_EQ((TeleprompterReadingLine{10, 50, 20}.shadeStops()), (Stops{{0, 0.55}, {0, 0.5}, {1, 0}}));
    EXPECT_EQ((TeleprompterReadingLine{32, 50, 20}.shadeStops()), (Stops{{0, 0.55}, {0.5, 0.5}, {1, 0}}));
}

TEST_F(TeleprompterModelTest, StoresChangedSettingsAtOnce)
{
    TeleprompterModel model(script140(), QStringLiteral("Talk"), defaults, awake);
    model.perform(TeleprompterCommand::togglePlay);
    // Playing is not a setting, so it must leave the stored speed absent. The next command changes
    // the speed from 140 to 150 and has to store it without waiting for close.
    EXPECT_FALSE(defaults.contains(QLatin1String(TeleprompterSettings::wordsPerMinuteKey)));
    model.perform(TeleprompterCommand::faster);
    EXPECT_EQ(defaults.value(QLatin1String(TeleprompterSettings::wordsPerMinuteKey)).toInt(), 150);
    EXPECT_EQ(model.shown().wordsPerMinute, 150);

    // A key without a command returns false, which tells the caller it was not handled, and leaves
    // the speed alone.
    EXPECT_FALSE(model.press(TeleprompterKey::character(QStringLiteral("a"))));
    EXPECT_EQ(model.shown().wordsPerMinute, 150);
}

TEST_F(TeleprompterModelTest, ClosesOnce)
{
    TeleprompterModel model(script140(), QString(), defaults, awake);
    int closed = 0;
    model.onClose = [&] { ++closed; };
    model.open();
    // The second open must not take a second hold, as a single close would then leave one behind.
    model.open();
    EXPECT_EQ(awake.holds, 1);
    model.perform(TeleprompterCommand::larger);
    // Wipes what the size command has already stored, so the value found after closing can only
    // have been written by the close itself.
    defaults.clear();
    EXPECT_TRUE(model.press(TeleprompterKey::named(TeleprompterKey::Named::escape)));
    EXPECT_FALSE(model.isOpen());
    EXPECT_DOUBLE_EQ(defaults.value(QLatin1String(TeleprompterSettings::textScaleKey)).toDouble(), 1.1) << "stored at close";
    // Closing again, by command or directly, must neither call onClose nor release the hold a
    // second time.
    model.perform(TeleprompterCommand::close);
    model.close();
    EXPECT_EQ(closed, 1);
    EXPECT_EQ(awake.releases, 1);
}

TEST_F(TeleprompterModelTest, PublishesOnlyVisibleChanges)
{
    TeleprompterModel model(script140(), QString(), defaults, awake);
    model.layout(1400, 100);
    // The countdown is toggled first so that togglePlay sets the model running at once; the
    // assertion below stops the test if it doesn't.
    model.perform(TeleprompterCommand::toggleCountdown);
    model.perform(TeleprompterCommand::togglePlay);
    ASSERT_TRUE(model.shown().running);
    EXPECT_EQ(model.shown().remaining, 60);
    int published = 0;
    // Connected after the setup, so changes published by layout and the commands aren't counted.
    QObject::connect(&model, &TeleprompterModel::shownChanged, [&] { ++published; });
    // Time adds up inside the model while shown() holds whole seconds: 0.4 changes nothing
    // visible, and the next 0.6 reaches 1 and publishes once.
    model.tick(0.4);
    EXPECT_EQ(published, 0);
    EXPECT_EQ(model.shown().elapsed, 0);
    model.tick(0.6);
    EXPECT_EQ(published, 1);
    EXPECT_EQ(model.shown().elapsed, 1);

    // Controls hide after 3 idle seconds unless kept.
    model.tick(2.5);
    // The idle time is now 0.4 + 0.6 + 2.5 = 3.5 seconds, past the limit.
    EXPECT_FALSE(model.shown().controlsVisible);
    model.interact();
    EXPECT_TRUE(model.shown().controlsVisible);
    model.setKeepsControlsVisible(true);
    model.tick(3.5);
    EXPECT_TRUE(model.shown().controlsVisible);
    // The idle time kept counting while the controls were held visible, so letting go after 3.5
    // seconds hides them at once, without another tick.
    model.setKeepsControlsVisible(false);
    EXPECT_FALSE(model.shown().controlsVisible);
}

TEST_F(TeleprompterModelTest, SidewaysHintShowsOnce)
{
    TeleprompterModel model(script140(), QString(), defaults, awake);
    EXPECT_FALSE(model.showsSidewaysHint());
    model.uprightOnPhone(true);
    EXPECT_TRUE(model.showsSidewaysHint());
    model.dismissSidewaysHint();
    model.uprightOnPhone(true);
    EXPECT_FALSE(model.showsSidewaysHint());
    // A second model on the same settings stands for a later session: the dismissal must come from
    // the stored settings, not from the first model.
    TeleprompterModel later(script140(), QString(), defaults, awake);
    later.uprightOnPhone(true);
    EXPECT_FALSE(later.showsSidewaysHint()) << "remembered for the user";
}
