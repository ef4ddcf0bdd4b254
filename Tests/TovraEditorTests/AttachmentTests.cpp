/*
 * Follows pictures and files through the editor: sizing and card texts, decoding and caching,
 * drawing, ingesting, and the clipboard in both directions. A fake provider supplies the facts
 * about resources, records what it is asked for and holds decodes open until a test finishes them.
 * Most editor tests hang a ResourceRendering on the view's layout helpers, which is how commands
 * and drawing reach that provider. The rendering is a local of the test, so the pointer is taken
 * back before the test ends. Positions in the note are counted in characters, with an attachment
 * taking one and its newline another.
 */
#include "CanvasFixture.h"

#include "TovraCore/TabularText.h"
#include "TovraEditor/ClipboardResources.h"
#include "TovraEditor/EditorCommands.h"
#include "TovraEditor/NoteEditorView.h"
#include "TovraEditor/RemoteImageEditing.h"
#include "TovraEditor/ResourceAttachment.h"
#include "TovraEditor/ResourceEditing.h"
#include "TovraEditor/ResourceRendering.h"
#include "TovraEditor/TovraTextViewClipboard.h"

#include "../TovraTextTests/FakeClipboard.h"

#include <QtCore/QBuffer>
#include <QtCore/QMimeData>
#include <QtCore/QPromise>
#include <QtCore/QTemporaryDir>
#include <QtCore/QUrl>
#include <QtGui/QImageWriter>
#include <QtWidgets/QLabel>
#include <QtWidgets/QMessageBox>

using namespace tovra;
using namespace tovra::testing;

namespace {

using Kind = ResourceDisplayInfo::Kind;
using State = ResourceDisplayInfo::State;

// Sets only what each resource needs; sizes, names and page counts keep their defaults until a
// test fills them in.
ResourceDisplayInfo facts(QString id, Kind kind, State state = State::ready)
{
    ResourceDisplayInfo info;
    info.id = std::move(id);
    info.kind = kind;
    info.state = state;
    return info;
}

// Only the five operations a provider must have; pictures decode when the test says so.
class FakeResources : public QObject, public ResourceProvider {
public:
    // An id that isn't listed here gives no facts at all, which is how the tests act out a
    // resource this computer doesn't have.
    std::map<QString, ResourceDisplayInfo> known;
    std::map<QString, QString> files;
    // Each request is recorded as id and pixel bound, so tests can count decodes as well as check
    // their size.
    std::vector<std::pair<QString, int>> decodes;
    std::vector<QPromise<std::optional<QImage>>> pending;
    std::vector<std::vector<IncomingResource>> ingested;
    // When set, it decides the outcome of ingest(); otherwise each item becomes a picture named
    // new0, new1 and so on.
    std::function<ResourceIngestResult(const std::vector<IncomingResource> &)> taking;
    QSet<QString> withheld; // never decode

    std::optional<ResourceDisplayInfo> info(const QString &id) override
    {
        const auto it = known.find(id);
        return it == known.end() ? std::nullopt : std::optional(it->second);
    }
    QFuture<std::optional<QImage>> image(const QString &id, int maxPixelSize) override
    {
        decodes.emplace_back(id, maxPixelSize);
        // The promise has to outlive this call, because a QPromise destroyed before it finishes
        // cancels its future.
        pending.emplace_back();
        pending.back().start();
        return pending.back().future();
    }
    ResourceIngestResult ingest(const std::vector<IncomingResource> &items) override
    {
        // Recorded before the outcome is decided, so calls that end in a rejection are counted
        // too.
        ingested.push_back(items);
        if (taking)
            return taking(items);
        ResourceIngestResult result;
        for (std::size_t i = 0; i < items.size(); ++i)
            result.blocks.push_back(BlockKind::image(ImageAttributes{QStringLiteral("new%1").arg(i)}));
        return result;
    }
    std::optional<QString> fileURL(const QString &id) override
    {
        const auto it = files.find(id);
        return it == files.end() ? std::nullopt : std::optional(it->second);
    }
    void retry(const QString &) override {}

