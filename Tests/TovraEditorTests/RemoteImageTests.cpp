/*
 * Checks how a note swaps failed pictures for text, linked where the source allows, by two routes
 * that differ in undo. Calling applyFailedRemoteImages pulls the failures from the provider and
 * drops the undo history, while the remoteImagesFailed signal pushes them in and leaves one step
 * that can be undone. On both routes the ids found in the note go back to the provider through
 * remoteImagesReplaced, which FailedPictures stores for the assertions. The last test covers
 * providers that are deleted before the view.
 */
#include "CanvasFixture.h"

#include "TovraCalendarModel/EventCards.h"
#include "TovraEditor/NoteEditorView.h"

using namespace tovra;
using namespace tovra::testing;

namespace {

// Reports the failed pictures it is given and records what the editor says it replaced.
class FailedPictures : public QObject, public ResourceProvider {
public:
    // No info and, below, a finished future holding no picture: an id reads as a resource that
    // can't be shown, without any waiting.
    std::optional<ResourceDisplayInfo> info(const QString &) override { return std::nullopt; }
    QFuture<std::optional<QImage>> image(const QString &, int) override
    {
        return QtFuture::makeReadyFuture(std::optional<QImage>());
    }
    ResourceIngestResult ingest(const std::vector<IncomingResource> &) override { return {}; }
    std::optional<QString> fileURL(const QString &) override { return std::nullopt; }
    void retry(const QString &) override {}
    std::map<QString, PastedImage> failedRemoteImages() const override { return failed; }
    // Adds one entry for each call, so a test can tell one report of two ids from two reports.
    void remoteImagesReplaced(const QSet<QString> &ids) override { replaced.push_back(ids); }

    std::map<QString, PastedImage> failed;
    std::vector<QSet<QString>> replaced;
};

Block picture(const QString &id)
{
    ImageAttributes image;
    image.resourceID = id;
    return atom(BlockKind::image(image));
}

PastedImage pasted(QString src, std::optional<QString> alt = std::nullopt)
{
    PastedImage image;
    image.src = std::move(src);
    image.alt = std::move(alt);
    return image;
}

class EventSource : public QObject, public EventProvider {
    EventCardContent eventCard(const QString &) override { return EventCardContent::unavailable(); }
    void chooseEvent(QWidget *, const QRect &, EventCardTextView *) override {}
    void openConference(const QUrl &) override {}
    void showLinkedNotes(const QString &, QWidget *, EventCardTextView *) override {}
};
class Signer : public QObject, public SignatureProvider {
public:
    void insertSignature(TovraTextView &, QWidget *, QRectF) override {}
    void signPDF(const QString &, qsizetype, TovraTextView &) override {}
};

} // namespace

TEST(RemotePictures, AFailedPictureBecomesItsFallbackWithoutAnUndoStepAndTheProviderHearsOfIt)
{
    struct Case {
        const char *name;
        PastedImage image;
        QString text;
        std::optional<QString> link;
    };
    // The prefix has 22 characters and the letters add 3000, which makes 3022, well past the 2048
    // that are kept as text.
    const QString longSource = QStringLiteral("data:image/png;base64,") + QString(3000, u'A');
    // An emoji takes two UTF-16 units in a QString, and the x in front shifts the pairs to odd
    // offsets. A cut at 2048 units would split a pair; a cut at 2048 characters keeps the x and
    // 2047 whole emoji, which is 1 + 2 * 2047 = 4095 units.
    QString emojiSource = QStringLiteral("x");
    for (int i = 0; i < 2100; ++i)
        emojiSource += QStringLiteral("\U0001F600");
    const std::vector<Case> cases{
        {"a web picture links to its source", pasted(QStringLiteral("https://example.com/cat.png"), QStringLiteral("Cat")),
         QStringLiteral("Cat"), QStringLiteral("https://example.com/cat.png")},
        {"without alt text the source is the text", pasted(QStringLiteral("http://example.com/a.png")),
         QStringLiteral("http://example.com/a.png"), QStringLiteral("http://example.com/a.png")},
        {"not a web source: the alt text, unlinked", pasted(QStringLiteral("ftp://example.com/a.png"), QStringLiteral("Map")),
         QStringLiteral("Map"), std::nullopt},
        {"nothing to link or name: the source's start", pasted(longSource), longSource.left(2048), std::nullopt},
        {"the start is cut in characters", pasted(emojiSource), emojiSource.left(1 + 2 * 2047), std::nullopt},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        FailedPictures provider;
        // One id is in the note and the other isn't, while r2 is in the note but hasn't failed.
        // That leaves r1 alone to be replaced and reported.
        provider.failed = {{QStringLiteral("r1"), c.image}, {QStringLiteral("gone"), c.image}};
        NoteEditorView view({para(QStringLiteral("Before")), picture(QStringLiteral("r1")), picture(QStringLiteral("r2")),
                             para(QStringLiteral("After"))},
                            editorStyle());
        view.setResourceProvider(&provider);
        // Gives the history a step, closed so that a later change can't join it. Without it the
        // check that canUndo is false would pass even if the history were left alone.
        view.textView().insertText(QStringLiteral("x"), TextRange(0, 0));
        view.textView().undoManager().closeOpenGroup();
        ASSERT_TRUE(view.textView().undoManager().canUndo());

        view.applyFailedRemoteImages();
        const std::vector<Block> blocks = view.blocks();
        ASSERT_EQ(blocks.size(), 4u);
        EXPECT_EQ(blocks[0].plainText(), QStringLiteral("xBefore"));
        EXPECT_TRUE(blocks[1].kind.isParagraph());
        ASSERT_EQ(blocks[1].inlines.size(), 1u);
        EXPECT_EQ(blocks[1].inlines[0].text, c.text);
        EXPECT_EQ(blocks[1].inlines[0].link, c.link);
        EXPECT_EQ(blocks[2].kind.resourceID(), QStringLiteral("r2")) << "a picture that didn't fail stays";
        EXPECT_EQ(blocks[3].plainText(), QStringLiteral("After"));
        EXPECT_FALSE(view.textView().undoManager().canUndo()) << "not undoable, and older steps no longer fit";
        EXPECT_EQ(provider.replaced, std::vector<QSet<QString>>{{QStringLiteral("r1")}})
            << "only the ids found in the note are reported";
    }
}

