/*
 * Checks the rules around a sealed note that don't need any keys: which PINs are accepted, how
 * text from others is cleaned for display or for a file name, and how lengths, slots and document
 * bytes are treated. pinProblem() reports the first problem it finds and uses the same idea of a
 * common PIN that SealedPIN::isCommon() and its fixed list are tested for here. The tests share no
 * state and can run in any order.
 */
#include "TovraSeal/SealedNote.h"
#include "TovraSeal/SealedNoteError.h"

#include <gtest/gtest.h>

using namespace tovra;
using Problem = SealedNote::PINProblem;

TEST(SealedPINTest, ProblemsComeInOrder)
{
    // Digits are checked before length, and length before commonness: 12a is also too short, yet
    // it reports notDigits. Only ASCII digits count. A PIN has 4 to 8 of them, so 839 is too short
    // and the nine of 839205713 are too long.
    const struct {
        QString pin;
        std::optional<Problem> problem;
    } cases[] = {
        {QStringLiteral("12a"), Problem::notDigits},
        {QStringLiteral("83920571x3"), Problem::notDigits},
        {QStringLiteral("\uff18\uff13\uff19\uff12"), Problem::notDigits}, // full-width digits
        {QStringLiteral("\u0668\u0663\u0669\u0662"), Problem::notDigits}, // Arabic-Indic digits
        {QString(), Problem::tooShort},
        {QStringLiteral("839"), Problem::tooShort},
        {QStringLiteral("839205713"), Problem::tooLong},
        {QStringLiteral("1111"), Problem::common},
        {QStringLiteral("8392"), std::nullopt},
        {QStringLiteral("48291637"), std::nullopt},
    };
    for (const auto &c : cases)
        EXPECT_EQ(SealedNote::pinProblem(c.pin), c.problem) << c.pin.toStdString();
    EXPECT_FALSE(SealedNote::isWellFormedPIN(QStringLiteral("\uff18\uff13\uff19\uff12")));
    // Being well formed covers digits and length alone, so 1111 passes here although pinProblem()
    // calls it common.
    EXPECT_TRUE(SealedNote::isWellFormedPIN(QStringLiteral("1111")));
    EXPECT_FALSE(SealedNote::isWellFormedPIN(QStringLiteral("123456789")));
}

TEST(SealedPINTest, CommonPINs)
{
    // A PIN is common if it repeats a block (474747 is 47 three times), or runs up or down by one
    // with 9 and 0 as neighbours (7890, 2109876). Eight digits are also tried as a date with day,
    // month or year first. 29 February counts in any year, so 29021900 is common although 1900 had
    // no such day, while 30 February and 31 April don't. Four digits are common as a year from
    // 1900 to 2039.
    const struct {
        const char *pin;
        bool common;
    } cases[] = {
        {"7", true},
        {"77777", true},
        {"474747", true},
        {"385385", true},
        {"38513851", true},
        {"474748", false},
        {"7890", true},
        {"890123", true},
        {"3210", true},
        {"2109876", true},
        {"2580", true}, // well known
        {"29021900", true},
        {"02292039", true},
        {"19000229", true},
        {"30021987", false},
        {"1900", true},
        {"2039", true},
        {"1899", false},
        {"2040", false},
        {"290287", false}, // six digits have no date rule
        {"31041987", false},
        {"31121987", true},
    };
    for (const auto &c : cases)
        EXPECT_EQ(SealedPIN::isCommon(QString::fromLatin1(c.pin)), c.common) << c.pin;
}

TEST(SealedPINTest, WellKnownListHasItsShape)
{
    const QSet<QString> &pins = SealedPIN::wellKnown();
    // Nine places, so that a length of 8 can be used as an index directly.
    int byLength[9] = {};
    for (const QString &pin : pins) {
        // ASSERT leaves the test at the first bad length, before that length is used as an index
        // below.
        ASSERT_TRUE(pin.size() >= 4 && pin.size() <= 8) << pin.toStdString();
        for (const QChar c : pin)
            ASSERT_TRUE(c >= u'0' && c <= u'9') << pin.toStdString();
        ++byLength[pin.size()];
    }
    // The counts by length add up to the total: 27 + 2 + 7 + 1 + 5 = 42. Whoever changes the list
    // has to change these numbers with it.
    EXPECT_EQ(pins.size(), 42);
    EXPECT_EQ(byLength[4], 27);
    EXPECT_EQ(byLength[5], 2);
    EXPECT_EQ(byLength[6], 7);
    EXPECT_EQ(byLength[7], 1);
    EXPECT_EQ(byLength[8], 5);
}