    // Finishes every decode asked so far with a picture of the asked bound.
    void decodeAll(QColor color = Qt::darkCyan)
    {
        for (std::size_t i = 0; i < pending.size(); ++i) {
            // Twice as wide as high: a bound of 256 gives a picture of 256 by 128.
            QImage image(decodes[i].second, decodes[i].second / 2, QImage::Format_ARGB32_Premultiplied);
            image.fill(color);
            // A withheld id still finishes, but with no picture, so the waiting side sees a decode
            // that failed and not one that never ends.
            pending[i].addResult(withheld.contains(decodes[i].first) ? std::nullopt : std::optional(image));
            pending[i].finish();
        }
        pending.clear();
    }
};

// Also takes pictures from the web.
class WebResources : public FakeResources {
public:
    bool acceptsRemoteImage(const QString &) override { return true; }
    // Downloads nothing; the call is only stored, so a test can see how many pictures were handed
    // over and for which note.
    void ingestRemote(const std::vector<std::pair<QString, PastedImage>> &images, const std::optional<QString> &noteID) override
    {
        remoteCalls.emplace_back(images, noteID);
    }
    std::vector<std::pair<std::vector<std::pair<QString, PastedImage>>, std::optional<QString>>> remoteCalls;
};

Block picture(const QString &id, std::optional<double> width = std::nullopt)
{
    ImageAttributes image;
    image.resourceID = id;
    image.displayWidth = width;
    return atom(BlockKind::image(image));
}

Block table(const QString &tsv)
{
    Block b;
    // The text must parse as a table, since the result is dereferenced straight away.
    b.kind = BlockKind::table(*TabularText::table(tsv, true));
    return b;
}

Block file(const QString &id)
{
    return atom(BlockKind::attachment(AttachmentAttributes{id, std::nullopt}));
}

// Handling one event can bring up others, such as a repaint after a finished decode, so the queue
// is run three times.
void spin()
{
    for (int i = 0; i < 3; ++i)
        QCoreApplication::processEvents();
}

// One bit a pixel keeps the large ones quick to write and read.
QByteArray tiffBytes(int width, int height, QImage::Format format = QImage::Format_RGB32)
{
    QImage image(width, height, format);
    // A one-bit image is filled by colour index, here 1; the other formats take the value as
    // opaque red.
    image.fill(format == QImage::Format_Mono ? 1 : 0xffff0000);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    QImageWriter writer(&buffer, "tiff");
    EXPECT_TRUE(writer.write(image)) << writer.errorString().toStdString();
    return bytes;
}

} // namespace

TEST(AttachmentRendering, SizesFollowTheColumnAndThePicture)
{
    const auto sized = [](const BlockKind &kind, std::optional<ResourceDisplayInfo> info, double available) {
        return ResourceAttachment::layout(kind, info, available);
    };
    const BlockKind plainPicture = BlockKind::image(ImageAttributes{QStringLiteral("p")});
    ImageAttributes narrow{QStringLiteral("p")};
    narrow.displayWidth = 10;
    ImageAttributes wide{QStringLiteral("p")};
    wide.displayWidth = 400;
    ResourceDisplayInfo landscape = facts(QStringLiteral("p"), Kind::image);
    landscape.pointSize = QSizeF(1000, 500);
    const ResourceDisplayInfo unsized = facts(QStringLiteral("p"), Kind::image);
    const ResourceDisplayInfo pdf = facts(QStringLiteral("p"), Kind::pdf);

    using L = ResourceAttachment::Layout;
    // Dividers and cards are never narrower than 60, even where the column leaves only 30.
    EXPECT_EQ(sized(BlockKind::divider(), std::nullopt, 30), (L{QSizeF(60, 18), false}));
    EXPECT_EQ(sized(BlockKind::attachment({}), std::nullopt, 30), (L{QSizeF(60, 56), false}));
    // The picture is scaled down to the column and keeps its proportions: 1000 by 500 becomes 600
    // by 300.
    EXPECT_EQ(sized(plainPicture, landscape, 600), (L{QSizeF(600, 300), true}));
    // A chosen width of 10 is raised to 16, and the height follows the picture's own ratio of one
    // half.
    EXPECT_EQ(sized(BlockKind::image(narrow), landscape, 600), (L{QSizeF(16, 8), true}));
    // Without a known size the height is 0.625 of the width, so 400 gives 250. The wide column
    // doesn't stretch a picture beyond its chosen width.
    EXPECT_EQ(sized(BlockKind::image(wide), unsized, 2000), (L{QSizeF(400, 250), true}));
    // Cards stop growing at 440, however much room there is.
    EXPECT_EQ(sized(plainPicture, std::nullopt, 2000), (L{QSizeF(440, 56), false})) << "facts not known yet";
    EXPECT_EQ(sized(plainPicture, pdf, 2000), (L{QSizeF(440, 56), false})) << "a picture block holding a PDF";
    EXPECT_EQ(sized(BlockKind::table({}), std::nullopt, 300), (L{QSizeF(300, 56), false}));
    ResourceDisplayInfo broken = landscape;
    // A width of 0 allows no ratio, so the 0.625 of unsized pictures is used, on the smallest
    // width: 16 gives 10.
    broken.pointSize = QSizeF(0, 500);
    EXPECT_EQ(sized(plainPicture, broken, 600), (L{QSizeF(16, 10), true})) << "no positive width: 0.625";
}

TEST(AttachmentRendering, DecodeBoundsAreRoundedUpAndCapped)
{
    // The longer side counts in device pixels: 100 at scale 2 is 200 and goes up to 256, while 129
    // makes 258 and already needs 512. 5000 would need 10000 and is held at 8192.
    EXPECT_EQ(ResourceRendering::decodeBound(QSizeF(100, 50), 2), 256);
    EXPECT_EQ(ResourceRendering::decodeBound(QSizeF(129, 50), 2), 512);
    EXPECT_EQ(ResourceRendering::decodeBound(QSizeF(5000, 10), 2), 8192);
    EXPECT_EQ(ResourceRendering::decodeBound(QSizeF(1e300, 1e300), 2), 8192) << "no overflow";
    // An empty or undefined size gives 0, which leaves nothing to decode.
    EXPECT_EQ(ResourceRendering::decodeBound(QSizeF(0, 0), 2), 0);
    EXPECT_EQ(ResourceRendering::decodeBound(QSizeF(qQNaN(), 5), 2), 0);
}

