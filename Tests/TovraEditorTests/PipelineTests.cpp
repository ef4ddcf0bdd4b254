/*
 * Checks what a text view does after an edit, in which order, and which ranges the text system
 * picks for restyling, list numbering and spell checking. Layout helpers, view overrides and
 * observer callbacks append to one shared log, so a single list shows the order across all of
 * them. The fixture builds the view first and then connects the helpers and callbacks. Tests then
 * edit, and either compare the log or clear it to look at one later step. The EditorTextSystem
 * tests do without the log and check ranges, markers and attributes directly.
 */
#include "EditorFixture.h"

namespace tovra::testing {
namespace {

using Log = std::vector<QString>;

// One object fills all four hooks so that their calls land in the same log. The two noteEdit
// overloads differ by the structural flag: the one that has it writes the fold entries, the other
// writes float.
struct RecordingHelpers : ResourceRenderingHook, FoldLayout, FloatLayout, CodeHighlightingHook {
    explicit RecordingHelpers(Log &log) : log(log) {}
    // Refers to a log owned elsewhere, which must outlive the helpers.
    Log &log;
    void attach(TextRange r, TextStorage &) override { log.push_back(QStringLiteral("attach %1+%2").arg(r.location).arg(r.length)); }
    void selectionChanged() override {}
    void noteEdit(TextRange, bool structural, const TextStorage &) override
    {
        log.push_back(structural ? QStringLiteral("fold structural") : QStringLiteral("fold"));
    }
    void update() override { log.push_back(QStringLiteral("fold update")); }
    void hover(std::optional<qsizetype>) override {}
    void noteEdit(TextRange, const TextStorage &) override { log.push_back(QStringLiteral("float")); }
    void layout() override { log.push_back(QStringLiteral("float layout")); }
    void textChanged(TextRange) override { log.push_back(QStringLiteral("highlight")); }
};

// A view whose neighbour operations record that they ran.
struct RecordingView : TovraTextView {
    using TovraTextView::TovraTextView;
    // Null until build sets it right after making the view. The overrides use it unchecked, so it
    // must be set before the first edit.
    Log *log = nullptr;
    // Does not call the base class: the step is recorded but not carried out. The same goes for
    // the overrides below that only write to the log.
    void repairResourceBlocks(TextRange r) override { log->push_back(QStringLiteral("repair %1+%2").arg(r.location).arg(r.length)); }
    void revealInsertedText(TextRange r) override { log->push_back(QStringLiteral("reveal %1+%2").arg(r.location).arg(r.length)); }
    void reportRemovedTaskBlocks() override { log->push_back(QStringLiteral("tasks")); }
    void hideBlockHandle() override { log->push_back(QStringLiteral("handle")); }
    void clearSearchMatches() override
    {
        log->push_back(QStringLiteral("search"));
        // Unlike its neighbours this override also does the work, so the highlights really are
        // gone after the edit.
        setSearchHighlights({});
    }
};

struct PipelineFixture : EditorFixture {
    // Declared before helpers, which binds a reference to it when constructed.
    Log log;
    RecordingHelpers helpers{log};
    ObserverHooks hooks;

