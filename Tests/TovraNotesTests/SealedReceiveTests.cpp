// Receiving sealed notes: the inbox, the receipt's stages over real sealed files (a cheap key
// derivation in place of Argon2id), adding to a real library, the look-up answers, the outbox
// and the receive sheet's parts and screens.
#include "AccessibilityProbe.h"
#include "AccountTestSupport.h"
#include "PaneTestSupport.h"
#include "TestSupport.h"
#include "TextInk.h"

#include "../Support/HeldMediaWorker.h"
#include "../Support/OnePoolThread.h"
#include "../Support/HookedSecretStore.h"
#include "../Support/SoftwareTpm.h"

#include "TovraCore/DocumentSchema.h"
#include "TovraCore/InkCodec.h"
#include "TovraCrypto/Primitives.h"
#include "TovraNotes/Library/AccountService.h"
#include "TovraNotes/Library/AppModel.h"
#include "TovraNotes/Library/NoteListController.h"
#include "TovraNotes/Library/PresentationController.h"
#include "TovraNotes/Library/SealedNotes.h"
#include "TovraNotes/Library/SealedSending.h"
#include "TovraNotes/Library/SearchController.h"
#include "TovraNotes/Services/SealedInbox.h"
#include "TovraNotes/Services/SealedLookups.h"
#include "TovraNotes/Services/SealedOutbox.h"
#include "TovraNotes/Services/SealingDevice.h"
#include "TovraNotes/Views/Sealed/SealedNoteViews.h"
#include "TovraPlatform/Continuation.h"
#include "TovraSeal/SealedNoteDocument.h"
#include "TovraPlatform/Tpm.h"
#include "TovraSeal/SealedFile.h"
#include "TovraSeal/SealedNoteError.h"
#include "TovraSecurityMode/SecretStore.h"
#include "TovraSecurityMode/VaultEnvelope.h"
#include "TovraStore/NoteStore.h"
#include "TovraStore/ResourceInspector.h"
#include "TovraStore/StoreError.h"

#include <QtCore/QBuffer>
#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QThread>
#include <QtCore/QVariantAnimation>
#include <QtTest/QTest>
#include <QtGui/QImage>
#include <QtGui/QKeyEvent>
#include <QtWidgets/QApplication>
#include <QtWidgets/QLabel>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QVBoxLayout>
#include <QtCore/QSettings>

#include <atomic>

#include <sys/stat.h>
#include <unistd.h>

using namespace tovra;
using namespace tovra::test;
using ReceiptStage = SealedReceipt::StageKind;

namespace sealedtest {

// HMAC in place of Argon2id: the same shape of key, none of the cost.
class CheapSealingKdf : public KeyDerivation {
public:
    SymmetricKey argon2id(const QByteArray &secret, const QByteArray &salt, const Argon2Parameters &) const override
    {
        return SymmetricKey(CryptoProvider::hmac(salt, SymmetricKey(secret.isEmpty() ? QByteArray(1, 0) : secret)));
    }
};

const QString sealedPin = QStringLiteral("482916");

QByteArray sealedPng()
{
    QImage image(4, 3, QImage::Format_RGB32);
    image.fill(Qt::red);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes;
}

QByteArray sealedInk()
{
    const InkCodec::Points points = InkCodec::quantize({{0, 0}, {5, 5}, {10, 10}}, InkChannels::none());
    return InkCodec::encodeChunk({InkCodec::encode(points)});
}

// A text note as the sender's library would seal it: a picture, a task row and an event card
// made portable.
SealedNote::Note sealedTextNote()
{
    const DocNode stored = DocumentSchema::validate(QByteArray(R"({"type":"doc","content":[
        {"type":"paragraph","content":[{"type":"text","text":"Packing list"}]},
        {"type":"task","attrs":{"taskId":"0199a001-0000-7000-8000-0000000000a1"}},
        {"type":"calendarEvent","attrs":{"linkId":"0199a001-0000-7000-8000-0000000000b1"}},
        {"type":"image","attrs":{"resourceId":"pic1"}}]})")).value();
    const DocNode portable = SealedNoteDocument::portable(
        stored, [](const QString &) { return SealedNoteDocument::TaskText{QStringLiteral("Buy milk"), true}; },
        [](const QString &) { return QStringLiteral("Flight, 9:40"); });
    return {QStringLiteral("Trip"), SealedNote::Kind::text, portable.encoded(), Instant(1.7e9), Instant(1.7e9 + 60)};
}

SealedNote::Note sealedPaperNote()
{
    const QByteArray doc = R"({"type":"doc","content":[{"type":"paper","attrs":{"id":"0199a001-0000-7000-8000-000000000001"},
      "content":[{"type":"paperPage","attrs":{"id":"0199a001-0000-7000-8000-000000000002","w":600,"h":800},
        "content":[{"type":"inkStroke","attrs":{"id":"0199a001-0000-7000-8000-000000000003","brush":"pen",
          "color":"#112233","width":2,"box":[0,0,10,10],"n":3,"ink":["chunk1",0]}}]}]}]})";
    return {QStringLiteral("Sketch"), SealedNote::Kind::paper, DocumentSchema::validate(doc).value().encoded(),
            Instant(4e9), Instant(4e9)};
}

// Two people: Ana (who seals) and this computer's owner (who receives).
struct SealedPeople {
    std::shared_ptr<const KeyDerivation> kdf = std::make_shared<CheapSealingKdf>();
    std::shared_ptr<MemorySecretStore> mine = std::make_shared<MemorySecretStore>();
    std::shared_ptr<const SealingDevice> device = SealingDevice::over(mine, kdf, [] { return QStringLiteral("Desk"); });
    SealingIdentity me = SealingIdentity::loadOrCreate(device->store());
    SealingIdentity ana = SealingIdentity::create(SealingIdentityStore::platformDefault(std::make_shared<MemorySecretStore>(), nullptr));
    SealingIdentity stranger =
        SealingIdentity::create(SealingIdentityStore::platformDefault(std::make_shared<MemorySecretStore>(), nullptr));
    QTemporaryDir folder;
    int files = 0;

    QString write(const QByteArray &bytes)
    {
        const QString path = folder.filePath(QStringLiteral("note-%1.tovraseal").arg(++files));
        QFile file(path);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(bytes);
        return path;
    }
    QByteArray seal(const SealedNote::Note &note, const std::vector<SealedNote::Resource> &resources,
                    const SealingIdentity &to)
    {
        return SealedNote::seal(note, resources, {QStringLiteral("ana@example.org"), QStringLiteral("Ana"), ana},
                                {to.publicKey()}, sealedPin, *kdf);
    }
    QString sealed(const SealedNote::Note &note = sealedTextNote(), std::vector<SealedNote::Resource> resources = {})
    {
        return write(seal(note, resources, me));
    }
    // Ana's published key: the real one, or another device's keys under her key id.
    SealedSenderLookup anaFound(bool genuine = true) const
    {
        const SealingPublicKey key = genuine ? ana.publicKey() : stranger.publicKey();
        SealedSenderLookup found;
        found.kind = SealedSenderLookup::Kind::found;
        found.email = QStringLiteral("ana@example.org");
        found.name = QStringLiteral("Ana Lima");
        found.published = {{ana.keyID(), key.agreement, key.signing, QStringLiteral("Laptop"), std::nullopt, std::nullopt}};
        return found;
    }
};

SealedReceipt::SenderLookup sealedAnswer(SealedSenderLookup lookup)
{
    return [lookup](const QString &, const QString &) { return QtFuture::makeReadyFuture(lookup); };
}

SealedSenderLookup sealedLookupOf(SealedSenderLookup::Kind kind)
{
    SealedSenderLookup lookup;
    lookup.kind = kind;
    return lookup;
}

// A receipt at the PIN for a file.
std::unique_ptr<SealedReceipt> sealedAtPIN(const QString &path, const std::shared_ptr<const SealingDevice> &device)
{
    auto receipt = std::make_unique<SealedReceipt>(path);
    await(receipt->start(device));
    return receipt;
}

void sealedTypeAndOpen(SealedReceipt &receipt, const QString &typed, const std::shared_ptr<const SealingDevice> &device,
                 const SealedReceipt::SenderLookup &sender)
{
    receipt.typeDigits(typed);
    await(receipt.open(device, sender));
}

} // namespace sealedtest