TEST(AttachmentRendering, CardTextsNameTheFileAndItsState)
{
    ResourceDisplayInfo pdf = facts(QStringLiteral("d"), Kind::pdf, State::importing);
    pdf.filename = QStringLiteral("Plan.pdf");
    pdf.typeIdentifier = QStringLiteral("com.adobe.pdf");
    pdf.byteSize = 2500000;
    pdf.pageCount = 2;
    const auto detail = ResourceAttachment::detail(pdf);
    EXPECT_FALSE(detail.isWarning);
    const QStringList parts = detail.text.split(QStringLiteral(" · "));
    // The parts are read by index below, so a wrong count has to end the test here.
    ASSERT_EQ(parts.size(), 4) << detail.text.toStdString();
    // The expected size is formatted with the same locale call, so the test holds whatever decimal
    // sign the computer uses.
    EXPECT_EQ(parts[1], QLocale().formattedDataSize(2500000, 1, QLocale::DataSizeSIFormat));
    EXPECT_EQ(parts[2], "2 pages");
    EXPECT_EQ(parts[3], "Importing…");
    pdf.pageCount = 1;
    pdf.state = State::ready;
    EXPECT_TRUE(ResourceAttachment::detail(pdf).text.endsWith(" · 1 page"));

    using D = ResourceAttachment::Detail;
    // A resource without facts reads just like one whose state is missing.
    EXPECT_EQ(ResourceAttachment::detail(std::nullopt), (D{"Not available on this computer", true}));
    EXPECT_EQ(ResourceAttachment::detail(facts("x", Kind::file, State::missing)), (D{"Not available on this computer", true}));
    EXPECT_EQ(ResourceAttachment::detail(facts("x", Kind::file, State::failed)),
              (D{"Couldn't import — right-click to retry", true}));

    ImageAttributes alt{QStringLiteral("p")};
    alt.alt = QStringLiteral("A cat");
    EXPECT_EQ(ResourceAttachment::title(BlockKind::image(alt), std::nullopt), "A cat");
    EXPECT_EQ(ResourceAttachment::title(BlockKind::image({}), std::nullopt), "Image");
    // The name stored in the block wins over the filename in the facts; without either, a general
    // word is used.
    EXPECT_EQ(ResourceAttachment::title(BlockKind::attachment({QStringLiteral("f"), QStringLiteral("own.txt")}), pdf),
              "own.txt");
    EXPECT_EQ(ResourceAttachment::title(BlockKind::attachment({}), pdf), "Plan.pdf");
    EXPECT_EQ(ResourceAttachment::title(BlockKind::attachment({}), std::nullopt), "Attachment");
    EXPECT_EQ(ResourceAttachment::title(BlockKind::table({}), std::nullopt), "Table") << "a later kind names itself";
}

TEST(AttachmentRendering, EveryAtomCarriesOneObjectThatEditsKeepWhenUnchanged)
{
    EditorFixture f;
    // "a" and its newline take positions 0 and 1, so the picture is at 2 and the divider at 4.
    TovraTextView &v = f.make({para("a"), picture("p1"), atom(BlockKind::divider())}, {0, 0});
    ResourceRendering rendering(nullptr, &v);
    v.layoutHelpers().resourceRendering = &rendering;
    rendering.attach(TextRange(0, v.length()), v.textStorage());
    const auto objectAt = [&](qsizetype at) {
        const AttributeValue *value = v.textStorage().text().attribute(AttributeKey::Attachment, at);
        return value ? value->as<ResourceAttachment>() : nullptr;
    };
    const ResourceAttachment *pictureObject = objectAt(2);
    ASSERT_TRUE(pictureObject);
    ASSERT_TRUE(objectAt(4));
    EXPECT_EQ(objectAt(4)->kind(), "divider");
    EXPECT_FALSE(objectAt(0)) << "text carries none";

    v.insertText(QStringLiteral("b"));
    // The letter typed at the start moves the picture from 2 to 3. The pointers are compared, so
    // an equal but newly made object would fail.
    EXPECT_EQ(objectAt(3), pictureObject) << "restyling keeps the same object";

    // Only a selection covering the attachment's character counts as selecting it; a bare caret
    // gives none.
    v.selection().setSelectedRange(TextRange(3, 1));
    EXPECT_EQ(rendering.selectedAttachment(), pictureObject);
    v.selection().setSelectedRange(TextRange(0, 0));
    EXPECT_EQ(rendering.selectedAttachment(), nullptr);
    // The rendering is destroyed before the fixture's view, so the view must let go of it first.
    v.layoutHelpers().resourceRendering = nullptr;
}

