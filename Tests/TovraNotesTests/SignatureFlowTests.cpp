// The signature service as the editor's provider, over a fake note: which way a signature
// comes in, and the signed copy of a PDF attachment.
#include "SignatureTestSupport.h"

#include "TovraFoundation/ID.h"
#include "TovraNotes/Services/PDFSigningSession.h"
#include "TovraPlatform/Continuation.h"
#include "TovraStore/ResourceInspector.h"

#include <QtCore/QBuffer>
#include <QtGui/QPdfWriter>
#include <QtWidgets/QMenu>

using namespace tovra;
using namespace tovra::test;

namespace {

// Plays the note for the service. Tests flip `open` and `hasOriginal` in the middle of a flow, and
// read `pictures` and `copies` to see what reached the note and in which order.
class FakeNote : public SignatureNote {
public:
    bool open = true;
    bool hasOriginal = true;
    std::vector<Block> pictures;
    std::vector<std::pair<QString, std::optional<qsizetype>>> copies; // original id and location
    bool alive() const override { return open; }
    QWidget *window() const override { return nullptr; }
    void focus() override {}
    void insertSignatureImage(const Block &block) override { pictures.push_back(block); }
    std::optional<TextRange> insertSignedCopy(const Block &, const QString &originalID,
                                              std::optional<qsizetype> near) override
    {
        // An original that isn't in the note is answered with nullopt and recorded nowhere, so
        // `copies` holds only placements that succeeded.
        if (!hasOriginal)
            return std::nullopt;
        copies.emplace_back(originalID, near);
        return TextRange(0, 1);
    }
};

QByteArray onePagePDF()
{
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    QPdfWriter writer(&buffer);
    // At 72 dots per inch one painter unit is one PDF point, so the text box below is 400 x 40
    // points.
    writer.setResolution(72);
    QPainter painter(&writer);
    painter.drawText(QRect(50, 50, 400, 40), QStringLiteral("Agreement"));
    // Ending the painter completes the PDF in `bytes`, so it has to happen before they are
    // returned.
    painter.end();
    return bytes;
}

// The service's windows, alerts and menus are replaced by functions that record what was asked
// for, so a flow runs without any user. `library` is declared before `service` because the
// backend's functions keep a pointer to it, and members are destroyed in reverse order.
struct SignatureFlows : ::testing::Test {
    SignatureLibrary library;
    SignatureService service{library.backend()};
    std::shared_ptr<FakeNote> note = std::make_shared<FakeNote>();
    int captures = 0;
    // Left empty, it makes the capture end as if cancelled.
    std::optional<Signature> captured; // what the capture window "saves"
    // Turns null when the menu is deleted, so a null value also means that no menu is up.
    QPointer<QMenu> menu;
    QPoint menuAt;
    QStringList alerts;
    struct Opened {
        PDFSigningSession *session;
        std::function<QFuture<QString>()> save;
        std::function<void(std::optional<QString>)> completion;
    };
    std::vector<Opened> windows;

    void SetUp() override
    {
        service.windows.capture = [this](SignatureService &, QWidget *, std::function<void(std::optional<Signature>)> done) {
            // Counted before `done` runs. The result is handed over within the same call, so a
            // capture is over as soon as it has opened.
            ++captures;
            done(captured);
        };
        service.windows.sign = [this](PDFSigningSession *session, SignatureService &, QWidget *,
                                      std::function<QFuture<QString>()> save,
                                      std::function<void(std::optional<QString>)> completion) {
            // The service becomes the session's owner, which keeps the raw pointer in `windows`
            // valid until the fixture is torn down.
            session->setParent(&service);
            windows.push_back({session, std::move(save), std::move(completion)});
        };
        service.alert = [this](QWidget *, const QString &text) { alerts << text; };
        service.popUp = [this](QMenu *shown, QWidget *, QPoint at) {
            menu = shown;
            menuAt = at;
        };
    }

    // Puts a one-page PDF straight into the store under a new id and returns that id. The fake
    // note isn't told of it; whether it has the original is decided by `hasOriginal` alone.
    QString attachPDF(const QString &name)
    {
        const QString id = ID::make();
        const QByteArray pdf = onePagePDF();
        auto imported = library.store->resources().importResource(id, ResourceSource::fromData(pdf),
                                                                  ResourceInspector::inspect(pdf, name, std::nullopt, true));
        await(imported);
        return id;
    }
    // The save of the last window opened, finished.
    QFuture<QString> save()
    {
        // A failed save comes back as a finished future too. The error is thrown only when the
        // caller asks for the result, which is why tests wrap `resultOf` and not this call.
        QFuture<QString> saved = windows.back().save();
        await(saved);
        return saved;
    }
};

} // namespace