using namespace sealedtest;

TEST(SealedInboxTest, QueuesEachFileOnceAndInOrder)
{
    Instant now(1000);
    SealedInbox inbox([&now] { return now; });
    int arrivals = 0;
    QObject::connect(&inbox, &SealedInbox::arrived, [&arrivals] { ++arrivals; });
    const auto url = [](const char *path) { return QUrl::fromLocalFile(QString::fromLatin1(path)); };

    inbox.receive({url("/in/a.tovraseal"), url("/in/x/../a.tovraseal"), url("/in/B.TOVRASEAL"), url("/in/c.txt"),
                   QUrl(QStringLiteral("https://example.org/d.tovraseal"))});
    EXPECT_EQ(inbox.pending(), (QStringList{QStringLiteral("/in/a.tovraseal"), QStringLiteral("/in/B.TOVRASEAL")}));
    EXPECT_EQ(arrivals, 1);
    inbox.receive({url("/in/c.txt")});
    EXPECT_EQ(arrivals, 1) << "nothing acceptable: the window isn't brought forward";

    now = Instant(1001);
    EXPECT_EQ(inbox.take(), QStringLiteral("/in/a.tovraseal"));
    now = Instant(1001.5);
    inbox.receive({url("/in/a.tovraseal")});
    EXPECT_EQ(inbox.pending().size(), 1) << "taken, but queued less than 2 s ago";
    now = Instant(1002);
    inbox.receive({url("/in/B.TOVRASEAL"), url("/in/a.tovraseal")});
    EXPECT_EQ(inbox.pending(), (QStringList{QStringLiteral("/in/B.TOVRASEAL"), QStringLiteral("/in/a.tovraseal")}))
        << "B still waits and isn't queued twice; a was taken 2 s after it came and comes again";
    EXPECT_EQ(inbox.take(), QStringLiteral("/in/B.TOVRASEAL"));
    EXPECT_EQ(inbox.take(), QStringLiteral("/in/a.tovraseal"));
    EXPECT_EQ(inbox.take(), QString());
}

TEST(SealedReceiptTest, PINEditingAndWaitTexts)
{
    SealedPeople people;
    auto receipt = std::make_unique<SealedReceipt>(people.sealed());
    receipt->typeDigits(QStringLiteral("12"));
    EXPECT_EQ(receipt->pin(), QString()) << "only at the PIN";
    await(receipt->start(people.device));
    ASSERT_EQ(receipt->stage().kind, ReceiptStage::pin);

    const struct {
        QString typed;
        QString kept;
    } cases[] = {
        {QStringLiteral("12a3"), QStringLiteral("123")},
        {QStringLiteral("1234567890"), QStringLiteral("12345678")},
        {QStringLiteral("\uff11\u0662 4"), QStringLiteral("4")},
    };
    for (const auto &c : cases) {
        while (!receipt->pin().isEmpty())
            receipt->deleteBackward();
        receipt->deleteBackward(); // on an empty PIN: nothing
        receipt->typeDigits(c.typed);
        EXPECT_EQ(receipt->pin(), c.kept) << c.typed.toStdString();
    }
    while (!receipt->pin().isEmpty())
        receipt->deleteBackward();
    sealedTypeAndOpen(*receipt, QStringLiteral("123"), people.device, sealedAnswer({}));
    EXPECT_EQ(receipt->stage().kind, ReceiptStage::pin) << "three digits don't open";

    EXPECT_EQ(SealedReceipt::waitMessage(30), QStringLiteral("Too many incorrect PINs. Try again in a minute."));
    EXPECT_EQ(SealedReceipt::waitMessage(61), QStringLiteral("Too many incorrect PINs. Try again in 2 minutes."));
    EXPECT_EQ(SealedReceipt::waitMessage(3600), QStringLiteral("Too many incorrect PINs. Try again in 60 minutes."));
}

TEST(SealedReceiptTest, StartingFindsTheRightStage)
{
    SealedPeople people;
    auto failing = std::make_shared<SealingDevice>(*people.device);
    failing->store = []() -> SealingIdentityStore {
        throw SealedNoteError(SealedNoteError::Kind::secureEnclaveUnavailable);
    };
    const QString huge = people.folder.filePath(QStringLiteral("huge.tovraseal"));
    {
        QFile file(huge);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        ASSERT_TRUE(file.resize(SealedNote::maxFileSize + 1)); // sparse: never read
    }
    QByteArray newer = people.seal(sealedTextNote(), {}, people.me);
    newer[4] = char(9); // a format version from the future

    const struct {
        const char *name;
        QString path;
        std::shared_ptr<const SealingDevice> device;
        SealedReceipt::Stage stage;
    } cases[] = {
        {"sealed to this computer", people.sealed(), people.device, {ReceiptStage::pin, {}}},
        {"sealed to someone else", people.write(people.seal(sealedTextNote(), {}, people.stranger)), people.device,
         {ReceiptStage::notForThisMac, {}}},
        {"no sealing setup", people.sealed(), nullptr, {ReceiptStage::notForThisMac, {}}},
        {"the keyring fails", people.sealed(), failing, {ReceiptStage::unavailable, {}}},
        {"not a sealed note", people.write("hello"), people.device, {ReceiptStage::unreadable, SealedReceipt::unreadableText}},
        {"a newer format", people.write(newer), people.device, {ReceiptStage::unreadable, SealedReceipt::newerFormatText}},
        {"over 50 MiB", huge, people.device, {ReceiptStage::unreadable, SealedReceipt::unreadableText}},
        {"missing", people.folder.filePath(QStringLiteral("gone.tovraseal")), people.device,
         {ReceiptStage::unreadable, SealedReceipt::unreadableText}},
    };
    for (const auto &c : cases) {
        auto receipt = sealedAtPIN(c.path, c.device);
        EXPECT_EQ(receipt->stage(), c.stage) << c.name;
        await(receipt->start(c.device));
        EXPECT_EQ(receipt->stage(), c.stage) << c.name << ": starting again changes nothing";
    }
}

TEST(SealedReceiptTest, OpeningMapsEachOutcome)
{
    SealedPeople people;
    QByteArray flipped = people.seal(sealedTextNote(), {}, people.me);
    flipped[flipped.size() - 1] = char(flipped[flipped.size() - 1] ^ 1);
    SealedNote::Note unusable = sealedTextNote();
    unusable.document = R"({"type":"doc","content":[{"type":"nope"}]})";

    const struct {
        const char *name;
        QString path;
        QString typed;
        SealedSenderLookup sender;
        SealedReceipt::Stage stage;
        std::optional<QString> pinMessage;
    } cases[] = {
        {"wrong PIN", people.sealed(), QStringLiteral("111999"), {}, {ReceiptStage::pin, {}}, SealedReceipt::incorrectPINText},
        {"a flipped bit", people.write(flipped), sealedPin, {}, {ReceiptStage::refused, SealedReceipt::damagedText}, std::nullopt},
        {"a refused sender", people.sealed(), sealedPin, sealedLookupOf(SealedSenderLookup::Kind::refused),
         {ReceiptStage::refused, SealedReceipt::senderRefusedText}, std::nullopt},
        {"a forged sender", people.sealed(), sealedPin, people.anaFound(false), {ReceiptStage::refused, SealedReceipt::forgedText},
         std::nullopt},
        {"an unusable document", people.write(people.seal(unusable, {}, people.me)), sealedPin, {},
         {ReceiptStage::refused, SealedReceipt::unusableDocumentText}, std::nullopt},
        {"unchecked", people.sealed(), sealedPin, sealedLookupOf(SealedSenderLookup::Kind::notFound), {ReceiptStage::opened, {}},
         std::nullopt},
        {"checked", people.sealed(), sealedPin, people.anaFound(), {ReceiptStage::opened, {}}, std::nullopt},
    };
    for (const auto &c : cases) {
        auto receipt = sealedAtPIN(c.path, people.device);
        ASSERT_EQ(receipt->stage().kind, ReceiptStage::pin) << c.name;
        sealedTypeAndOpen(*receipt, c.typed, people.device, sealedAnswer(c.sender));
        EXPECT_EQ(receipt->stage(), c.stage) << c.name;
        EXPECT_EQ(receipt->pinMessage(), c.pinMessage) << c.name;
        EXPECT_EQ(receipt->pin(), QString()) << c.name << ": the PIN leaves the receipt";
    }
}

