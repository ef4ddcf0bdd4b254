/*
 * Drives CodeHighlighting with a scripted highlighter and a hand-moved clock, so that each pass
 * and each answer happens when a test says so. An edit sets a deadline on the manual timer,
 * advancing the clock past it starts the pass, and the pass sends requests that the scripted
 * highlighter records and answers. Settling then lets the answers reach the text, where the
 * fixture reads the colours and detected languages back as attributes. Offsets in the tests count
 * one terminator after each block.
 */
#include "EditorFixture.h"

#include "TovraEditor/CodeHighlighting.h"
#include "TovraEditor/EditorTextSystem.h"
#include "TovraHighlight/SyntaxHighlighter.h"
#include "TovraText/SyntaxTheme.h"

#include <QtCore/QPromise>

namespace tovra::testing {
namespace {

// Answers at once, or when told: the first word is a keyword, the rest a string; detection
// finds "cpp".
struct ScriptedHighlighter : SyntaxHighlighter {
    // The promise is kept with the request so that a test can answer it later, after it has
    // changed the text.
    struct Request {
        QString code;
        std::optional<QString> language;
        std::shared_ptr<QPromise<HighlightResult>> promise;
    };
    std::vector<Request> requests;
    bool answerAtOnce = true;
    // Given as the result's language when a request names none. Tests change it between passes to
    // tell a fresh detection from a remembered one.
    std::optional<QString> detects = QStringLiteral("cpp");
    // Started in the constructor but left unfinished until giveLanguages, so a test can look at
    // the menu before the list is there.
    QPromise<QList<HighlightLanguage>> languageList;

    ScriptedHighlighter() { languageList.start(); }

    QFuture<HighlightResult> highlight(const QString &code, const std::optional<QString> &language) override
    {
        auto promise = std::make_shared<QPromise<HighlightResult>>();
        promise->start();
        // The request is stored before it is answered because answer() finds it by index. The
        // future is still good afterwards: it shares its state with the promise and carries the
        // result already added.
        requests.push_back({code, language, promise});
        if (answerAtOnce)
            answer(requests.size() - 1);
        return promise->future();
    }
    QFuture<QList<HighlightLanguage>> languages() override { return languageList.future(); }
    QFuture<std::optional<QString>> resolve(const QString &name) override
    {
        return QtFuture::makeReadyFuture(std::optional<QString>(name));
    }

    // Splits the code at its first space. "int x" has it at 3, giving a keyword token at 0 of
    // length 3 and a string token at 4 of length 1, with the space itself left uncoloured. Code
    // without a space is all keyword, and empty code gets no tokens.
    void answer(std::size_t index)
    {
        const Request &r = requests[index];
        HighlightResult result;
        result.language = r.language ? r.language : detects;
        const qsizetype space = r.code.indexOf(u' ');
        const qsizetype word = space < 0 ? r.code.size() : space;
        if (word > 0)
            result.tokens.append({0, word, QStringLiteral("keyword")});
        // A space at the very end has nothing after it, so no string token of length zero is made.
        if (space >= 0 && space + 1 < r.code.size())
            result.tokens.append({space + 1, r.code.size() - space - 1, QStringLiteral("string")});
        r.promise->addResult(result);
        r.promise->finish();
    }
    // Finishes the one promise behind every languages() future, so it can be called once for each
    // highlighter.
    void giveLanguages(const QList<HighlightLanguage> &list)
    {
        languageList.addResult(list);
        languageList.finish();
    }
};

// The pass wait on a clock the test moves.
struct ManualPassTimer : CodeHighlighting::PassTimer {
    std::chrono::milliseconds now{0};
    std::optional<std::chrono::milliseconds> deadline;
    std::function<void()> fire;
    // A second start replaces both the deadline and the callback, so a burst of calls leaves one
    // pending pass, counted from the last call.
    void start(std::chrono::milliseconds delay, std::function<void()> f) override
    {
        deadline = now + delay;
        fire = std::move(f);
    }
    // Clearing the deadline is enough, since advance() calls `fire` only while a deadline is set.
    void cancel() override { deadline.reset(); }
    void advance(std::chrono::milliseconds by)
    {
        now += by;
        // Reaching the deadline exactly counts as due. It is cleared before the callback runs, so
        // a callback that starts the timer again keeps its new deadline.
        if (deadline && now >= *deadline) {
            deadline.reset();
            fire();
        }
    }
};

Block code(const QString &text, std::optional<QString> language = std::nullopt)
{
    // Empty text gives a block with no inline runs, not one with an empty run.
    return textBlock(BlockKind::codeBlock(std::move(language)),
                     text.isEmpty() ? std::vector<Inline>{} : std::vector<Inline>{run(text)});
}

struct HighlightFixture : EditorFixture {
    ScriptedHighlighter highlighter;
    // Points into the timer that `highlighting` owns, so it is valid only between open() and the
    // destructor's reset.
    ManualPassTimer *timer = nullptr;
    std::unique_ptr<CodeHighlighting> highlighting;

