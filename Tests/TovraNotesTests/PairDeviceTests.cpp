// Adding a phone: the pairing key behind the shown QR code, its end, and the pairing ended
// however the sheet closes. The phone's part is played by decoding the picture.
#include "PaneTestSupport.h"
#include "TestSupport.h"
#include "VaultAppSupport.h"

#include "TovraCrypto/RecoveryKey.h"
#include "TovraNotes/Library/VaultSession.h"
#include "TovraNotes/Views/Encryption/PairDeviceSheet.h"

#include <QtCore/QProcess>
#include <QtCore/QPromise>
#include <QtWidgets/QLabel>
#include <QtWidgets/QPushButton>

#include <gtest/gtest.h>

using namespace tovra;
using namespace tovra::test;

namespace {

// The time the sheet's clock is fixed to, in seconds, so that the end of a pairing can be checked
// exactly: 1800000000 + 600.
constexpr double pressed = 1800000000.0;

// What a phone's camera reads from a picture: the text of its one QR code.
QString scanned(const QString &png)
{
    // Needs the zbarimg program on the path. If it can't start or takes over a minute, the result
    // is an empty string, which fails the callers' checks on the text.
    QProcess zbar;
    zbar.start(QStringLiteral("zbarimg"), {QStringLiteral("--raw"), QStringLiteral("-q"), png});
    if (!zbar.waitForFinished(60000))
        return {};
    // zbarimg ends the decoded text with a line break. It has to go, because the picture test
    // compares the text for equality.
    return QString::fromUtf8(zbar.readAllStandardOutput()).trimmed();
}

class Pairing : public ::testing::Test {
protected:
    void SetUp() override
    {
        session = std::make_unique<VaultSession>(folder.store, Vault::Opened{}, folder.defaults, nullptr, false);
    }
    std::unique_ptr<PairDeviceSheet> makeSheet(std::optional<QString> place = QStringLiteral("Dropbox"))
    {
        PairDeviceSheet::Sync sync;
        // While `synced` is empty a sync is over at once. A test that sets the promise before
        // showCode() decides itself when the sync ends, and so can look at the sheet while it
        // prepares.
        sync.syncNow = [this] {
            ++syncs;
            return synced ? synced->future() : QtFuture::makeReadyFuture();
        };
        // Read when the sheet asks, not when it is made, so a test may set `failing` at any time
        // before the sync.
        sync.failed = [this] { return failing; };
        sync.place = std::move(place);
        auto sheet = std::make_unique<PairDeviceSheet>(session.get(), std::move(sync));
        // Set before any code is shown, since the pairing's end is reckoned from this clock.
        sheet->clock = [] { return Instant(pressed); };
        return sheet;
    }
    QStringList texts(const QWidget &sheet) const
    {
        // isVisibleTo() asks whether a label would show if the sheet did, so this works on a sheet
        // that was never opened and still leaves out the hidden labels.
        QStringList out;
        for (const QLabel *label : sheet.findChildren<QLabel *>())
            if (label->isVisibleTo(&sheet))
                out << label->text();
        return out;
    }
    // Declared before the session, which uses its store and defaults, so that it is destroyed
    // after it.
    HeldVaultFolder folder;
    std::unique_ptr<VaultSession> session;
    std::shared_ptr<QPromise<void>> synced;
    bool failing = false;
    int syncs = 0;
};

TEST_F(Pairing, TheShownCodeCarriesTheKeyUntilTheEndAndTheEndRemovesIt)
{
    auto sheet = makeSheet();
    const QString explanation = texts(*sheet).filter(QStringLiteral("joins your encrypted notes")).value(0);
    EXPECT_EQ(explanation.count(QStringLiteral("Dropbox")), 2);
    EXPECT_EQ(texts(*sheet).filter(QStringLiteral("can read your Dropbox (its file history too)")).size(), 1);

    synced = std::make_shared<QPromise<void>>();
    synced->start();
    sheet->showCode();
    EXPECT_EQ(sheet->primaryButton()->text(), QStringLiteral("Preparing\u2026"));
    EXPECT_FALSE(sheet->primaryButton()->isEnabled());
    // True only if the button is both shown and enabled; a sheet without a Cancel button gives
    // false.
    const auto cancel = [&] {
        for (const QPushButton *b : sheet->findChildren<QPushButton *>())
            if (b->text() == QStringLiteral("Cancel"))
                return b->isVisibleTo(sheet.get()) && b->isEnabled();
        return false;
    };
    EXPECT_TRUE(cancel()) << "Cancel stays available while preparing";
    EXPECT_TRUE(sheet->code().isNull()) << "the code waits for the key slot to reach the storage place";
    // Only now can the sheet stop working. Its continuation may run on a later turn of the event
    // loop, hence the wait.
    synced->finish();
    awaitUntil([&] { return !sheet->working(); });
    EXPECT_EQ(syncs, 1);
    ASSERT_FALSE(sheet->code().isNull());
    ASSERT_TRUE(sheet->ends());
    EXPECT_EQ(*sheet->ends(), pressed + 600);
    // The time left is in milliseconds: 600 seconds are 600000. It is checked as a range, not as
    // one exact value.
    EXPECT_GT(sheet->closesIn(), 0);
    EXPECT_LE(sheet->closesIn(), 600000);
    EXPECT_FALSE(sheet->error());
    EXPECT_EQ(texts(*sheet).filter(QStringLiteral("The code works until ")).size(), 1);
    EXPECT_EQ(sheet->primaryButton()->text(), QStringLiteral("Done"));
    sheet->resize(520, 440);
    ASSERT_TRUE(saveScreen(*sheet, QStringLiteral("pair-device.png")));

    // Reads the saved picture of the whole sheet instead of code(), so the test covers the code at
    // the size and place it is really drawn.
    const QString text = scanned(screenshotPath(QStringLiteral("pair-device.png")));
    ASSERT_TRUE(text.startsWith(QLatin1String(PairingCode::prefix))) << text.toStdString();
    const std::optional<RecoveryKey> key = PairingCode::key(text);
    ASSERT_TRUE(key);
    // One second after the press is well inside the 600 seconds the code works for.
    EXPECT_NO_THROW(VaultKeyManager::unlock(folder.store->manifest(), *key, Instant(pressed + 1)));

    // Copied before the end: afterwards pairing() is empty and the slot could no longer be named.
    const QUuid slot = session->pairing()->slotID;
    // Called directly, which spares the test the ten minutes of waiting.
    sheet->expire();
    EXPECT_FALSE(sheet->isVisible());
    EXPECT_FALSE(session->pairing());
    EXPECT_FALSE(folder.store->hasPairingKey(slot));
    // The key and the time are those that unlocked above, so the refusal comes from the removed
    // slot and not from the clock having moved on.
    EXPECT_THROW(VaultKeyManager::unlock(folder.store->manifest(), *key, Instant(pressed + 1)), AppError)
        << "a code scanned after the end opens nothing";
}

TEST_F(Pairing, DoneAndCancelEndThePairingAtOnce)
{
    // Both rounds use the same session and store, so the second also shows that a new pairing can
    // follow an ended one.
    for (const bool done : {true, false}) {
        auto sheet = makeSheet();
        sheet->showCode();
        awaitUntil([&] { return !sheet->working(); });
        ASSERT_TRUE(session->pairing());
        const QUuid slot = session->pairing()->slotID;
        if (done)
            sheet->accept();
        else
            sheet->reject();
        EXPECT_FALSE(session->pairing()) << done;
        EXPECT_FALSE(folder.store->hasPairingKey(slot)) << done;
    }
}

TEST_F(Pairing, FailuresAreWordedAndAnUnreachablePlaceStillShowsTheCode)
{
    struct Case {
        const char *name;
        bool failing;
        // Without a place the message speaks of "the provider".
        std::optional<QString> place;
        std::optional<QString> error;
    };
    const Case cases[] = {
        {"offline", false, QStringLiteral("Box"), std::nullopt},
        {"sync error", true, QStringLiteral("Box"),
         QStringLiteral("TovraNotes couldn't reach Box; the phone can't join until it can.")},
        {"no storage", true, std::nullopt,
         QStringLiteral("TovraNotes couldn't reach the provider; the phone can't join until it can.")},
    };
    for (const Case &c : cases) {
        failing = c.failing;
        auto sheet = makeSheet(c.place);
        sheet->showCode();
        awaitUntil([&] { return !sheet->working(); });
        EXPECT_FALSE(sheet->code().isNull()) << c.name;
        EXPECT_EQ(sheet->error(), c.error) << c.name;
        // Ends this case's pairing. Three left standing would use up the manifest's room, which
        // two keys fill, and the later cases would get no code.
        sheet->reject();
    }

    // Another computer's two pairings fill the manifest's room for pairing keys.
    folder.store->addPairingKey(Instant(pressed));
    // Both keys are added at the very time the sheet's clock shows.
    folder.store->addPairingKey(Instant(pressed));
    auto sheet = makeSheet();
    sheet->showCode();
    // Checked without waiting: the refusal is already there when showCode() returns.
    EXPECT_EQ(sheet->error(), QStringLiteral("Another computer is adding a device right now. Try again in a few minutes."));
    EXPECT_TRUE(sheet->code().isNull());
    EXPECT_TRUE(sheet->primaryButton()->isEnabled()) << "Show Code can be pressed again";
    EXPECT_EQ(sheet->primaryButton()->text(), QStringLiteral("Show Code"));
}

TEST(PairingCodePicture, ModulesAreEightPixelsWithAQuietZoneAndDecode)
{
    const QString text = PairingCode::text(RecoveryKey::generate());
    const QImage picture = PairDeviceSheet::qrImage(text);
    ASSERT_FALSE(picture.isNull());
    EXPECT_EQ(picture.width(), picture.height());
    EXPECT_EQ(picture.width() % 8, 0);
    // Four white modules on each side make eight in all. A code of 29 modules is (29 + 8) * 8 =
    // 296 pixels wide, and 296 / 8 - 8 gives 29 again.
    const int modules = picture.width() / 8 - 8;
    EXPECT_EQ((modules - 21) % 4, 0) << "a QR side is 21 + 4n modules";
    // Four modules of eight pixels are 32, so pixels 0 to 31 on the diagonal are white and pixel
    // 32 is the first of the code itself.
    for (int i = 0; i < 32; ++i)
        EXPECT_EQ(picture.pixel(i, i), qRgb(255, 255, 255)) << "quiet zone at " << i;
    EXPECT_EQ(picture.pixel(32, 32), qRgb(0, 0, 0)) << "the finder pattern's corner";
    QTemporaryDir dir;
    const QString png = dir.filePath(QStringLiteral("code.png"));
    ASSERT_TRUE(picture.save(png));
    EXPECT_EQ(scanned(png), text);
}

} // namespace
