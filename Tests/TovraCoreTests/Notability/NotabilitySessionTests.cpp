/*
 * Feeds small session and metadata plists to the NotabilityFormat reader and checks what it keeps,
 * drops or refuses. SessionArchive builds data whose parts agree, and a test then spoils or omits
 * one of them, so that the result can be put down to that part. Three outcomes are told apart: a
 * Failure for the whole session, a stroke or picture dropped while its neighbours stay, and a
 * field left unset or at its default. Where limits are given as four numbers, they are for
 * strokes, points, pictures and text length, in that order.
 */
#include "NotabilitySessionTestSupport.h"

#include "TovraNotability/NotabilityFormat.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace tovra {
namespace {

namespace K = NotabilityFormat::Key;
using test::SessionArchive;
using SV = SessionArchive::Value;
using SF = SessionArchive::Fields;

// Success becomes "(read)", so one string comparison covers both outcomes and a table can mix
// them.
QString sessionReason(const QByteArray &bytes, const NotabilityFormat::Limits &limits = {})
{
    try {
        NotabilityFormat::session(bytes, limits);
        return QStringLiteral("(read)");
    } catch (const NotabilityFormat::Failure &failure) {
        return failure.reason();
    }
}

TEST(NotabilitySessionReader, FindsTheRootAndRichText)
{
    {
        SessionArchive a;
        // There is no "$0" entry here, so the session is found under "root". The flag and the
        // curves were never written: a missing highlighterBehindText reads as true, and missing
        // ink as no curves.
        const auto s = NotabilityFormat::session(a.session({}, {{K::name, a.text(QStringLiteral("Via root"))}},
                                                           QStringLiteral("root")));
        EXPECT_EQ(s.name, QStringLiteral("Via root"));
        EXPECT_TRUE(s.highlighterBehindText);
        EXPECT_TRUE(s.curves.empty());
    }
    {
        SessionArchive a;
        const SV first = a.object({{K::richText, a.object({})}, {K::name, a.text(QStringLiteral("zero"))}});
        const SV second = a.object({{K::richText, a.object({})}, {K::name, a.text(QStringLiteral("root"))}});
        // Both entries are usable sessions, and "$0" wins although "root" is listed first. For
        // metadata the preference is the other way round, as the last test shows.
        EXPECT_EQ(NotabilityFormat::session(a.w.encoded({{QStringLiteral("root"), second}, {QStringLiteral("$0"), first}})).name,
                  QStringLiteral("zero"));
    }
    SessionArchive a;
    // The entry is there under the right name but is an array and not a dictionary, which counts
    // as having no session.
    const SV list = a.w.add(SV::array({}));
    EXPECT_EQ(sessionReason(a.w.encoded({{QStringLiteral("$0"), list}})), QStringLiteral("Session.plist has no session"));
    EXPECT_EQ(sessionReason(a.w.encoded({{QStringLiteral("other"), a.object({})}})),
              QStringLiteral("Session.plist has no session"));
    // A name alone doesn't make a session. The root is found here, so the reason names the missing
    // richText instead.
    EXPECT_EQ(sessionReason(a.w.encoded({{QStringLiteral("$0"), a.object({{K::name, a.text(QStringLiteral("n"))}})}})),
              QStringLiteral("Session.plist has no richText"));
    EXPECT_TRUE(sessionReason("bplist00 not really").startsWith(QStringLiteral("Session.plist isn't a keyed archive: ")));
}

TEST(NotabilitySessionReader, ReadsRootFieldsPaperAndWidth)
{
    SessionArchive a;
    const SV attributes = a.object({{K::paperSize, a.text(QStringLiteral("A4"))},
                                       {K::paperOrientation, a.text(QStringLiteral("landscape"))},
                                       {K::lineStyle, a.text(QStringLiteral("grid:0.25"))}});
    const SV layout = a.object({{K::paperAttributes, attributes}});
    const auto s = NotabilityFormat::session(
        a.session({{K::reflowState, a.object({{K::pageWidth, SV::realNumber(36)}})},
                   {K::pdfFiles, a.array({a.text(QStringLiteral("a.pdf")), a.text(QStringLiteral("b.pdf"))})}},
                  {{K::creationDate, SV::date(0)},
                   {K::highlighterBehindText, SV::boolean(false)},
                   {K::paperLayout, layout}}));
    // Archived dates are seconds since the start of 2001 in UTC, so 0 is that very moment.
    EXPECT_EQ(s.created, QDateTime(QDate(2001, 1, 1), QTime(0, 0), Qt::UTC));
    EXPECT_FALSE(s.highlighterBehindText);
    EXPECT_EQ(s.paper.size, QStringLiteral("A4"));
    EXPECT_EQ(s.paper.orientation, QStringLiteral("landscape"));
    EXPECT_EQ(s.paper.lineStyle, QStringLiteral("grid:0.25"));
    EXPECT_FALSE(s.paper.identifier);
    EXPECT_EQ(s.documentWidth, 36.0);
    EXPECT_EQ(s.pdfCount, 2);

    // Widths from 36 to 14400 are kept, both ends included; 36 itself was read above. One outside
    // the range is left unset and the session still reads.
    for (const auto &[width, kept] : std::vector<std::pair<double, bool>>{{35.9, false}, {14400, true}, {14400.5, false}}) {
        SessionArchive b;
        const auto read =
            NotabilityFormat::session(b.session({{K::reflowState, b.object({{K::pageWidth, SV::realNumber(width)}})}}));
        EXPECT_EQ(read.documentWidth.has_value(), kept) << width;
    }
}

TEST(NotabilitySessionReader, RefusesInkThatDoesNotAddUp)
{
    // The ink has two strokes of two and one points, and the limits are exactly 2 strokes and 3
    // points. The unspoiled ink therefore just fits, and raising either count by one goes over.
    const auto with = [](const std::function<void(SF &)> &spoil) {
        SessionArchive a;
        SF ink = SessionArchive::ink({{1, 2, 3, 4}, {5, 6}});
        spoil(ink);
        return sessionReason(a.session(a.overlay(ink)), NotabilityFormat::Limits{2, 3, 10, 10});
    };
    // Replaces the value of a key that is already there. An unknown key would change nothing, and
    // the case would then come out as "(read)".
    const auto set = [](SF &f, QLatin1String key, SV v) {
        for (auto &[k, value] : f) {
            if (k == key)
                value = v;
        }
    };
    // "both wrong" fixes the order of the checks, strokes before points. Three points need 3 * 2 *
    // 4 = 24 bytes, so 23 don't match, and colours of the wrong type count as a mismatch too. The
    // counts {0, 3} do add up to 3 but are refused for the empty stroke, while {2, 2} gives 4.
    struct Case {
        const char *name;
        std::function<void(SF &)> spoil;
        const char *reason;
    } cases[] = {
        {"as built", [](SF &) {}, "(read)"},
        {"one stroke over", [&](SF &f) { set(f, K::numCurves, SV::integer(3)); }, "too many strokes"},
        {"negative strokes", [&](SF &f) { set(f, K::numCurves, SV::integer(-1)); }, "too many strokes"},
        {"both wrong", [&](SF &f) { set(f, K::numCurves, SV::integer(-1)); set(f, K::numPoints, SV::integer(-1)); },
         "too many strokes"},
        {"negative points", [&](SF &f) { set(f, K::numPoints, SV::integer(-1)); }, "too many points"},
        {"points over", [&](SF &f) { set(f, K::numPoints, SV::integer(4)); }, "too many points"},
        {"points a byte short",
         [&](SF &f) { set(f, K::curvesPoints, SV::data(QByteArray(23, '\0'))); },
         "the ink's arrays don't match its counts"},
        {"colours missing", [&](SF &f) { set(f, K::curvesColors, SV::string(QStringLiteral("x"))); },
         "the ink's arrays don't match its counts"},
        {"a stroke of no points", [&](SF &f) { set(f, K::curvesNumPoints, SessionArchive::int32s({0, 3})); },
         "the strokes' point counts don't add up"},
        {"counts one over", [&](SF &f) { set(f, K::curvesNumPoints, SessionArchive::int32s({2, 2})); },
         "the strokes' point counts don't add up"},
    };
    for (const auto &c : cases)
        EXPECT_EQ(with(c.spoil), QString::fromLatin1(c.reason)) << c.name;

    // No counts, or none of them strokes, is a session without ink.
    SessionArchive a;
    // With zero strokes, the five points claimed beside them are not held against the session. A
    // missing stroke count is treated the same way.
    EXPECT_TRUE(NotabilityFormat::session(a.session(a.overlay({{K::numCurves, SV::integer(0)}, {K::numPoints, SV::integer(5)}})))
                    .curves.empty());
    EXPECT_TRUE(NotabilityFormat::session(a.session(a.overlay({{K::numPoints, SV::integer(5)}}))).curves.empty());
}

TEST(NotabilitySessionReader, DropsUnusableStrokesAndKeepsTheirNeighboursValues)
{
    const float nan = std::numeric_limits<float>::quiet_NaN();
    SessionArchive a;
    // Each stroke has four points. The second is dropped for its coordinate of 1e7, while -9999999
    // in the third, just inside that size, is kept. The bound therefore excludes 1e7 itself.
    SF ink = SessionArchive::ink({{0, 0, 1, 1, 2, 2, 3, 3}, {1e7f, 0, 1, 1, 2, 2, 3, 3}, {-9999999, 0, 1, 1, 2, 2, 3, 3}});
    // Widths and forces go by anchor and not by point. Four points of a cubic curve have two
    // anchors, its ends, so three strokes make six.
    ink.emplace_back(K::numFractionalWidths, SV::integer(6));
    ink.emplace_back(K::curvesFractionalWidths, SessionArchive::floats({0, 1, 2, 3, 4, nan}));
    ink.emplace_back(K::curvesForces, SessionArchive::floats({0, 1, 2, 3, std::numeric_limits<float>::infinity(), 5}));
    ink.emplace_back(K::curvesStyles, SV::data(QByteArray("\x04\x05", 2))); // one short: all pens
    const auto s = NotabilityFormat::session(a.session(a.overlay(ink)));
    ASSERT_EQ(s.curves.size(), 2u);
    EXPECT_EQ(s.curves[0].points, (std::vector<double>{0, 0, 1, 1, 2, 2, 3, 3}));
    EXPECT_EQ(s.curves[1].points[0], -9999999);
    // This is the third stroke of the input, and it must get the third pair of values: the dropped
    // stroke still uses up its own pair, {2, 3}. Of {4, nan} the unusable number becomes 1, and
    // likewise the infinity in the forces {inf, 5}.
    EXPECT_EQ(s.curves[1].fractionalWidths, (std::vector<double>{4, 1}));
    EXPECT_EQ(s.curves[1].forces, (std::vector<double>{1, 5}));
    EXPECT_EQ(s.curves[1].style, NotabilityFormat::Style::pen);
    EXPECT_EQ(s.curves[1].color, QByteArray("\x00\x00\x00\xff", 4));
    EXPECT_EQ(s.curves[1].width, 2);

    // A wrong anchor total drops both; a missing force array drops only the forces.
    for (const auto &[total, forces, widths, hasForces] :
         std::vector<std::tuple<int, bool, bool, bool>>{{5, true, false, false}, {6, false, true, false}}) {
        SessionArchive b;
        SF f = SessionArchive::ink({{0, 0, 1, 1, 2, 2, 3, 3}, {0, 0, 1, 1, 2, 2, 3, 3}, {0, 0, 1, 1, 2, 2, 3, 3}});
        // These three strokes have six anchors again, so a total of 5 is wrong even though both
        // arrays hold six values.
        f.emplace_back(K::numFractionalWidths, SV::integer(total));
        f.emplace_back(K::curvesFractionalWidths, SessionArchive::floats({1, 1, 1, 1, 1, 1}));
        if (forces)
            f.emplace_back(K::curvesForces, SessionArchive::floats({1, 1, 1, 1, 1, 1}));
        const auto read = NotabilityFormat::session(b.session(b.overlay(f)));
        EXPECT_EQ(read.curves[0].fractionalWidths.has_value(), widths) << total;
        EXPECT_EQ(read.curves[0].forces.has_value(), hasForces) << total;
    }
}

TEST(NotabilitySessionReader, NumberListsAndPackedArrays)
{
    using N = std::optional<std::vector<double>>;
    // Nested braces are flattened into one list, and a space after the comma is optional. One bad
    // item refuses the whole text: a tab, a word, nan, or 1e999, which is too large for a double.
    // Empty braces give an empty list, which is not the same as nullopt.
    const std::pair<const char *, N> cases[] = {
        {"{12.5, 40}", N({12.5, 40})},
        {"{12.5,40}", N({12.5, 40})},
        {"{{0, 0}, {100, 50}}", N({0, 0, 100, 50})},
        {"{+1e2, -3}", N({100, -3})},
        {"{1,\t2}", std::nullopt},
        {"{nan, 1}", std::nullopt},
        {"{1e999, 1}", std::nullopt},
        {"{a, 1}", std::nullopt},
        {"{}", N(std::vector<double>{})},
    };
    for (const auto &[text, expected] : cases)
        EXPECT_EQ(NotabilityFormat::numbers(QString::fromLatin1(text)), expected) << text;
    // The text is valid up to the 200 spaces after it, and with them it is refused.
    EXPECT_EQ(NotabilityFormat::numbers(QStringLiteral("{1, 2}") + QString(200, QLatin1Char(' '))), std::nullopt);
    EXPECT_EQ(NotabilityFormat::numbers(std::nullopt), std::nullopt);

    // The length is passed because the literal contains zero bytes. The numbers are little-endian,
    // four bytes each.
    const QByteArray two("\x01\x00\x00\x00\xff\xff\xff\xff", 8);
    EXPECT_EQ(NotabilityFormat::int32s(two, 2), (std::vector<std::int32_t>{1, -1}));
    // The data must be exactly four bytes per item: eight bytes are too many for one number and
    // seven too few for two. A negative count is refused as well.
    EXPECT_EQ(NotabilityFormat::int32s(two, 1), std::nullopt);
    EXPECT_EQ(NotabilityFormat::int32s(two.left(7), 2), std::nullopt);
    EXPECT_EQ(NotabilityFormat::floats(two, -2), std::nullopt);
    EXPECT_EQ(NotabilityFormat::floats(QByteArray("\x00\x00\xc0\x3f", 4), 1), (std::vector<double>{1.5}));
}

TEST(NotabilitySessionReader, ReadsPicturesAndCountsOtherMedia)
{
    SessionArchive a;
    const QString path = QStringLiteral("Images/a.png");
    // Only the first two survive as pictures. The third has three numbers for its origin, the
    // fourth a width of 0, and the fifth the class of another kind of media although its fields
    // would do for a picture. These three are counted as other media.
    std::vector<SV> media = {
        a.picture(path, QStringLiteral("{12.5, 40}"), QStringLiteral("{100, 50}"), QStringLiteral("{{0, 0}, {100, 50}}"),
                  QStringLiteral("NBImageMediaObject")),
        a.picture(path, QStringLiteral("{1, 2}"), QStringLiteral("{3, 4}"), QStringLiteral("{{0, 0}, {0, 50}}")),
        a.picture(path, QStringLiteral("{12.5, 40, 3}"), QStringLiteral("{3, 4}")),
        a.picture(path, QStringLiteral("{1, 2}"), QStringLiteral("{0, 10}")),
        a.picture(path, QStringLiteral("{1, 2}"), QStringLiteral("{3, 4}"), std::nullopt, QStringLiteral("NBAudioMediaObject")),
    };
    const auto s = NotabilityFormat::session(a.session({{K::mediaObjects, a.array(media)}}));
    ASSERT_EQ(s.images.size(), 2u);
    EXPECT_EQ(s.otherMedia, 3);
    EXPECT_EQ(s.images[0].relativePath, path);
    EXPECT_EQ((std::vector<double>{s.images[0].x, s.images[0].y, s.images[0].width, s.images[0].height}),
              (std::vector<double>{12.5, 40, 100, 50}));
    EXPECT_EQ(s.images[0].crop, (std::vector<double>{0, 0, 100, 50}));
    // The crop {{0, 0}, {0, 50}} has no width, so it is dropped, but the picture itself stays.
    EXPECT_FALSE(s.images[1].crop);

    const auto limited = [](int pictures) {
        SessionArchive b;
        std::vector<SV> items;
        for (int i = 0; i < pictures; ++i)
            items.push_back(b.picture(QStringLiteral("p"), QStringLiteral("{0, 0}"), QStringLiteral("{1, 1}")));
        items.push_back(b.object({})); // other media never count toward the limit
        return sessionReason(b.session({{K::mediaObjects, b.array(items)}}), NotabilityFormat::Limits{10, 10, 2, 10});
    };
    // Two pictures and one other object make three items against a limit of 2. That this reads
    // shows that the limit is inclusive and applies to pictures only.
    EXPECT_EQ(limited(2), QStringLiteral("(read)"));
    EXPECT_EQ(limited(3), QStringLiteral("too many pictures"));
}

TEST(NotabilitySessionReader, ReadsTheTypedTextWithinItsLimit)
{
    // The text can be in two places: directly in the attributed string, or one level deeper under
    // the backing string. The archive is passed in by reference since the values must belong to
    // the one that encodes them.
    const auto rich = [](SessionArchive &a, const QString &first, const QString &backing) {
        return SF{{K::attributedString, a.dictionary({{QString(K::stringKey), a.text(first)}})},
                      {K::backingString,
                       a.object({{K::backingStringCoding, a.dictionary({{QString(K::stringKey), a.text(backing)}})}})}};
    };
    SessionArchive a;
    // An empty first text counts as missing and the backing text is used. When both have content,
    // the first one wins.
    EXPECT_EQ(NotabilityFormat::session(a.session(rich(a, QString(), QStringLiteral("backing")))).text,
              QStringLiteral("backing"));
    EXPECT_EQ(NotabilityFormat::session(a.session(rich(a, QStringLiteral("first"), QStringLiteral("backing")))).text,
              QStringLiteral("first"));

    // This character lies outside the basic plane and takes two UTF-16 units in a QString. "ab"
    // with it is 4 units and fits the limit of 4. "abc" with it is 5 units and is refused although
    // it is only four characters, so the limit counts units.
    const QString astral = QString::fromUcs4(U"\U0001F600");
    const NotabilityFormat::Limits limits{10, 10, 10, 4};
    EXPECT_EQ(sessionReason(a.session(rich(a, QStringLiteral("ab") + astral, {})), limits), QStringLiteral("(read)"));
    EXPECT_EQ(sessionReason(a.session(rich(a, QStringLiteral("abc") + astral, {})), limits), QStringLiteral("too much text"));
}

TEST(NotabilitySessionReader, ReadsMetadataOrNothing)
{
    SessionArchive a;
    const SV root = a.object({{K::noteName, a.text(QStringLiteral("From root"))},
                                 {K::noteModified, SV::date(86400)}});
    const SV zero = a.object({{K::noteName, a.text(QStringLiteral("From $0"))}});
    // "root" is preferred here although "$0" comes first, the reverse of the session's rule. The
    // date 86400 is one day in seconds, hence 2 January 2001.
    const auto m = NotabilityFormat::metadata(a.w.encoded({{QStringLiteral("$0"), zero}, {QStringLiteral("root"), root}}));
    ASSERT_TRUE(m);
    EXPECT_EQ(m->name, QStringLiteral("From root"));
    EXPECT_EQ(m->modified, QDateTime(QDate(2001, 1, 2), QTime(0, 0), Qt::UTC));
    EXPECT_FALSE(m->subject);
    EXPECT_EQ(NotabilityFormat::metadata(a.w.encoded({{QStringLiteral("$0"), zero}}))->name, QStringLiteral("From $0"));
    // An archive with no entry and bytes that are no archive both give nullopt. The metadata
    // reader doesn't throw here, so a caller can go on without it.
    EXPECT_EQ(NotabilityFormat::metadata(a.w.encoded({})), std::nullopt);
    EXPECT_EQ(NotabilityFormat::metadata("not an archive"), std::nullopt);
}

} // namespace
} // namespace tovra
