/*
 * Checks search marking, the find indicator and line numbers, first on plain strings and then on a
 * real, shown editor view. The matching rules are tested as pure functions from text and terms to
 * ranges. The view tests load blocks, ask for matches or numbers, let the event loop run, and then
 * read the resulting ranges, labels or grabbed pixels. That order matters, because scroll position
 * and drawing are only read after the view has been shown and its events processed.
 */
#include "CanvasFixture.h"

#include "TovraEditor/Folding.h"
#include "TovraEditor/LineNumberGutter.h"
#include "TovraEditor/NoteEditorView.h"
#include "TovraEditor/SearchHighlights.h"

#include <QtWidgets/QScrollBar>

namespace tovra::testing {
namespace {

// Fixing the font and hiding the vertical scroll bar keeps text widths from depending on the
// desktop's settings. The view is shown and several rounds of events run before it is handed over,
// so an event posted while handling another one also gets its turn. The caller owns the view, and
// references taken from it end with it.
std::unique_ptr<NoteEditorView> shownEditor(const std::vector<Block> &blocks, QSize size = QSize(700, 420))
{
    QApplication::setFont(QFont(QStringLiteral("DejaVu Sans"), 10));
    auto view = std::make_unique<NoteEditorView>(blocks, editorStyle());
    view->scrollView().setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    view->resize(size);
    view->show();
    for (int i = 0; i < 5; ++i)
        QCoreApplication::processEvents();
    return view;
}

QString marked(const QString &text, const std::vector<TextRange> &ranges)
{
    QStringList out;
    for (TextRange r : ranges)
        out << text.mid(r.location, r.length);
    return out.join(QLatin1Char('|'));
}

TEST(SearchHighlights, WordsAndMatches)
{
    EXPECT_EQ(SearchHighlights::searchWords({"Note note NOTE"}), QStringList{"Note"});
    // Terms split at punctuation, and repeats are dropped regardless of case: "e-mail" gives "e"
    // and "mail", so the later "Mail" adds nothing. The first spelling seen is the one kept.
    EXPECT_EQ(SearchHighlights::searchWords({"e-mail", "(plan)", "Mail"}), (QStringList{"e", "mail", "plan"}));
    EXPECT_EQ(SearchHighlights::searchWords({"a.*b", "[x]"}), (QStringList{"a", "b", "x"})) << "no patterns";

    struct Case {
        const char *name;
        QString text;
        QStringList terms;
        QString marks;
    } cases[] = {
        {"plan marks word starts in any case", "plan Plan Planning airplane 2plan\n", {"plan"}, "plan|Plan|Plan"},
        {"cafe marks Café", "Un Café noir\n", {"cafe"}, "Café"},
        {"decomposed accents too", QStringLiteral("cafe\u0301 ok\n"), {"CAFÉ"}, QStringLiteral("cafe\u0301")},
        {"a match at the very start", "note\n", {"note"}, "note"},
        {"overlapping words merge", "newsletter\n", {"new newsletter"}, "newsletter"},
        {"never on an attachment character", QStringLiteral("\uFFFC\nx\n"), {"\uFFFC"}, ""},
        {"terms of other scripts", QStringLiteral("Привет мир, ПРИВЕТ\n"), {"привет"}, QStringLiteral("Привет|ПРИВЕТ")},
        {"nothing in an empty text", "", {"a"}, ""},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(marked(c.text, SearchHighlights::matchRanges(c.text, c.terms)), c.marks);
    }

    // Each "ab " is 3 units long, so match number i starts at 3 * i. The last one kept has index
    // 1999 and starts at 5997, while "zz" stands at 7500 and is never reached.
    const QString many = QStringLiteral("ab ").repeated(2500) + QStringLiteral("zz\n");
    const auto capped = SearchHighlights::matchRanges(many, {"ab", "zz"});
    EXPECT_EQ(capped.size(), SearchHighlights::maxMatches) << "the first word fills the cap, the later ones add nothing";
    EXPECT_EQ(capped.back().location, 3 * 1999);
}

TEST(SearchHighlights, ShowRevealsTheFirstMatchAndTypingClears)
{
    // Forty filler lines push the match below the visible 420 points, so the later scroll check
    // can only pass if the view really moved.
    std::vector<Block> blocks = numberedParagraphs(40, [](int i) { return QStringLiteral("filler %1").arg(i); });
    Block folded = heading(2, QStringLiteral("Section"), fixedID(3));
    folded.collapsed = true;
    blocks.push_back(folded);
    blocks.push_back(para(QStringLiteral("the planning notes")));
    auto view = shownEditor(blocks);
    TovraTextView &text = view->textView();
    // The match must start out hidden; otherwise the later check that its fold opened would prove
    // nothing.
    ASSERT_TRUE(text.structure().isFolded(text.string().indexOf(QStringLiteral("the planning"))));
    view->showSearchMatches({QStringLiteral("plan")}, true, std::nullopt);
    QCoreApplication::processEvents();
    // Opening the fold leaves the text itself as it was. The expected range has length 4 because
    // only "plan" is marked, not the whole of "planning".
    const qsizetype at = text.string().indexOf(QStringLiteral("planning"));
    EXPECT_EQ(text.searchHighlights(), (std::vector<TextRange>{TextRange(at, 4)}));
    EXPECT_FALSE(text.structure().isFolded(at)) << "the fold holding the match opens";
    // Revealing a match goes through the undo manager like a fold opened by hand, so the user can
    // undo it.
    EXPECT_EQ(text.undoManager().undoActionName(), QStringLiteral("Expand"));
    EXPECT_GT(view->scrollView().verticalScrollBar()->value(), 0);
    view->repaint();
    EXPECT_TRUE(saveScreen(*view, QStringLiteral("search-marks.png"), Widths::asShown));

    // Setting the caret alone is not what the next check is about; the marks have to go once the
    // inserted character has shifted every offset behind it.
    text.selection().setSelectedRange(TextRange(0, 0));
    text.insertText(QStringLiteral("x"));
    EXPECT_TRUE(text.searchHighlights().empty()) << "typing removes every mark";
    EXPECT_FALSE(SearchHighlights::revealResource(text, QStringLiteral("nope"), view->scrollView()));

    EXPECT_NEAR(SearchHighlights::markColor(true).alphaF(), 0.35, 0.01);
    EXPECT_NEAR(SearchHighlights::markColor(false).alphaF(), 0.45, 0.01);
}

// Pixels of the find indicator's yellow in what the editor shows.
int indicatorPixels(EditorCanvas &canvas)
{
    // Grabbing renders the viewport with whatever is drawn over the text. The image is in device
    // pixels, so the count grows with the screen's scale; callers compare it with a loose minimum
    // or with zero.
    const QImage shot = canvas.viewport()->grab().toImage();
    int count = 0;
    for (int y = 0; y < shot.height(); ++y)
        for (int x = 0; x < shot.width(); ++x) {
            const QColor c = shot.pixelColor(x, y);
            // The comparison adds 0 or 1. White paper passes the red and green limits but fails on
            // blue, 255 against the limit of 120.
            count += c.red() > 200 && c.green() > 170 && c.blue() < 120;
        }
    return count;
}

TEST(SearchHighlights, TheFindIndicatorFlashesOverTheMatchOrTheAttachment)
{
    // The same ID is stored in the attachment and later passed as the third argument, which is how
    // a match is tied to a card when the word is nowhere in the note's own text.
    const QString file = QStringLiteral("0F6C2A4E-1B3D-4C5E-8F70-9A1B2C3D4E5F");
    std::vector<Block> blocks = numberedParagraphs(40, [](int i) { return QStringLiteral("filler %1").arg(i); });
    blocks.push_back(para(QStringLiteral("the planning notes")));
    blocks.push_back(atom(BlockKind::attachment(AttachmentAttributes{file, QStringLiteral("Invoice.pdf")})));
    blocks.push_back(para(QStringLiteral("after")));
    auto view = shownEditor(blocks);
    TovraTextView &text = view->textView();
    EditorCanvas &canvas = view->scrollView();

    view->showSearchMatches({QStringLiteral("plan")}, true, std::nullopt);
    QCoreApplication::processEvents();
    const qsizetype at = text.string().indexOf(QStringLiteral("planning"));
    EXPECT_EQ(canvas.findIndicator(), TextRange(at, 4)) << "the first match flashes";

    // A word found only in the file's extracted text: the card flashes.
    view->showSearchMatches({QStringLiteral("reimbursement")}, true, file);
    QCoreApplication::processEvents();
    // An attachment is the single character U+FFFC in the text, so its indicator range has length
    // 1. The search starts at the matching paragraph, which comes before the card.
    const qsizetype card = text.string().indexOf(QChar(0xFFFC), at);
    ASSERT_GE(card, 0);
    EXPECT_EQ(canvas.findIndicator(), TextRange(card, 1));
    EXPECT_GT(indicatorPixels(canvas), 100) << "drawn over the card";
    // An empty range takes the indicator down. The zero count that follows also shows that the
    // pixels counted before came from the indicator and not from the card's own colours.
    canvas.showFindIndicator(TextRange());
    EXPECT_EQ(indicatorPixels(canvas), 0);
}

TEST(LineNumberGutter, NumbersRelativeNumbersAndFolds)
{
    std::vector<Block> blocks = numberedParagraphs(10, [](int i) { return QStringLiteral("line %1").arg(i + 1); });
    auto view = shownEditor(blocks);
    TovraTextView &text = view->textView();
    EXPECT_EQ(view->lineNumberGutter(), nullptr);
    // The first flag asks for absolute numbers, the second for relative ones. The gutter exists
    // only while at least one is set, so its pointer has to be fetched again after switching both
    // off.
    view->showLineNumbers(true, false);
    ASSERT_NE(view->lineNumberGutter(), nullptr);
    EXPECT_EQ(view->visibleLineNumbers().mid(0, 3), (QStringList{"1", "2", "3"}));
    EXPECT_EQ(view->visibleLineNumbers().size(), 10) << "no number for the empty last line";

    // The cursor on line index 4.
    text.selection().setSelectedRange(TextRange(text.string().indexOf(QStringLiteral("line 5")), 0));
    view->showLineNumbers(false, true);
    EXPECT_EQ(view->visibleLineNumbers(), (QStringList{"4", "3", "2", "1", "0", "1", "2", "3", "4", "5"}));
    // With both flags on, the current line shows its absolute number: index 4 reads "5", where
    // relative numbering alone gave "0".
    view->showLineNumbers(true, true);
    const auto labels = view->lineNumberGutter()->labels(QRectF(view->lineNumberGutter()->rect()));
    ASSERT_EQ(labels.size(), 10u);
    EXPECT_EQ(labels[4].text, QStringLiteral("5"));
    EXPECT_TRUE(labels[4].current);
    // The label's x follows from the gutter's actual and required widths. With a width of 50 and a
    // required width of 40 it would be 50 - 4 - 40 + 10 = 16.
    EXPECT_DOUBLE_EQ(labels[4].origin.x(), view->lineNumberGutter()->width() - 4 - view->lineNumberGutter()->requiredWidth() + 10);
    EXPECT_LT(labels[0].origin.y(), labels[1].origin.y());
    view->showLineNumbers(false, false);
    EXPECT_EQ(view->lineNumberGutter(), nullptr);

    // A folded section hides lines 3 to 6: absolute numbers jump, relative ones count what shows.
    std::vector<Block> folding = {para("one"), heading(2, QStringLiteral("two"), fixedID(1))};
    for (int i = 3; i <= 6; ++i)
        folding.push_back(para(QStringLiteral("hidden %1").arg(i)));
    folding.push_back(heading(2, QStringLiteral("seven"), fixedID(2)));
    folding.push_back(para("eight"));
    auto foldedView = shownEditor(folding);
    foldedView->showLineNumbers(true, false);
    TovraTextView &ft = foldedView->textView();
    // The fold is addressed by the text offset of its heading: "one" and its terminator take 0 to
    // 3, so "two" starts at 4.
    Folding::setFolds(ft, {{4, true}}, {}, QStringLiteral("Collapse Section"));
    QCoreApplication::processEvents();
    EXPECT_EQ(foldedView->visibleLineNumbers(), (QStringList{"1", "2", "7", "8"}));
    ft.selection().setSelectedRange(TextRange(0, 0));
    foldedView->showLineNumbers(false, true);
    // Counted from the first line, "seven" is 2 away, not 6, because the four folded lines take no
    // step.
    EXPECT_EQ(foldedView->visibleLineNumbers(), (QStringList{"0", "1", "2", "3"}));
    foldedView->showLineNumbers(true, true);
    foldedView->repaint();
    EXPECT_TRUE(saveScreen(*foldedView, QStringLiteral("line-numbers.png"), Widths::asShown));
}

TEST(LineNumberGutter, WidthGrowsAtTheThousandthLine)
{
    const auto lines = [](int count) { return numberedParagraphs(count, [](int) { return QStringLiteral("x"); }); };
    auto at99 = shownEditor(lines(99));
    auto at999 = shownEditor(lines(999));
    at99->showLineNumbers(true, false);
    at999->showLineNumbers(true, false);
    // 99 and 999 lines need the same width, so the column does not shift as a shorter note grows.
    EXPECT_DOUBLE_EQ(at99->lineNumberGutter()->requiredWidth(), at999->lineNumberGutter()->requiredWidth());

    LineNumberGutterView &gutter = *at999->lineNumberGutter();
    int widthChanges = 0;
    // The callback already installed is kept and called from the counting one, so the view still
    // reacts to the new width while the test counts.
    const auto owner = gutter.onWidthChange;
    gutter.onWidthChange = [&] {
        ++widthChanges;
        owner();
    };
    TovraTextView &text = at999->textView();
    // The last selectable place is just before the final terminator. A line break typed there
    // turns 999 paragraphs into 1000.
    text.selection().setSelectedRange(TextRange(text.length() - 1, 0));
    text.insertText(QStringLiteral("\n"));
    text.flushDeferredLayout();
    text.flushDeferredLayout();
    // Two flushes but one report: the second finds the width already settled and must not announce
    // it again.
    EXPECT_EQ(widthChanges, 1);
    EXPECT_GT(gutter.requiredWidth(), at99->lineNumberGutter()->requiredWidth());
    // Line indexes start at 0, so the thousandth line has index 999.
    EXPECT_EQ(gutter.lineIndex(text.length() - 1), 999);
}

} // namespace
} // namespace tovra::testing
