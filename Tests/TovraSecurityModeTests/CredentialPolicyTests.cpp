#include "TovraSecurityMode/CommonCredentials.h"
#include "TovraSecurityMode/CredentialGenerator.h"
#include "TovraSecurityMode/CredentialPolicy.h"
#include "TovraSecurityMode/SecureCredential.h"

#include <QtCore/QDebug>
#include <QtCore/QRegularExpression>

#include <gtest/gtest.h>

#include <sstream>

using namespace tovra;
using P = CredentialProblem;

namespace {

struct Case {
    const char *text;
    CredentialKind kind;
    CredentialProblems expected;
};

const CredentialKind pin = CredentialKind::numeric;
const CredentialKind code = CredentialKind::alphanumeric;

} // namespace

TEST(CredentialPolicy, ProblemsOfSingleCredentials)
{
    const Case cases[] = {
        // lengths first
        {"", pin, {P::tooShort}},
        {"", code, {P::tooShort}},
        {"12a", pin, {P::notDigits, P::tooShort, P::repeated}},
        {"4 seasons apart", pin, {P::notDigits}},
        // a passcode of digits needs twelve and is judged as a PIN
        {"3971502846", code, {P::tooShort}},
        {"397150284613", code, {}},
        {"397150284613", pin, {}},
        // a too-short PIN still gets its patterns
        {"11111", pin, {P::tooShort, P::repeated}},
        // runs of five by steps 0, 1, 2 and across the 9-0 wrap
        {"930777774218", pin, {P::repeated}},
        {"930246813718", pin, {P::sequential}},
        {"937890124718", pin, {P::sequential}},
        {"936781940718", pin, {}},
        // halves and palindromes
        {"385583927104", pin, {P::repeated}},
        {"483927483927", pin, {P::repeated}},
        // dates and years
        {"931985061274", pin, {P::date}},
        {"930229200074", pin, {P::date}},
        {"930229190174", pin, {}},
        {"931999203174", pin, {P::date}},
        // keypad lines
        {"951753852014", pin, {P::keyboardPattern}},
        // common PINs anywhere inside
        {"938412345678", pin, {P::sequential, P::common}},
        {"959715935703", pin, {P::common}},
        // passcodes
        {"qwertyuiop", code, {P::keyboardPattern, P::common}},
        {"qwertyuiopas", code, {P::singleWord}},
        {"Password123", code, {P::common}},
        {"P@ssw0rd!!", code, {P::common}},
        {"!!dragonfly!", code, {P::singleWord}},
        {"xyz-shelf-lamp-river", code, {}},
        {"abcdefghijk", code, {P::sequential, P::singleWord}},
        {"7a8b9c0d1e2f", code, {}},
    };
    for (const Case &c : cases)
        EXPECT_EQ(CredentialPolicy::problems(QString::fromUtf8(c.text), c.kind), c.expected) << c.text;
}

TEST(CredentialPolicy, LengthLimitsCountCharactersNotBytes)
{
    const QString x128 = QString(64, QLatin1Char('q')) + QString(64, QLatin1Char('z'));
    EXPECT_FALSE(CredentialPolicy::problems(x128, code).contains(P::tooLong));
    EXPECT_TRUE(CredentialPolicy::problems(x128, code).contains(P::repeated));
    EXPECT_EQ(CredentialPolicy::problems(x128 + QLatin1Char('q'), code), CredentialProblems{P::tooLong});
    // Ten characters with combining marks are ten, not twenty.
    const QString marked = QString::fromUtf8("m\u0301x\u0301k\u0301q\u0301b\u0301w\u0301r\u0301t\u0301p\u0301v\u0301");
    EXPECT_FALSE(CredentialPolicy::problems(marked, code).contains(P::tooShort));
}

TEST(CredentialPolicy, RelationsBetweenTheTwoCredentials)
{
    const struct {
        const char *alternative, *primary;
        CredentialProblems expected;
    } cases[] = {
        {"river-lamp-shelf", "river-lamp-shelf", {P::sameAsPrimary}},
        {"River-Lamp-Shelf", "river-lamp-shelf", {P::nearPrimary}},
        {"rievr-lamp-shelf", "river-lamp-shelf", {P::nearPrimary}},
        {"river-lamp-shelf!", "river-lamp-shelf", {P::nearPrimary, P::extendsPrimary}},
        {"river-lamp-shelf-22", "river-lamp-shelf", {P::extendsPrimary}},
        {"river-lamp", "river-lamp-shelf", {P::extendsPrimary}},
        {"flehs-pmal-revir", "river-lamp-shelf", {P::reversedPrimary}},
        {"abcabcabc", "abc", {P::extendsPrimary}},
        {"x", "", {P::nearPrimary, P::extendsPrimary}},
        {"xy", "", {P::extendsPrimary}},
        {"quiet-ocean-beam", "river-lamp-shelf", {}},
    };
    for (const auto &c : cases)
        EXPECT_EQ(CredentialPolicy::relationProblems(QString::fromUtf8(c.alternative), QString::fromUtf8(c.primary)),
                  c.expected)
            << c.alternative << " / " << c.primary;
}