TEST(AttachmentRendering, OneDecodePerBoundAndChangesDropTheCache)
{
    EditorFixture f;
    TovraTextView &v = f.make({picture("p1")});
    FakeResources provider;
    provider.known[QStringLiteral("p1")] = facts(QStringLiteral("p1"), Kind::image);
    ResourceRendering rendering(&provider, &v);
    // At scale 2 a width of 100 needs 200 pixels, which is rounded up to the 256 asked for below.
    rendering.setScale(2);

    EXPECT_FALSE(rendering.image(QStringLiteral("p1"), QSizeF(100, 50)));
    EXPECT_FALSE(rendering.image(QStringLiteral("p1"), QSizeF(100, 50)));
    ASSERT_EQ(provider.decodes.size(), 1u) << "the second drawing waits for the first decode";
    EXPECT_EQ(provider.decodes[0], std::make_pair(QStringLiteral("p1"), 256));
    provider.decodeAll();
    spin();
    // 60 points need 120 pixels, which the 256 already decoded covers, so no new request is made.
    const auto small = rendering.image(QStringLiteral("p1"), QSizeF(60, 30));
    ASSERT_TRUE(small) << "a larger decode serves a smaller size";
    EXPECT_EQ(small->width(), 256);
    EXPECT_EQ(provider.decodes.size(), 1u);

    // 200 points need 400 pixels, more than the cached 256. The call starts a decode of 512 and
    // still returns the smaller picture, so the place doesn't go blank meanwhile.
    EXPECT_TRUE(rendering.image(QStringLiteral("p1"), QSizeF(200, 100))) << "the smaller picture while a larger loads";
    ASSERT_EQ(provider.decodes.size(), 2u);
    EXPECT_EQ(provider.decodes[1].second, 512);

    // The changed ids are expected as a string list; a number in their place is ignored, and the
    // cached picture stays.
    rendering.resourcesDidChange({{QStringLiteral("ids"), 5}});
    EXPECT_TRUE(rendering.image(QStringLiteral("p1"), QSizeF(60, 30))) << "ids of another type change nothing";
    rendering.resourcesDidChange({{QStringLiteral("ids"), QStringList{QStringLiteral("p1")}}});
    EXPECT_FALSE(rendering.image(QStringLiteral("p1"), QSizeF(60, 30))) << "a change drops the picture";

    ResourceRendering alone(nullptr, &v);
    EXPECT_FALSE(alone.image(QStringLiteral("p1"), QSizeF(60, 30)));
    EXPECT_EQ(alone.decodesStarted(), 0) << "no provider, no decode";
}

TEST(AttachmentRendering, PicturesFilesAndStatesAsDrawn)
{
    // Each round has its own provider and view, so the dark drawing can't reuse a picture decoded
    // for the light one.
    for (const bool dark : {false, true}) {
        FakeResources provider;
        ResourceDisplayInfo photo = facts(QStringLiteral("photo"), Kind::image);
        photo.pointSize = QSizeF(400, 200);
        photo.filename = QStringLiteral("Harbour.png");
        provider.known[photo.id] = photo;
        ResourceDisplayInfo selected = photo;
        selected.id = QStringLiteral("selected");
        provider.known[selected.id] = selected;
        ResourceDisplayInfo pdf = facts(QStringLiteral("pdf"), Kind::pdf);
        pdf.filename = QStringLiteral("Quarterly report.pdf");
        pdf.typeIdentifier = QStringLiteral("com.adobe.pdf");
        pdf.byteSize = 1843200;
        pdf.pageCount = 2;
        provider.known[pdf.id] = pdf;
        ResourceDisplayInfo text = facts(QStringLiteral("txt"), Kind::file);
        text.filename = QStringLiteral("notes.txt");
        text.typeIdentifier = QStringLiteral("public.plain-text");
        text.byteSize = 5120;
        provider.known[text.id] = text;
        ResourceDisplayInfo importing = facts(QStringLiteral("importing"), Kind::image, State::importing);
        importing.filename = QStringLiteral("Pasted Image.png");
        importing.pointSize = QSizeF(240, 90);
        provider.known[importing.id] = importing;
        // Its decode ends without a picture, so the drawing shows how a resource still being
        // imported looks.
        provider.withheld.insert(importing.id);
        ResourceDisplayInfo failed = facts(QStringLiteral("failed"), Kind::file, State::failed);
        failed.filename = QStringLiteral("broken.zip");
        provider.known[failed.id] = failed;

        // "gone" is known to no provider, so its card shows the state for missing facts.
        NoteEditorView view({para("Attachments"), picture("photo", 260), picture("selected", 180), file("pdf"),
                             file("txt"), picture("importing"), file("failed"), file("gone"), atom(BlockKind::divider()),
                             para("The end")},
                            editorStyle());
        QPalette palette = view.palette();
        if (dark) {
            palette.setColor(QPalette::Base, QColor(30, 30, 30));
            palette.setColor(QPalette::Window, QColor(30, 30, 30));
            palette.setColor(QPalette::Text, QColor(230, 230, 230));
        }
        view.setPalette(palette);
        view.resize(700, 760);
        view.setResourceProvider(&provider);
        // A fixed scale keeps the decode bounds the same on every display.
        view.resourceRendering().setScale(1);
        view.show();
        spin();
        // "Attachments" and its newline take 12 characters, so the first picture is at 12 and the
        // one to select at 14.
        view.textView().selection().setSelectedRange(TextRange(14, 1));
        spin();
        // Decodes are asked for while the view is shown, so they can be finished only after the
        // events above have run. The repaint below then draws the pictures that came in.
        provider.decodeAll(QColor(46, 125, 160));
        spin();
        view.repaint();
        spin();
        EXPECT_GE(provider.decodes.size(), 2u) << "both pictures decode";
        const QImage shot = view.grab().toImage();
        EXPECT_TRUE(saveScreen(shot, QString::fromLatin1(dark ? "attachments-dark.png" : "attachments.png"), {&view}));
        const auto frame = view.scrollView().attachmentFrame(12);
        ASSERT_TRUE(frame);
        // The chosen width of 260 and the ratio of 400 by 200 give a height of 130.
        EXPECT_EQ(frame->size(), QSizeF(260, 130));
        // The frame is in document coordinates. Taking off the scroll offset gives a point in the
        // viewport, and adding the viewport's own position gives one in the grabbed view.
        const QPoint inside = (frame->center() - view.scrollView().scrollOffset()).toPoint()
                              + view.scrollView().viewport()->mapTo(&view, QPoint(0, 0));
        // The picture has one flat colour, so scaling can't change it and an exact comparison
        // works.
        EXPECT_EQ(shot.pixelColor(inside), QColor(46, 125, 160)) << "the decoded picture is drawn";
    }
}

