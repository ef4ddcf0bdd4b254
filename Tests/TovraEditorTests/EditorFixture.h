// A text view built from blocks and a selection, with a compact dump of its paragraphs:
// "kind list: text" per paragraph, joined by " | ". Kinds are p, h1..h4, code, img, file,
// table, task, div, cap; list levels are b(ullet), o(rdered), t(ask), q(uote), c(allout),
// g (toggle), "+" for a continuation and "x" for a checked item; list ids are named by
// first appearance. Runs with marks show their raw value: "{1}bold". "\L" is U+2028,
// "\O" U+FFFC.
#pragma once

#include "TovraTasks/TaskRecord.h"

#include "TovraEditor/TovraTextView.h"
#include "TovraText/EditorStyle.h"
#include "TovraText/Projection.h"

#include "../TovraCoreTests/BlockFixtures.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QHash>
#include <QtCore/QPromise>

#include <gtest/gtest.h>

namespace tovra::testing {

using namespace fixtures;

// Built on the first call and then shared by every caller in the test program; it is handed out as
// a mutable reference, so a change made through it lasts into later tests.
inline EditorStyle &editorStyle()
{
    static EditorStyle s(15, false);
    return s;
}

// Replaces characters that would be invisible in a failure message with two-character escapes; the
// rest passes through unchanged.
inline QString visible(QStringView s)
{
    QString out;
    for (QChar c : s) {
        switch (c.unicode()) {
        case u'\n': out += QStringLiteral("\\n"); break;
        case 0x2028: out += QStringLiteral("\\L"); break;
        case 0xFFFC: out += QStringLiteral("\\O"); break;
        case u'\t': out += QStringLiteral("\\t"); break;
        default: out += c;
        }
    }
    return out;
}

inline QString kindName(const BlockKind &kind)
{
    switch (kind.tag()) {
    case BlockKind::Tag::paragraph: return QStringLiteral("p");
    // The level is dereferenced without a check, which holds because this case is reached for
    // headings only.
    case BlockKind::Tag::heading: return QStringLiteral("h%1").arg(*kind.headingLevel());
    case BlockKind::Tag::codeBlock: return QStringLiteral("code");
    case BlockKind::Tag::image: return QStringLiteral("img");
    case BlockKind::Tag::attachment: return QStringLiteral("file");
    case BlockKind::Tag::table: return QStringLiteral("table");
    case BlockKind::Tag::taskRef: return QStringLiteral("task");
    case BlockKind::Tag::divider: return QStringLiteral("div");
    case BlockKind::Tag::caption: return QStringLiteral("cap");
    default: return QStringLiteral("atom");
    }
}

// Walks the paragraphs and writes kind, list levels, then the runs. List numbers are shared across
// the whole text, so two items of one list followed by an item of another read "p b1: one | p b1:
// two | p b2: three".
inline QString dumpText(const AttributedText &text)
{
    QHash<QString, int> lists;
    QStringList out;
    const QString &s = text.string();
    for (const auto &p : Projection::paragraphs(s, TextRange(0, s.size()))) {
        // A paragraph without even a terminator is the empty end of the text; there is no
        // character whose block could be read.
        if (p.full().length == 0)
            break;
        // The block found at the paragraph's start speaks for the whole paragraph and is used
        // unchecked, so the text must carry one there.
        const auto b = Projection::blockAttribute(text, p.content.location);
        QString line = kindName(b->kind());
        if (const auto &list = b->list()) {
            line += QLatin1Char(' ');
            for (const ListLevel &level : list->levels) {
                // Indexed by the list kind's tag, so the letters must stay in the order of that
                // enum, and a new kind needs a letter here.
                static const char tags[] = {'b', 'o', 't', 'q', 'c', 'g'};
                // The number is the count of lists seen so far plus one: 1 for the first id, 2 for
                // the second, and a known id keeps its number.
                if (!lists.contains(level.listID))
                    lists.insert(level.listID, int(lists.size()) + 1);
                line += QLatin1Char(tags[int(level.kind.tag())]) + QString::number(lists.value(level.listID));
            }
            if (list->continuation)
                line += QLatin1Char('+');
            if (list->checked)
                line += QLatin1Char('x');
        }
        line += QStringLiteral(": ");
        // Covers the content without the terminator. Marks come before the link, so a run with
        // mark value 1 and a link reads "{1}<address>text".
        text.enumerateRuns(p.content, [&](TextRange r, const AttributeSet &a) {
            const MarkSet marks = TextAttributes::marks(a.value(AttributeKey::Marks));
            if (!marks.isEmpty())
                line += QStringLiteral("{%1}").arg(marks.rawValue);
            if (const AttributeValue *link = a.value(AttributeKey::Link); link && link->asString())
                line += QStringLiteral("<%1>").arg(*link->asString());
            line += visible(QStringView(s).mid(r.location, r.length));
        });
        // The last paragraph can lack its terminator; the suffix makes that visible in a
        // comparison.
        if (!p.hasTerminator)
            line += QStringLiteral(" (open)");
        out << line;
    }
    return out.join(QStringLiteral(" | "));
}

// Every character carries a block attribute, and a paragraph's characters the same one.
inline void expectBlocksOnEveryCharacter(const AttributedText &text)
{
    for (const auto &p : Projection::paragraphs(text.string(), TextRange(0, text.length()))) {
        // The block at the paragraph's first character is the one the others are compared with; an
        // empty range has none to read.
        const AttributeValue *first = p.full().length ? text.attribute(AttributeKey::Block, p.full().location) : nullptr;
        text.enumerateRuns(p.full(), [&](TextRange r, const AttributeSet &a) {
            const AttributeValue *v = a.value(AttributeKey::Block);
            // The assertion leaves only the lambda, so later runs are still checked after a
            // failure.
            ASSERT_TRUE(v) << "no block at " << r.location;
            // A run that starts with an attachment character may carry a block different from the
            // rest of its paragraph, but it must carry one.
            if (text.string().at(r.location) != QChar(Projection::attachmentCharacter)) {
                EXPECT_EQ(*v, *first) << "mixed blocks in the paragraph at " << p.content.location;
            }
        });
    }
}

// A host that answers the layout questions from a fixed table and records beeps.
class FakeHost : public TextViewHost {
public:
    // The x coordinate is itself the character index, cut to a whole number: (7.9, 0) gives 7. The
    // y coordinate is ignored, and a negative x means that no character was hit.
    std::optional<qsizetype> characterIndex(QPointF point) const override
    {
        if (point.x() < 0)
            return std::nullopt;
        return qsizetype(point.x());
    }
    std::optional<TextRange> displayLine(qsizetype location) const override
    {
        if (lineLength <= 0)
            return std::nullopt;
        // Cuts the text into lines of equal length: with lineLength 10, location 25 gives the
        // range from 20 to 30. The range is not cut at the end of the text.
        const qsizetype start = location / lineLength * lineLength;
        return TextRange(start, lineLength);
    }
    double textContainerX() const override { return 32; }
    double textContainerWidth() const override { return 600; }
    void beep() override { ++beeps; }
    int beeps = 0;
    // Zero, the default, means that the host knows no lines; it also has to be caught before the
    // division above.
    qsizetype lineLength = 0;
};

// Counting ids makes canonical anchors and list ids predictable.
inline std::function<QString()> countingIDs()
{
    // The first id is fixedID(101), which leaves the lower numbers to blocks that a test names
    // itself. The counter is shared, so copies of the returned function go on counting together.
    auto n = std::make_shared<int>(100);
    return [n] { return fixedID(++*n); };
}

// Runs the function set for each report of the view it watches.
struct ObserverHooks : TextViewObserver {
    explicit ObserverHooks(TovraTextView *view = nullptr)
    {
        if (view)
            watch(*view);
    }
    ~ObserverHooks() override
    {
        // The view holds this object's address and must forget it before the object goes; m_view
        // is null if the view went first.
        if (m_view)
            m_view->removeObserver(this);
    }
    // A copy would not be registered with the view, yet its destructor would try to remove itself.
    ObserverHooks(const ObserverHooks &) = delete;
    ObserverHooks &operator=(const ObserverHooks &) = delete;
    // Watch one view per object, since the destructor leaves just the one watched last.
    void watch(TovraTextView &view)
    {
        m_view = &view;
        view.addObserver(this);
    }