    // Builds the view, attaches the highlighting and runs the first pass, so a test starts from
    // text that is already coloured and from requests already recorded.
    TovraTextView &open(const std::vector<Block> &blocks)
    {
        TovraTextView &v = make(blocks);
        auto t = std::make_unique<ManualPassTimer>();
        timer = t.get();
        highlighting = std::make_unique<CodeHighlighting>(highlighter, v, std::move(t));
        v.layoutHelpers().codeHighlighting = highlighting.get();
        pass();
        return v;
    }
    // The view's plain pointer goes first, then the highlighting, while the highlighter and the
    // view it was built with still exist. The base fixture is destroyed after this body.
    ~HighlightFixture()
    {
        if (view)
            view->layoutHelpers().codeHighlighting = nullptr;
        highlighting.reset();
    }
    // Lets the wait run out and the answers arrive.
    void pass()
    {
        // A deadline set earlier with this delay is reached by moving the clock on by the whole
        // delay, however long ago it was set.
        timer->advance(CodeHighlighting::passDelay);
        settle();
    }
    // The colour names over the text, "-" where there is none.
    QString colours() const
    {
        QList<std::pair<qsizetype, QString>> runs;
        const AttributedText &text = view->textStorage().text();
        text.enumerateRuns(TextRange(0, text.length()), [&](TextRange r, const AttributeSet &a) {
            const AttributeValue *v = a.value(AttributeKey::SyntaxColor);
            const QString name = v && v->asString() ? *v->asString() : QStringLiteral("-");
            // Runs also end where some other attribute changes, so neighbours with the same colour
            // name are joined. A lone "int x" block then reads "3:keyword 1:- 1:string 1:-", the
            // last piece being its terminator.
            if (!runs.isEmpty() && runs.last().second == name)
                runs.last().first += r.length;
            else
                runs.append({r.length, name});
        });
        QStringList out;
        for (const auto &[length, name] : runs)
            out << QStringLiteral("%1:%2").arg(length).arg(name);
        return out.join(u' ');
    }
    std::optional<QString> detected(qsizetype at) const
    {
        const AttributeValue *v = view->textStorage().text().attribute(AttributeKey::DetectedLanguage, at);
        return v && v->asString() ? std::optional<QString>(*v->asString()) : std::nullopt;
    }
};

} // namespace

TEST(CodeHighlighting, ScopesMapOntoTheThemeColours)
{
    // Longer scopes come down to a theme name by their leading parts: "title.function.invoke"
    // gives "function", while plain "title" gives the same and "title.class" gives "type". Scopes
    // with no colour give nullopt.
    const QList<std::pair<QString, std::optional<QString>>> rows = {
        {"title.function.invoke", "function"}, {"title.class", "type"},  {"built_in", "type"},
        {"literal", "keyword"},                {"meta.prompt", "meta"}, {"meta", "meta"},
        {"title", "function"},                 {"keyword", "keyword"},  {"template-variable", "variable"},
        {"punctuation", std::nullopt},          {"", std::nullopt},
    };
    for (const auto &[scope, name] : rows)
        EXPECT_EQ(SyntaxTheme::colorName(scope), name) << scope.toStdString();
    EXPECT_EQ(SyntaxTheme::color("keyword", false), QColor(0xAD, 0x3D, 0xA4));
    EXPECT_EQ(SyntaxTheme::color("keyword", true), QColor(0xFC, 0x5F, 0xA3));
    EXPECT_EQ(SyntaxTheme::color("deletion", true), QColor(0xFF, 0x6B, 0x6B));
    EXPECT_EQ(SyntaxTheme::color("nothing", true), std::nullopt);
}

TEST(CodeHighlighting, TheFirstPassColoursEveryCodeBlockAndRemembersDetection)
{
    HighlightFixture f;
    // The paragraph takes offsets 0 to 5 with its terminator, the first code block 6 to 11 and the
    // second 12 to 17. The paragraph has the same words as code would, yet two requests are
    // expected, not three.
    f.open({para("int a"), code("int x"), code("def y", QStringLiteral("python"))});
    ASSERT_EQ(f.highlighter.requests.size(), 2u);
    EXPECT_EQ(f.highlighter.requests[0].language, std::nullopt);
    EXPECT_EQ(f.highlighter.requests[1].language, QStringLiteral("python"));
    EXPECT_EQ(f.colours(), "6:- 3:keyword 1:- 1:string 1:- 3:keyword 1:- 1:string 1:-");
    EXPECT_EQ(f.detected(6), QStringLiteral("cpp"));
    EXPECT_EQ(f.detected(11), QStringLiteral("cpp")) << "over the terminator too";
    EXPECT_EQ(f.detected(12), std::nullopt) << "a block with its own language";
}

TEST(CodeHighlighting, OnlyEditsInCodeScheduleAndABurstIsOnePass)
{
    HighlightFixture f;
    TovraTextView &v = f.open({para("text"), code("int x")});
    const int passes = f.highlighting->passCount();
    // The "y" goes into the paragraph and moves the code block from 5 to 6. The end of "int x" is
    // then offset 11, where the loop below types.
    v.selection().setSelectedRange(TextRange(2, 0));
    v.insertText(QStringLiteral("y"));
    EXPECT_FALSE(f.timer->deadline) << "typing in a paragraph schedules nothing";

    for (int i = 0; i < 3; ++i) {
        v.selection().setSelectedRange(TextRange(11, 0));
        v.insertText(QStringLiteral("z"));
        f.timer->advance(std::chrono::milliseconds(20));
        f.settle();
    }
    EXPECT_EQ(f.highlighting->passCount(), passes);
    // No pass may have run when the last edit is 20 ms old, though the first is 60 ms old by then.
    // After this step the last edit is 60 ms old and exactly one pass must have run.
    f.timer->advance(std::chrono::milliseconds(40));
    f.settle();
    EXPECT_EQ(f.highlighting->passCount(), passes + 1);
    EXPECT_EQ(f.highlighter.requests.back().code, "int xzzz");
}

TEST(CodeHighlighting, ShortBlocksDetectEveryPassLongerOnesKeepTheirLanguage)
{
    HighlightFixture f;
    TovraTextView &v = f.open({code(QStringLiteral("a\u2028b")), code(QStringLiteral("c\u2028d\u2028e"))});
    ASSERT_EQ(f.highlighter.requests.size(), 2u);
    EXPECT_EQ(f.highlighter.requests[1].code, "c\nd\ne") << "lines joined by line feeds";
    f.highlighter.detects = QStringLiteral("go");
    // The first block fills 0 to 3 and the second starts at 4. Typing "x" at 0 moves the second to
    // 5, so offset 6 is just after its "c". Both blocks are now changed and are asked about in the
    // same pass.
    v.selection().setSelectedRange(TextRange(0, 0));
    v.insertText(QStringLiteral("x"));
    v.selection().setSelectedRange(TextRange(6, 0));
    v.insertText(QStringLiteral("y"));
    f.pass();
    ASSERT_EQ(f.highlighter.requests.size(), 4u);
    EXPECT_EQ(f.highlighter.requests[2].language, std::nullopt) << "two lines: detected again";
    EXPECT_EQ(f.highlighter.requests[3].language, QStringLiteral("cpp")) << "three lines: the remembered one";
    EXPECT_EQ(f.detected(0), QStringLiteral("go"));
}

TEST(CodeHighlighting, AnswersForChangedTextAreDropped)
{
    for (const bool above : {false, true}) {
        SCOPED_TRACE(above ? "an edit above" : "an edit in the block");
        HighlightFixture f;
        TovraTextView &v = f.open({para("p"), code("int x")});
        f.highlighter.answerAtOnce = false;
        // The code block starts at 2 and "int x" ends at 7, so the "1" is added to its end. The
        // pass that follows sends a request that stays open.
        v.selection().setSelectedRange(TextRange(7, 0));
        v.insertText(QStringLiteral("1"));
        f.pass();
        const std::size_t first = f.highlighter.requests.size() - 1;
        // The second edit comes while the request is open. Offset 0 shifts the block without
        // touching its text, and offset 8 changes the text itself. Either way the late answer must
        // not be painted.
        v.selection().setSelectedRange(TextRange(above ? 0 : 8, 0));
        v.insertText(QStringLiteral("2"));
        f.highlighter.answer(first);
        f.settle();
        EXPECT_EQ(f.colours(), above ? "3:- 3:keyword 1:- 1:string 2:-" : "2:- 3:keyword 1:- 1:string 3:-")
            << "the old colours stay";
    }
}

TEST(CodeHighlighting, AnEmptyAnswerLeavesStandardColourAndRestyleKeepsColours)
{
    HighlightFixture f;
    TovraTextView &v = f.open({code("int x")});
    // Restyling the block (a structural edit's path) keeps the syntax colours.
    v.style().restyle(v.textStorage(), TextRange(0, 6), std::nullopt, true, false);
    EXPECT_EQ(f.colours(), "3:keyword 1:- 1:string 1:-");
    // Too long for the highlighter: it answers nothing, the block is painted plain.
    f.highlighter.answerAtOnce = false;
    v.selection().setSelectedRange(TextRange(5, 0));
    v.insertText(QStringLiteral("!"));
    f.pass();
    // An empty result is still an answer, unlike a dropped one: it takes the old colours off. "int
    // x!" and its terminator then make the seven plain characters expected.
    f.highlighter.requests.back().promise->addResult(HighlightResult::empty());
    f.highlighter.requests.back().promise->finish();
    f.settle();
    EXPECT_EQ(f.colours(), "7:-");
    EXPECT_EQ(f.detected(0), QStringLiteral("cpp")) << "no language found keeps the remembered one";
    EXPECT_EQ(v.undoManager().undoActionName(), "Typing") << "colouring is no undo step";
}

TEST(CodeHighlighting, TheLanguageMenuBeforeAndAfterTheList)
{
    HighlightFixture f;
    f.open({code("x")});
    // Writes a menu as a list of titles, with "-" for a separator and "*" after a checked item, so
    // order and check marks are compared together.
    const auto titles = [](QMenu &menu) {
        QStringList out;
        for (QAction *a : menu.actions())
            out << (a->isSeparator() ? QStringLiteral("-") : a->text() + (a->isChecked() ? QStringLiteral("*") : QString()));
        return out;
    };
    // With the list still open, the menu is made from commonLanguages() and shows the bare ids.
    auto before = f.highlighting->languageMenu(QStringLiteral("json"));
    EXPECT_EQ(before->title(), "Language");
    QStringList expected = {"Auto-detect", "Plain Text", "-"};
    for (const QString &id : CodeHighlighting::commonLanguages())
        expected << (id == "json" ? id + "*" : id);
    EXPECT_EQ(titles(*before), expected);
    EXPECT_FALSE(before->actions().at(0)->data().isValid()) << "detection carries no language";

    f.highlighter.giveLanguages({{"json", "JSON", {}}, {"cpp", "C++", {"cc"}}, {"zig", "Zig", {}}});
    // The list arrives through a future, so the menu is built again only after events have run.
    // Titles now come from the list: "cpp" shows as "C++".
    f.settle();
    auto after = f.highlighting->languageMenu(std::nullopt);
    const QStringList items = titles(*after);
    EXPECT_EQ(items.first(), "Auto-detect*");
    EXPECT_TRUE(items.contains("C++"));
    EXPECT_EQ(items.mid(items.size() - 2), (QStringList{"-", "All Languages"}));
    QMenu *all = after->actions().last()->menu();
    ASSERT_TRUE(all);
    EXPECT_EQ(titles(*all), (QStringList{"JSON", "C++", "Zig"}));
    // The action carries the id and not the title, "zig" rather than "Zig".
    EXPECT_EQ(all->actions().at(2)->data().toString(), "zig");
}

} // namespace tovra::testing