TEST(AttachmentParagraphs, IngestingInsertsWhatWasTakenAndShowsWhatWasNot)
{
    CanvasFixture c;
    c.make({para("abcdef")});
    // The caret stands inside the paragraph, so the insertion has to split it into "abc" and "def"
    // around the new blocks.
    c.view->selection().setSelectedRange(TextRange(3, 0));
    FakeResources provider;
    ResourceRendering rendering(&provider, c.view.get());
    c.view->layoutHelpers().resourceRendering = &rendering;
    // Three files go in, two blocks come out and the last file is refused. A partial result like
    // this still counts as a success below.
    provider.taking = [](const std::vector<IncomingResource> &items) {
        ResourceIngestResult result;
        result.blocks.push_back(BlockKind::image(ImageAttributes{QStringLiteral("a")}));
        result.blocks.push_back(BlockKind::attachment(AttachmentAttributes{QStringLiteral("b"), {}}));
        result.rejected.push_back({items.back().path, QStringLiteral("It's larger than 200 MB.")});
        return result;
    };
    // With nothing to ingest the call reports false and leaves the note alone.
    EXPECT_FALSE(ResourceEditing::ingestAndInsert(*c.view, {}, QStringLiteral("Drop")));
    const std::vector<IncomingResource> items{IncomingResource::file("/tmp/a.png"), IncomingResource::file("/tmp/b.pdf"),
                                              IncomingResource::file("/tmp/huge.iso")};
    EXPECT_TRUE(ResourceEditing::ingestAndInsert(*c.view, items, QStringLiteral("Drop")));
    EXPECT_EQ(c.dump(), "p: abc | img: \\O | file: \\O | p: def");
    EXPECT_EQ(c.view->undoManager().undoActionName(), "Drop");
    // The call has already returned while the alert is still open, so it is looked up by name
    // among the window's children.
    auto *alert = c.canvas->window()->findChild<QMessageBox *>(QStringLiteral("rejectedResources"));
    ASSERT_TRUE(alert);
    EXPECT_EQ(alert->text(), "“/tmp/huge.iso” couldn't be added");
    EXPECT_EQ(alert->informativeText(), "It's larger than 200 MB.");
    EXPECT_EQ(alert->textFormat(), Qt::PlainText) << "a file name is never markup";
    // The informative text sits in a QLabel of its own, found by the name Qt gives it, so its
    // format is checked separately.
    EXPECT_EQ(alert->findChild<QLabel *>(QStringLiteral("qt_msgbox_informativelabel"))->textFormat(), Qt::PlainText);
    EXPECT_EQ(alert->windowModality(), Qt::WindowModal);
    for (QLabel *line : alert->findChildren<QLabel *>()) {
        if (!line->text().isEmpty()) {
            EXPECT_EQ(line->textFormat(), Qt::PlainText) << "file names show as they are: " << line->text().toStdString();
        }
    }
    // The alert is closed and its events are run before the test goes on with the same window.
    alert->close();
    spin();

    // A single rejection names the file in the main text; several give a count there and one line
    // per file below it.
    const auto several = ResourceEditing::rejectionAlert({{"a.iso", "Too large."}, {"b.dmg", "Unreadable."}});
    EXPECT_EQ(several.text, "2 items couldn't be added");
    EXPECT_EQ(several.informativeText, "a.iso: Too large.\nb.dmg: Unreadable.");

    c.view->layoutHelpers().resourceRendering = nullptr;
    EXPECT_FALSE(ResourceEditing::ingestAndInsert(*c.view, items, QStringLiteral("Drop"))) << "no provider";
}

