// A file sealed with fixed randomness and identities at the real Argon2id cost, kept in
// Data/: the format's bytes may not drift, and a stored file must keep opening.
#include "SealTestSupport.h"

#include "TovraSeal/SealedFile.h"
#include "TovraSeal/SealedNoteError.h"

#include <QtCore/QFile>

#include <gtest/gtest.h>

using namespace tovra;
using namespace tovra::sealtest;
using Kind = SealedNoteError::Kind;

namespace {

// The build supplies the directory as a string literal, joined to the file name at compile time.
// Regeneration writes to this same path, so it changes the copy that the tests read.
const QString goldenPath = QStringLiteral(TOVRA_TEST_DATA_DIR "/golden.tovraseal");

QByteArray picture()
{
    // A 1×1 PNG.
    return QByteArray::fromHex("89504e470d0a1a0a0000000d4948445200000001000000010806000000"
                               "1f15c4890000000d49444154789c6360f8cfc0f01f0005000201a3e5"
                               "a4a20000000049454e44ae426082");
}

// The image's "pic-1" must match the resource id given in sealGolden(). These values feed the
// sealed bytes and are also compared with the opened note, so an edit here no longer matches the
// stored file.
SealedNote::Note goldenNote()
{
    return {QStringLiteral("Golden note"), SealedNote::Kind::text,
            QByteArray(R"({"type":"doc","content":[{"type":"paragraph","text":"Sealed once, read forever"},)"
                       R"({"type":"image","resource":"pic-1"}]})"),
            Instant::fromMillis(1700000000000), Instant::fromMillis(1700000123456)};
}

// Keys and randomness come from fixed seeds and both times are constants, so repeated calls can be
// compared byte for byte.
QByteArray sealGolden()
{
    const LibsodiumKeyDerivation kdf;
    const SealingIdentity sender = identityFromSeed("golden-sender");
    const SealingIdentity recipient = identityFromSeed("golden-recipient");
    return SealedNote::seal(goldenNote(),
                            {{QStringLiteral("pic-1"), QStringLiteral("image/png"), QStringLiteral("dot.png"), picture()}},
                            {QStringLiteral("golden@example.org"), QStringLiteral("Golden Sender"), sender},
                            {recipient.publicKey()}, goodPIN(), kdf, randomnessFromSeed("golden", 1, {4}),
                            Instant::fromMillis(1700000200000), SealedNote::argon2);
}

// Gives an empty array when the file can't be opened; the first test checks for that before
// comparing.
QByteArray stored()
{
    QFile file(goldenPath);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return file.readAll();
}

struct Opener {
    std::shared_ptr<MemorySecretStore> secrets = std::make_shared<MemorySecretStore>();
    // Members are initialised in declaration order, so secrets must stay above the limiter that
    // takes it.
    SealedNoteLimiter limiter{secrets, std::make_shared<FakeClock>()};
    LibsodiumKeyDerivation kdf;

    // Empty means the bytes opened. Parsing is inside the try as well, so a rejection at either
    // stage is reported by its kind; other exception types pass through.
    std::optional<Kind> error(const QByteArray &bytes, const char *seed = "golden-recipient")
    {
        try {
            SealedFile::parse(bytes).open(identityFromSeed(seed), goodPIN(), limiter, kdf);
            return std::nullopt;
        } catch (const SealedNoteError &e) {
            return e.kind();
        }
    }
};

} // namespace

TEST(SealedGolden, SealingTheSameInputsGivesTheStoredBytes)
{
    const QByteArray sealed = sealGolden();
    // With the variable set, the new bytes replace the stored ones before the comparison, which
    // then checks only that they were written and read back. The file closes at the end of this
    // block, before stored() reads it.
    if (qEnvironmentVariableIsSet("TOVRA_WRITE_GOLDEN")) {
        QFile file(goldenPath);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(sealed);
    }
    const QByteArray golden = stored();
    ASSERT_FALSE(golden.isEmpty()) << goldenPath.toStdString();
    EXPECT_EQ(sealed.size(), golden.size());
    EXPECT_TRUE(sealed == golden);
}

TEST(SealedGolden, OpensToTheNoteAndItsPicture)
{
    Opener opener;
    const SealedFile file = SealedFile::parse(stored());
    const SealedFile::Opened opened =
        file.open(identityFromSeed("golden-recipient"), goodPIN(), opener.limiter, opener.kdf);
    EXPECT_EQ(opened.note, goldenNote());
    // Stops the test here on a wrong count, since the next lines index the first element.
    ASSERT_EQ(opened.resources.size(), 1u);
    EXPECT_EQ(opened.resources[0].data, picture());
    EXPECT_EQ(opened.resources[0].name, QStringLiteral("dot.png"));
    EXPECT_EQ(opened.sender.email, QStringLiteral("golden@example.org"));
    EXPECT_EQ(opened.verify({identityFromSeed("golden-sender").publicKey()}),
              SealedFile::Opened::Verification::checked);
}

TEST(SealedGolden, ChangedCopiesFailEvenWithTheRightPIN)
{
    const QByteArray golden = stored();
    const SealedFile file = SealedFile::parse(golden);
    QByteArray header = golden;
    // The 8 skips the characters of "salt":" including its quotes, landing on the first character
    // of the value.
    const qsizetype salt = golden.indexOf("\"salt\":\"") + 8;
    // An 'A' becomes 'B' and anything else becomes 'A', so the character always changes. The right
    // PIN with another salt derives another key, hence the incorrectPIN expected below.
    header[salt] = golden[salt] == 'A' ? 'B' : 'A';
    QByteArray truncated = golden;
    truncated.chop(1);
    QByteArray flipped = golden;
    // Flips a single bit 1000 bytes past the prefix, leaving the length and the prefix as they
    // were.
    flipped[file.prefixLength() + 1000] = char(flipped[file.prefixLength() + 1000] ^ 0x04);

    Opener opener;
    EXPECT_EQ(opener.error(header), Kind::incorrectPIN);
    EXPECT_EQ(opener.error(truncated), Kind::damaged);
    EXPECT_EQ(opener.error(flipped), Kind::damaged);
    // The bytes and PIN are both right here; only the identity differs.
    EXPECT_EQ(opener.error(golden, "golden-someone-else"), Kind::notForThisDevice);
}