    std::function<void()> onDocumentChange, onTextChange, onSelectionChange, onWillUndoOrRedo, onDidUndoOrRedo,
        onMouseDown, onMouseUp;
    std::function<void(TextRange, qsizetype)> onCharactersEdited;

private:
    // Skips a hook that is not set, because calling an empty std::function throws.
    static void run(const std::function<void()> &f)
    {
        if (f)
            f();
    }
    void documentChanged() override { run(onDocumentChange); }
    void textChanged() override { run(onTextChange); }
    void selectionChanged() override { run(onSelectionChange); }
    void willUndoOrRedo() override { run(onWillUndoOrRedo); }
    void didUndoOrRedo() override { run(onDidUndoOrRedo); }
    void mouseWentDown() override { run(onMouseDown); }
    void mouseWentUp() override { run(onMouseUp); }
    void charactersEdited(TextRange edited, qsizetype changeInLength) override
    {
        if (onCharactersEdited)
            onCharactersEdited(edited, changeInLength);
    }
    // Keeps the destructor from reaching for a view that no longer exists.
    void textViewDestroyed() override { m_view = nullptr; }

    TovraTextView *m_view = nullptr;
};

// A delegate whose answers the test sets; an empty one gives the default answer.
struct DelegateHooks : TextViewDelegate {
    std::function<double()> clock;
    // Called without a check in makeID(), so a test may replace this function but must not empty
    // it.
    std::function<QString()> ids = countingIDs();
    std::function<void(const EditorSnapshot &, EditCheckpoint)> onCheckpoint;
    std::function<bool(const QUrl &)> urlOpener;
    std::function<void(const QString &, std::function<void()>)> confirmCheckmark;
    std::function<bool(const QKeyEvent &)> keyInterceptor;
    std::function<bool(EditorCommand)> commandInterceptor;
    std::map<QString, TaskRecord> taskRecords;
    std::optional<QString> pastedTodoChoice;
    // Collects the sentences in the order they were reported.
    std::vector<QString> pastesRefused;

private:
    void pasteRefused(const QString &sentence) override { pastesRefused.push_back(sentence); }
    std::optional<QString> storedPastedTodoChoice() const override { return pastedTodoChoice; }
    double now() const override { return clock ? clock() : TextViewDelegate::now(); }
    // Ids without a record are left out of the answer, not given an empty record.
    std::map<QString, TaskRecord> taskSnapshots(const std::vector<QString> &taskIDs) override
    {
        std::map<QString, TaskRecord> found;
        for (const QString &id : taskIDs)
            if (auto it = taskRecords.find(id); it != taskRecords.end())
                found.insert(*it);
        return found;
    }
    QString makeID() override { return ids(); }
    void checkpoint(const EditorSnapshot &snapshot, EditCheckpoint reason) override
    {
        if (onCheckpoint)
            onCheckpoint(snapshot, reason);
    }
    bool openURL(const QUrl &url) override { return urlOpener ? urlOpener(url) : TextViewDelegate::openURL(url); }
    // Without a hook the edit goes on at once. With one, it goes on when the hook calls `proceed`,
    // now or later, and not at all if the hook drops it.
    void confirmCheckmarkLoss(const QString &itemText, std::function<void()> proceed) override
    {
        if (confirmCheckmark)
            confirmCheckmark(itemText, std::move(proceed));
        else
            proceed();
    }
    // An unset hook answers false, so the key or command takes its normal way.
    bool interceptKey(const QKeyEvent &event) override { return keyInterceptor && keyInterceptor(event); }
    bool interceptCommand(EditorCommand command) override { return commandInterceptor && commandInterceptor(command); }
};

// Note linking whose searches wait until the test answers them, in any order.
struct FakeNoteLinking : NoteLinking {
    struct Search {
        QString query;
        // A QPromise cannot be copied; holding it by shared pointer lets a Search be copied and
        // the promise outlive the call that made it.
        std::shared_ptr<QPromise<std::vector<NoteLinkCandidate>>> promise;
    };
    std::vector<Search> searches;
    std::map<QString, QString> titles;
    std::vector<NoteLink> opened;

