/*
 * Tests how pictures wrapped to the left or right are placed in the text column and how the
 * paragraphs next to them make room. Most tests build a document from blocks, let FloatFixture
 * connect a picture provider, resource rendering and a float layout to a canvas, then compare the
 * float rectangles with the FloatInset attributes left on the text. Float rectangles are in column
 * coordinates, while attachment frames also include the column's offset and the top inset. Edits
 * go through the view's selection, commands or typed text, and layout has to settle before results
 * are read. The incremental tests compare an edited document with a second one opened with the
 * final text. The last two tests use a complete NoteEditorView instead of the fixture.
 */
#include "CanvasFixture.h"
#include "ReadyPictures.h"

#include "TovraEditor/EditorCommands.h"
#include "TovraEditor/FloatPictureLayout.h"
#include "TovraEditor/NoteEditorView.h"
#include "TovraEditor/ResourceEditing.h"
#include "TovraEditor/ResourceRendering.h"
#include "TovraEditor/LineNumberGutter.h"
#include "../Support/EventWait.h"

#include <QtCore/QFuture>
#include <QtGui/QAccessible>
#include <QtWidgets/QScrollBar>

namespace tovra::testing {
namespace {

// The id has to match a key in the provider's sizes, which is how each test gives the picture its
// natural size. Without a list context the picture stands at the outer level of the document.
Block wrapped(const QString &id, ImageAttributes::Wrap side, std::optional<ListContext> list = std::nullopt)
{
    ImageAttributes image;
    image.resourceID = id;
    image.wrap = side;
    return atom(BlockKind::image(image), std::move(list));
}

// The number makes each paragraph's text distinct, so a test can also find a paragraph by
// searching the document for its text.
QString floatText(int i)
{
    return QStringLiteral("Paragraph %1 runs beside the picture for a while.").arg(i);
}

// A canvas 600 points wide with a float layout over a picture provider.
struct FloatFixture : CanvasFixture {
    // Members are destroyed in reverse order: the float layout first, then the rendering, then the
    // provider that the rendering points to. Keep this declaration order.
    ReadyPictures pictures;
    std::unique_ptr<ResourceRendering> rendering;
    std::unique_ptr<FloatPictureLayout> floats;