// Past the PIN, a failure that is no answer of the sender's look-up (a fault, no memory) still
// ends the attempt: the receipt never stays opening.
TEST(SealedReceiptTest, AFaultAfterThePINEndsTheAttempt)
{
    SealedPeople people;
    auto receipt = sealedAtPIN(people.sealed(), people.device);
    ASSERT_EQ(receipt->stage().kind, ReceiptStage::pin);
    sealedTypeAndOpen(*receipt, sealedPin, people.device, [](const QString &, const QString &) {
        return QtFuture::makeExceptionalFuture<SealedSenderLookup>(std::make_exception_ptr(std::logic_error("bug")));
    });
    EXPECT_EQ(receipt->stage().kind, ReceiptStage::unavailable);
}

TEST(SealedReceiptTest, SixWrongPINsAskForAWait)
{
    SealedPeople people;
    auto receipt = sealedAtPIN(people.sealed(), people.device);
    for (int i = 0; i < 6; ++i)
        sealedTypeAndOpen(*receipt, QStringLiteral("000000"), people.device, sealedAnswer({}));
    EXPECT_EQ(receipt->stage().kind, ReceiptStage::pin);
    EXPECT_EQ(receipt->pinMessage(), SealedReceipt::waitMessage(60));
    // A new receipt of the same file starts with the wait.
    auto again = sealedAtPIN(receipt->path(), people.device);
    EXPECT_EQ(again->pinMessage(), SealedReceipt::waitMessage(60));
}

// Reading this computer's key and opening with the PIN wait on the keyring: as jobs of the
// shared pool they would hold its only thread on a one-core machine.
TEST(SealedReceiptTest, KeyringWaitsHoldNoThreadOfTheSharedPool)
{
    OnePoolThread oneThread;
    SealedPeople people;
    auto keyring = std::make_shared<HeldSecretStore>(people.mine);
    const auto device = SealingDevice::over(keyring, people.kdf, [] { return QStringLiteral("Desk"); });
    SealedReceipt receipt(people.sealed());
    const auto poolRuns = [] {
        const QFuture<void> ran = SharedPool::async([] {});
        await(ran);
        return ran.isFinished();
    };

    keyring->held = true;
    const QFuture<void> started = receipt.start(device);
    awaitUntil([&] { return keyring->waiting > 0; });
    EXPECT_TRUE(poolRuns()) << "while this computer's key is read";
    keyring->held = false;
    await(started);
    ASSERT_EQ(receipt.stage().kind, ReceiptStage::pin);

    keyring->waiting = 0;
    keyring->held = true;
    receipt.typeDigits(sealedPin);
    const QFuture<void> opened = receipt.open(device, sealedAnswer(people.anaFound()));
    awaitUntil([&] { return keyring->waiting > 0; });
    EXPECT_TRUE(poolRuns()) << "while the PIN is tried";
    keyring->held = false;
    await(opened);
    EXPECT_EQ(receipt.stage().kind, ReceiptStage::opened);
}

TEST(SealedArrivalTest, TextsAboutTheNoteAndItsSender)
{
    SealedPeople people;
    SealedNote::Note note = sealedTextNote();
    QString lines;
    for (int i = 0; i < 40; ++i)
        lines += QStringLiteral("line %1 of the note\n\n").arg(i);
    note.document = DocumentSchema::validate(QByteArray(R"({"type":"doc","content":[{"type":"codeBlock","content":[{"type":"text","text":)")
                                             + JSONValue(lines).encoded() + R"(}]},{"type":"image","attrs":{"resourceId":"pic1"}}]})")
                        .value()
                        .encoded();
    const std::vector<SealedNote::Resource> resources = {
        {QStringLiteral("pic1"), QStringLiteral("image/png"), QStringLiteral("a.png"), sealedPng()},
        {QStringLiteral("ink1"), QString::fromLatin1(InkCodec::chunkMIMEType), QStringLiteral("ink"), sealedInk()},
        {QStringLiteral("extra"), QStringLiteral("image/png"), QStringLiteral("b.png"), sealedPng()},
    };
    auto receipt = sealedAtPIN(people.sealed(note, resources), people.device);
    sealedTypeAndOpen(*receipt, sealedPin, people.device, sealedAnswer(sealedLookupOf(SealedSenderLookup::Kind::unavailable)));
    ASSERT_TRUE(receipt->arrival());
    const SealedArrival &arrival = *receipt->arrival();
    EXPECT_TRUE(arrival.preview().startsWith(QStringLiteral("line 0 of the note line 1 of the note")));
    EXPECT_TRUE(arrival.preview().endsWith(QStringLiteral("…")));
    EXPECT_EQ(arrival.preview().size(), 281);
    EXPECT_EQ(arrival.attachments(), 1) << "the picture: not ink, not a file the note doesn't use";
    EXPECT_EQ(arrival.senderTitle(), QStringLiteral("Sender not checked"));
    EXPECT_EQ(arrival.senderDetail(),
              QStringLiteral("It says it's from ana@example.org, but TovraNotes couldn't reach your account (offline, or "
                             "signed out). Treat it as you would a message from a stranger."));

    SealedArrival checked = arrival;
    checked.verification = SealedFile::Opened::Verification::checked;
    checked.senderName = QStringLiteral("Ana Lima");
    checked.senderListReplaced = true;
    EXPECT_EQ(checked.senderTitle(), QStringLiteral("From Ana Lima, ana@example.org"));
    EXPECT_TRUE(checked.senderDetail().contains(QStringLiteral("without the approval of their earlier devices")));
    checked.senderName.clear();
    EXPECT_EQ(checked.senderTitle(), QStringLiteral("From ana@example.org"));
}

TEST(SealedLookupsTest, AnswersForTheScreens)
{
    const struct {
        AccountError error;
        const char *starts;
    } failures[] = {
        {AccountError::refused(QStringLiteral("malformed_address")), "That address has a character"},
        {AccountError::refused(QStringLiteral("rate_limited")), "Too many addresses were looked up"},
        {AccountError::refused(QStringLiteral("unauthorized")), "Sign in to TovraNotes again"},
        {AccountError::signedOut(), "Sign in to TovraNotes again"},
        {AccountError::refused(QStringLiteral("other")), "Your account's service refused that address."},
        {AccountError::unreachable(), "TovraNotes can't reach your account right now."},
    };
    for (const auto &f : failures)
        EXPECT_TRUE(SealedLookups::failure(std::make_exception_ptr(f.error)).startsWith(QLatin1String(f.starts)))
            << f.starts;

    SealedPeople people;
    const SealingPublicKey a = people.ana.publicKey();
    const SealingPublicKey b = people.stranger.publicKey();
    SealingDirectory::Recipient found;
    found.email = QStringLiteral("ana@example.org");
    found.name = QStringLiteral("Ana\n\u0007Lima");
    found.keys = {{a.id, a.agreement, a.signing, QString(100, QLatin1Char('L')), Instant(1e9), std::nullopt},
                  {b.id, b.agreement, b.signing, QStringLiteral("New"), Instant(2e9), std::nullopt}};
    found.held = {{b.id, Instant(3e9)}};
    const SealedLookup lookup = SealedLookups::recipient(found);
    ASSERT_EQ(lookup.kind, SealedLookup::Kind::found);
    EXPECT_EQ(lookup.recipient->name, QStringLiteral("Ana Lima"));
    EXPECT_EQ(lookup.recipient->keys, (std::vector<SealingPublicKey>{a})) << "the held device isn't sealed to yet";
    ASSERT_EQ(lookup.recipient->devices.size(), 2u);
    EXPECT_EQ(lookup.recipient->devices[0].name.size(), 64);
    EXPECT_EQ(lookup.recipient->devices[1].held, Instant(3e9));
    EXPECT_EQ(SealedLookups::recipient(std::nullopt).kind, SealedLookup::Kind::noAccount);

    SealingDirectory::Sender sender;
    sender.kind = SealingDirectory::Sender::Kind::found;
    sender.email = found.email;
    sender.keys = found.keys;
    sender.change = SealingDeviceChange::replaced({}, {});
    const SealedSenderLookup mapped = SealedLookups::sender(sender);
    EXPECT_TRUE(mapped.replaced);
    EXPECT_EQ(mapped.keys().size(), 2u);
    for (const auto kind : {SealingDirectory::Sender::Kind::notFound, SealingDirectory::Sender::Kind::unavailable,
                            SealingDirectory::Sender::Kind::refused}) {
        sender.kind = kind;
        EXPECT_TRUE(SealedLookups::sender(sender).keys().empty());
    }

    EXPECT_EQ(SealingDevice::deviceName(QString(100, QLatin1Char('x')), QStringLiteral("host")), QString(64, QLatin1Char('x')));
    // 64 characters, however many UTF-16 units each takes: an emoji or an accented e two, a flag four.
    for (const QString &one : {QStringLiteral("\U0001F600"), QStringLiteral("\U0001F1F5\U0001F1F9"), QStringLiteral("e\u0301")})
        EXPECT_EQ(SealingDevice::deviceName(std::nullopt, one.repeated(70)), one.repeated(64)) << one.toStdString();
    EXPECT_EQ(SealingDevice::deviceName(QStringLiteral("  "), QStringLiteral("host")), QStringLiteral("host"));
    EXPECT_EQ(SealingDevice::deviceName(std::nullopt, std::nullopt), QStringLiteral("Computer"));
}