    QFuture<std::vector<NoteLinkCandidate>> noteLinkCandidates(const QString &query) override
    {
        auto promise = std::make_shared<QPromise<std::vector<NoteLinkCandidate>>>();
        // Started but not finished, so the returned future stays pending until answer() is called.
        promise->start();
        searches.push_back({query, promise});
        return promise->future();
    }
    std::optional<QString> noteTitle(const QString &noteID) const override
    {
        const auto it = titles.find(noteID);
        return it == titles.end() ? std::nullopt : std::optional<QString>(it->second);
    }
    void openNoteLink(const NoteLink &link) override { opened.push_back(link); }

    // Answers search `index`; the continuation runs on the event loop's next turn.
    void answer(std::size_t index, std::vector<NoteLinkCandidate> candidates)
    {
        // The result must be added before finish(), since a finished promise takes no more
        // results. For that reason each search can be answered once, and an index without a search
        // throws.
        searches.at(index).promise->addResult(std::move(candidates));
        searches.at(index).promise->finish();
        QCoreApplication::processEvents();
    }
};

struct EditorFixture {
    // Members are destroyed in reverse order, so the view goes first, while the host and delegate
    // it points to still exist; keep `view` last.
    FakeHost host;
    DelegateHooks delegate;
    std::unique_ptr<TovraTextView> view;