    // Can be called repeatedly on one fixture to start over with another document or column width.
    // Each call destroys the previous float layout, so a reference returned earlier dangles; after
    // a second call, read through the floats member instead.
    FloatPictureLayout &open(const std::vector<Block> &blocks, double width = 600)
    {
        if (view) {
            // The old view holds plain pointers to both helpers, so they are cleared before the
            // objects behind them are destroyed.
            view->layoutHelpers().floatLayout = nullptr;
            view->layoutHelpers().resourceRendering = nullptr;
        }
        floats.reset();
        rendering.reset();
        pictures.sizes[QStringLiteral("photo")] = QSizeF(800, 600);
        // The widget is 100 points wider than the column. With the column starting at x = 44, that
        // leaves 56 points to its right.
        make(blocks, QSize(int(width) + 100, 700));
        canvas->setTextColumn(44, width);
        rendering = std::make_unique<ResourceRendering>(&pictures, view.get());
        view->layoutHelpers().resourceRendering = rendering.get();
        rendering->attach(TextRange(0, view->length()), view->textStorage());
        floats = std::make_unique<FloatPictureLayout>(*view, canvas->layoutEngine(), BlockDecoration::linePadding);
        view->layoutHelpers().floatLayout = floats.get();
        // Paragraphs may have been laid out before the float layout was connected, so the whole
        // text is invalidated and then placed with the pictures taken into account.
        canvas->invalidateLayout(TextRange(0, view->length()));
        floats->layout();
        settle();
        return *floats;
    }
    // This body runs before the members and the base class are destroyed. The view belongs to the
    // base and outlives both helpers, so it must let go of them here.
    ~FloatFixture()
    {
        if (view) {
            view->layoutHelpers().floatLayout = nullptr;
            view->layoutHelpers().resourceRendering = nullptr;
        }
    }
    // Gives a copy of the inset at a text location, or nothing when the attribute is absent or
    // holds another type. An inset that is present may still have zero sides and only a clearance,
    // so presence alone does not mean that text runs beside a picture.
    std::optional<FloatInset> insetAt(qsizetype location) const
    {
        const AttributeValue *v = view->textStorage().text().attribute(AttributeKey::FloatInset, location);
        return v && v->as<FloatInset>() ? std::optional(*v->as<FloatInset>()) : std::nullopt;
    }
    // Paragraphs are counted from 0 in document order, pictures and dividers included. The index
    // is not range-checked, and locations have to be looked up again after an edit that shifts the
    // text.
    qsizetype startOf(int paragraph) const
    {
        return view->structure().paragraphs(TextRange(0, view->length()))[std::size_t(paragraph)].content.location;
    }
    double topOf(int paragraph) { return canvas->layoutEngine().top(paragraph); }
    // Where the paragraph's first line starts, below any clearance.
    double textTopOf(int paragraph)
    {
        // The first line's top is relative to its paragraph, so clearance shows up here and not in
        // topOf(). A paragraph without lines falls back to its own top.
        const ParagraphLayout &layout = canvas->layoutEngine().layout(paragraph);
        return topOf(paragraph) + (layout.lines().empty() ? 0 : layout.lines().front().frame.top());
    }
};

// Fixes the numbering the tests rely on: paragraph 0 is the text above, 1 is the picture, and
// floatText(i) is paragraph i + 2. The default of 12 therefore fills paragraphs 2 to 13.
std::vector<Block> pictureThenText(const Block &picture, int paragraphs = 12)
{
    std::vector<Block> blocks{para(QStringLiteral("Above the picture.")), picture};
    for (int i = 0; i < paragraphs; ++i)
        blocks.push_back(para(floatText(i)));
    return blocks;
}

TEST(FloatLayout, PlacesPicturesAtTheColumnsEdgesAndIndentsTheTextBeside)
{
    FloatFixture f;
    FloatPictureLayout &floats = f.open(pictureThenText(wrapped("photo", ImageAttributes::Wrap::left)));
    ASSERT_EQ(floats.floats().size(), 1u);
    const QRectF rect = floats.floats().front().rect;
    // The column is 600 wide with 5 points of line padding on each side, leaving 590. The 800 by
    // 600 picture takes half, 295, and its height follows as 295 * 600 / 800 = 221.25, expected as
    // 221.
    EXPECT_EQ(rect.x(), 5);
    EXPECT_EQ(rect.size(), QSizeF(295, 221));
    EXPECT_LE(floats.lastPasses(), FloatPictureLayout::maximumPasses);
    int beside = 0;
    for (int i = 2; i < 14; ++i) {
        const auto inset = f.insetAt(f.startOf(i));
        // The expectation is derived from where each paragraph actually landed, so it does not
        // depend on font metrics. The gap below the picture counts as part of it: a paragraph
        // starting inside that gap is still indented.
        const bool overlaps = f.topOf(i) < rect.bottom() + FloatPictureLayout::gapBelow;
        EXPECT_EQ(inset.has_value(), overlaps) << "paragraph " << i;
        if (!inset)
            continue;
        ++beside;
        // The picture ends at 5 + 295 = 300 and the text should start 16 further on, at 316. The
        // line adds its own 5 points of padding, so the inset is 311.
        EXPECT_EQ(inset->left(), 311);
        EXPECT_EQ(inset->right(), 0);
        const ParagraphLayout &layout = f.canvas->layoutEngine().layout(i);
        ASSERT_FALSE(layout.lines().empty());
        EXPECT_EQ(layout.lines().front().frame.left(), 311) << "text starts 16 right of the picture";
        // Of the 600 points, 311 go to the inset and 5 to padding on each side, which leaves 279
        // for text.
        EXPECT_LE(layout.lines().front().frame.width(), 279);
    }
    // Guards the loop above: without it, a layout that indented hardly any paragraphs could still
    // pass.
    EXPECT_GT(beside, 2);
    EXPECT_FALSE(f.insetAt(f.startOf(0))) << "above the picture";
    // Shifting by 44, the column's x set in open(), and by the top inset turns column coordinates
    // into canvas coordinates.
    EXPECT_EQ(f.canvas->attachmentFrame(f.startOf(1)), rect.translated(44, EditorCanvas::topInset));

    f.open(pictureThenText(wrapped("photo", ImageAttributes::Wrap::right)));
    // Mirrored on the right: 600 - 5 - 295 = 300 for the picture's left edge. The text must end at
    // 300 - 16 = 284, and with 5 points of padding that is a right inset of 600 - 284 - 5 = 311.
    EXPECT_EQ(f.floats->floats().front().rect.x(), 300);
    EXPECT_EQ(f.insetAt(f.startOf(2))->right(), 311);
}

// Paragraph numbers here are 2 for the plain text, 3 for the code block, 4 for the quote, 5 for
// the divider and 6 for the list item. Only the code block is expected to carry the clearance;
// what follows it is already low enough.
TEST(FloatLayout, ClearsWhatMayNotRunBesideAndNarrowColumns)
{
    FloatFixture f;
    const ListLevel quote = level(ListKind::quote(), "Q1");
    const ListLevel bullets = level(ListKind::bullet(), "B1");
    std::vector<Block> blocks{para(QStringLiteral("Above.")), wrapped("photo", ImageAttributes::Wrap::left),
                              para(QStringLiteral("Beside.")), textBlock(BlockKind::codeBlock(), {run(QStringLiteral("let x = 1"))}),
                              para(QStringLiteral("Quoted."), at({quote})), atom(BlockKind::divider()),
                              para(QStringLiteral("Listed."), at({bullets}))};
    for (int i = 0; i < 10; ++i)
        blocks.push_back(para(floatText(i)));
    FloatPictureLayout &floats = f.open(blocks);
    // Copied out now, because the later calls to open() destroy the layout that this reference
    // points to.
    const double bottom = floats.floats().front().rect.bottom();
    EXPECT_EQ(f.insetAt(f.startOf(2))->left(), 311);
    const auto code = f.insetAt(f.startOf(3));
    ASSERT_TRUE(code);
    // No side indent but a positive clearance is how an inset says "start below the picture"
    // instead of "run beside it".
    EXPECT_EQ(code->left(), 0);
    EXPECT_GT(code->clear(), 0);
    EXPECT_GE(f.textTopOf(3), bottom + 8 - 0.5) << "the code block starts below the picture";
    EXPECT_GE(f.textTopOf(4), bottom + 8 - 0.5);
    EXPECT_FALSE(f.insetAt(f.startOf(6))) << "everything after the cleared block is below";

    // Less than 120 points of text beside: below instead.
    f.open(pictureThenText(wrapped("photo", ImageAttributes::Wrap::left)), 260);
    // The 260-point column has 250 usable points. At half of that the picture is 125 wide, and
    // after the 16-point gap only 109 remain for text, under the limit of 120.
    const auto narrow = f.insetAt(f.startOf(2));
    ASSERT_TRUE(narrow);
    EXPECT_EQ(narrow->left(), 0);
    EXPECT_GT(narrow->clear(), 0);

    // Nested two levels: 52 points in.
    const ListLevel outer = level(ListKind::bullet(), "L1");
    const ListLevel inner = level(ListKind::bullet(), "L2");
    f.open(pictureThenText(wrapped("photo", ImageAttributes::Wrap::left, continuing({outer, inner}))));
    // The left edge is the 5 points of padding plus two indents of 26, so 57. The next check pins
    // the indent itself, so a changed style is reported separately from wrong placement.
    EXPECT_EQ(f.floats->floats().front().rect.x(), 5 + 2 * editorStyle().indentPerLevel());
    EXPECT_EQ(editorStyle().indentPerLevel(), 26);

    // Folded away: no picture, no insets.
    f.open(pictureThenText(wrapped("photo", ImageAttributes::Wrap::left)));
    // Two characters are hidden: the picture's own and the paragraph break after it. The layout is
    // then run directly so that the folded state is taken into account.
    f.setHidden(TextRange(f.startOf(1), 2), true);
    f.floats->layout();
    EXPECT_TRUE(f.floats->floats().empty());
    EXPECT_FALSE(f.insetAt(f.startOf(2)));
}

TEST(FloatLayout, PositionChangesMoveThePictureOutOfTheFlowAndBack)
{
    FloatFixture f;
    // No wrap side is set, so the picture starts in the flow and the float list is empty until the
    // command runs.
    std::vector<Block> blocks = pictureThenText(atom(BlockKind::image(ImageAttributes{QStringLiteral("photo")})));
    FloatPictureLayout &floats = f.open(blocks);
    EXPECT_TRUE(floats.floats().empty());
    f.view->selection().setSelectedRange(TextRange(f.startOf(1), 1));
    EditorCommands::run(*f.view, EditorCommand::tovraImageWrapLeft);
    f.settle();
    f.settle();
    ASSERT_EQ(floats.floats().size(), 1u);
    EXPECT_TRUE(f.insetAt(f.startOf(2)));
    const QRectF frame = *f.canvas->attachmentFrame(f.startOf(1));
    // A click on the picture selects it.
    f.view->selection().setSelectedRange(TextRange(0, 0));
    // The attachment frame is in scrolled content coordinates, so the scroll offset is subtracted
    // to get the point to click. The selection was moved to the start beforehand, so only the
    // click can bring it back to the picture.
    f.click((frame.center() - f.canvas->scrollOffset()).toPoint());
    EXPECT_EQ(f.view->selection().selectedRange(), TextRange(f.startOf(1), 1));

    EditorCommands::run(*f.view, EditorCommand::tovraImagePositionCenter);
    f.settle();
    f.settle();
    EXPECT_TRUE(floats.floats().empty());
    EXPECT_FALSE(f.insetAt(f.startOf(2))) << "its insets go with it";
}

// Each wrapped picture in view is an image element of the editor, named by its alt text, else
// "Signature" or "Image", in reading order with the hosted views, and found by hit testing.
TEST(FloatLayout, WrappedPicturesAreImageElements)
{
    const auto picture = [](const char *id, ImageAttributes::Wrap side, std::optional<QString> alt, bool signature) {
        ImageAttributes image;
        image.resourceID = QString::fromLatin1(id);
        image.wrap = side;
        image.alt = std::move(alt);
        image.signature = signature;
        return atom(BlockKind::image(image));
    };
    std::vector<Block> blocks{para(QStringLiteral("Top."))};
    // The rows cover the three sources of a name. The second has an alt value that is a null
    // string and the third has none at all; with neither usable, the signature flag decides
    // between the two fallback names.
    const struct {
        const char *id;
        ImageAttributes::Wrap side;
        std::optional<QString> alt;
        bool signature;
        QString name;
    } rows[] = {
        {"harbour", ImageAttributes::Wrap::left, QStringLiteral("Harbour at dawn"), false, QStringLiteral("Harbour at dawn")},
        {"signed", ImageAttributes::Wrap::right, QString(), true, QStringLiteral("Signature")},
        {"plain", ImageAttributes::Wrap::left, std::nullopt, false, QStringLiteral("Image")},
    };
    FloatFixture f;
    for (const auto &r : rows) {
        f.pictures.sizes[QString::fromLatin1(r.id)] = QSizeF(120, 60);
        blocks.push_back(picture(r.id, r.side, r.alt, r.signature));
        for (int i = 0; i < 3; ++i)
            blocks.push_back(para(floatText(i)));
    }
    // Makes the document much taller than the viewport, so that scrolling to the end can move
    // pictures out of view.
    for (int i = 0; i < 40; ++i)
        blocks.push_back(para(floatText(i)));
    f.open(blocks);
    ASSERT_EQ(f.floats->floats().size(), 3u);
    QAccessibleInterface *editor = QAccessible::queryAccessibleInterface(f.canvas.get());
    ASSERT_TRUE(editor);
    // Collects the children afresh on each call, since the set changes with scrolling and editing.
    // Filtering by the Graphic role leaves out children of other kinds.
    const auto pictures = [&] {
        std::vector<QAccessibleInterface *> out;
        for (int i = 0; i < editor->childCount(); ++i)
            if (QAccessibleInterface *child = editor->child(i); child && child->role() == QAccessible::Graphic)
                out.push_back(child);
        return out;
    };
    const auto shown = pictures();
    ASSERT_EQ(shown.size(), 3u);
    for (std::size_t i = 0; i < shown.size(); ++i) {
        SCOPED_TRACE(rows[i].id);
        QAccessibleInterface *element = shown[i];
        EXPECT_EQ(element->text(QAccessible::Name), rows[i].name);
        EXPECT_EQ(element->parent(), editor);
        EXPECT_GE(editor->indexOfChild(element), 0);
        // Index and child lookup must agree in both directions, or a screen reader walking the
        // children would lose its place.
        EXPECT_EQ(editor->child(editor->indexOfChild(element)), element);
        const qsizetype at = f.floats->floats()[i].anchor;
        // Accessible rectangles are in screen coordinates: the content frame loses the scroll
        // offset, is rounded outwards to whole pixels and is then mapped from the viewport to the
        // screen. The hit test below uses the same screen coordinates.
        const QRect frame = f.canvas->attachmentFrame(at)->translated(-f.canvas->scrollOffset()).toAlignedRect();
        EXPECT_EQ(element->rect(), QRect(f.canvas->viewport()->mapToGlobal(frame.topLeft()), frame.size()));
        const QPoint centre = element->rect().center();
        EXPECT_EQ(editor->childAt(centre.x(), centre.y()), element);
    }

    // Scrolled out of view, a picture is no element; taken out of the text, neither.
    f.canvas->verticalScrollBar()->setValue(f.canvas->verticalScrollBar()->maximum());
    f.settle();
    EXPECT_LT(pictures().size(), 3u);
    f.canvas->verticalScrollBar()->setValue(0);
    f.settle();
    f.view->selection().setSelectedRange(TextRange(f.floats->floats().front().anchor, 1));
    EditorCommands::run(*f.view, EditorCommand::tovraImagePositionCenter);
    f.settle();
    f.settle();
    ASSERT_EQ(f.floats->floats().size(), 2u);
    const auto left = pictures();
    ASSERT_EQ(left.size(), 2u);
    // The first picture went back into the flow, so the second row now leads the reading order.
    EXPECT_EQ(left.front()->text(QAccessible::Name), QStringLiteral("Signature"));
}

// Typing beside a picture places only the pictures around the edit again; the result is
// what placing everything anew gives.
TEST(FloatLayout, TypingBesideAPictureMatchesAWholeLayout)
{
    const auto blocksWith = [](const QString &typed) {
        std::vector<Block> blocks{para(QStringLiteral("Top."))};
        for (int picture = 0; picture < 3; ++picture) {
            blocks.push_back(wrapped("photo", picture == 1 ? ImageAttributes::Wrap::right : ImageAttributes::Wrap::left));
            for (int i = 0; i < 6; ++i)
                blocks.push_back(para((picture == 1 && i == 1 ? typed : QString()) + QStringLiteral("Line %1.").arg(i)));
        }
        return blocks;
    };
    const QString typed = QStringLiteral("A long addition that wraps over several lines beside the picture. ").repeated(4);
    FloatFixture typing;
    typing.open(blocksWith(QString()));
    const qsizetype at = typing.startOf(10);
    typing.view->selection().setSelectedRange(TextRange(at, 0));
    typing.view->insertText(typed);
    typing.settle();
    typing.view->flushDeferredLayout();
    // Shows that the partial path was taken. If the edit had caused a full layout, the comparison
    // below would prove nothing about it.
    EXPECT_FALSE(typing.floats->lastLayoutWasFull());

    FloatFixture whole;
    whole.open(blocksWith(typed));
    EXPECT_EQ(typing.view->string(), whole.view->string());
    // Anchors are compared along with rectangles, so the third picture must also have moved by the
    // length of the inserted text.
    EXPECT_EQ(typing.floats->floats(), whole.floats->floats());
    const int count = typing.canvas->layoutEngine().paragraphCount();
    for (int i = 0; i < count; ++i) {
        const auto a = typing.insetAt(typing.startOf(i));
        const auto b = whole.insetAt(whole.startOf(i));
        EXPECT_EQ(a.has_value(), b.has_value()) << "paragraph " << i;
        if (a && b) {
            EXPECT_TRUE(a->equals(*b)) << "paragraph " << i << ": " << a->debugText().toStdString() << " vs "
                                       << b->debugText().toStdString();
        }
    }
}

// A later picture's paragraph clears below an earlier picture that reaches down to it; typing
// after the later one places it again and must still clear the earlier one, as a whole
// layout does.
TEST(FloatLayout, TypingAfterALaterPictureKeepsItBelowAnEarlierOne)
{
    const auto blocksWith = [](const QString &typed) {
        // One short line separates the pictures, far less than the first one's 221-point height,
        // so the second would overlap it vertically without clearance. Paragraph 4 is the first
        // line after the second picture, where the typing goes.
        std::vector<Block> blocks{para(QStringLiteral("Top.")), wrapped("photo", ImageAttributes::Wrap::left),
                                  para(QStringLiteral("Short.")), wrapped("photo", ImageAttributes::Wrap::right)};
        for (int i = 0; i < 8; ++i)
            blocks.push_back(para((i == 0 ? typed : QString()) + QStringLiteral("Line %1.").arg(i)));
        return blocks;
    };
    FloatFixture typing;
    typing.open(blocksWith(QString()));
    ASSERT_EQ(typing.floats->floats().size(), 2u);
    typing.view->selection().setSelectedRange(TextRange(typing.startOf(4), 0));
    typing.view->insertText(QStringLiteral("Typed "));
    typing.settle();
    typing.view->flushDeferredLayout();
    EXPECT_FALSE(typing.floats->lastLayoutWasFull());
    // A copy, so the placements stay as they were after the typing.
    const auto placed = typing.floats->floats();
    ASSERT_EQ(placed.size(), 2u);
    // The pictures are on opposite sides, yet the second still has to start below the first and
    // its gap. Half a point is allowed for rounding.
    EXPECT_GE(placed[1].rect.top(), placed[0].rect.bottom() + FloatPictureLayout::gapBelow - 0.5);

    FloatFixture whole;
    whole.open(blocksWith(QStringLiteral("Typed ")));
    EXPECT_EQ(typing.view->string(), whole.view->string());
    const auto expected = whole.floats->floats();
    ASSERT_EQ(expected.size(), 2u);
    for (std::size_t i = 0; i < 2; ++i) {
        EXPECT_NEAR(placed[i].rect.top(), expected[i].rect.top(), 0.01) << "picture " << i;
        EXPECT_NEAR(placed[i].rect.left(), expected[i].rect.left(), 0.01) << "picture " << i;
    }
    EXPECT_NEAR(typing.floats->bottom(), whole.floats->bottom(), 0.01);
}

// Checks actual pixels through the complete editor. The provider is declared before the view, so
// it outlives the view that points to it.
TEST(FloatLayout, WrappedPicturesAsShown)
{
    ReadyPictures pictures;
    pictures.sizes[QStringLiteral("left")] = QSizeF(400, 300);
    pictures.sizes[QStringLiteral("right")] = QSizeF(400, 300);
    QApplication::setFont(QFont(QStringLiteral("DejaVu Sans"), 10));
    std::vector<Block> blocks{para(QStringLiteral("Wrapped pictures"))};
    blocks.push_back(wrapped("left", ImageAttributes::Wrap::left));
    for (int i = 0; i < 5; ++i)
        blocks.push_back(para(QStringLiteral("The harbour wakes early: gulls circle the boats, nets are mended on the "
                                             "quay and the first ferry leaves at six (paragraph %1).")
                                  .arg(i + 1)));
    blocks.push_back(wrapped("right", ImageAttributes::Wrap::right));
    for (int i = 0; i < 5; ++i)
        blocks.push_back(para(QStringLiteral("Inland the road climbs through orchards and vineyards towards the old "
                                             "village on the hill (paragraph %1).")
                                  .arg(i + 6)));
    NoteEditorView view(blocks, editorStyle());
    view.resize(720, 900);
    view.setResourceProvider(&pictures);
    view.resourceRendering().setScale(1);
    view.show();
    for (int i = 0; i < 5; ++i)
        QCoreApplication::processEvents();
    view.repaint();
    QCoreApplication::processEvents();
    const QImage shot = view.grab().toImage();
    EXPECT_TRUE(saveScreen(shot, QStringLiteral("wrap-picture.png"), {&view}));
    // U+FFFC is the character that stands for an attachment in the text, so the first match is the
    // left picture.
    const auto frame = view.scrollView().attachmentFrame(view.textView().string().indexOf(QChar(0xFFFC)));
    ASSERT_TRUE(frame);
    // From content coordinates to the viewport by removing the scroll offset, then to the editor
    // widget by adding the viewport's position in it. The point matches an image pixel when the
    // device pixel ratio is 1.
    const QPoint inside = (frame->center() - view.scrollView().scrollOffset()).toPoint()
                          + view.scrollView().viewport()->mapTo(&view, QPoint(0, 0));
    EXPECT_EQ(shot.pixelColor(inside), pictures.colour) << "the wrapped picture is drawn";
}

// Line numbers narrow the text column while the editor keeps its width: a picture wrapped right
// moves in with the column's edge and the text beside it keeps 16 points from it. Shown by typing
// ":set nu" in Vim mode, and by the thousandth line, whose number takes a fourth digit.
TEST(FloatLayout, AWrappedPictureFollowsTheColumnWhenLineNumbersNarrowIt)
{
    ReadyPictures pictures;
    pictures.sizes[QStringLiteral("photo")] = QSizeF(800, 600);
    // Each route narrows the column differently: the first makes the gutter appear, the second
    // starts with it shown and makes it wider. In the second, "Go" opens a line below the last one
    // and Escape leaves insert mode.
    struct Route {
        const char *name;
        int paragraphs;
        bool numbered;
        QString keys;
    } routes[] = {
        {":set nu", 6, false, QStringLiteral(":set nu\r")},
        // With the picture's own, 999 lines; "Go" opens the thousandth.
        {"the thousandth line", 998, true, QStringLiteral("Go\x1b")},
    };
    for (const Route &route : routes) {
        SCOPED_TRACE(route.name);
        std::vector<Block> blocks{wrapped(QStringLiteral("photo"), ImageAttributes::Wrap::right)};
        for (int i = 0; i < route.paragraphs; ++i)
            blocks.push_back(para(floatText(i)));
        NoteEditorView editor(blocks, editorStyle());
        editor.setResourceProvider(&pictures);
        // Narrower than the widest column, so the gutter takes its width from the column.
        editor.resize(700, 500);
        editor.show();
        editor.scrollView().setFocus();
        VimOptions options;
        options.number = route.numbered;
        editor.setVimMode(true, options, [](VimExCommand) { return std::optional<VimMessage>(); }, {}, {});
        FloatLayout &floats = *editor.textView().layoutHelpers().floatLayout;
        // The picture is the first block, so its character is at location 0.
        const qsizetype picture = 0;
        const auto atEdge = [&] {
            const std::optional<QRectF> frame = floats.frame(picture);
            const double edge = editor.scrollView().textContainerWidth() - BlockDecoration::linePadding;
            return frame && std::abs(frame->right() - edge) <= 1;
        };
        // Wait for the first placement before recording the width, so the later comparison starts
        // from a settled column.
        test::awaitUntil(atEdge);
        const double before = editor.scrollView().textContainerWidth();

        // Return and Escape are sent as keys and everything else as a Latin-1 character, so route
        // keys must stay within Latin-1.
        for (const QChar c : route.keys) {
            if (c == QLatin1Char('\r'))
                QTest::keyClick(&editor.scrollView(), Qt::Key_Return);
            else if (c == QChar(0x1b))
                QTest::keyClick(&editor.scrollView(), Qt::Key_Escape);
            else
                QTest::keyClick(&editor.scrollView(), c.toLatin1());
        }
        ASSERT_TRUE(editor.lineNumberGutter());
        // The width has to be awaited first. The picture already sits at the old edge, so waiting
        // only for atEdge could succeed before the column had narrowed.
        test::awaitUntil([&] { return editor.scrollView().textContainerWidth() < before - 4; });
        test::awaitUntil(atEdge);
        // The paragraph beside it ends 16 points before the picture.
        const QRectF frame = *floats.frame(picture);
        const qsizetype beside = editor.textView().string().indexOf(floatText(0));
        const AttributeValue *inset = editor.textView().textStorage().text().attribute(AttributeKey::FloatInset, beside);
        ASSERT_TRUE(inset && inset->as<FloatInset>());
        // The same sum as for the fixture's right-hand picture, with the measured width and frame
        // in place of fixed numbers, since the gutter's width depends on the font.
        EXPECT_NEAR(inset->as<FloatInset>()->right(),
                    editor.scrollView().textContainerWidth() - BlockDecoration::linePadding - (frame.left() - 16), 1);
    }
}

} // namespace
} // namespace tovra::testing