// --- Adding to the library, end to end ---

class SealedLibrary : public ::testing::Test {
protected:
    void SetUp() override
    {
        QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, settingsDir.path());
        await(model->load());
    }

    // Opens a file with the right PIN and adds it; the new note's id.
    QString receive(const QString &path, SealedSenderLookup sender = {})
    {
        auto receipt = sealedAtPIN(path, people.device);
        EXPECT_EQ(receipt->stage().kind, ReceiptStage::pin);
        sealedTypeAndOpen(*receipt, sealedPin, people.device, sealedAnswer(std::move(sender)));
        EXPECT_EQ(receipt->stage().kind, ReceiptStage::opened);
        await(receipt->add([this](const SealedArrival &a) { return notes.addSealedNote(a, std::nullopt); }));
        EXPECT_EQ(receipt->stage().kind, ReceiptStage::added);
        return receipt->stage().value;
    }

    QTemporaryDir settingsDir;
    QTemporaryDir dir;
    std::shared_ptr<AppModel> model = std::make_shared<AppModel>(tickingStore(dir));
    SealedNotes notes{*model};
    SealedPeople people;
};

TEST_F(SealedLibrary, ANoteWithItsFilesArrivesUnderNewIDs)
{
    const QByteArray picture = sealedPng();
    const std::vector<SealedNote::Resource> resources = {
        {QStringLiteral("pic1"), QStringLiteral("image/png"), QStringLiteral("../../beach.png"), picture},
        {QStringLiteral("unused"), QStringLiteral("image/png"), QStringLiteral("x.png"), picture},
    };
    const QString id = receive(people.sealed(sealedTextNote(), resources));
    auto read = model->store().notes().note(id);
    await(read);
    const auto [note, document] = resultOf(read);
    EXPECT_EQ(note.title, QStringLiteral("Trip"));
    EXPECT_EQ(note.createdAt, Instant(1.7e9));
    const QString text = document.json().encoded();
    EXPECT_TRUE(text.contains(QStringLiteral(R"("checked":true)"))) << text.toStdString();
    EXPECT_TRUE(text.contains(QStringLiteral("Buy milk")));
    EXPECT_TRUE(text.contains(QStringLiteral("Flight, 9:40")));
    const QSet<QString> ids = SealedNoteDocument::resourceIDs(document);
    ASSERT_EQ(ids.size(), 1);
    EXPECT_NE(*ids.begin(), QStringLiteral("pic1"));
    auto records = model->store().resources().resources(std::vector<QString>(ids.begin(), ids.end()));
    await(records);
    ASSERT_EQ(resultOf(records).size(), 1u);
    auto bytes = model->store().resources().resourceData(resultOf(records).front());
    await(bytes);
    EXPECT_EQ(resultOf(bytes), picture);
    EXPECT_NE(resultOf(records).front().filename, QStringLiteral("../../beach.png"));

    // Opened: the search is emptied, the notebook shown, the note alone selected.
    model->search().setSearchText(QStringLiteral("elsewhere"));
    await(notes.showAddedNote(id));
    EXPECT_EQ(model->search().searchText(), QString());
    EXPECT_EQ(model->presentation().selection(), QSet<QString>{id});
}

// A file the media worker measures (a HEIC picture) is waited for on the worker's lane and the
// store's import queue: the pool's only thread (one core) takes other work at every answer held.
TEST_F(SealedLibrary, AFileTheWorkerMeasuresHoldsNoPoolThread)
{
    const std::vector<SealedNote::Resource> resources = {
        {QStringLiteral("pic1"), QStringLiteral("image/heic"), QStringLiteral("IMG_0001.HEIC"), HeldMediaWorker::heicStart()}};
    auto receipt = sealedAtPIN(people.sealed(sealedTextNote(), resources), people.device);
    sealedTypeAndOpen(*receipt, sealedPin, people.device, sealedAnswer({}));
    ASSERT_EQ(receipt->stage().kind, ReceiptStage::opened);
    OnePoolThread one;
    HeldMediaWorker worker;
    const QFuture<void> adding = receipt->add([this](const SealedArrival &a) { return notes.addSealedNote(a, std::nullopt); });
    const int held = worker.holdEachAnswer(adding, [](const auto &c) { awaitUntil(c); }, [](int step) {
        const QFuture<void> ran = SharedPool::async([] {});
        await(ran);
        EXPECT_TRUE(ran.isFinished()) << "while the worker holds answer " << step;
    });
    EXPECT_GT(held, 0) << "the picture went to the worker";
    await(adding);
    EXPECT_EQ(receipt->stage().kind, ReceiptStage::added);
}

TEST_F(SealedLibrary, APaperNoteTwiceSharesItsInkAndFutureTimesBecomeNow)
{
    const std::vector<SealedNote::Resource> ink = {
        {QStringLiteral("chunk1"), QString::fromLatin1(InkCodec::chunkMIMEType), QStringLiteral("ink"), sealedInk()}};
    const QString first = receive(people.sealed(sealedPaperNote(), ink));
    const QString second = receive(people.sealed(sealedPaperNote(), ink));
    ASSERT_NE(first, second);
    QSet<QString> chunks[2];
    for (int i = 0; i < 2; ++i) {
        auto read = model->store().notes().note(i == 0 ? first : second);
        await(read);
        chunks[i] = SealedNoteDocument::resourceIDs(resultOf(read).second);
        EXPECT_LE(resultOf(read).first.createdAt.secondsSince1970, Instant::now().secondsSince1970) << "sent from the future";
    }
    EXPECT_EQ(chunks[0], chunks[1]);
    EXPECT_FALSE(chunks[0].contains(QStringLiteral("chunk1")));
}

TEST_F(SealedLibrary, AFailedAddKeepsTheNoteOpenedAndCanBeRetried)
{
    auto receipt = sealedAtPIN(people.sealed(), people.device);
    sealedTypeAndOpen(*receipt, sealedPin, people.device, sealedAnswer({}));
    ASSERT_EQ(receipt->stage().kind, ReceiptStage::opened);
    int tries = 0;
    const SealedReceipt::Adder failing = [&tries](const SealedArrival &) {
        ++tries;
        return QtFuture::makeExceptionalFuture<QString>(std::make_exception_ptr(StoreError(StoreError::Kind::sqlite)));
    };
    await(receipt->add(failing));
    EXPECT_EQ(receipt->stage().kind, ReceiptStage::opened);
    EXPECT_EQ(receipt->failure(), SealedReceipt::addFailedText);
    await(receipt->add([this](const SealedArrival &a) { return notes.addSealedNote(a, std::nullopt); }));
    EXPECT_EQ(receipt->stage().kind, ReceiptStage::added);
    EXPECT_EQ(receipt->failure(), std::nullopt);
    EXPECT_EQ(tries, 1);
}