TEST(SealedTextTest, DisplayTextCleansTextFromOthers)
{
    // A run of white space becomes one space, also when a dropped character stands inside it, and
    // the ends are trimmed. The limit counts what a reader sees as one character: e with its
    // accent is one, and so is a flag of two code points. Cutting comes after trimming, so "ab cd"
    // at 3 keeps its space. The joiner is dropped before counting, which splits the joined emoji
    // and leaves just the first part at limit 1.
    const struct {
        QString text;
        int limit;
        QString shown;
    } cases[] = {
        {QStringLiteral(" \t\u0001\u200b\n "), 100, QString()},
        {QStringLiteral("a\n\tb"), 100, QStringLiteral("a b")},
        {QStringLiteral("a\u200bb"), 100, QStringLiteral("ab")},
        {QStringLiteral("a \u200b b"), 100, QStringLiteral("a b")},
        {QStringLiteral("  lead and trail  "), 100, QStringLiteral("lead and trail")},
        {QStringLiteral("a\u2028b\u2029c"), 100, QStringLiteral("a b c")},          // separators are white space
        {QStringLiteral("x\u202ey\ue000z\U000E0001"), 100, QStringLiteral("xyz")}, // format, private use, tag
        {QStringLiteral("a\U0010FFFEb"), 100, QStringLiteral("ab")},               // unassigned
        {QStringLiteral("abc"), 0, QString()},
        {QStringLiteral("abc"), -3, QString()},
        {QStringLiteral("ab cd"), 3, QStringLiteral("ab ")},
        {QStringLiteral("e\u0301e\u0301e\u0301"), 2, QStringLiteral("e\u0301e\u0301")},
        {QStringLiteral("\U0001F1F5\U0001F1F9x"), 1, QStringLiteral("\U0001F1F5\U0001F1F9")}, // one flag
        {QStringLiteral("\U0001F469\u200D\U0001F4BB"), 1, QStringLiteral("\U0001F469")},     // the joiner is Cf
    };
    for (const auto &c : cases)
        EXPECT_EQ(SealedNote::displayText(c.text, c.limit), c.shown) << c.text.toStdString();
    // A lone surrogate is dropped too.
    QString lone = QStringLiteral("ab");
    // Put in by hand, since a string literal can't contain half of a surrogate pair.
    lone.insert(1, QChar(0xD800));
    EXPECT_EQ(SealedNote::displayText(lone, 10), QStringLiteral("ab"));
}

TEST(SealedTextTest, SafeFileNames)
{
    const QString fallback = QStringLiteral("Sealed note");
    // Nothing is left once separators, dots and spaces are gone, so the fallback name is used.
    EXPECT_EQ(SealedNote::safeFileName(QStringLiteral(" ./:\\.. / "), fallback), fallback);
    // Leading dots go, so that the file isn't hidden on Unix systems.
    EXPECT_EQ(SealedNote::safeFileName(QStringLiteral("... hidden"), fallback), QStringLiteral("hidden"));
    EXPECT_EQ(SealedNote::safeFileName(QStringLiteral("a/b:c\\d"), fallback), QStringLiteral("abcd"));
    // Shortening mustn't leave a space at the end: the tail is cut off and the space before it
    // goes as well, which leaves the 119 letters.
    const QString longTitle = QString(119, u'x') + QStringLiteral(" tail");
    EXPECT_EQ(SealedNote::safeFileName(longTitle, fallback), QString(119, u'x'));
}

TEST(SealedLimitsTest, PaddingAndSlots)
{
    // Short lengths, zero included, are filled up to 16384. Above that the step grows with the
    // length: 16385 goes to 17 * 1024 = 17408, 32769 to 17 * 2048 = 34816, and 1000000 to 62 *
    // 16384 = 1015808. A length already on a step, such as 51380224 = 49 * 1048576, stays.
    const struct {
        std::int64_t length, padded;
    } cases[] = {
        {0, 16384}, {16384, 16384}, {16385, 17408}, {32769, 34816}, {100000, 100352}, {1000000, 1015808},
        {51380224, 51380224},
    };
    for (const auto &c : cases)
        EXPECT_EQ(SealedNote::paddedLength(c.length), c.padded) << c.length;
    EXPECT_EQ(SealedNote::slotsFor(1), 10);
    // Ten still fit the small size, and the eleventh moves to 32, so the slot count shows just a
    // range.
    EXPECT_EQ(SealedNote::slotsFor(10), 10);
    EXPECT_EQ(SealedNote::slotsFor(11), 32);
    EXPECT_EQ(SealedNote::typeIdentifier(), QStringLiteral("app.tovranotes.sealed-note"));
}

TEST(SealedLimitsTest, DocumentBytesTakeOnlyAnObject)
{
    // White space around the object is cut off, while the spacing inside it is kept as written.
    EXPECT_EQ(SealedNote::documentBytes(" \n{\"a\": 1}\t"), "{\"a\": 1}");
    // Two objects in a row are refused like an unclosed one. The last case has a byte that isn't
    // UTF-8 inside a string, which SealedJSON's root() would let pass, so this check is stricter.
    for (const QByteArray &document : {QByteArray("[]"), QByteArray("\"x\""), QByteArray("{"), QByteArray("{}{}"),
                                      QByteArray("{\"a\":\"\xff\"}")}) {
        try {
            SealedNote::documentBytes(document);
            ADD_FAILURE() << document.toStdString();
        } catch (const SealedNoteError &error) {
            // The reason isn't told apart: these inputs all give the same error.
            EXPECT_EQ(error, SealedNoteError::invalidNote(QStringLiteral("the document isn't a JSON object")));
        }
    }
}