TEST(RemotePictures, NoProviderNothingFailedOrAReadOnlyNoteChangesNothing)
{
    NoteEditorView view({para(QStringLiteral("a")), picture(QStringLiteral("r1"))}, editorStyle());
    view.textView().insertText(QStringLiteral("x"), TextRange(0, 0));
    view.textView().undoManager().closeOpenGroup();
    const QString before = view.textView().string();
    // Two calls that find nothing: here no provider is set, and below the provider's failed map is
    // empty.
    view.applyFailedRemoteImages();
    FailedPictures provider;
    view.setResourceProvider(&provider);
    view.applyFailedRemoteImages();
    EXPECT_EQ(view.textView().string(), before);
    EXPECT_TRUE(view.textView().undoManager().canUndo()) << "the history stays when nothing is replaced";

    // Now there is a picture to replace, so it is the read-only state that holds the change back.
    provider.failed = {{QStringLiteral("r1"), pasted(QStringLiteral("https://example.com/a.png"))}};
    view.textView().setEditable(false);
    view.applyFailedRemoteImages();
    EXPECT_EQ(view.textView().string(), before) << "a note in the Trash is read, never changed";
    EXPECT_TRUE(provider.replaced.empty());
}

TEST(RemotePictures, AFailureReportedWhileTheNoteIsOpenIsOneUndoableStep)
{
    // The provider's own failed map stays empty in this test: the failures arrive in the signal's
    // map, from id to src and alt.
    FailedPictures provider;
    NoteEditorView view({para(QStringLiteral("a")), picture(QStringLiteral("r1")), picture(QStringLiteral("r2"))},
                        editorStyle());
    view.setResourceProvider(&provider);
    const QString before = view.textView().string();
    const QVariantMap cat{{QStringLiteral("src"), QStringLiteral("https://example.com/cat.png")},
                          {QStringLiteral("alt"), QStringLiteral("Cat")}};
    const QVariantMap dog{{QStringLiteral("src"), QStringLiteral("https://example.com/dog.png")}};
    // The entry bad holds a string where a map is expected. It is skipped without spoiling the
    // other two, and its id isn't reported.
    emit EditorNotifications::shared().remoteImagesFailed(
        {{QStringLiteral("images"), QVariantMap{{QStringLiteral("r1"), cat}, {QStringLiteral("r2"), dog},
                                                 {QStringLiteral("bad"), QStringLiteral("not a picture")}}}});
    const std::vector<Block> blocks = view.blocks();
    ASSERT_EQ(blocks.size(), 3u);
    EXPECT_EQ(blocks[1].plainText(), QStringLiteral("Cat"));
    EXPECT_EQ(blocks[2].plainText(), QStringLiteral("https://example.com/dog.png"));
    // Both ids in one set mean one report for the whole signal, matching the single undo step.
    EXPECT_EQ(provider.replaced, (std::vector<QSet<QString>>{{QStringLiteral("r1"), QStringLiteral("r2")}}));
    EXPECT_EQ(view.textView().undoManager().undoActionName(), QStringLiteral("Replace Picture with Link"));
    view.textView().undo();
    EXPECT_EQ(view.textView().string(), before);
    EXPECT_EQ(view.blocks()[1].kind.resourceID(), QStringLiteral("r1"));
}

TEST(EditorProviders, EventAndSignatureProvidersAreHeldWeakly)
{
    NoteEditorView view({para(QStringLiteral("a"))}, editorStyle());
    auto events = std::make_unique<EventSource>();
    auto signer = std::make_unique<Signer>();
    auto resources = std::make_unique<FailedPictures>();
    view.setEventProvider(events.get());
    view.textView().setSignatureProvider(signer.get());
    view.setResourceProvider(resources.get());
    EXPECT_EQ(view.eventProvider(), events.get());
    // Setting the event provider on the note view also reaches its text view; the signature
    // provider is set on the text view itself.
    EXPECT_EQ(view.textView().eventProvider(), events.get());
    EXPECT_EQ(view.textView().signatureProvider(), signer.get());
    EXPECT_EQ(view.resourceProvider(), resources.get());
    events.reset();
    signer.reset();
    resources.reset();
    EXPECT_FALSE(view.eventProvider());
    EXPECT_FALSE(view.textView().signatureProvider());
    EXPECT_FALSE(view.resourceProvider());
    // Runs a command with the providers gone, to show that the view works on without them. The
    // text stays as it was, ending in the newline that closes the paragraph.
    view.textView().commitTableFormulas();
    EXPECT_EQ(view.textView().string(), QStringLiteral("a\n"));
}
