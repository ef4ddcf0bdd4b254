/*
 * Checks both ways of linking to a note: the candidates offered while a link is typed, and the
 * link put on the clipboard by a copy. Notes are created straight in the store and the model is
 * loaded afterwards, before the linker or the copy command is used. The candidate test drives the
 * linker's clock by hand to count its reads of the store, and finally closes the library under it.
 * The copy test reads back the plain text, HTML and URL of the link, under both pasteboard
 * policies.
 */
#include "TestSupport.h"

#include "TovraNotes/Library/AppModel.h"
#include "TovraNotes/Shell/DesktopPrompter.h"
#include "TovraNotes/Session/NoteLinker.h"
#include "TovraPlatform/Continuation.h"
#include "TovraStore/NoteStore.h"
#include "TovraText/AppPasteboard.h"

#include <QtCore/QMimeData>
#include <QtCore/QTemporaryDir>
#include <QtGui/QClipboard>
#include <QtGui/QGuiApplication>

using namespace tovra;
using namespace tovra::test;
using namespace std::chrono_literals;

namespace {

class Links : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(dir.isValid());
        model = std::make_unique<AppModel>(tickingStore(dir));
    }
    NoteSummary create(const QString &title)
    {
        auto created = model->store().notes().createNote(std::nullopt, title);
        created.waitForFinished();
        return resultOf(created);
    }
    // Waits for the answer and keeps the titles in the order given, so that a comparison checks
    // the ranking too.
    std::vector<QString> titles(QFuture<std::vector<NoteLinkCandidate>> future)
    {
        await(future);
        std::vector<QString> out;
        for (const NoteLinkCandidate &candidate : resultOf(future))
            out.push_back(candidate.title);
        return out;
    }

    QTemporaryDir dir;
    std::unique_ptr<AppModel> model;
};

TEST_F(Links, CandidatesRankByWhereTheTextStartsAndAreFetchedOncePerFiveSeconds)
{
    create(QStringLiteral("Airplanes"));
    create(QStringLiteral("Weekly plan"));
    create(QStringLiteral("Plan for May"));
    create(QStringLiteral("Groceries"));
    const NoteSummary self = create(QStringLiteral("Planning this"));
    await(model->load());

    NoteLinker linker(&model->editorHost(), self.id);
    // Time stands still unless the test moves it, so whether a list of candidates is still fresh
    // doesn't depend on how fast the test runs.
    auto clock = std::chrono::steady_clock::time_point{};
    linker.now = [&] { return clock; };
    // "Plan for May" starts with the text, "Weekly plan" has it at the start of a word and
    // "Airplanes" inside one. "Groceries" doesn't match, and "Planning this" is left out as the
    // editor's own note.
    EXPECT_EQ(titles(linker.noteLinkCandidates(QStringLiteral("plan"))),
              (std::vector<QString>{QStringLiteral("Plan for May"), QStringLiteral("Weekly plan"),
                                    QStringLiteral("Airplanes")}));
    clock += 3s;
    EXPECT_EQ(titles(linker.noteLinkCandidates(QStringLiteral("  "))).size(), 4u)
        << "blank text lists the newest notes but the editor's own";
    EXPECT_EQ(linker.fetches(), 1);
    // Now six seconds after the first fetch, past the five: the next request reads the store
    // again, and the one for "may" at the same moment reuses that answer, making two fetches in
    // all.
    clock += 3s;
    await(linker.noteLinkCandidates(QStringLiteral("plan")));
    await(linker.noteLinkCandidates(QStringLiteral("may")));
    EXPECT_EQ(linker.fetches(), 2);

    const std::vector<NoteLinkCandidate> found = [&] {
        auto future = linker.noteLinkCandidates(QStringLiteral("groc"));
        await(future);
        return resultOf(future);
    }();
    ASSERT_EQ(found.size(), 1u);
    // The notes were made without naming a notebook; the detail shows the one they went into.
    EXPECT_EQ(found[0].detail, model->organization().notebooks().front().name);

    // The editor's own note is no candidate, yet its title can still be looked up. An unknown id
    // gives no title.
    EXPECT_EQ(linker.noteTitle(self.id), QStringLiteral("Planning this"));
    EXPECT_FALSE(linker.noteTitle(QStringLiteral("00000000-0000-4000-8000-000000000000")));
    // The linker outlives the model here. Its future must still finish, with an empty list, or the
    // wait inside titles would never end.
    model.reset();
    EXPECT_TRUE(titles(linker.noteLinkCandidates(QStringLiteral("plan"))).empty()) << "the library is closed";
}

TEST_F(Links, CopiedLinkNamesTheNote)
{
    const NoteSummary untitled = create(QString());
    await(model->load());
    model->notes().setPasteboard(std::make_shared<ClipboardPasteboard>(QGuiApplication::clipboard()));
    struct Case {
        QString id;
        QString text;
    };
    // A note with an empty title and an id that no note has both get the same link text; the id
    // still goes into the address unchanged.
    const Case cases[] = {
        {untitled.id, QStringLiteral("Untitled")},
        {QStringLiteral("00000000-0000-4000-8000-000000000000"), QStringLiteral("Untitled")},
    };
    for (const Case &c : cases) {
        model->notes().copyNoteLink(c.id);
        const QMimeData *data = QGuiApplication::clipboard()->mimeData();
        ASSERT_TRUE(data);
        const QString href = QStringLiteral("tovranotes://note/") + c.id;
        EXPECT_EQ(data->text(), href) << "the plain text is the address";
        EXPECT_TRUE(data->html().contains(QStringLiteral(">%1</a>").arg(c.text))) << data->html().toStdString();
        ASSERT_EQ(data->urls().size(), 1);
        EXPECT_EQ(data->urls().front().toString(), href);
    }

    // Where copies stay in the application, so does the link with the note's title.
    struct General {
        // The policy is shared by the whole process. Restoring it in a destructor covers the early
        // return of a failed ASSERT as well.
        ~General() { AppPasteboard::set(AppPasteboard::Policy::general); }
    } general;
    // A known text to find again, showing that the copy left the system clipboard alone.
    QGuiApplication::clipboard()->setText(QStringLiteral("before"));
    AppPasteboard::set(AppPasteboard::Policy::keptInApp);
    model->notes().copyNoteLink(untitled.id);
    EXPECT_EQ(QGuiApplication::clipboard()->text(), QStringLiteral("before")) << "nothing reached the system clipboard";
    ASSERT_TRUE(AppPasteboard::forPaste());
    EXPECT_EQ(AppPasteboard::forPaste()->text(), QStringLiteral("tovranotes://note/") + untitled.id);
    EXPECT_TRUE(AppPasteboard::forPaste()->html().contains(QStringLiteral(">Untitled</a>")));
    QGuiApplication::clipboard()->clear();
}

} // namespace