TEST_F(SignatureFlows, NoneCapturesOneInsertsMoreAsk)
{
    // None saved: the capture opens; cancelling it inserts nothing.
    service.insertSignature(note, nullptr, QRectF(30, 40, 200, 18));
    // `captured` is still empty here, so this capture counts as cancelled.
    awaitUntil([&] { return captures == 1; });
    EXPECT_TRUE(note->pictures.empty());

    // One: inserted at once, as a signature picture of the display width.
    const Signature only = library.stored(QStringLiteral("Only"));
    service.insertSignature(note, nullptr, QRectF(30, 40, 200, 18));
    // Inserting is asynchronous, so the picture is waited for before index 0 is read.
    awaitUntil([&] { return note->pictures.size() == 1; });
    const ImageAttributes *image = note->pictures[0].kind.imageAttributes();
    ASSERT_TRUE(image);
    EXPECT_TRUE(image->signature);
    EXPECT_EQ(image->displayWidth, Signature::displayWidth);
    EXPECT_NE(image->resourceID, only.resourceID); // a copy of its own
    EXPECT_FALSE(menu);

    // Two: the menu, 4 points under the line's left end; choosing inserts the one chosen.
    library.stored(QStringLiteral("Second"));
    service.insertSignature(note, nullptr, QRectF(30, 40, 200, 18));
    awaitUntil([&] { return !menu.isNull(); });
    // The line's top at 40 plus its height of 18 gives its bottom at 58, and 4 more gives 62; x
    // stays at the line's left edge, 30.
    EXPECT_EQ(menuAt, QPoint(30, 62));
    const QList<QAction *> items = menu->actions();
    ASSERT_EQ(items.size(), 4); // two signatures, a separator, "New Signature…"
    // Index 1 is the second of the two signatures, ahead of the separator at 2 and the
    // new-signature item at 3.
    items[1]->trigger();
    awaitUntil([&] { return note->pictures.size() == 2; });
    // Still the one from the first step: with one or two signatures saved, no capture was opened.
    EXPECT_EQ(captures, 1);
    // The recording `popUp` takes no ownership, so the test deletes the menu.
    delete menu.data();
}

TEST_F(SignatureFlows, ACapturedSignatureGoesInOnlyWhileTheNoteIsThere)
{
    // Stored first, because a capture hands back a signature that is already in the library.
    captured = library.stored(QStringLiteral("New"));
    service.captureAndInsert(note);
    awaitUntil([&] { return note->pictures.size() == 1; });

    note->open = false;
    service.captureAndInsert(note);
    // Lets queued work run, so that an insertion into the closed note would have its chance to
    // show up before the counts are checked.
    QCoreApplication::processEvents();
    // The capture opens even for a closed note; it is the insertion afterwards that is held back.
    EXPECT_EQ(captures, 2);
    EXPECT_EQ(note->pictures.size(), 1u);
}

TEST_F(SignatureFlows, AGoneAttachmentAlertsAndOpensNoWindow)
{
    // The future finishes although the attachment is missing; the user learns of it from the
    // alert.
    QFuture<void> done = service.signPDF(QStringLiteral("no-such-attachment"), 0, note);
    awaitUntil([&] { return done.isFinished(); });
    EXPECT_EQ(alerts, QStringList{SignatureService::unreadablePDFText});
    EXPECT_TRUE(windows.empty());
}