    // The View parameter lets a test build a subclass and get it back under its own type, while
    // the fixture stores it as a TovraTextView.
    template <typename View = TovraTextView>
    View &make(const std::vector<Block> &blocks, TextRange selection = TextRange())
    {
        auto v = std::make_unique<View>(editorStyle(), Projection::attributedString(blocks, editorStyle()), &host);
        v->setDelegate(&delegate);
        // Taken before the move, which leaves `v` empty. Storing the new view destroys the one
        // from an earlier call.
        View &ref = *v;
        view = std::move(v);
        view->selection().setSelectedRange(selection);
        // Lets the events of the setup run out, so they do not fall into the same turn as the
        // first edit.
        settle();
        return ref;
    }

    // Ends the event loop's turn: open undo steps close, the edited-this-turn flag clears.
    static void settle() { QCoreApplication::processEvents(); }

    QString dump() const { return dumpText(view->textStorage().text()); }
    TextRange selection() const { return view->selection().selectedRange(); }
    QString undoName() const { return view->undoManager().undoActionName(); }

    // Undo then redo must restore the text exactly, both ways.
    void expectUndoRoundTrip(const QString &before, const QString &after)
    {
        // Closes the step that may still be open, so that undo takes back the whole edit.
        settle();
        view->undo();
        settle();
        EXPECT_EQ(dump(), before) << "after undo";
        view->redo();
        settle();
        EXPECT_EQ(dump(), after) << "after redo";
    }
};

// One edit from a starting text: what it leaves, where the caret goes and the undo step
// it makes (none when `undo` is empty, and then nothing may change).
struct EditCase {
    // Names the case in the trace of each failure.
    const char *name;
    std::vector<Block> blocks;
    TextRange selection;
    std::function<void(TovraTextView &)> act;
    QString after;
    // Compared as a whole range, so a selection's length counts too; left empty, it is not
    // checked.
    std::optional<TextRange> caret;
    QString undo;
    // Runs right after the edit, before the turn ends and before undo. The default lets a case
    // leave it out.
    std::function<void(TovraTextView &)> check = {};
};

// Edits for the cases: a command, and text typed at the selection.
inline std::function<void(TovraTextView &)> key(EditorCommand command)
{
    // Goes through the key handling of the view and not straight to an edit; the command is
    // captured by value, because the function outlives this call.
    return [command](TovraTextView &v) { v.keys().doCommand(command); };
}
inline std::function<void(TovraTextView &)> typed(const QString &text)
{
    return [text](TovraTextView &v) { v.insertText(text); };
}

// Gives each case a fixture of its own, so undo steps, ids and recorded calls do not carry over.
// The result is checked first in the turn of the edit, then the turn is ended and the undo steps
// are counted.
inline void runEditCases(const std::vector<EditCase> &cases)
{
    for (const EditCase &c : cases) {
        SCOPED_TRACE(c.name);
        EditorFixture f;
        TovraTextView &v = f.make(c.blocks, c.selection);
        // Serves as the text that undo must bring back, or that must still stand when the case
        // expects no step.
        const QString before = f.dump();
        c.act(v);
        EXPECT_EQ(f.dump(), c.after);
        if (c.caret) {
            EXPECT_EQ(f.selection(), *c.caret);
        }
        expectBlocksOnEveryCharacter(v.textStorage().text());
        if (c.check)
            c.check(v);
        f.settle();
        // Here `after` has to equal the starting dump as well, since both are compared with the
        // same text.
        if (c.undo.isEmpty()) {
            EXPECT_EQ(v.undoManager().count(), 0) << "no undo step";
            EXPECT_EQ(f.dump(), before);
            continue;
        }
        EXPECT_EQ(f.undoName(), c.undo);
        // The count starts at 0 for the new view, so 1 means that the whole edit was joined into a
        // single step.
        EXPECT_EQ(v.undoManager().count(), 1) << "one undo step";
        f.expectUndoRoundTrip(before, c.after);
    }
}

} // namespace tovra::testing