TEST(AttachmentParagraphs, AClickSelectsTheAttachmentAndADoubleClickOpensIt)
{
    CanvasFixture c;
    c.make({para("above"), picture("p1"), para("below")});
    FakeResources provider;
    ResourceDisplayInfo photo = facts(QStringLiteral("p1"), Kind::image);
    photo.pointSize = QSizeF(200, 100);
    provider.known[photo.id] = photo;
    ResourceRendering rendering(&provider, c.view.get());
    c.view->layoutHelpers().resourceRendering = &rendering;
    // The text was laid out before the rendering was attached. The objects have to be set first
    // and the layout dropped afterwards, or the frame would not yet have the picture's size.
    rendering.attach(TextRange(0, c.view->length()), c.view->textStorage());
    c.canvas->invalidateLayout(TextRange(0, c.view->length()));
    c.settle();
    // "above" and its newline take 6 characters, so the picture is at 6.
    const auto frame = c.canvas->attachmentFrame(6);
    ASSERT_TRUE(frame);
    EXPECT_EQ(frame->size(), QSizeF(200, 100));
    const QPoint inside = (frame->center() - c.canvas->scrollOffset()).toPoint();
    c.click(inside);
    EXPECT_EQ(c.view->selection().selectedRange(), TextRange(6, 1));
    EXPECT_EQ(rendering.selectedAttachment(), c.view->textStorage().text().attribute(AttributeKey::Attachment, 6)->as<ResourceAttachment>());
    // The point is 40 to the right of the picture but still at its height, so being on the same
    // line is not enough for a hit.
    EXPECT_FALSE(ResourceEditing::resourceHit(*c.view, frame->topRight() + QPointF(40, 10))) << "beside the picture";
    c.view->layoutHelpers().resourceRendering = nullptr;
}