TEST(CredentialPolicy, BuildingBlocks)
{
    const auto chars = [](const char *t) { return CredentialPolicy::characters(QString::fromUtf8(t)); };
    EXPECT_TRUE(CredentialPolicy::isSequential(chars("890")));
    EXPECT_TRUE(CredentialPolicy::isSequential(chars("210")));
    EXPECT_TRUE(CredentialPolicy::isSequential(chars("cba")));
    EXPECT_FALSE(CredentialPolicy::isSequential(chars("ab")));
    EXPECT_TRUE(CredentialPolicy::isDoubled(chars("")));
    EXPECT_TRUE(CredentialPolicy::isDoubled(chars("aabbcc")));
    EXPECT_FALSE(CredentialPolicy::isDoubled(chars("aab")));
    EXPECT_EQ(CredentialPolicy::longestConstantStep({}), std::make_pair(0, 0));
    EXPECT_EQ(CredentialPolicy::longestConstantStep({1, 3, 5, 7}), std::make_pair(4, 2));
    EXPECT_EQ(CredentialPolicy::longestConstantStep({4, 4}), std::make_pair(2, 0));
    EXPECT_TRUE(CredentialPolicy::validDate(2000, 2, 29));
    EXPECT_FALSE(CredentialPolicy::validDate(1900, 2, 29));
    EXPECT_FALSE(CredentialPolicy::validDate(2040, 1, 1));
    EXPECT_EQ(CredentialPolicy::keypadCoverage(chars("qwe9zxc")), 6);
    EXPECT_EQ(CredentialPolicy::editDistance(chars("abcd"), chars("abdc")), 1);
    EXPECT_EQ(CredentialPolicy::editDistance(chars(""), chars("abc")), 3);
    EXPECT_EQ(CredentialPolicy::leetReadings(chars("p1|3")), (QStringList{"pile", "plle"}));
}

TEST(CommonCredentials, ListsHaveTheirSizesAndForms)
{
    EXPECT_EQ(CommonCredentials::list().size(), 99);
    EXPECT_EQ(CommonCredentials::words().size(), 205);
    EXPECT_EQ(CommonCredentials::commonPINs().size(), 77);
    int digits = 0, letters = 0, nonAscii = 0;
    for (const QString &entry : CommonCredentials::list()) {
        EXPECT_TRUE(entry.size() >= 8 && entry.size() <= 13) << entry.toStdString();
        EXPECT_EQ(entry, entry.toLower());
        digits += entry.size() == 8 && std::all_of(entry.begin(), entry.end(), [](QChar c) { return c.isDigit(); });
        if (std::all_of(entry.begin(), entry.end(), [](QChar c) { return c.isLetter(); })) {
            ++letters;
            EXPECT_TRUE(CommonCredentials::words().contains(entry));
        }
    }
    EXPECT_EQ(digits, 37);
    EXPECT_EQ(letters, 3);
    for (const QString &word : CommonCredentials::words()) {
        EXPECT_TRUE(word.size() >= 3 && word.size() <= 13);
        EXPECT_EQ(word, CredentialPolicy::normalized(word));
        nonAscii += std::any_of(word.begin(), word.end(), [](QChar c) { return c.unicode() > 0x7f; });
    }
    EXPECT_EQ(nonAscii, 2);
    // The digit entries of the list come first, sorted, then the six-digit PINs.
    const QStringList &pins = CommonCredentials::commonPINs();
    EXPECT_TRUE(std::is_sorted(pins.begin(), pins.begin() + 37));
    EXPECT_TRUE(std::all_of(pins.begin() + 37, pins.end(), [](const QString &p) { return p.size() == 6; }));
}