TEST_F(SealedLibrary, SendingIsRefusedWhileOneRunsOrForATrashedNote)
{
    auto created = model->store().notes().createNote(std::nullopt, QStringLiteral("Plans"));
    await(created);
    EXPECT_TRUE(notes.sendEncrypted(resultOf(created).id)) << "a note outside the list: an empty title";
    ASSERT_TRUE(model->presentation().sealedSending());
    EXPECT_FALSE(notes.sendEncrypted(QStringLiteral("another")));
    EXPECT_EQ(model->presentation().sealedSending()->noteID(), resultOf(created).id) << "the running one stays";
    model->presentation().setSealedSending(nullptr);

    // A note in the trash is refused and opens nothing.
    auto binned = model->store().notes().createNote(std::nullopt, QStringLiteral("Old plans"));
    await(binned);
    const QString old = resultOf(binned).id;
    await(model->notes().trashNotes({old}));
    model->noteList().setScope(NoteScope::trash());
    awaitUntil([&] {
        const NoteItemPtr item = model->noteList().item(old);
        return item && item->deletedAt();
    });
    EXPECT_FALSE(notes.sendEncrypted(old));
    EXPECT_FALSE(model->presentation().sealedSending());

    // A file arriving while a flow is open waits in the inbox.
    SealedInbox::shared().take();
    model->presentation().setSealedSending(std::make_shared<SealedSending>(QStringLiteral("x"), QString()));
    notes.receiveSealedFile(QStringLiteral("/in/queued.tovraseal"));
    EXPECT_FALSE(model->presentation().sealedReceipt());
    EXPECT_TRUE(SealedInbox::shared().pending().contains(QStringLiteral("/in/queued.tovraseal")));
    while (!SealedInbox::shared().take().isEmpty()) {
    }
    model->presentation().setSealedSending(nullptr);
}

// --- Outbox ---

TEST(SealedOutboxTest, PrivateFoldersOneFilePerFolder)
{
    QTemporaryDir root;
    const QString outbox = root.filePath(QStringLiteral("TovraNotes Sealed"));
    const QString one = SealedOutbox::write("one", QStringLiteral("Sealed note.tovraseal"), outbox);
    const QString two = SealedOutbox::write("two", QStringLiteral("Sealed note.tovraseal"), outbox);
    EXPECT_NE(QFileInfo(one).absolutePath(), QFileInfo(two).absolutePath());
    const auto mode = [](const QString &path) {
        struct stat info {};
        ::lstat(QFile::encodeName(path).constData(), &info);
        return info.st_mode & 0777;
    };
    EXPECT_EQ(mode(outbox), 0700u);
    EXPECT_EQ(mode(QFileInfo(one).absolutePath()), 0700u);
    EXPECT_EQ(mode(one), 0600u);

    SealedOutbox::remove(one, outbox);
    EXPECT_FALSE(QFileInfo::exists(QFileInfo(one).absolutePath())) << "its own folder goes too";
    EXPECT_TRUE(QFileInfo::exists(two));
    SealedOutbox::remove(one, outbox); // twice: nothing happens
    const QString outside = root.filePath(QStringLiteral("loose.tovraseal"));
    QFile(outside).open(QIODevice::WriteOnly);
    SealedOutbox::remove(outside, outbox);
    EXPECT_FALSE(QFileInfo::exists(outside));
    EXPECT_TRUE(QFileInfo::exists(root.path())) << "only the file, not its folder";

    double clock = 100;
    int reads = 0; // the first when asked, then one each poll
    SealedOutbox::removeAfter(two, 120, [&clock, &reads] { return ++reads, clock; }, 5);
    awaitUntil([&] { return reads >= 3; });
    EXPECT_TRUE(QFileInfo::exists(two)) << "two polls before it was due";
    clock = 220; // a wake after a long sleep
    awaitUntil([&] { return !QFileInfo::exists(two); });

    SealedOutbox::removeAll(outbox);
    EXPECT_FALSE(QFileInfo::exists(outbox));
    SealedOutbox::removeAll(outbox); // a missing outbox is fine

    // Another's folder, or a link, is refused before anything is written.
    const QString open = root.filePath(QStringLiteral("open"));
    ASSERT_TRUE(QDir().mkdir(open));
    ::chmod(QFile::encodeName(open).constData(), 0755);
    EXPECT_THROW(SealedOutbox::write("x", QStringLiteral("n"), open), SealedOutboxError);
    const QString link = root.filePath(QStringLiteral("link"));
    ASSERT_TRUE(QFile::link(root.path(), link));
    EXPECT_THROW(SealedOutbox::write("x", QStringLiteral("n"), link), SealedOutboxError);
    SealedOutbox::removeAll(link);
    EXPECT_TRUE(QFileInfo::exists(root.path())) << "a link's target is never emptied";
}

// --- The sheet's parts ---

TEST(SealedViewsTest, PINBoxesShakeAndSecureEntry)
{
    using Layout = SealedPINBoxes::Layout;
    const struct {
        int count;
        Layout layout;
        std::optional<int> active;
    } cases[] = {
        {0, {4, 48, 10, 54}, 0}, {3, {4, 48, 10, 54}, 3}, {5, {6, 48, 10, 54}, 5},
        {6, {7, 40, 8, 54}, 6},  {8, {8, 40, 8, 54}, std::nullopt},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(SealedPINBoxes::layout(c.count), c.layout) << c.count;
        EXPECT_EQ(SealedPINBoxes::activeBox(c.count, true), c.active) << c.count;
        EXPECT_EQ(SealedPINBoxes::activeBox(c.count, false), std::nullopt) << c.count;
    }
    EXPECT_EQ(SealedPINBoxes::accessibleValue(1), QStringLiteral("1 digit"));
    EXPECT_EQ(SealedPINBoxes::accessibleValue(0), QStringLiteral("0 digits"));

    // The count's spring starts at rest, passes its mark by a little and has settled by its end.
    EXPECT_NEAR(SealedPINBoxes::spring(0), 0, 1e-12);
    double highest = 0;
    for (int ms = 0; ms <= SealedPINBoxes::springMilliseconds; ++ms)
        highest = std::max(highest, SealedPINBoxes::spring(ms / 1000.0));
    EXPECT_GT(highest, 1.0);
    EXPECT_LT(highest, 1.02);
    EXPECT_NEAR(SealedPINBoxes::spring(SealedPINBoxes::springMilliseconds / 1000.0), 1, 1e-3);

    EXPECT_NEAR(SealedShake::offset(0.125), 10, 1e-9);
    EXPECT_NEAR(SealedShake::offset(0.375), -10, 1e-9);
    for (double still : {0.0, 0.5, 1.0, 2.0})
        EXPECT_NEAR(SealedShake::offset(still), 0, 1e-9) << still;

    std::vector<bool> calls;
    {
        SecureKeyboardEntry entry([&calls](bool on) { calls.push_back(on); });
        entry.update(true, true);
        entry.update(true, true);
        entry.update(true, false); // another application came forward
        entry.update(true, true);
    } // the sheet closes while it is on
    EXPECT_EQ(calls, (std::vector<bool>{true, false, true, false}));
    calls.clear();
    {
        SecureKeyboardEntry never([&calls](bool on) { calls.push_back(on); });
        never.update(false, true);
    }
    EXPECT_TRUE(calls.empty());

    const QPainterPath folds = SealedEnvelope::folds(QRectF(0, 0, 116, 74));
    ASSERT_EQ(folds.elementCount(), 7);
    const auto at = [&folds](int i) { return QPointF(folds.elementAt(i).x, folds.elementAt(i).y); };
    EXPECT_EQ(at(0), QPointF(4, 4));
    EXPECT_NEAR(at(1).x(), 58, 1e-9);
    EXPECT_NEAR(at(1).y(), 42.92, 1e-9);
    EXPECT_NEAR(at(4).x(), 44.08, 1e-9);
    EXPECT_NEAR(at(4).y(), 47.36, 1e-9);
    EXPECT_NEAR(at(6).x(), 71.92, 1e-9);
    const QPainterPath wide = SealedEnvelope::folds(QRectF(10, 20, 200, 100));
    EXPECT_EQ(QPointF(wide.elementAt(2).x, wide.elementAt(2).y), QPointF(206, 24)) << "4-point insets kept";
}

