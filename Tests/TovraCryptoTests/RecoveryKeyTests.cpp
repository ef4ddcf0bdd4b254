/*
 * Checks the text form of a recovery key, the errors its parser gives, the wrapping keys derived
 * from it and the pairing code that carries it. Several tests format a random key, alter the text
 * and parse it again; the zero-secret test computes the checksum itself, so it pins the bit layout
 * independently of the parser. The text is 56 symbols of 5 bits: 256 secret bits, 16 checksum bits
 * and 8 zero bits. The two helpers damage one symbol and turn the parser's exception into a value
 * that can be compared.
 */
#include "TestSupport.h"

#include "TovraCrypto/Labels.h"
#include "TovraCrypto/RecoveryKey.h"

#include <gtest/gtest.h>

using namespace tovra;
using namespace tovra::test;

namespace {

using Kind = RecoveryKey::ParseError::Kind;

// An empty result means the text was accepted; an exception of another type passes through and
// fails the test.
std::optional<Kind> parseError(const QString &text)
{
    try {
        RecoveryKey::parsing(text);
    } catch (const RecoveryKey::ParseError &e) {
        return e.kind();
    }
    return std::nullopt;
}

// Needs a formatted key and an index from 0 to 55. Index 54 lands at 54 + 13 = 67, past all 13
// hyphens.
QString withSymbol(QString text, int symbolIndex, QChar symbol)
{
    // Symbol i (0-based) sits at i + i / 4 in the hyphenated text.
    text[symbolIndex + symbolIndex / 4] = symbol;
    return text;
}

} // namespace

TEST(RecoveryKey, TextFormRoundTrips)
{
    for (int i = 0; i < 20; ++i) {
        const RecoveryKey key = RecoveryKey::generate();
        const QString text = key.formatted();
        // Fourteen groups of four symbols plus 13 hyphens: 56 + 13 = 69.
        ASSERT_EQ(text.size(), 69);
        EXPECT_TRUE(text.endsWith(QLatin1Char('0')));
        // The symbol before the last holds two checksum bits above three zero bits, so its value
        // is 0, 8, 16 or 24, written 0, 8, G or R.
        EXPECT_TRUE(QStringLiteral("08GR").contains(text[text.size() - 2]));
        const QStringList groups = key.groupStrings();
        ASSERT_EQ(groups.size(), 14);
        for (const QString &g : groups)
            EXPECT_EQ(g.size(), 4);
        EXPECT_EQ(RecoveryKey::parsing(text).secret(), key.secret());
    }
}

TEST(RecoveryKey, ZeroSecretCarriesOnlyTheChecksum)
{
    const RecoveryKey key{SymmetricKey(QByteArray(32, 0))};
    const QString plain = key.formatted().remove(QLatin1Char('-'));
    // 51 symbols cover 255 bits, one short of the secret. The last secret bit is the top bit of
    // the next symbol, which it shares with checksum bits.
    EXPECT_EQ(plain.left(51), QString(51, QLatin1Char('0')));
    // Symbols 52-55 hold the 16 checksum bits after the last secret bit.
    const QByteArray sum =
        CryptoProvider::sha256(QByteArray(Labels::recoveryChecksum.data(), 26) + QByteArray(32, 0)).left(2);
    const std::uint32_t bits = (std::uint32_t(std::uint8_t(sum[0])) << 8) | std::uint8_t(sum[1]);
    const QString &a = RecoveryKey::alphabet();
    // The secret bit above these is zero here, so the symbol shows the top four checksum bits
    // alone. The split over four symbols is 4 + 5 + 5 + 2 = 16.
    EXPECT_EQ(plain[51], a[(bits >> 12) & 15]);
    EXPECT_EQ(plain[52], a[(bits >> 7) & 31]);
    EXPECT_EQ(plain[53], a[(bits >> 2) & 31]);
    EXPECT_EQ(plain[54], a[(bits & 3) << 3]);
    EXPECT_EQ(plain[55], QLatin1Char('0'));
}

TEST(RecoveryKey, ReadsWhatUsersType)
{
    // Ones and zeros in the text so that I, L and O can stand in for them.
    RecoveryKey key = RecoveryKey::generate();
    while (!key.formatted().contains(QLatin1Char('1')) || !key.formatted().contains(QLatin1Char('0')))
        key = RecoveryKey::generate();
    const QString text = key.formatted();
    QString spaced = text;
    spaced.replace(QLatin1Char('-'), QStringLiteral(" \t"));
    QString broken = text;
    broken.replace(QLatin1Char('-'), QString());
    // Each position counts the characters already inserted, so the breaks fall after symbols 2, 5
    // and 8.
    broken.insert(2, QStringLiteral("\r\n"));
    broken.insert(7, QStringLiteral("\n"));
    broken.insert(11, QStringLiteral("\r"));
    QString lookalikes = text;
    lookalikes.replace(QLatin1Char('1'), QLatin1Char('l')).replace(QLatin1Char('0'), QLatin1Char('O'));
    QString capitalI = text;
    capitalI.replace(QLatin1Char('1'), QLatin1Char('I')).replace(QLatin1Char('0'), QLatin1Char('o'));
    QString dotless = text;
    // U+0131 upper-cases to a plain I, so it has to read as 1 too.
    dotless.replace(QLatin1Char('1'), QChar(0x0131));
    const QString readings[] = {text.toLower(), broken, QStringLiteral("  ") + spaced + QStringLiteral("\n"),
                                lookalikes, capitalI, dotless};
    for (const QString &t : readings) {
        SCOPED_TRACE(t.toStdString());
        EXPECT_EQ(RecoveryKey::parsing(t).secret(), key.secret());
    }
}