TEST(CommonCredentials, APinHoldingAnEntryAnywhereIsCommon)
{
    EXPECT_TRUE(CommonCredentials::containsCommonPIN(QStringLiteral("12345678")));
    EXPECT_TRUE(CommonCredentials::containsCommonPIN(QStringLiteral("90124444444455")));
    EXPECT_TRUE(CommonCredentials::containsCommonPIN(QStringLiteral("9301597539")));
    EXPECT_FALSE(CommonCredentials::containsCommonPIN(QStringLiteral("1592637480")));
    EXPECT_TRUE(CredentialPolicy::problems(QStringLiteral("WELCOME123"), code).contains(P::common));
}

TEST(CredentialGenerator, UniformDropsBiasedBytes)
{
    // Bytes 250..255 are refused for digits; the next batch supplies the rest.
    QList<QByteArray> batches = {QByteArray::fromHex("fafbfcfdfeff00090a"), QByteArray::fromHex("0b0c0d0e0f10111213")};
    int asked = 0;
    const CredentialGenerator::ByteSource source = [&](int count) {
        EXPECT_EQ(count, 9);
        return batches[asked++ % batches.size()];
    };
    EXPECT_EQ(CredentialGenerator::uniform(9, 10, source), (QList<int>{0, 9, 0, 1, 2, 3, 4, 5, 6}));
    EXPECT_EQ(asked, 2);
    // For letters 253..255 are refused and 252 is the last accepted.
    const CredentialGenerator::ByteSource letters = [](int count) { return QByteArray(count, char(0xfc)); };
    EXPECT_EQ(CredentialGenerator::uniform(2, 23, letters), (QList<int>{252 % 23, 252 % 23}));
    EXPECT_TRUE(CredentialGenerator::uniform(0, 10).isEmpty());
}

TEST(CredentialGenerator, DrawsHaveTheirFormsAndPassTheRules)
{
    const QRegularExpression pinForm(QStringLiteral("^[0-9]{12}$"));
    const QRegularExpression codeForm(QStringLiteral("^([a-hjkmnp-z]{4}-){3}[a-hjkmnp-z]{4}$"));
    for (int i = 0; i < 20; ++i) {
        const QString p = CredentialGenerator::random(CredentialKind::numeric);
        EXPECT_TRUE(pinForm.match(p).hasMatch());
        EXPECT_TRUE(CredentialPolicy::problems(p, pin).isEmpty());
        const QString q = CredentialGenerator::random(CredentialKind::numeric, p);
        EXPECT_TRUE(CredentialPolicy::relationProblems(q, p).isEmpty());
        EXPECT_TRUE(CredentialPolicy::relationProblems(p, q).isEmpty());
        EXPECT_TRUE(codeForm.match(CredentialGenerator::random(CredentialKind::alphanumeric)).hasMatch());
    }
    EXPECT_EQ(CredentialGenerator::readable(QStringLiteral("123456789012"), pin), QStringLiteral("1234 5678 9012"));
    EXPECT_EQ(CredentialGenerator::readable(QStringLiteral("1234567890123"), pin), QStringLiteral("1234 5678 9012 3"));
    EXPECT_EQ(CredentialGenerator::readable(QStringLiteral("abcd-efgh"), code), QStringLiteral("abcd-efgh"));
    EXPECT_NEAR(CredentialGenerator::bits(code), 16 * std::log2(23.0), 1e-9);
}

TEST(SecureCredential, HoldsCanonicalBytesAndNeverPrintsThem)
{
    SecureCredential composed(QString::fromUtf8("caf\u00e9-river-lamp"), code);
    SecureCredential decomposed(QString::fromUtf8("cafe\u0301-river-lamp"), code);
    EXPECT_EQ(composed.copyBytes(), decomposed.copyBytes());
    EXPECT_EQ(CredentialPolicy::problems(composed),
              CredentialPolicy::problems(QString::fromUtf8("caf\u00e9-river-lamp"), code));

    std::ostringstream printed, streamed;
    PrintTo(composed, &printed);
    streamed << composed;
    QString debugged;
    QDebug(&debugged) << composed;
    EXPECT_EQ(printed.str(), "SecureCredential(redacted)");
    EXPECT_EQ(streamed.str(), "SecureCredential(redacted)");
    EXPECT_EQ(debugged.trimmed(), QStringLiteral("SecureCredential(redacted)"));
    EXPECT_EQ(::testing::PrintToString(composed), "SecureCredential(redacted)");

    EXPECT_FALSE(composed.isEmpty());
    composed.wipe();
    EXPECT_TRUE(composed.isEmpty());
    EXPECT_TRUE(composed.copyBytes().isEmpty());
    composed.wipe();
    EXPECT_TRUE(composed.isEmpty());
}
