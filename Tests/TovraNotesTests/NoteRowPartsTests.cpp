/*
 * Checks what a note list row and the filter bar show: tag chips, filter chips, search attribution
 * lines and the selected row's background. Expected values are mostly held in case tables, with a
 * loop that runs the code on each entry and compares plain results such as names, counts, strings
 * and colours. Light and dark are told apart by the palette's window colour alone. Drawing is
 * checked by painting into an image and reading single pixels back.
 */
#include "TovraNotes/Views/List/FilterBar.h"
#include "TovraNotes/Views/List/NoteRowBackground.h"
#include "TovraNotes/Views/List/SearchAttributions.h"
#include "TovraNotes/Views/List/TagChips.h"

#include <gtest/gtest.h>

#include <QtCore/QLocale>
#include <QtCore/QStringList>
#include <QtGui/QFontMetricsF>
#include <QtGui/QImage>
#include <QtGui/QPainter>

using namespace tovra;

namespace {

QStringList names(const std::vector<Tag> &tags)
{
    QStringList out;
    for (const Tag &tag : tags)
        out << tag.name;
    return out;
}

// Sets the Window role and leaves the other roles at their defaults, so a different result from
// two such palettes comes from the window colour.
QPalette paletteWithWindow(const QColor &window)
{
    QPalette palette;
    palette.setColor(QPalette::Window, window);
    return palette;
}

} // namespace

TEST(TagChipRows, OrderOverflowAndWhatIsDropped)
{
    // The expected order depends on the locale's collation, so the test fixes the locale instead
    // of taking the machine's.
    QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
    // The names are picked to tell orderings apart: by characters "plan 10" would precede "plan
    // 2", and by code points "Zebra" would precede "apple". Tags d and f differ only in case, and
    // one tag has an empty name.
    const std::vector<Tag> library{
        {QStringLiteral("a"), QStringLiteral("plan 10")}, {QStringLiteral("b"), QStringLiteral("plan 2")},
        {QStringLiteral("c"), QStringLiteral("Zebra")},   {QStringLiteral("d"), QStringLiteral("apple")},
        {QStringLiteral("e"), QStringLiteral("Mango")},   {QStringLiteral("blank"), QString()},
        {QStringLiteral("f"), QStringLiteral("APPLE")},
    };
    // An identifier missing from the library, such as "gone", gives nullopt, which is how a
    // deleted tag looks to make().
    const auto lookup = [&](const QString &id) -> std::optional<Tag> {
        for (const Tag &tag : library)
            if (tag.id == id)
                return tag;
        return std::nullopt;
    };
    // The label names the tags behind the plus too, while overflow counts just those beyond the
    // shown ones. Dropped tags appear in neither: "gone" with "b" gives one chip and an overflow
    // of 0.
    struct Case {
        std::vector<QString> ids;
        QStringList shown;
        int overflow;
        QString label;
    };
    const Case cases[] = {
        // Five tags: the first three in the localized order, numbers by value, and "+2".
        {{QStringLiteral("c"), QStringLiteral("a"), QStringLiteral("e"), QStringLiteral("b"), QStringLiteral("d")},
         {QStringLiteral("apple"), QStringLiteral("Mango"), QStringLiteral("plan 2")},
         2,
         QStringLiteral("Tags: apple, Mango, plan 2, plan 10, Zebra")},
        // Names equal but for case keep the identifiers' order.
        {{QStringLiteral("f"), QStringLiteral("d")}, {QStringLiteral("APPLE"), QStringLiteral("apple")}, 0,
         QStringLiteral("Tags: APPLE, apple")},
        {{QStringLiteral("d"), QStringLiteral("f")}, {QStringLiteral("apple"), QStringLiteral("APPLE")}, 0,
         QStringLiteral("Tags: apple, APPLE")},
        // Deleted tags and empty names leave no row at all.
        {{QStringLiteral("gone"), QStringLiteral("blank")}, {}, 0, QString()},
        {{QStringLiteral("gone"), QStringLiteral("b")}, {QStringLiteral("plan 2")}, 0, QStringLiteral("Tags: plan 2")},
    };
    for (const Case &c : cases) {
        const TagChipRow row = TagChipRow::make(c.ids, lookup);
        EXPECT_EQ(names(row.shown), c.shown);
        EXPECT_EQ(row.overflow, c.overflow);
        EXPECT_EQ(row.accessibleLabel, c.label);
        EXPECT_EQ(row.isEmpty(), c.shown.isEmpty());
    }
    EXPECT_EQ(TagChipRow::make(cases[0].ids, lookup).overflowText(), QStringLiteral("+2"));
    // The default locale is shared by the whole process, so tests that run after this one start
    // from the C locale.
    QLocale::setDefault(QLocale::c());
}