TEST_F(SignatureFlows, SignedCopyIsNamedFetchedOnceAndPlacedNearTheOriginal)
{
    // The extension is recognised in either case and replaced: "Contract.PDF" loses ".PDF" and
    // gains " (signed).pdf".
    const struct {
        const char *name;
        const char *copy;
    } names[] = {{"Contract.PDF", "Contract (signed).pdf"}, {"Lease 2026.pdf", "Lease 2026 (signed).pdf"}};
    // A bare ".pdf" never reaches the store as such (names are cleaned); the rule still holds.
    EXPECT_EQ(Signature::signedCopyName(QStringLiteral(".pdf")), QStringLiteral("Signed.pdf"));
    const Signature signature = library.stored(QStringLiteral("Jane"));
    for (const auto &n : names) {
        const QString original = attachPDF(QLatin1String(n.name));
        // 17 is the place of the original in the note. It has to come out again unchanged as the
        // `near` of the inserted copy.
        QFuture<void> opened = service.signPDF(original, 17, note);
        awaitUntil([&] { return opened.isFinished(); });
        ASSERT_FALSE(windows.empty()) << n.name;
        PDFSigningSession &session = *windows.back().session;
        ASSERT_FALSE(session.openFailure()) << n.name;
        session.add(signature, 0);
        session.add(signature, 0, QPointF(100, 100));
        // Taken after both placements, so that only reads made by the save are counted.
        const int reads = library.pngReads;
        const QFuture<QString> saved = save();
        ASSERT_EQ(saved.resultCount(), 1) << n.name;
        EXPECT_EQ(resultOf(saved), QLatin1String(n.copy));
        EXPECT_EQ(library.pngReads, reads + 1) << "one picture read for two placements";
        ASSERT_FALSE(note->copies.empty());
        EXPECT_EQ(note->copies.back().first, original);
        EXPECT_EQ(note->copies.back().second, 17);
        // The save itself shows no message. The window reports the saved name through
        // `completion`, and that call raises the alert.
        windows.back().completion(resultOf(saved));
        EXPECT_EQ(alerts.last(), QStringLiteral("Saved \u201C") + QLatin1String(n.copy) +
                                     QStringLiteral("\u201D next to the original."));
    }
}

TEST_F(SignatureFlows, TheOriginalGoneFailsTheSaveWithoutConfirmation)
{
    const Signature signature = library.stored(QStringLiteral("Jane"));
    const QString original = attachPDF(QStringLiteral("Lease.pdf"));
    QFuture<void> opened = service.signPDF(original, 0, note);
    awaitUntil([&] { return opened.isFinished(); });
    ASSERT_EQ(windows.size(), 1u);
    windows.back().session->add(signature, 0);

    // Changed only after the window has opened, so the failure comes from placing the copy and not
    // from opening the PDF.
    note->hasOriginal = false;
    QFuture<QString> saved = save();
    EXPECT_THROW(resultOf(saved), SignatureService::SigningError);
    EXPECT_TRUE(alerts.isEmpty());

    note->hasOriginal = true;
    note->open = false; // the note's view closed meanwhile
    // The same window saves again: a failed save leaves the session and its placement usable.
    saved = save();
    EXPECT_THROW(resultOf(saved), SignatureService::SigningError);
    // The original is back by now, so it is the closed note that keeps the copy out.
    EXPECT_TRUE(note->copies.empty());

    // A picture that can't be read fails the save with the store's error.
    note->open = true;
    // The picture read now fails with a `SignatureError`, a different type from the `SigningError`
    // of the two cases above.
    library.failingOps << QStringLiteral("png");
    saved = save();
    EXPECT_THROW(resultOf(saved), SignatureError);
}

// The signing window cancels the save when the user cancels it: stopped before the copy is
// stored, nothing is stored; stopped while it is stored, the copy stays out of the note.
TEST_F(SignatureFlows, ACancelledSaveLeavesNoCopyInTheNote)
{
    const Signature signature = library.stored(QStringLiteral("Jane"));
    const QString original = attachPDF(QStringLiteral("Lease.pdf"));
    QFuture<void> opened = service.signPDF(original, 0, note);
    awaitUntil([&] { return opened.isFinished(); });
    ASSERT_EQ(windows.size(), 1u);
    windows.back().session->add(signature, 0);

    // Holding the picture read stops the save at a known point, before the signed copy is handed
    // to the store.
    library.holding = {QStringLiteral("png")};
    QFuture<QString> saving = windows.back().save();
    saving.cancel();
    // The cancel comes before the release, so the picture arrives at a save that is already
    // cancelled.
    library.release();
    awaitUntil([&] { return saving.isFinished(); });
    EXPECT_EQ(saving.resultCount(), 0);
    EXPECT_EQ(library.imports, 0) << "nothing stored";

    library.holding = {QStringLiteral("import")};
    QFuture<QString> storing = windows.back().save();
    // The count goes up when the import is called, while its answer is still held. Waiting for it
    // makes sure the cancel lands during storing and not earlier.
    awaitUntil([&] { return library.imports == 1; });
    storing.cancel();
    library.release();
    awaitUntil([&] { return storing.isFinished(); });
    EXPECT_EQ(storing.resultCount(), 0);
    EXPECT_TRUE(note->copies.empty()) << "the stored copy stays out of the note";

    // Not cancelled, the next save goes in.
    const QFuture<QString> saved = save();
    ASSERT_EQ(saved.resultCount(), 1);
    // Exactly one, so the copy stored by the cancelled save isn't put in later either.
    EXPECT_EQ(note->copies.size(), 1u);
}
