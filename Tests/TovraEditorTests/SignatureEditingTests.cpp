// A signature picture at the selection and a signed PDF's paragraph after its original.
#include "CanvasFixture.h"
#include "ReadyPictures.h"

#include "TovraEditor/NoteEditorView.h"
#include "TovraEditor/ResourceEditing.h"
#include "TovraEditor/ResourceRendering.h"
#include "TovraEditor/SignatureEditing.h"

#include <QtGui/QPainter>
#include <QtWidgets/QMenu>

namespace tovra::testing {
namespace {

// The dumps print an attachment as "file: \O" whatever its id, so the cases below can't tell the
// copy from the original by text. The range returned and the selection say which one is the copy.
BlockKind signedFile(const char *id)
{
    return BlockKind::attachment(AttachmentAttributes{QString::fromLatin1(id), QStringLiteral("x.pdf")});
}

Block signatureBlock()
{
    ImageAttributes image;
    image.resourceID = QStringLiteral("sig");
    image.displayWidth = 180;
    image.signature = true;
    return atom(BlockKind::image(image));
}

// The copy of "o" after the original found from `near`; checks the copy is selected.
std::function<void(TovraTextView &)> signedCopy(std::optional<qsizetype> near, std::optional<TextRange> expected)
{
    // Both values are captured by copy, because the function runs inside runEditCases, after
    // signedCopy has returned. The inserted block has the id "copy" while "o" is searched for, so
    // the copy can't be taken for a further original.
    return [near, expected](TovraTextView &v) {
        const auto range = SignatureEditing::insertSignedCopy(v, atom(signedFile("copy")), QStringLiteral("o"), near);
        EXPECT_EQ(range, expected);
        if (range) {
            EXPECT_EQ(v.selection().selectedRange(), *range);
        }
    };
}

// Offsets count an attachment as one character and the break after a block as another. In the list
// below "a" is at 0, the originals at 2 and 6 and "c" at 8, so a copy after the second original
// lands at 8 and one after the first at 4.
TEST(SignatureEditing, PicturesAndSignedCopiesGoWhereTheyBelong)
{
    const std::vector<Block> twice = {para("a"), atom(signedFile("o")), para("b"), atom(signedFile("o")), para("c")};
    // Each row gives the blocks, the selection to begin with, the edit, the dump afterwards, the
    // selection afterwards and the undo name. When the original is gone the selection stays at 0
    // and the undo name is empty, so a refused signing leaves nothing to undo.
    runEditCases({
        {"a signature splits the paragraph at the caret", {para("abcdef")}, {3, 0},
         [](TovraTextView &v) { SignatureEditing::insertSignatureImage(v, signatureBlock()); },
         "p: abc | img: \\O | p: def", std::nullopt, "Insert Signature"},
        {"the copy follows the original at the location", twice, {0, 0}, signedCopy(6, TextRange(8, 1)),
         "p: a | file: \\O | p: b | file: \\O | file: \\O | p: c", TextRange(8, 1), "Sign PDF"},
        {"without a location, the first original", twice, {0, 0}, signedCopy(std::nullopt, TextRange(4, 1)),
         "p: a | file: \\O | file: \\O | p: b | file: \\O | p: c", TextRange(4, 1), "Sign PDF"},
        {"a location that isn't the original: looked for anywhere", twice, {0, 0}, signedCopy(0, TextRange(4, 1)),
         "p: a | file: \\O | file: \\O | p: b | file: \\O | p: c", TextRange(4, 1), "Sign PDF"},
        {"an original in the last paragraph", {para("a"), atom(signedFile("o"))}, {0, 0},
         signedCopy(2, TextRange(4, 1)), "p: a | file: \\O | file: \\O", TextRange(4, 1), "Sign PDF"},
        {"the original gone: nothing", {para("a"), atom(signedFile("other"))}, {0, 0},
         signedCopy(2, std::nullopt), "p: a | file: \\O", TextRange(0, 0), ""},
    });

    EditorFixture f;
    TovraTextView &v = f.make({para("a"), atom(signedFile("o"))});
    v.setEditable(false);
    // Location 2 is where "o" really stands, so the lookup would succeed in an editable note. The
    // refusal can come only from the note being read-only.
    EXPECT_FALSE(SignatureEditing::insertSignedCopy(v, atom(signedFile("copy")), QStringLiteral("o"), 2));
    SignatureEditing::insertSignatureImage(v, signatureBlock());
    EXPECT_EQ(f.dump(), "p: a | file: \\O");
    EXPECT_FALSE(SignatureEditing::canPerform(v, EditorCommand::tovraInsertSignature));
}

// Records what the view asks; the test answers with a picture when it wants.
class FakeSignatures : public SignatureProvider {
public:
    // Nothing is inserted here. The count shows that Return was handed to the provider, and the
    // test later plays the user's answer by calling insertSignatureImage itself, which leaves room
    // to move the caret or check the text in between.
    void insertSignature(TovraTextView &, QWidget *, QRectF) override { ++asked; }
    void signPDF(const QString &resourceID, qsizetype location, TovraTextView &) override
    {
        signings.emplace_back(resourceID, location);
    }
    int asked = 0;
    // The location is kept with the id because the same PDF may stand in a note more than once,
    // and the id alone wouldn't say which one was signed.
    std::vector<std::pair<QString, qsizetype>> signings;
};

// Return after a paragraph holding just "/signature", in either case of letters, asks the provider
// and leaves the text alone. The typed command goes when the picture arrives, in the same undo
// step, so one undo brings the command back.
TEST(SignatureEditing, SlashSignatureAndReturn)
{
    struct Case {
        const char *name;
        std::vector<Block> blocks;
        TextRange selection;
        bool asks;
        // After the answer: the text, the caret and the undo step.
        QString after;
        TextRange caret;
        std::function<void(TovraTextView &)> meanwhile = {};
    };
    const ListLevel items = level(ListKind::task(), "T1");
    // In the first case "/Signature" begins at 2 and has ten characters, so the caret is at 12.
    // The picture takes its place at 2 with a break at 3, which puts the caret at 4, the start of
    // "b". In the list case the command runs from 5 to 15, and the picture at 5 leaves the caret
    // at 7.
    const std::vector<Case> cases{
        {"the picture replaces the paragraph", {para("a"), para("/Signature"), para("b")}, {12, 0}, true,
         "p: a | img: \\O | p: b", {4, 0}},
        {"a list item keeps its list",
         {para("item", ListContext{{items}, false, false}), para("/signature", ListContext{{items}, true, false}), para("b")},
         {15, 0}, true, "p t1: item | img t1+: \\O | p: b", {7, 0}},
        {"a trailing space: a plain Return", {para("/signature ")}, {11, 0}, false, "", {}},
        {"a heading: a plain Return", {textBlock(BlockKind::heading(2), {run("/signature")})}, {10, 0}, false, "", {}},
        {"the caret moved away: the picture goes to the caret", {para("/signature"), para("xy")}, {10, 0}, true,
         "p: /signature | p: x | img: \\O | p: y", {15, 0},
         [](TovraTextView &v) { v.selection().setSelectedRange({12, 0}); }},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        EditorFixture f;
        FakeSignatures signatures;
        TovraTextView &v = f.make(c.blocks, c.selection);
        v.setSignatureProvider(&signatures);
        const QString before = f.dump();
        v.keys().doCommand(EditorCommand::insertNewline);
        EXPECT_EQ(signatures.asked, c.asks ? 1 : 0);
        if (!c.asks) {
            EXPECT_NE(f.dump(), before) << "an ordinary Return";
            continue;
        }
        EXPECT_EQ(f.dump(), before) << "no new line while the choice is open";
        // Runs between the question and the answer. In the last case it puts the caret at 12,
        // between x and y, so the command paragraph is no longer the place to fill: it stays as
        // text and "xy" is split around the picture instead.
        if (c.meanwhile)
            c.meanwhile(v);
        f.settle();
        SignatureEditing::insertSignatureImage(v, signatureBlock());
        EXPECT_EQ(f.dump(), c.after);
        EXPECT_EQ(f.selection(), c.caret);
        f.settle();
        EXPECT_EQ(f.undoName(), "Insert Signature");
        v.undo();
        f.settle();
        EXPECT_EQ(f.dump(), before) << "one undo restores the text";
    }

    // An empty note has no paragraph to split, and none is left beside the picture. The picture is
    // character 0, so the caret after it is at 1.
    EditorFixture f;
    TovraTextView &v = f.make({});
    SignatureEditing::insertSignatureImage(v, signatureBlock());
    EXPECT_EQ(f.dump(), "img: \\O") << "an empty note";
    EXPECT_EQ(f.selection(), TextRange(1, 0));
}

TEST(SignatureEditing, SignedCopyOfACheckedItemAndPDFsStillImporting)
{
    const ListLevel items = level(ListKind::task(), "T1");
    // "Contract" takes 0 to 7 and its break 8, the original is at 9 with a break at 10, so the
    // copy is at 11. The plus sign in the dump marks a block that continues the item above it,
    // which keeps the copy from becoming a new item with its own checkbox.
    runEditCases({{"a signed copy continues the checked item",
                   {para("Contract", ListContext{{items}, false, true}), atom(signedFile("o"), ListContext{{items}, true, true}),
                    para("after")},
                   {0, 0},
                   signedCopy(std::nullopt, TextRange(11, 1)),
                   "p t1x: Contract | file t1+: \\O | file t1+: \\O | p: after",
                   TextRange(11, 1),
                   "Sign PDF"}});

    // Answers for any id that it is a PDF in the current state. The test changes the state in
    // place and sends no notice, so the checks that follow pass only when the command and the menu
    // ask for the state again.
    struct PDFInfo : ReadyPictures {
        ResourceDisplayInfo::State state = ResourceDisplayInfo::State::ready;
        std::optional<ResourceDisplayInfo> info(const QString &id) override
        {
            ResourceDisplayInfo i;
            i.id = id;
            i.kind = ResourceDisplayInfo::Kind::pdf;
            i.state = state;
            return i;
        }
    } provider;
    NoteEditorView editor({para("a"), atom(signedFile("o"))}, editorStyle());
    FakeSignatures signatures;
    editor.setResourceProvider(&provider);
    editor.textView().setSignatureProvider(&signatures);
    TovraTextView &v = editor.textView();
    v.selection().setSelectedRange({2, 1});
    EXPECT_TRUE(EditorCommands::validate(v, EditorCommand::tovraSignPDF, CommandSender::menuItem()).enabled);
    EditorCommands::run(v, EditorCommand::tovraSignPDF);
    // The size is asserted before the first entry is read, since indexing an empty vector is
    // undefined.
    ASSERT_EQ(signatures.signings.size(), 1u);
    EXPECT_EQ(signatures.signings[0], std::pair(QStringLiteral("o"), qsizetype(2)));
    const std::unique_ptr<QMenu> menu = ResourceEditing::resourceMenu(v);
    ASSERT_TRUE(menu);
    QAction *sign = menu->findChild<QAction *>(QStringLiteral("tovraSignPDF:"));
    ASSERT_TRUE(sign) << "Sign PDF… is in the attachment menu";
    EXPECT_TRUE(sign->isEnabled());
    provider.state = ResourceDisplayInfo::State::importing;
    EXPECT_FALSE(EditorCommands::validate(v, EditorCommand::tovraSignPDF, CommandSender::menuItem()).enabled)
        << "still importing";

    // Where signing can't go ahead the item is left out, not greyed.
    const auto offered = [&] { return ResourceEditing::resourceMenu(v)->findChild<QAction *>(QStringLiteral("tovraSignPDF:")) != nullptr; };
    struct Case {
        const char *name;
        ResourceDisplayInfo::State state;
        bool editable;
        bool withProvider;
        bool offered;
    };
    using State = ResourceDisplayInfo::State;
    // Each row after the first changes one condition of the row that offers the item, so a failure
    // names the condition that was missed. State, editability and provider are all set anew for
    // each row, so nothing carries over from the row before.
    for (const Case &c : {Case{"ready", State::ready, true, true, true},
                          Case{"still importing", State::importing, true, true, false},
                          Case{"a failed import", State::failed, true, true, false},
                          Case{"a read-only note (in the Trash)", State::ready, false, true, false},
                          Case{"no signature provider", State::ready, true, false, false}}) {
        provider.state = c.state;
        v.setEditable(c.editable);
        v.setSignatureProvider(c.withProvider ? &signatures : nullptr);
        v.selection().setSelectedRange({2, 1});
        EXPECT_EQ(offered(), c.offered) << c.name;
    }
}

TEST(SignatureEditing, SignaturesTakeTheDarkInkInADarkPalette)
{
    ReadyPictures pictures;
    pictures.colour = QColor(20, 20, 60);
    pictures.sizes[QStringLiteral("sig")] = QSizeF(180, 90);
    pictures.sizes[QStringLiteral("photo")] = QSizeF(180, 90);
    QApplication::setFont(QFont(QStringLiteral("DejaVu Sans"), 10));
    ImageAttributes photo;
    photo.resourceID = QStringLiteral("photo");
    photo.displayWidth = 180;
    NoteEditorView view({para("Signed by"), signatureBlock(), para("and a picture"), atom(BlockKind::image(photo))},
                        editorStyle());
    view.resize(520, 460);
    view.setResourceProvider(&pictures);
    view.resourceRendering().setScale(1);
    view.show();
    // Several rounds of events are run because handling one event may queue others, such as layout
    // and then painting. The repaint is made before the grab so that a palette just set is in the
    // image.
    const auto shoot = [&] {
        for (int i = 0; i < 5; ++i)
            QCoreApplication::processEvents();
        view.repaint();
        QCoreApplication::processEvents();
        return view.grab().toImage();
    };
    // Reads one pixel in the middle of a picture. Pictures are found by the object replacement
    // character: 0 looks from the start of the text, any other number from just after the first
    // picture, so it means the second.
    const auto probe = [&](const QImage &shot, int nth) {
        const QString &s = view.textView().string();
        const qsizetype at = s.indexOf(QChar(0xFFFC), nth == 0 ? 0 : s.indexOf(QChar(0xFFFC)) + 1);
        const auto frame = view.scrollView().attachmentFrame(at);
        EXPECT_TRUE(frame);
        // The frame is in the note's coordinates, so the scroll offset is taken off to reach the
        // viewport, and the viewport's place in the view is added because the image shows the
        // whole view. A missing frame becomes an empty rectangle, so the failed expectation is
        // reported without reading an absent value.
        const QPoint inside = (frame.value_or(QRectF()).center() - view.scrollView().scrollOffset()).toPoint()
                              + view.scrollView().viewport()->mapTo(&view, QPoint(0, 0));
        return shot.pixelColor(inside);
    };
    const QImage light = shoot();
    EXPECT_EQ(probe(light, 0), pictures.colour) << "the signature as it is";

    QPalette dark = view.palette();
    dark.setColor(QPalette::Base, QColor(30, 30, 30));
    dark.setColor(QPalette::Text, QColor(230, 230, 230));
    dark.setColor(QPalette::Window, QColor(40, 40, 40));
    view.setPalette(dark);
    const QImage shaded = shoot();
    const QColor ink = probe(shaded, 0);
    // The picture's own colour (20, 20, 60) has a lightness of 40, the mean of its largest and
    // smallest parts. A value above 128 therefore can't come from the picture drawn unchanged.
    EXPECT_GT(ink.lightness(), 128) << "the dark ink variant: light strokes";
    EXPECT_EQ(probe(shaded, 1), pictures.colour) << "other pictures stay as they are";

    QImage both(light.width() * 2, light.height(), QImage::Format_ARGB32);
    QPainter painter(&both);
    painter.drawImage(0, 0, light);
    painter.drawImage(light.width(), 0, shaded);
    // The painter is ended before the image is saved, since it must not be active on an image that
    // is used elsewhere.
    painter.end();
    EXPECT_TRUE(saveScreen(both, QStringLiteral("signature-in-note.png"), {&view}));
}

} // namespace
} // namespace tovra::testing