class SealedSheet : public SealedLibrary {
protected:
    std::unique_ptr<ReceiveSealedNoteSheet> sheet(const QString &path, std::shared_ptr<const SealingDevice> device)
    {
        receipt = std::make_shared<SealedReceipt>(path);
        auto shown = std::make_unique<ReceiveSealedNoteSheet>(receipt, std::move(device), nullptr, notes);
        shown->show();
        awaitUntil([&] { return receipt->stage().kind != ReceiptStage::reading; });
        QCoreApplication::processEvents();
        return shown;
    }
    static void press(QWidget &widget, int key, const QString &text, Qt::KeyboardModifiers modifiers = {})
    {
        QKeyEvent event(QEvent::KeyPress, key, modifiers, text);
        QApplication::sendEvent(&widget, &event);
    }
    static QString texts(QWidget &widget)
    {
        QStringList all;
        for (QLabel *label : widget.findChildren<QLabel *>())
            if (label->isVisibleTo(&widget))
                all << label->text();
        return all.join(QLatin1Char('|'));
    }

    std::shared_ptr<SealedReceipt> receipt;
};

TEST_F(SealedSheet, KeysTheWrongPINAndTheScreens)
{
    auto shown = sheet(people.sealed(sealedTextNote(), {{QStringLiteral("pic1"), QStringLiteral("image/png"),
                                                   QStringLiteral("a.png"), sealedPng()}}),
                       people.device);
    ASSERT_EQ(receipt->stage().kind, ReceiptStage::pin);
    const struct {
        int key;
        QString text;
        Qt::KeyboardModifiers modifiers;
        bool taken;
        QString pin;
    } keys[] = {
        {Qt::Key_Backspace, QString(), {}, true, QString()},
        {Qt::Key_4, QStringLiteral("4"), {}, true, QStringLiteral("4")},
        {Qt::Key_V, QStringLiteral("v"), Qt::ControlModifier, false, QStringLiteral("4")},
        {Qt::Key_8, QStringLiteral("8"), Qt::ShiftModifier, true, QStringLiteral("48")},
        {Qt::Key_A, QStringLiteral("a"), {}, false, QStringLiteral("48")},
        {0, QStringLiteral("\u0663"), {}, false, QStringLiteral("48")},
    };
    for (const auto &k : keys) {
        QKeyEvent event(QEvent::KeyPress, k.key, k.modifiers, k.text);
        EXPECT_EQ(shown->typed(event), k.taken) << k.text.toStdString();
        EXPECT_EQ(receipt->pin(), k.pin) << k.text.toStdString();
    }
    auto *unlock = shown->findChild<QPushButton *>(QStringLiteral("unlock"));
    ASSERT_TRUE(unlock);
    EXPECT_FALSE(unlock->isEnabled()) << "two digits";
    press(*shown, Qt::Key_9, QStringLiteral("9"));
    press(*shown, Qt::Key_Return, QStringLiteral("\r"));
    EXPECT_EQ(receipt->stage().kind, ReceiptStage::pin) << "Return with three digits does nothing";
    for (const QChar c : QStringLiteral("123"))
        press(*shown, Qt::Key_0 + c.digitValue(), QString(c));
    EXPECT_TRUE(saveScreen(*shown, QStringLiteral("sealed-receive-pin.png")));

    unlock->click();
    awaitUntil([&] { return receipt->stage().kind == ReceiptStage::pin; });
    QCoreApplication::processEvents();
    EXPECT_EQ(shown->refusals(), 1);
    EXPECT_TRUE(texts(*shown).contains(SealedReceipt::incorrectPINText));
    EXPECT_EQ(shown->pinBoxes()->count(), 0);

    for (int i = 0; i < 5; ++i) {
        receipt->typeDigits(QStringLiteral("0000"));
        shown->unlock();
        awaitUntil([&] { return receipt->stage().kind == ReceiptStage::pin; });
    }
    QCoreApplication::processEvents();
    EXPECT_TRUE(texts(*shown).contains(QStringLiteral("Too many incorrect PINs")));
    EXPECT_TRUE(saveScreen(*shown, QStringLiteral("sealed-receive-wait.png")));
}

// A screen reader hears the number of digits typed as the PIN's value, and each change as it
// happens; a dot springs in as its digit is typed and out as it is taken back.
TEST_F(SealedSheet, TheDigitsTypedAreThePINsValue)
{
    auto shown = sheet(people.sealed(), people.device);
    ASSERT_EQ(receipt->stage().kind, ReceiptStage::pin);
    SealedPINBoxes *boxes = shown->pinBoxes();
    ASSERT_TRUE(boxes);
    QAccessibleInterface *pin = QAccessible::queryAccessibleInterface(boxes);
    ASSERT_TRUE(pin);
    EXPECT_EQ(pin->text(QAccessible::Name), QStringLiteral("PIN"));
    EXPECT_EQ(pin->text(QAccessible::Description), QStringLiteral("Type the PIN's digits."));
    EXPECT_EQ(pin->text(QAccessible::Value), QStringLiteral("0 digits"));
    EXPECT_EQ(pin->childCount(), 0);
    ASSERT_TRUE(pin->valueInterface());

    AccessibilityProbe probe;
    const struct {
        int key;
        QString text;
        QString value;
    } presses[] = {
        {Qt::Key_4, QStringLiteral("4"), QStringLiteral("1 digit")},
        {Qt::Key_8, QStringLiteral("8"), QStringLiteral("2 digits")},
        {Qt::Key_A, QStringLiteral("a"), QStringLiteral("2 digits")},
        {Qt::Key_Backspace, QString(), QStringLiteral("1 digit")},
    };
    std::vector<QVariant> heard;
    for (const auto &p : presses) {
        QTest::keyClick(boxes, Qt::Key(p.key), Qt::NoModifier);
        SCOPED_TRACE(p.value.toStdString());
        EXPECT_EQ(pin->text(QAccessible::Value), p.value);
        EXPECT_EQ(pin->valueInterface()->currentValue(), QVariant(int(receipt->pin().size())));
    }
    for (const HeardAccessibilityEvent &e : probe.about(boxes, QAccessible::ValueChanged))
        heard.push_back(e.value);
    EXPECT_EQ(heard, (std::vector<QVariant>{1, 2, 1})) << "a letter changes nothing and says nothing";

    // The dot of a digit just typed grows in; once the spring has settled it is whole.
    QTest::keyClick(boxes, Qt::Key_7, Qt::NoModifier);
    ASSERT_EQ(boxes->count(), 2);
    EXPECT_EQ(boxes->countSpring()->state(), QAbstractAnimation::Running);
    EXPECT_LT(boxes->dotScale(1), 1.0);
    EXPECT_EQ(boxes->dotScale(0), 1.0) << "a dot already there stays still";
    awaitUntil([&] { return boxes->countSpring()->state() == QAbstractAnimation::Stopped; });
    EXPECT_EQ(boxes->dotScale(1), 1.0);
    QTest::keyClick(boxes, Qt::Key_Backspace, Qt::NoModifier);
    EXPECT_GT(boxes->dotScale(1), 0.0) << "the dot taken back shrinks out";
    awaitUntil([&] { return boxes->countSpring()->state() == QAbstractAnimation::Stopped; });
    EXPECT_EQ(boxes->dotScale(1), 0.0);
}

// The PIN is typed wherever the focus is once the sheet shows: the boxes hold it, so Space presses
// no button, and they take it back after an attempt clicked with the mouse.
TEST_F(SealedSheet, TypedKeysFillThePINAndReturnOpensIt)
{
    auto shown = sheet(people.sealed(), people.device);
    ASSERT_EQ(receipt->stage().kind, ReceiptStage::pin);
    shown->activateWindow();
    SealedPINBoxes *boxes = shown->pinBoxes();
    awaitUntil([&] { return QApplication::focusWidget() == boxes; });
    QTest::keyClicks(QApplication::focusWidget(), QStringLiteral("12"));
    EXPECT_EQ(receipt->pin(), QStringLiteral("12"));
    QTest::keyClicks(QApplication::focusWidget(), QStringLiteral("99 "));
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Space);
    EXPECT_EQ(receipt->pin(), QStringLiteral("1299"));
    EXPECT_TRUE(shown->isVisible()) << "Space closed the sheet";
    EXPECT_EQ(receipt->stage().kind, ReceiptStage::pin) << "Space started an attempt";

    auto *unlock = shown->findChild<QPushButton *>(QStringLiteral("unlock"));
    ASSERT_TRUE(unlock);
    QTest::mouseClick(unlock, Qt::LeftButton);
    awaitUntil([&] { return shown->refusals() == 1 && receipt->stage().kind == ReceiptStage::pin; });
    awaitUntil([&] { return QApplication::focusWidget() == boxes; });
    // The wrong PIN's message is a red readable on either scheme, switched while it shows.
    {
        ChosenAppearance appearance;
        for (const char *mode : {"dark", "light"}) {
            SCOPED_TRACE(mode);
            appearance.choose(mode);
            auto *message = shown->findChild<QLabel *>(QStringLiteral("pinMessage"));
            ASSERT_TRUE(message && message->isVisibleTo(shown.get()));
            const TextInk drawn = textInk(*message);
            EXPECT_TRUE(drawn.ink.red() > drawn.ink.green() + 60 && drawn.ink.red() > drawn.ink.blue() + 60)
                << drawn.ink.name().toStdString();
            EXPECT_GE(contrast(drawn.ink, drawn.background), 4.5)
                << drawn.ink.name().toStdString() << " on " << drawn.background.name().toStdString();
        }
    }
    QTest::keyClicks(QApplication::focusWidget(), sealedPin);
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
    awaitUntil([&] { return receipt->stage().kind == ReceiptStage::added; });
}