TEST(RecoveryKey, RefusesWithTheRightReason)
{
    const QString text = RecoveryKey::generate().formatted();
    const QString plain = QString(text).remove(QLatin1Char('-'));
    QString nbsp = text;
    // Index 4 is the first hyphen. Spaces and tabs may replace it, but this character may not.
    nbsp[4] = QChar(0x00A0);
    QString emDash = text;
    emDash[4] = QChar(0x2014);
    const QChar last = plain[54];
    // A 1 sets one of the three low bits that must be zero, and that is reported as a checksum
    // failure.
    const QChar otherThan08GR = last == QLatin1Char('1') ? QLatin1Char('2') : QLatin1Char('1');
    struct Case {
        const char *name;
        QString text;
        Kind kind;
    };
    // An invalid character outranks a wrong length wherever it stands: 60 good symbols and then #
    // report the character. A long text therefore has to be scanned to its end before its length
    // is blamed.
    const Case cases[] = {
        {"empty", QString(), Kind::wrongLength},
        {"55 symbols", plain.left(55), Kind::wrongLength},
        {"57 symbols", plain + QLatin1Char('0'), Kind::wrongLength},
        {"invalid after 60", plain + QStringLiteral("0000#"), Kind::invalidCharacter},
        {"letter U", withSymbol(text, 3, QLatin1Char('U')), Kind::invalidCharacter},
        {"no-break space", nbsp, Kind::invalidCharacter},
        {"em dash", emDash, Kind::invalidCharacter},
        {"pairing code", QStringLiteral("TOVRANOTES-PAIR-1:") + text, Kind::invalidCharacter},
        {"a million symbols", QString(1000000, QLatin1Char('A')), Kind::wrongLength},
        {"a million symbols then a bad one", QString(1000000, QLatin1Char('A')) + QLatin1Char('U'),
         Kind::invalidCharacter},
        {"combining mark", plain.left(55) + QStringLiteral("A") + QChar(0x0301), Kind::invalidCharacter},
        {"fullwidth zero", plain.left(55) + QChar(0xFF10), Kind::invalidCharacter},
        {"last symbol", withSymbol(text, 55, QLatin1Char('1')), Kind::checksum},
        {"55th symbol", withSymbol(text, 54, otherThan08GR), Kind::checksum},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(parseError(c.text), c.kind);
    }
    // The sharp s upper-cases to "SS": 54 + 2 symbols, so it is read and then fails its checksum.
    EXPECT_EQ(parseError(plain.left(54) + QChar(0x00DF)), Kind::checksum);

    // A typo in the body fails the checksum (unless it happens to keep it: 1 in 65,536).
    int caught = 0;
    // The substitute always differs from the symbol it replaces. The last two positions are
    // covered by the table above, and one chance match among these 54 is tolerated.
    for (int i = 0; i < 54; ++i) {
        const QChar c = plain[i] == QLatin1Char('A') ? QLatin1Char('B') : QLatin1Char('A');
        caught += parseError(withSymbol(text, i, c)) == Kind::checksum;
    }
    EXPECT_GE(caught, 53);
}

TEST(RecoveryKey, WrappingKeyAndPrinting)
{
    const RecoveryKey a{key('a')}, b{key('b')};
    const QUuid w1 = QUuid::createUuid(), w2 = QUuid::createUuid();
    const QByteArray s1(32, '1'), s2(32, '2');
    // The derivation is repeatable, and changing the 32-byte value, the UUID or the secret alone
    // gives another key.
    EXPECT_EQ(a.wrappingKey(s1, w1), a.wrappingKey(s1, w1));
    EXPECT_EQ(a.wrappingKey(s1, w1).byteCount(), 32u);
    EXPECT_NE(a.wrappingKey(s1, w1), a.wrappingKey(s2, w1));
    EXPECT_NE(a.wrappingKey(s1, w1), a.wrappingKey(s1, w2));
    EXPECT_NE(a.wrappingKey(s1, w1), b.wrappingKey(s1, w1));
    // The secret must stay out of printed output, including the values GoogleTest prints when a
    // comparison fails.
    EXPECT_EQ(a.description(), "RecoveryKey(redacted)");
    EXPECT_EQ(a.debugDescription(), "RecoveryKey(redacted)");
    EXPECT_EQ(testing::PrintToString(a), "RecoveryKey(redacted)");
}

TEST(PairingCode, TextAndReading)
{
    const RecoveryKey key = RecoveryKey::generate();
    const QString code = PairingCode::text(key);
    // The 18-character prefix and the 69-character key text.
    EXPECT_EQ(code.size(), 87);
    EXPECT_EQ(PairingCode::key(code)->secret(), key.secret());
    // Trailing spaces are ignored up to a total of 87 + 41 = 128 characters; one more and the code
    // is refused.
    EXPECT_TRUE(PairingCode::key(code + QString(41, QLatin1Char(' '))));
    EXPECT_FALSE(PairingCode::key(code + QString(42, QLatin1Char(' '))));

    QString wrongSum = code;
    wrongSum[86] = QLatin1Char('1');
    // The prefix must match exactly, in case, version and position. A refusal is an empty result,
    // not an exception.
    const QString refused[] = {
        QStringLiteral("tovranotes-pair-1:") + key.formatted(),
        QStringLiteral(" ") + code,
        QStringLiteral("TOVRANOTES-PAIR-2:") + key.formatted(),
        wrongSum,
        QString(),
        QString(100000, QLatin1Char('0')),
    };
    for (const QString &t : refused)
        EXPECT_FALSE(PairingCode::key(t)) << t.left(30).toStdString();
}