TEST(TagChipRows, ChipsThatDontFitAreCountedInThePlus)
{
    std::vector<Tag> library;
    std::vector<QString> five;
    for (const char *name : {"alpha", "beta", "gamma", "delta", "epsilon"}) {
        Tag tag;
        tag.id = tag.name = QString::fromLatin1(name);
        library.push_back(tag);
        five.push_back(tag.id);
    }
    const auto lookup = [&](const QString &id) -> std::optional<Tag> {
        for (const Tag &tag : library)
            if (tag.id == id)
                return tag;
        return std::nullopt;
    };
    const QFont font;
    const TagChipRow row = TagChipRow::make(five, lookup);
    const TagChipRow three = TagChipRow::make({five[0], five[1], five[2]}, lookup);
    // A width of 1e6 is far more than needed, so fit() returns the natural width of three chips
    // and "+2". One unit less must then cost a chip.
    const qreal everything = TagChips::fit(row, font, 1e6).width;
    // The bare text advance, without padding, has to be enough for the plus when no chip is left.
    const qreal plusFive = QFontMetricsF(font).horizontalAdvance(QStringLiteral("+5"));
    struct Case {
        const char *name;
        const TagChipRow &row;
        qreal width;
        int chips;
        int more;
    };
    // While the plus is drawn, chips and more add up to the five tags: 3 + 2, 2 + 3, 0 + 5. When
    // even "+5" is too wide, both are 0 and nothing is shown.
    const Case cases[] = {
        {"room for all three and the rest", row, 1e6, 3, 2},
        {"the third chip joins the plus", row, everything - 1, 2, 3},
        {"only the plus", row, plusFive, 0, 5},
        {"not even the plus", row, plusFive - 1, 0, 0},
        {"three tags, all shown", three, 1e6, 3, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const TagChips::Fit fit = TagChips::fit(c.row, font, c.width);
        EXPECT_EQ(fit.chips, c.chips);
        EXPECT_EQ(fit.more, c.more);
        EXPECT_LE(fit.width, c.width);
    }
}

TEST(TagChipRows, ChipColoursFollowTheTagAndTheAppearance)
{
    const QPalette light = paletteWithWindow(Qt::white);
    const QPalette dark = paletteWithWindow(QColor(30, 30, 30));
    // In a light window the tag's colour is used opaque, and the text turns black or white to
    // contrast with it. The 0.15 plays no part here; it is the alpha of the neutral capsule
    // checked below.
    const TagChipLook yellow = TagChipLook::make(QStringLiteral("#FFD60A"), 0.15, light);
    EXPECT_EQ(yellow.fill, QColor(0xFF, 0xD6, 0x0A));
    EXPECT_EQ(yellow.text, QColor(Qt::black));
    EXPECT_EQ(TagChipLook::make(QStringLiteral("#0A3D91"), 0.15, light).text, QColor(Qt::white));
    // The same yellow becomes translucent in a dark window. At 0.38 over (30, 30, 30) it blends to
    // about (115, 100, 22), dark enough for white text.
    const TagChipLook inDark = TagChipLook::make(QStringLiteral("#FFD60A"), 0.15, dark);
    EXPECT_NEAR(inDark.fill.alphaF(), 0.38, 0.01);
    EXPECT_EQ(inDark.text, QColor(Qt::white));
    // No usable colour: the neutral capsule, and the text as it is.
    for (const std::optional<QString> &color : {std::optional<QString>(), std::optional(QStringLiteral("teal-ish"))}) {
        // A missing colour and a string that can't be parsed must give the same result.
        const TagChipLook neutral = TagChipLook::make(color, 0.15, light);
        EXPECT_NEAR(neutral.fill.alphaF(), 0.15, 0.01);
        EXPECT_FALSE(neutral.text);
    }
}

TEST(FilterBarChips, OrderTitlesAndRemoval)
{
    ListFilters filters;
    filters.paper = true;
    filters.pinned = true;
    filters.tagIDs = {QStringLiteral("t2"), QStringLiteral("gone"), QStringLiteral("t1")};
    // An unknown identifier gives an empty name, which stands for a deleted tag.
    const auto tagName = [](const QString &id) {
        return id == u"t1" ? QStringLiteral("home") : id == u"t2" ? QStringLiteral("work") : QString();
    };
    const std::vector<FilterChip> chips = filterChips(filters, tagName);
    QStringList shown;
    for (const FilterChip &chip : chips)
        shown << chip.symbol + u'/' + chip.title;
    // Flags in their fixed order, then tags in the order added; a deleted tag has no title.
    EXPECT_EQ(shown, (QStringList{QStringLiteral("pin/Pinned"), QStringLiteral("pencil.and.scribble/Paper Notes"),
                                  QStringLiteral("tag/work"), QStringLiteral("tag/"), QStringLiteral("tag/home")}));

    // Each removal takes out its own filter and keeps the rest.
    ListFilters expected = filters;
    expected.pinned = false;
    EXPECT_EQ(chips[0].removed(filters), expected);
    expected = filters;
    // Chip 3 is the untitled one. A deleted tag keeps its chip in the bar, so its filter can still
    // be removed, and the other tags keep their order.
    expected.tagIDs = {QStringLiteral("t2"), QStringLiteral("t1")};
    EXPECT_EQ(chips[3].removed(filters), expected);

    ListFilters oneTag;
    oneTag.tagIDs = {QStringLiteral("t1")};
    const std::vector<FilterChip> single = filterChips(oneTag, tagName);
    // An assertion, because the next line reads single[0] and must not run on an empty vector.
    ASSERT_EQ(single.size(), 1u);
    EXPECT_FALSE(single[0].removed(oneTag).isOn());
    EXPECT_TRUE(filterChips(ListFilters{}, tagName).empty());
}

TEST(SearchAttributionTexts, FileAndMeaningLines)
{
    struct FileCase {
        QString filename;
        QString expected;
    };
    // An empty name falls back to "Attachment". Placeholders inside a file name have to come
    // through unchanged, which a further arg() call on the finished text would break.
    const FileCase files[] = {
        {QStringLiteral("scan.pdf"), QStringLiteral("In \u201Cscan.pdf\u201D")},
        {QString(), QStringLiteral("In \u201C" "Attachment\u201D")},
        {QStringLiteral("%1 and %2.png"), QStringLiteral("In \u201C%1 and %2.png\u201D")},
    };
    for (const FileCase &c : files)
        EXPECT_EQ(FoundInFile::text({QStringLiteral("r1"), c.filename}), c.expected);

    struct MeaningCase {
        std::vector<QString> terms;
        QString expected;
    };
    // The first three terms are kept in the order given, without sorting, and the rest are dropped
    // without a count.
    const MeaningCase meanings[] = {
        {{QStringLiteral("gardening"), QStringLiteral("tomatoes"), QStringLiteral("soil"), QStringLiteral("compost"),
          QStringLiteral("spring")},
         QStringLiteral("About gardening, tomatoes, soil")},
        {{QStringLiteral("Reise")}, QStringLiteral("About Reise")},
        {{QStringLiteral("b"), QStringLiteral("a")}, QStringLiteral("About b, a")},
    };
    for (const MeaningCase &c : meanings)
        EXPECT_EQ(FoundByMeaning::text(c.terms), c.expected);
    EXPECT_EQ(FoundByMeaning::help,
              QStringLiteral("Found by meaning: these are this note's most distinctive words."));
}

TEST(NoteRowBackgrounds, PaletteFollowsTheAppearance)
{
    struct Case {
        QColor window;
        QRgb accent, fill, edge;
        double edgeAlpha;
    };
    // The 0xEC grey shows that a window need not be pure white to count as light.
    const Case cases[] = {
        {Qt::white, 0xF2701F, 0xFDE6D2, 0xF2701F, 0.22},
        {QColor(0xEC, 0xEC, 0xEC), 0xF2701F, 0xFDE6D2, 0xF2701F, 0.22},
        {QColor(0x1E, 0x1E, 0x1E), 0xFB8A3C, 0x3A2414, 0xFB8A3C, 0.3},
    };
    for (const Case &c : cases) {
        const QPalette palette = paletteWithWindow(c.window);
        // rgb() sets the top byte to 0xFF; the mask removes it so the table can hold plain
        // six-digit colours.
        EXPECT_EQ(NoteListOrange::accent(palette).rgb() & 0xFFFFFF, c.accent);
        EXPECT_EQ(NoteListOrange::selection(palette).rgb() & 0xFFFFFF, c.fill);
        EXPECT_EQ(NoteListOrange::selectionEdge(palette).rgb() & 0xFFFFFF, c.edge);
        // The tolerance covers rounding to 8 bits: 0.22 may be stored as 56/255, about 0.2196.
        EXPECT_NEAR(NoteListOrange::selectionEdge(palette).alphaF(), c.edgeAlpha, 0.005);
    }
}

TEST(NoteRowBackgrounds, SelectedRowsAreSeparateShapesAndUnselectedDrawNothing)
{
    const QPalette light = paletteWithWindow(Qt::white);
    QImage image(200, 60, QImage::Format_ARGB32);
    // A new QImage holds uninitialised pixels. Clearing it makes alpha 0 mean that nothing was
    // painted there.
    image.fill(Qt::transparent);
    QPainter painter(&image);
    NoteRowBackground::paint(&painter, QRect(0, 0, 200, 20), true, light);
    NoteRowBackground::paint(&painter, QRect(0, 20, 200, 20), true, light);
    NoteRowBackground::paint(&painter, QRect(0, 40, 200, 20), false, light);
    // Painting must be finished before the pixels are read.
    painter.end();
    // Inside: the peach fill; the 10-point margins and the 2-point gap between rows stay clear.
    EXPECT_EQ(image.pixel(100, 10), QColor(0xFD, 0xE6, 0xD2).rgba());
    EXPECT_EQ(qAlpha(image.pixel(5, 10)), 0);
    // y 19 is the last line of the first row and y 20 the first line of the second, so each row
    // gives up one line to the gap. Two selected neighbours therefore never merge.
    EXPECT_EQ(qAlpha(image.pixel(100, 19)), 0);
    EXPECT_EQ(qAlpha(image.pixel(100, 20)), 0);
    EXPECT_EQ(image.pixel(100, 30), QColor(0xFD, 0xE6, 0xD2).rgba());
    EXPECT_EQ(qAlpha(image.pixel(100, 50)), 0);
    // The border is drawn inside the shape: its top edge pixel is tinted, not the fill.
    EXPECT_NE(image.pixel(100, 1), QColor(0xFD, 0xE6, 0xD2).rgba());
    // Being different from the fill isn't enough, since an unpainted pixel would pass that too.
    EXPECT_GT(qAlpha(image.pixel(100, 1)), 0);
}