// This computer's key in a TPM that goes away between the PIN sheet and Decrypt: the try isn't
// counted, the sheet says the TPM couldn't be reached, and once it is back the same PIN opens the
// note through the same connection.
TEST_F(SealedSheet, ATpmAwayAtDecryptCountsNothingAndSaysSo)
{
    QString why;
    const auto swtpm = swtpm::SoftwareTpm::start(&why);
    ASSERT_TRUE(swtpm) << why.toStdString();
    const std::shared_ptr<Tpm> tpm = Tpm::connect(swtpm->tcti());
    auto device = std::make_shared<SealingDevice>(*people.device);
    auto keys = std::make_shared<MemorySecretStore>();
    device->store = [keys, tpm] { return SealingIdentityStore::platformDefault(keys, tpm); };
    const SealingIdentity inTpm = SealingIdentity::loadOrCreate(device->store());
    ASSERT_TRUE(inTpm.isHardwareBacked());
    const QByteArray bytes = people.seal(sealedTextNote(), {}, inTpm);
    auto shown = sheet(people.write(bytes), device);
    ASSERT_EQ(receipt->stage().kind, ReceiptStage::pin);

    swtpm->stop();
    receipt->typeDigits(sealedPin);
    shown->unlock();
    awaitUntil([&] { return receipt->stage().kind == ReceiptStage::pin; });
    QCoreApplication::processEvents();
    EXPECT_EQ(receipt->pinMessage(), SealedReceipt::keyOutOfReachText);
    EXPECT_TRUE(texts(*shown).contains(SealedReceipt::keyOutOfReachText));
    EXPECT_EQ(people.mine->read(SealedNoteLimiter::recordName(SealedFile::parse(bytes).id())), std::nullopt)
        << "no try counted";
    EXPECT_TRUE(saveScreen(*shown, QStringLiteral("sealed-receive-tpm-away.png")));
    shown->resize(shown->minimumSizeHint());
    EXPECT_TRUE(saveScreen(*shown, QStringLiteral("sealed-receive-tpm-away-narrowest.png")));

    ASSERT_TRUE(swtpm->restartOnItsPort());
    receipt->typeDigits(sealedPin);
    shown->unlock();
    awaitUntil([&] { return receipt->stage().kind == ReceiptStage::added; });
}

// This computer's key in a TPM locked out by another program's wrong authorisations as the note
// opens: the identity loads, but the slot search can't ask the key. The sheet leaves Reading… and
// says the TPM couldn't be reached, never that the note isn't for this computer.
TEST_F(SealedSheet, ATpmLockedOutAsTheNoteOpensSaysSo)
{
    {
        QString why;
        const auto swtpm = swtpm::SoftwareTpm::start(&why);
        ASSERT_TRUE(swtpm) << why.toStdString();
        const std::shared_ptr<Tpm> tpm = Tpm::connect(swtpm->tcti());
        auto device = std::make_shared<SealingDevice>(*people.device);
        auto keys = std::make_shared<MemorySecretStore>();
        device->store = [keys, tpm] { return SealingIdentityStore::platformDefault(keys, tpm); };
        const SealingIdentity inTpm = SealingIdentity::loadOrCreate(device->store());
        ASSERT_TRUE(inTpm.isHardwareBacked());
        const QString path = people.write(people.seal(sealedTextNote(), {}, inTpm));
        TpmKeyRecord wrong = tpm->createKey(tpm->makeParent(), Tpm::KeyUse::agreement);
        const QByteArray peer = wrong.publicKey();
        wrong.auth[0] = char(wrong.auth[0] ^ 1);
        for (std::uint32_t i = 0, limit = tpm->lockoutLimit(); i < limit; ++i) {
            try {
                tpm->sharedSecret(wrong, peer);
            } catch (const TpmError &) {
            }
        }
        auto shown = sheet(path, device);
        EXPECT_EQ(receipt->stage(), (SealedReceipt::Stage{ReceiptStage::unavailable, SealedReceipt::tpmOutOfReachText}));
        EXPECT_TRUE(texts(*shown).contains(SealedReceipt::tpmOutOfReachText)) << texts(*shown).toStdString();
        EXPECT_TRUE(saveScreen(*shown, QStringLiteral("sealed-receive-tpm-locked-out.png")));
    }
}

TEST_F(SealedSheet, ARightPINAddsTheNoteAndTheOutcomesShow)
{
    auto shown = sheet(people.sealed(sealedTextNote(), {{QStringLiteral("pic1"), QStringLiteral("image/png"),
                                                   QStringLiteral("a.png"), sealedPng()}}),
                       people.device);
    receipt->typeDigits(sealedPin);
    shown->unlock();
    awaitUntil([&] { return receipt->stage().kind == ReceiptStage::added; });
    QCoreApplication::processEvents();
    EXPECT_TRUE(texts(*shown).contains(QStringLiteral("Added to Your Notes")));
    EXPECT_TRUE(texts(*shown).contains(QStringLiteral("Sender not checked")));
    const QDateTime sent = QDateTime::fromMSecsSinceEpoch(qint64(receipt->arrival()->opened.sent.secondsSince1970 * 1000));
    ASSERT_TRUE(shown->findChild<QLabel *>(QStringLiteral("sent")));
    EXPECT_EQ(shown->findChild<QLabel *>(QStringLiteral("sent"))->text(), QStringLiteral("Sent ") + mediumMoment(QLocale(), sent));
    EXPECT_TRUE(saveScreen(*shown, QStringLiteral("sealed-receive-added.png")));
    // Its title is read as a heading.
    auto *card = shown->findChild<SealedEnvelopeCard *>(QStringLiteral("envelopeCard"));
    ASSERT_TRUE(card);
    QLabel *heading = card->findChild<QLabel *>(QStringLiteral("title"));
    ASSERT_TRUE(heading);
    QAccessibleInterface *read = QAccessible::queryAccessibleInterface(heading);
    ASSERT_TRUE(read);
    EXPECT_EQ(read->role(), QAccessible::Heading);
    EXPECT_EQ(read->text(QAccessible::Name), QStringLiteral("Added to Your Notes"));

    // The opened view with a failure, and the notices.
    auto opened = sheet(people.sealed(), people.device);
    sealedTypeAndOpen(*receipt, sealedPin, people.device, sealedAnswer(people.anaFound()));
    await(receipt->add([](const SealedArrival &) {
        return QtFuture::makeExceptionalFuture<QString>(std::make_exception_ptr(StoreError(StoreError::Kind::sqlite)));
    }));
    QCoreApplication::processEvents();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(texts(*opened).contains(SealedReceipt::addFailedText));
    EXPECT_EQ(opened->findChild<QPushButton *>(QStringLiteral("add"))->text(), QStringLiteral("Try Again"));
    EXPECT_TRUE(texts(*opened).contains(QStringLiteral("From Ana Lima, ana@example.org")));
    EXPECT_TRUE(saveScreen(*opened, QStringLiteral("sealed-receive-opened.png")));

    QByteArray flipped = people.seal(sealedTextNote(), {}, people.me);
    flipped[flipped.size() - 1] = char(flipped[flipped.size() - 1] ^ 1);
    auto refused = sheet(people.write(flipped), people.device);
    sealedTypeAndOpen(*receipt, sealedPin, people.device, sealedAnswer({}));
    QCoreApplication::processEvents();
    EXPECT_TRUE(texts(*refused).contains(SealedReceipt::damagedText));
    EXPECT_TRUE(saveScreen(*refused, QStringLiteral("sealed-receive-refused.png")));

    auto elsewhere = sheet(people.sealed(), nullptr);
    EXPECT_TRUE(texts(*elsewhere).contains(ReceiveSealedNoteSheet::notForThisText));
    EXPECT_TRUE(texts(*elsewhere).contains(ReceiveSealedNoteSheet::signInText)) << "no account: signed out";
    EXPECT_TRUE(saveScreen(*elsewhere, QStringLiteral("sealed-receive-not-for-this.png")));
}