    RecordingView &build(const std::vector<Block> &blocks, TextRange selection)
    {
        RecordingView &v = make<RecordingView>(blocks, selection);
        v.log = &log;
        v.layoutHelpers().resourceRendering = &helpers;
        v.layoutHelpers().foldLayout = &helpers;
        v.layoutHelpers().floatLayout = &helpers;
        v.layoutHelpers().codeHighlighting = &helpers;
        hooks.watch(v);
        // Logs the edited range as it is after the change, followed by the change in length.
        hooks.onCharactersEdited = [this](TextRange r, qsizetype delta) {
            log.push_back(QStringLiteral("storage %1+%2 %3").arg(r.location).arg(r.length).arg(delta));
        };
        hooks.onDocumentChange = [this] { log.push_back(QStringLiteral("document")); };
        hooks.onTextChange = [this] { log.push_back(QStringLiteral("observer")); };
        return v;
    }
};

TEST(PostEditPipeline, RunsItsStepsInOrder)
{
    PipelineFixture f;
    RecordingView &v = f.build({para("abc"), para("def")}, {3, 0});
    v.setSearchHighlights({TextRange(0, 1)});
    // The flag is named through FoldLayout, so only the fold layout is marked as out of date. The
    // expected log accordingly has "fold update" but no "float layout".
    f.helpers.FoldLayout::needsUpdate = true;
    v.keys().doCommand(EditorCommand::insertNewline);
    // The storage entry 3+2 with a change of 1 means two characters now stand where one did: the
    // new line end and the old one. As the edit is structural, styling covers the whole text, 0+9,
    // while repair and reveal keep to 3+2. The document and its observers hear of the edit last,
    // when the other steps are done.
    const Log expected{"storage 3+2 1", "attach 0+9", "fold structural", "float", "highlight", "repair 3+2",
                       "fold update", "reveal 3+2", "tasks", "handle", "search", "document", "observer"};
    EXPECT_EQ(f.log, expected);
    EXPECT_EQ(f.dump(), "p: abc | p:  | p: def");
}

TEST(PostEditPipeline, PlainTypingRestylesOnlyTheTypedCharacters)
{
    PipelineFixture f;
    RecordingView &v = f.build({para("abc"), para("def")}, {1, 0});
    v.insertText(QStringLiteral("x"));
    ASSERT_GE(f.log.size(), 2u);
    // Entry 0 is the storage change. Styling then covers the typed character at 1 alone, not its
    // paragraph, and the fold entry is not structural.
    EXPECT_EQ(f.log[1], "attach 1+1");
    EXPECT_EQ(f.log[2], "fold");
}

TEST(PostEditPipeline, ACompositionHoldsThePendingRanges)
{
    PipelineFixture f;
    RecordingView &v = f.build({para("abc"), para("def")}, {2, 0});
    v.selection().setMarkedText(QStringLiteral("か"), TextRange(1, 0), std::nullopt);
    // Inserting while a composition is open records the three ranges but must not act on them yet,
    // so no repair is logged.
    v.insertFragment(FragmentCodec::Fragment{{para("x"), para("y")}, false}, QStringLiteral("Paste"));
    EXPECT_TRUE(v.pipeline().canonicalRange());
    EXPECT_TRUE(v.pipeline().resourceRange());
    EXPECT_TRUE(v.pipeline().insertedRange());
    EXPECT_TRUE(std::none_of(f.log.begin(), f.log.end(), [](const QString &s) { return s.startsWith("repair"); }));

    v.selection().unmarkText();
    // Cleared after the composition ends, so a repair found below must come from typing "z", the
    // edit that finally works off the held ranges.
    f.log.clear();
    v.insertText(QStringLiteral("z"));
    EXPECT_FALSE(v.pipeline().canonicalRange());
    EXPECT_FALSE(v.pipeline().resourceRange());
    EXPECT_FALSE(v.pipeline().insertedRange());
    EXPECT_TRUE(std::any_of(f.log.begin(), f.log.end(), [](const QString &s) { return s.startsWith("repair"); }));
}

TEST(PostEditPipeline, UndoDropsPendingWorkInsteadOfDoingIt)
{
    PipelineFixture f;
    RecordingView &v = f.build({para("abc")}, {3, 0});
    v.insertText(QStringLiteral("d"));
    f.settle();
    // Recorded by hand to stand for work left over from an earlier edit. Undo must drop these
    // ranges, since they describe text it is about to replace.
    v.pipeline().recordCanonical(TextRange(0, 1));
    v.pipeline().recordResource(TextRange(0, 1));
    v.pipeline().recordInserted(TextRange(0, 1));
    f.log.clear();
    v.undo();
    EXPECT_FALSE(v.pipeline().canonicalRange());
    EXPECT_FALSE(v.pipeline().resourceRange());
    EXPECT_FALSE(v.pipeline().insertedRange());
    EXPECT_TRUE(std::none_of(f.log.begin(), f.log.end(),
                             [](const QString &s) { return s.startsWith("repair") || s.startsWith("reveal"); }));
    EXPECT_TRUE(std::count(f.log.begin(), f.log.end(), QStringLiteral("fold structural")) >= 1)
        << "undo restyles as a structural edit";
    EXPECT_EQ(f.dump(), "p: abc");
}

TEST(EditorTextSystem, RestyleRanges)
{
    struct Case {
        const char *name;
        QString text;
        TextRange edit;
        TextRange expected;
    };
    // The range grows to whole paragraphs with their terminators: an edit at 5 lies in "def" and
    // gives 4+4. Changing the terminator at 3 ends at 4, where the next paragraph starts, so both
    // are taken. At the end of the text there is no paragraph to grow into and the range stays
    // empty.
    const Case cases[] = {
        {"an empty edit in the second paragraph", "abc\ndef\nghi\n", {5, 0}, {4, 4}},
        {"an empty text", "", {0, 0}, {0, 0}},
        {"an edit across two paragraphs", "abc\ndef\nghi\n", {2, 3}, {0, 8}},
        {"an edit on a terminator", "abc\ndef\n", {3, 1}, {0, 8}},
        {"the end of the text", "abc\n", {4, 0}, {4, 0}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(EditorTextSystem::restyleRange(c.edit, AttributedText(c.text)), c.expected);
    }
}

QStringList markers(const TovraTextView &v)
{
    QStringList out;
    for (const auto &p : v.structure().paragraphs(TextRange(0, v.length()))) {
        const AttributeValue *m = v.textStorage().text().attribute(AttributeKey::ListMarker, p.content.location);
        // A paragraph without a marker still adds "-", so an index into the list matches the
        // paragraph's place in the text.
        out << (m && m->asString() ? *m->asString() : QStringLiteral("-"));
    }
    return out;
}

TEST(EditorTextSystem, UndoRenumbersTheFollowingList)
{
    EditorFixture f;
    const ListLevel numbered = level(ListKind::ordered(), "N1");
    TovraTextView &v = f.make({para("a", at({numbered})), para("b", at({numbered})), para("c", at({numbered})),
                               para("d", at({numbered}))});
    const QStringList before = markers(v);
    EXPECT_EQ(before, (QStringList{"1.", "2.", "3.", "4."}));

    // Indent b under a, as the list commands do.
    const auto nested = BlockAttribute::make(para("b", at({numbered, level(ListKind::ordered(), "N2")})));
    // Position 2 is the start of "b", because "a" and its terminator take 0 and 1.
    const TextRange b = v.structure().paragraph(2).full();
    // Only attributes change here, not characters, so the edit has to be marked as structural
    // explicitly.
    v.pipeline().markStructural();
    ASSERT_TRUE(v.shouldChangeText(b, std::nullopt));
    v.rewriteAttributes(b, [&](TextStorage &s) { s.addAttribute(AttributeKey::Block, AttributeValue(nested), b); });
    v.didChangeText();
    v.undoManager().setActionName(QStringLiteral("Indent"));
    f.settle();
    const QStringList indented = markers(v);
    // With "b" moved to the nested list N2, "c" becomes the second item of the outer list and goes
    // from 3. to 2.
    EXPECT_EQ(indented.at(2), "2.");
    EXPECT_EQ(f.undoName(), "Indent");

    v.undo();
    // Only the attributes of "b" were rewritten, but undo must also bring back the numbers of "c"
    // and "d".
    EXPECT_EQ(markers(v), before);
}

TEST(EditorTextSystem, SpellCheckingStaysOutOfCode)
{
    EditorFixture f;
    TovraTextView &v = f.make({heading(1, "Title", fixedID(1)), textBlock(BlockKind::codeBlock(), {run("int x;")}),
                               para("prose")});
    const AttributedText &text = v.textStorage().text();
    // "Title" and its terminator fill 0 to 5, the code 6 to 11 with its terminator at 12, and
    // "prose" starts at 13. A range wholly in code is skipped, while one that only reaches into it
    // is still checked.
    EXPECT_FALSE(EditorTextSystem::shouldCheck(text, TextRange(7, 3)));
    EXPECT_TRUE(EditorTextSystem::shouldCheck(text, TextRange(0, 10)));
    EXPECT_TRUE(EditorTextSystem::shouldCheck(AttributedText(), TextRange(0, 0)));
    // Returns the indices of the results to keep. 8+2 lies in the code and 4+4 runs from the title
    // into it, so both are dropped and 0 and 3 remain.
    EXPECT_EQ(EditorTextSystem::keptResults(text, {TextRange(0, 5), TextRange(8, 2), TextRange(4, 4), TextRange(13, 5)}),
              (std::vector<std::size_t>{0, 3}));
}

TEST(EditorTextSystem, TypingAttributesAlwaysCarryABlock)
{
    EditorFixture f;
    TovraTextView &v = f.make({para("abc")});
    // Proposes marks without a block. The result must gain a plain paragraph block and keep the
    // bold.
    const AttributeSet proposed(std::vector<AttributeSet::Entry>{{AttributeKey::Marks, AttributeValue(int(MarkSet::bold.rawValue))}});
    const AttributeSet normalised = v.textSystem().normalisedTypingAttributes(proposed);
    ASSERT_TRUE(normalised.value(AttributeKey::Block));
    EXPECT_TRUE(TextAttributes::blockAttribute(normalised.value(AttributeKey::Block))->equals(*BlockAttribute::paragraph()));
    EXPECT_EQ(TextAttributes::marks(normalised.value(AttributeKey::Marks)), MarkSet::bold);
}

} // namespace
} // namespace tovra::testing