TEST(ClipboardResources, FilesWinThenPicturesUnlessRichTextReadsBetter)
{
    QTemporaryDir dir;
    // Only the path is built and no file is created, so a local address counts without a look at
    // the disk.
    const QString path = dir.filePath(QStringLiteral("Plan.pdf"));
    {
        QMimeData both;
        // The local file is the only item taken: the web address beside it is left out, and so is
        // the picture data.
        both.setUrls({QUrl::fromLocalFile(path), QUrl(QStringLiteral("https://example.org/x"))});
        both.setData(QStringLiteral("image/png"), QByteArray("\x89PNG", 4));
        const auto items = Clipboard::resourceItems(both);
        ASSERT_TRUE(items);
        ASSERT_EQ(items->size(), 1u);
        EXPECT_EQ(items->front().kind, IncomingResource::Kind::file);
        EXPECT_EQ(items->front().path, path);
    }
    struct Case {
        const char *name;
        QString plain;
        bool html;
        bool items;
    };
    // The picture gives way only when there is HTML and the plain text has words of its own. A
    // bare web address, or nothing but spaces and object characters, says no more than the picture
    // does. Without HTML the picture wins even over real words.
    const Case cases[] = {
        {"a picture's web address beside HTML", "https://example.org/cat.png", true, true},
        {"two words of HTML", "two words", true, false},
        {"only spaces and object characters", QStringLiteral("  \uFFFC  "), true, true},
        {"no HTML", "two words", false, true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        QMimeData data;
        if (c.html)
            data.setHtml(QStringLiteral("<p>x</p>"));
        data.setText(c.plain);
        data.setData(QStringLiteral("image/tiff"), tiffBytes(20, 10));
        const auto items = Clipboard::resourceItems(data);
        // The flag is checked before the item is opened, and a mismatch ends the whole test, not
        // just this case.
        ASSERT_EQ(bool(items), c.items);
        if (items) {
            EXPECT_EQ(items->front().typeIdentifier, "public.png") << "a small TIFF becomes PNG";
            EXPECT_EQ(items->front().suggestedName, "Pasted Image");
            // Reading the bytes explicitly as PNG proves they were converted and not just
            // relabelled.
            EXPECT_TRUE(QImage::fromData(items->front().data, "PNG").size() == QSize(20, 10));
        }
    }
    QMimeData nothing;
    nothing.setText(QStringLiteral("just text"));
    EXPECT_FALSE(Clipboard::resourceItems(nothing));
    EXPECT_FALSE(Clipboard::hasResourceTypes(nothing));
}

TEST(ClipboardResources, LargeTIFFsStayTIFF)
{
    EXPECT_TRUE(Clipboard::losslessPNG(tiffBytes(5000, 5000, QImage::Format_Mono))) << "25,000,000 pixels";
    const QByteArray huge = tiffBytes(10000, 6000, QImage::Format_Mono);
    EXPECT_FALSE(Clipboard::losslessPNG(huge)) << "60,000,000 pixels";
    // A picture too large to convert is still pasted, with its own type, so the refusal costs only
    // the conversion.
    const auto kept = Clipboard::pastedPicture(huge, QStringLiteral("image/tiff"));
    ASSERT_TRUE(kept);
    EXPECT_EQ(kept->typeIdentifier, "public.tiff");
    // Bytes that can't be read and empty data both give no result, so no broken picture gets into
    // the note.
    EXPECT_FALSE(Clipboard::losslessPNG(QByteArray("not a tiff")));
    EXPECT_FALSE(Clipboard::pastedPicture(QByteArray(), QStringLiteral("image/png")));
}

// Each test gets a fresh object and with it a fresh clipboard, so nothing copied in one test shows
// up in the next.
struct ResourceCopies : ::testing::Test, ScopedFakeClipboard {};

TEST_F(ResourceCopies, ASelectedPictureGoesOutAsItsFileAndItsBytesUpToTheLimit)
{
    QTemporaryDir dir;
    const QString small = dir.filePath(QStringLiteral("small.png"));
    QImage(4, 4, QImage::Format_RGB32).save(small);
    const QString big = dir.filePath(QStringLiteral("big.png"));
    {
        QFile f(big);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        // Growing the file gives it its size without writing 40 MiB of content, and the copy is
        // decided without needing a real picture.
        ASSERT_TRUE(f.resize(40 * 1024 * 1024));
    }
    FakeResources provider;
    for (const auto &[id, path, size] : {std::tuple{QStringLiteral("small"), small, QFileInfo(small).size()},
                                         std::tuple{QStringLiteral("big"), big, qint64(40 * 1024 * 1024)}}) {
        ResourceDisplayInfo info = facts(id, Kind::image);
        info.typeIdentifier = QStringLiteral("public.png");
        info.byteSize = size;
        provider.known[id] = info;
        provider.files[id] = path;
    }
    EditorFixture f;
    // The small picture is at 0 and selected; its newline is at 1, which puts the big one at 2.
    TovraTextView &v = f.make({picture("small"), picture("big")}, {0, 1});
    ResourceRendering rendering(&provider, &v);
    v.layoutHelpers().resourceRendering = &rendering;

    // The order is compared too, from the editor's own fragment down to plain text.
    EXPECT_EQ(TextViewClipboard::writableTypes(v),
              (QStringList{Clipboard::fragmentType(), "text/html", "text/uri-list", "image/png", "text/plain"}));
    EditorCommands::run(v, EditorCommand::copy);
    const QMimeData &copied = *board.mimeData();
    EXPECT_EQ(copied.urls(), QList<QUrl>{QUrl::fromLocalFile(small)});
    // The copied picture has the size of the file on disk.
    EXPECT_EQ(copied.data(QStringLiteral("image/png")).size(), QFileInfo(small).size());

    v.selection().setSelectedRange(TextRange(2, 1));
    EditorCommands::run(v, EditorCommand::copy);
    EXPECT_EQ(board.mimeData()->urls(), QList<QUrl>{QUrl::fromLocalFile(big)});
    EXPECT_FALSE(board.mimeData()->hasFormat(QStringLiteral("image/png"))) << "40 MiB goes as its file only";
    v.layoutHelpers().resourceRendering = nullptr;
}

TEST_F(ResourceCopies, PastedFilesAndPicturesBecomeAttachments)
{
    EditorFixture f;
    TovraTextView &v = f.make({para("ab")}, {1, 0});
    FakeResources provider;
    ResourceRendering rendering(&provider, &v);
    v.layoutHelpers().resourceRendering = &rendering;
    // Allocated on its own because a clipboard takes ownership of the data it is given.
    auto *data = new QMimeData;
    // These bytes are no real picture: the paste passes them to the provider by their type,
    // without decoding them.
    data->setData(QStringLiteral("image/png"), QByteArray("png bytes"));
    board.setMimeData(data);
    EditorCommands::run(v, EditorCommand::paste);
    EXPECT_EQ(f.dump(), "p: a | img: \\O | p: b");
    EXPECT_EQ(f.undoName(), "Paste");
    ASSERT_EQ(provider.ingested.size(), 1u);
    EXPECT_EQ(provider.ingested[0][0].typeIdentifier, "public.png");

    // The clipboard still holds the picture, so the only thing that changes for the second paste
    // is the missing provider.
    v.layoutHelpers().resourceRendering = nullptr;
    const QString before = f.dump();
    EditorCommands::run(v, EditorCommand::paste);
    EXPECT_EQ(f.dump(), before) << "without a provider nothing reads a picture";
}

// A pasted picture that can't be stored leaves its alternative text, cut at 500 characters as
// seen: an emoji at the cut stays whole instead of leaving half of itself in the note.
TEST_F(ResourceCopies, AnUnstoredPictureLeavesItsAltTextCutInCharacters)
{
    EditorFixture f;
    TovraTextView &v = f.make({para("")}, {0, 0});
    FakeResources provider;
    ResourceRendering rendering(&provider, &v);
    v.layoutHelpers().resourceRendering = &rendering;
    // 499 letters and the emoji are 500 characters but 501 UTF-16 units. A cut by units would keep
    // only the first half of the surrogate pair.
    const QString kept = QString(499, u'a') + QStringLiteral("\U0001F600");
    auto *data = new QMimeData;
    // More words follow the emoji, so the text is too long and the cut falls right behind it.
    data->setHtml(QStringLiteral("<p><img src=\"cid:part1\" alt=\"%1 and more\"></p>").arg(kept));
    board.setMimeData(data);
    EditorCommands::run(v, EditorCommand::paste);
    EXPECT_EQ(v.string(), kept + u'\n');
    v.layoutHelpers().resourceRendering = nullptr;
}

TEST(PastedPictures, FiftyPlaceholdersAPasteTheRestFallBack)
{
    WebResources provider;
    int n = 0;
    // The ids count up from id1, so a test can tell from an id how many placeholders were made
    // before it.
    PastedPictures pictures(&provider, [&n] { return QStringLiteral("id%1").arg(++n); });
    QString html;
    // Each %1 is filled with the same number, so address and alternative text belong together.
    for (int i = 0; i < 60; ++i)
        html += QStringLiteral("<p><img src=\"https://example.org/%1.png\" alt=\"p%1\" width=\"120\"></p>").arg(i);
    // The inline picture comes last, when the 50 placeholders are used up. It still becomes a
    // picture, as it carries its own data and doesn't count towards them.
    html += QStringLiteral("<p><img src=\"data:image/png;base64,iVBORw0KGgo=\" alt=\"inline\" width=\"30\"></p>");
    const auto blocks = HTMLImport::blocks(html, std::nullopt, true, pictures.outcome());
    int placeholders = 0, links = 0;
    // The condition picks which of the two counters is raised: 50 placeholders and the inline
    // picture make 51, and the other 10 web pictures become links.
    for (const Block &b : blocks)
        (b.kind.imageAttributes() ? placeholders : links) += 1;
    EXPECT_EQ(placeholders, 51) << "50 placeholders and the inline picture";
    EXPECT_EQ(links, 10);
    ASSERT_TRUE(blocks.back().kind.imageAttributes());
    EXPECT_EQ(blocks.back().kind.imageAttributes()->alt, "inline");
    EXPECT_EQ(blocks.back().kind.imageAttributes()->displayWidth, 30);
    EXPECT_EQ(blocks[49].kind.imageAttributes()->resourceID, "id50");
    pictures.download(QStringLiteral("note"));
    // The second call must do nothing, or the same pictures would be fetched twice.
    pictures.download(QStringLiteral("note"));
    ASSERT_EQ(provider.remoteCalls.size(), 1u);
    EXPECT_EQ(provider.remoteCalls[0].first.size(), 50u);
    EXPECT_EQ(provider.remoteCalls[0].second, "note");

    FakeResources plain;
    // This provider doesn't override acceptsRemoteImage(), so it refuses pictures from the web.
    // Having no provider leads to the same link.
    PastedPictures refused(&plain, [] { return QStringLiteral("x"); });
    PastedImage web;
    web.src = QStringLiteral("https://example.org/a.png");
    web.alt = QStringLiteral("A");
    EXPECT_EQ(refused.decide(web).kind, PastedImage::Outcome::Kind::link) << "a provider that takes no web pictures";
    PastedPictures none(nullptr, [] { return QStringLiteral("x"); });
    EXPECT_EQ(none.decide(web).kind, PastedImage::Outcome::Kind::link);
}

TEST(ClipboardWriting, PlainTextPrefixesNumbersAndLoneBlocks)
{
    // The numbering starts at 3, so the expected numbers can't come from a count that starts at 1.
    const ListLevel ordered = level(ListKind::ordered(), "o", 3);
    const ListLevel bullet = level(ListKind::bullet(), "b");
    const ListLevel task = level(ListKind::task(), "t");
    ImageAttributes image{QStringLiteral("p")};
    image.alt = QStringLiteral("A harbour");
    // Belongs to the bullet item without being an item itself, so it gets the indent but no
    // bullet.
    Block cont = para("more", continuing({bullet}));
    struct Case {
        const char *name;
        std::vector<Block> blocks;
        // Tells whether the last block is taken to its end. A lone block that isn't gives its bare
        // text, while a closed one gets its prefix and a final newline.
        bool closedEnd;
        QString text;
    };
    // Numbers run on past the plain paragraph: 3, 4, then 5. An item at depth 2 is indented by
    // four spaces. Quotes get a prefix but callouts don't, and a divider leaves an empty line.
    const std::vector<Case> cases{
        {"part of a list item", {para("item", at({bullet}))}, false, "item"},
        {"a whole item at depth 2", {para("item", at({bullet, bullet}))}, true, "    • item\n"},
        {"numbers run on across a break",
         {para("a", at({ordered})), para("b", at({ordered})), para("x"), para("c", at({ordered}))}, false,
         "3. a\n4. b\nx\n5. c"},
        {"tasks, quotes and callouts",
         {para("done", at({task}, true)), para("open", at({task})), para("said", at({level(ListKind::quote(), "q")})),
          para("note", at({level(ListKind::callout(CalloutTone::info), "c")}))},
         true, "☑ done\n☐ open\n> said\nnote\n"},
        {"a continuation", {para("item", at({bullet})), cont}, false, "• item\n  more"},
        {"a lone table", {table("a\tb\nc\td\n")}, false, "a\tb\nc\td\n"},
        {"atoms give their text", {atom(BlockKind::image(image)), atom(BlockKind::divider()), para("z")}, false,
         "A harbour\n\nz"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(Clipboard::plainText(c.blocks, c.closedEnd), c.text);
    }
    // The task's ids lead to no record here, so it comes out as an open task with a general name
    // and the copy doesn't lose the line.
    const auto resolved = Clipboard::resolvingTasks(
        Clipboard::Fragment({atom(BlockKind::taskRef(TaskBlock{fixedID(1), fixedID(2)}))}, true));
    EXPECT_EQ(resolved.blocks.front().plainText(), "☐ Task") << "a missing record";
}