// A note added from the sheet is listed and counted at once, whether the sheet is closed
// with Done or Escape, as Open Note would show it.
TEST_F(SealedSheet, AnAddedNoteIsListedAndCountedWhateverClosesTheSheet)
{
    for (const int key : {0, int(Qt::Key_Escape)}) {
        const std::int64_t before = model->noteList().itemCount();
        auto shown = sheet(people.sealed(), people.device);
        receipt->typeDigits(sealedPin);
        shown->unlock();
        awaitUntil([&] { return receipt->stage().kind == ReceiptStage::added; });
        QCoreApplication::processEvents();
        if (key == 0) {
            auto *done = shown->findChild<QPushButton *>(QStringLiteral("done"));
            ASSERT_TRUE(done && done->isVisibleTo(shown.get()));
            QTest::mouseClick(done, Qt::LeftButton);
        } else {
            QTest::keyClick(shown.get(), Qt::Key(key));
        }
        awaitUntil([&] { return !shown->isVisible(); });
        awaitUntil([&] {
            return model->noteList().itemCount() == before + 1 && model->noteList().counts().all == before + 1;
        });
        EXPECT_TRUE(model->noteList().listedItem(receipt->stage().value)) << "the list holds the added note";
    }
}

// The not-for-this-computer notice follows the account while it shows: signing in takes the
// sign-in advice away, signing out brings it back.
TEST_F(SealedSheet, TheNotForThisComputerNoticeFollowsSigningInAndOut)
{
    QTemporaryDir folder;
    AccountWorld world(folder.path());
    world.account->show(AccountGate::Decision::ask(false));
    receipt = std::make_shared<SealedReceipt>(people.sealed());
    ReceiveSealedNoteSheet shown(receipt, nullptr, world.account.get(), notes);
    shown.show();
    awaitUntil([&] { return receipt->stage().kind == ReceiptStage::notForThisMac; });
    const auto advised = [&] { return texts(shown).contains(ReceiveSealedNoteSheet::signInText); };
    awaitUntil(advised);

    ASSERT_NE(world.account->signIn(false), 0);
    await(world.account->signInFinished());
    ASSERT_TRUE(world.account->profile());
    awaitUntil([&] { return !advised() && texts(shown).contains(ReceiveSealedNoteSheet::notForThisText); });

    await(world.account->signOut());
    ASSERT_FALSE(world.account->profile());
    awaitUntil(advised);
    EXPECT_TRUE(texts(shown).contains(ReceiveSealedNoteSheet::notForThisText));

    // A build without an account service advises no sign-in it can't do.
    QTemporaryDir otherFolder;
    AccountWorld none(otherFolder.path());
    none.base = QUrl();
    none.make();
    auto other = std::make_shared<SealedReceipt>(people.sealed());
    ReceiveSealedNoteSheet without(other, nullptr, none.account.get(), notes);
    without.show();
    awaitUntil([&] { return other->stage().kind == ReceiptStage::notForThisMac; });
    awaitUntil([&] { return texts(without).contains(AccountService::unavailableText); });
    EXPECT_FALSE(texts(without).contains(ReceiveSealedNoteSheet::signInText));
    EXPECT_TRUE(texts(without).contains(ReceiveSealedNoteSheet::notForThisText));
}

TEST(SealedViewsTest, EnvelopeLightAndDark)
{
    for (const bool dark : {false, true}) {
        QWidget frame;
        QPalette palette = frame.palette();
        palette.setColor(QPalette::Window, dark ? QColor(0x1E, 0x1E, 0x1E) : QColor(0xF4, 0xF4, 0xF4));
        palette.setColor(QPalette::WindowText, dark ? Qt::white : Qt::black);
        palette.setColor(QPalette::Base, dark ? QColor(0x2A, 0x2A, 0x2A) : Qt::white);
        frame.setPalette(palette);
        frame.setAutoFillBackground(true);
        auto *layout = new QVBoxLayout(&frame);
        layout->setContentsMargins(24, 24, 24, 24);
        auto *card = new SealedEnvelopeCard(QStringLiteral("Sealed Note Received"),
                                            QStringLiteral("Enter the PIN you were given to add it to your notes."),
                                            false, &frame);
        layout->addWidget(card);
        layout->addWidget(new SealedEnvelopeCard(QStringLiteral("Added to Your Notes"), QStringLiteral("Trip"), true, &frame));
        frame.resize(460, 440);
        frame.show();
        EXPECT_FALSE(card->opened());
        EXPECT_TRUE(card->findChild<QWidget *>(QStringLiteral("lock.fill")));
        EXPECT_TRUE(saveScreen(frame, dark ? QStringLiteral("sealed-envelope-dark.png") : QStringLiteral("sealed-envelope.png")));
    }
}

TEST_F(SealedLibrary, ANoteIsReadForSealingWithItsFiles)
{
    const struct {
        std::size_t wanted;
        std::vector<std::int64_t> sizes;
        std::optional<SealedSendError> problem;
    } limits[] = {
        {2, {26214400, 26214400}, SealedSendError::tooLarge},
        {2, {26214400, 26214399}, std::nullopt},
        {2, {10}, SealedSendError::filesMissing},
        {0, {}, std::nullopt},
    };
    for (const auto &l : limits)
        EXPECT_EQ(SealedNotes::filesProblem(l.wanted, l.sizes), l.problem);

    // A note with a picture, an unknown task and an event card nobody can load.
    const DocNode stored = DocumentSchema::validate(QByteArray(R"({"type":"doc","content":[
        {"type":"task","attrs":{"taskId":"0199a001-0000-7000-8000-0000000000a2"}},
        {"type":"task","attrs":{"taskId":"0199a001-0000-7000-8000-0000000000a3"}},
        {"type":"calendarEvent","attrs":{"linkId":"0199a001-0000-7000-8000-0000000000b2"}},{"type":"image","attrs":{"resourceId":"pic1"}}]})")).value();
    auto created = model->store().notes().createNote(std::nullopt, QStringLiteral("Plans"), stored);
    await(created);
    // The file after the note that refers to it, so the store's clean-up never sees it orphaned.
    const QByteArray picture = sealedPng();
    auto imported = model->store().resources().importResource(
        QStringLiteral("pic1"), ResourceSource::fromData(picture),
        ResourceInspector::inspect(picture, QStringLiteral("a.png"), std::nullopt, true));
    await(imported);
    auto content = notes.sealedContent(resultOf(created).id);
    await(content);
    const SealedContent sealed = resultOf(content);
    EXPECT_EQ(sealed.note.title, QStringLiteral("Plans"));
    EXPECT_EQ(sealed.note.kind, SealedNote::Kind::text);
    const QByteArray json = sealed.note.document;
    EXPECT_FALSE(json.contains("\"task\"")) << json.toStdString();
    EXPECT_EQ(json.count("taskItem"), 2) << "two task blocks in a row: one checklist of two rows";
    ASSERT_EQ(sealed.resources.size(), 1u);
    EXPECT_EQ(sealed.resources.front().data, picture);

    // A file the note refers to that isn't in this library.
    auto missing = model->store().notes().createNote(
        std::nullopt, QStringLiteral("Gone"),
        DocumentSchema::validate(QByteArray(R"({"type":"doc","content":[{"type":"image","attrs":{"resourceId":"nowhere"}}]})"))
            .value());
    await(missing);
    auto refused = notes.sealedContent(resultOf(missing).id);
    await(refused);
    try {
        refused.waitForFinished();
        ADD_FAILURE() << "a missing file must fail";
    } catch (const SealedSendFailure &failure) {
        EXPECT_EQ(failure.kind(), SealedSendError::filesMissing);
    }
}
