#include "TovraSelfTest/SelfTestShowcase.h"

#include "TovraSelfTest/SelfTest.h"
#include "TovraSelfTest/SelfTestFixtures.h"
#include "TovraSelfTest/SelfTestFuture.h"
#include "TovraSelfTest/SelfTestModes.h"

#include "TovraNotes/Library/AppModel.h"
#include "TovraNotes/Library/AppearanceController.h"
#include "TovraNotes/Library/NoteController.h"
#include "TovraNotes/Library/NoteListController.h"
#include "TovraNotes/Library/OrganizationController.h"
#include "TovraNotes/Library/PresentationController.h"
#include "TovraNotes/Library/SearchController.h"
#include "TovraNotes/Session/EditorSession.h"
#include "TovraNotes/Shell/MainWindow.h"
#include "TovraNotes/Shell/TovraNotesApp.h"
#include "TovraNotes/Services/AIService.h"
#include "TovraNotes/Support/AppAppearance.h"
#include "TovraNotes/Support/PoolWork.h"
#include "TovraNotes/Support/Settings.h"
#include "TovraNotes/Views/Settings/AISettingsView.h"
#include "TovraNotes/Views/Account/AccountRow.h"
#include "TovraNotes/Views/Assistant/AskView.h"
#include "TovraNotes/Views/List/SidebarView.h"
#include "TovraAI/Topics.h"
#include "TovraCore/LinkPolicy.h"
#include "TovraEditor/NoteEditorView.h"
#include "TovraEditor/TextSelectionController.h"
#include "TovraEditor/TovraTextView.h"
#include "TovraEditor/VimController.h"
#include "TovraFoundation/ID.h"
#include "TovraStore/NoteStore.h"
#include "TovraStore/NoteStoreNotes.h"
#include "TovraStore/NoteStoreOrganization.h"
#include "TovraStore/NoteStoreResources.h"
#include "TovraStore/NoteStoreSearch.h"
#include "TovraStore/ResourceInspector.h"
#include "TovraPlatform/LanguageModel.h"
#include "TovraVim/VimEngine.h"

#include <QtCore/QPointer>
#include <QtGui/QImage>
#include <QtWidgets/QApplication>
#include <QtWidgets/QLayout>

namespace tovra::SelfTest {

namespace showcaseparts {

// Any throw of a seeding call ends the run with the one reason; its error isn't reported.
template<typename T>
Task<T> seeded(QFuture<T> future)
{
    try {
        if constexpr (std::is_void_v<T>)
            co_await whenFinished(std::move(future));
        else
            co_return co_await whenFinished(std::move(future));
    } catch (const Failed &) {
        throw;
    } catch (...) {
        fail(QStringLiteral("seeding failed"));
    }
}

Task<QString> importAttachment(NoteStore &store, QByteArray bytes, QString filename)
{
    const QString id = ID::make();
    co_await seeded(store.resources().importResource(id, ResourceSource::fromData(bytes),
                                                     ResourceInspector::inspect(bytes, filename, std::nullopt, true)));
    co_return id;
}

EditorSession *sessionFor(AppModel *model, const QString &noteID)
{
    EditorSession *open = model->activeEditor().session();
    return open && open->noteID() == noteID && open->editorView() ? open : nullptr;
}

NoteEditorView *activeEditor(AppModel *model)
{
    EditorSession *open = model->activeEditor().session();
    return open ? open->editorView() : nullptr;
}

void selectOnly(AppModel *model, const QString &noteID)
{
    QSet<QString> selection;
    selection.insert(noteID);
    model->presentation().setSelection(selection);
}

// Makes the note the whole selection and waits for its editor.
Task<EditorSession *> selectNote(AppModel *model, QString noteID, QString what)
{
    selectOnly(model, noteID);
    // A named probe, never a closure made inside the co_await (see waitFor).
    const auto probe = [model, noteID] { return sessionFor(model, noteID); };
    co_return co_await waitFor(std::move(what), probe);
}

void dark() { appearanceController().apply(AppAppearance::dark); }
void followSystem() { appearanceController().apply(AppAppearance::system); }

// Focuses the editor and selects the first occurrence of `phrase`; false without it.
bool selectPhrase(NoteEditorView *editor, const QString &phrase)
{
    if (!editor)
        return false;
    const qsizetype at = editor->textView().string().indexOf(phrase);
    if (at < 0)
        return false;
    editor->focus();
    editor->textView().selection().setSelectedRange(TextRange(at, phrase.size()));
    return true;
}

// Keys for the Vim engine, one per character, then the controller shows the result.
void feedVim(AppModel *model, const std::vector<VimKey> &keys)
{
    NoteEditorView *editor = activeEditor(model);
    VimController *vim = editor ? editor->vimController() : nullptr;
    if (!vim)
        return;
    for (const VimKey &key : keys)
        vim->engine().handle(key);
    vim->refresh();
}

// Escape first when asked, the text one key per character, then Return when asked.
std::vector<VimKey> typed(const QString &text, bool escapeFirst = false, bool enter = false)
{
    std::vector<VimKey> keys;
    if (escapeFirst)
        keys.push_back(VimKey::escape);
    for (const QChar c : text)
        keys.emplace_back(QString(c), false);
    if (enter)
        keys.push_back(VimKey::enter);
    return keys;
}

VimOptions showcaseVimOptions()
{
    VimOptions options;
    options.jkDisplayLines = true;
    return options;
}

Task<> seedLibrary(AppModel *model)
{
    NoteStore &store = model->store();
    const Notebook work = co_await seeded(store.organization().createNotebook(QStringLiteral("Work")));
    co_await seeded(store.organization().createNotebook(QStringLiteral("Personal")));
    SampleIDs ids;
    ids.listA = ID::make();
    ids.listB = ID::make();
    ids.listC = ID::make();
    co_await seeded(store.notes().createNote(work.id, QStringLiteral("Grocery run"), Blocks::build(groceryRunBlocks())));
    co_await seeded(store.notes().createNote(std::nullopt, QStringLiteral("Reading list"), Blocks::build(readingListBlocks(ids))));
    co_await seeded(store.notes().createNote(work.id, QStringLiteral("Type specimen"), Blocks::build(typeSpecimenBlocks())));
    ids.roadmap = co_await importAttachment(store, samplePNG(), QStringLiteral("Roadmap.png"));
    ids.boardDeck = co_await importAttachment(store, samplePDF(), QStringLiteral("Board deck.pdf"));
    const NoteSummary strategy = co_await seeded(
        store.notes().createNote(work.id, QStringLiteral("Product strategy"), Blocks::build(productStrategyBlocks(ids))));
    // Anchors are made when the document is built, so the heading's is known only once stored.
    const std::pair<Note, DocNode> stored = co_await seeded(store.notes().note(strategy.id));
    const std::optional<QString> priorities = anchorOfBlock(Blocks::flatten(stored.second), QStringLiteral("Priorities"));
    co_await seeded(store.notes().createNote(work.id, QStringLiteral("Team handbook"),
                                             Blocks::build(teamHandbookBlocks(strategy.id, priorities))));
    co_await seeded(store.notes().createNote(work.id, QStringLiteral("Image layout"), Blocks::build(imageLayoutBlocks(ids))));
    const Stack projects = co_await seeded(store.organization().createStack(QStringLiteral("Projects")));
    co_await seeded(store.organization().setStack(work.id, projects.id));
    const Tag planning = co_await seeded(store.organization().createTag(QStringLiteral("planning")));
    const Tag q4 = co_await seeded(store.organization().createTag(QStringLiteral("q4"), planning.id));
    const Tag reading = co_await seeded(store.organization().createTag(QStringLiteral("reading")));
    co_await seeded(store.organization().setTagColor(planning.id, QStringLiteral("#BEDCF4")));
    co_await seeded(store.organization().setTagColor(q4.id, QStringLiteral("#F6C1CC")));
    co_await seeded(store.organization().setTagColor(reading.id, QStringLiteral("#2F6B4F")));
    const std::vector<NoteSummary> all =
        co_await seeded(store.search().notes(NoteScope::all(), NoteSort::updated, SortDirection::descending));
    for (const NoteSummary &note : all) {
        // Inserted one by one: no braced lists inside a coroutine (see waitFor).
        QSet<QString> tags;
        if (note.title == QLatin1String("Product strategy")) {
            tags.insert(q4.id);
            tags.insert(planning.id);
        } else if (note.title == QLatin1String("Image layout")) {
            tags.insert(planning.id);
        } else if (note.title == QLatin1String("Reading list")) {
            tags.insert(reading.id);
        } else {
            continue;
        }
        co_await seeded(store.organization().setTags(note.id, tags));
    }
    for (const NoteSummary &note : all)
        if (note.title == QLatin1String("Product strategy"))
            co_await seeded(store.organization().addShortcut(ShortcutTarget::note(note.id)));
    co_await seeded(store.organization().addShortcut(ShortcutTarget::tag(planning.id)));
    const SavedSearch q4Work =
        co_await seeded(store.search().createSavedSearch(QStringLiteral("Q4 work"), QStringLiteral("tag:q4 OR intitle:roadmap")));
    co_await seeded(store.organization().addShortcut(ShortcutTarget::savedSearch(q4Work.id)));
}

// The note screens: light, dark, a selection, the typography sample.
Task<> noteScreens(AppModel *model, QString folder, QString strategyID)
{
    co_await selectNote(model, strategyID, QStringLiteral("editor"));
    co_await settled(QStringLiteral("the picture 1-note-light"));
    snapshot(folder, QStringLiteral("1-note-light"));
    dumpLists();
    dark();
    co_await settled(QStringLiteral("the picture 2-note-dark"));
    snapshot(folder, QStringLiteral("2-note-dark"));
    followSystem();

    if (NoteEditorView *editor = activeEditor(model)) {
        if (selectPhrase(editor, QStringLiteral("on track — budget needs"))) {
            co_await settled(QStringLiteral("the picture 10-formatting"));
            snapshot(folder, QStringLiteral("10-formatting"));
            if (NoteEditorView *still = activeEditor(model))
                still->textView().selection().setSelectedRange(TextRange(0, 0));
        }
    }

    if (const NoteItemPtr specimen = rowTitled(model->noteList().items(), QStringLiteral("Type specimen"))) {
        EditorSession *session = co_await selectNote(model, specimen->id(), QStringLiteral("specimen"));
        if (session && session->editorView()) {
            co_await settled(QStringLiteral("the type specimen"));
            if (selectPhrase(activeEditor(model), QStringLiteral("Slab Serif"))) {
                co_await settled(QStringLiteral("the typography selection"));
                snapshot(folder, QStringLiteral("11-typography"));
                dark();
                co_await settled(QStringLiteral("the picture 11b-typography-dark"));
                snapshot(folder, QStringLiteral("11b-typography-dark"));
                followSystem();
            }
        }
        co_await selectNote(model, strategyID, QStringLiteral("editor again"));
    }
}

// Describes every note's topics with the on-device model, then pictures a search by meaning.
Task<> meaningScreen(AppModel *model, QString folder)
{
    model->ai().stop();
    const std::shared_ptr<TopicWriter> writer = std::make_shared<ModelTopicWriter>(model->ai().model(), QStringLiteral("Norwegian"));
    NoteStore *store = &model->store();
    for (;;) {
        try {
            const TopicPass pass = co_await whenFinished(
                workOnPool<TopicPass>([store, writer] { return TopicIndexer(*store, *writer, writer->modelName()).pass(30); }));
            if (!pass.more)
                break;
        } catch (...) {
            break;
        }
    }
    co_await whenFinished(model->ai().refreshStatus());
    model->search().setSearchText(QStringLiteral("food shopping"));
    // A named probe, never a closure made inside the co_await (see waitFor).
    const auto probe = [model] {
        const auto &results = model->search().searchItems();
        if (results)
            for (const NoteItemPtr &row : *results)
                if (!row->searchMeaning().empty())
                    return true;
        return false;
    };
    co_await waitFor(QStringLiteral("results by meaning"), probe);
    co_await settled(QStringLiteral("the picture 21-search-by-meaning"));
    snapshot(folder, QStringLiteral("21-search-by-meaning"));
    model->search().setSearchText(QString());
}

// With no on-device model the search by meaning isn't pictured; the two panes always are.
Task<> assistantScreens(AppModel *model, QString folder)
{
    if (model->ai().languageModel().availability() == OnDeviceAvailability::available)
        co_await meaningScreen(model, folder);
    auto *settings = new AISettingsView(model->ai(), model->organization());
    co_await render(settings, QSize(520, 520), folder, QStringLiteral("21b-ai-settings"));
    settings->deleteLater();
    auto *ask = new AskView(model->ai(), model->store(), [](const NoteLink &) {});
    co_await render(ask, QSize(520, 560), folder, QStringLiteral("21c-ask"));
    ask->deleteLater();
}

Task<> vimScreens(AppModel *model, QString folder)
{
    const VimOptions options = showcaseVimOptions();
    if (EditorSession *session = model->activeEditor().session())
        session->configureVim(true, options, selfTestVimDefaults(), {});
    co_await settled(QStringLiteral("the vim mode"));
    if (NoteEditorView *editor = activeEditor(model)) {
        editor->focusAtStart();
        editor->textView().selection().setSelectedRange(TextRange(3, 0));
        if (VimController *vim = editor->vimController())
            vim->refresh();
    }
    co_await settled(QStringLiteral("the picture 3-vim-normal"));
    snapshot(folder, QStringLiteral("3-vim-normal"));
    feedVim(model, typed(QStringLiteral("vee")));
    co_await settled(QStringLiteral("the picture 3b-vim-visual"));
    snapshot(folder, QStringLiteral("3b-vim-visual"));
    // Typed but never run: the note keeps "everything" for the search screens.
    feedVim(model, typed(QStringLiteral(":%s/everything/all of it/g"), true));
    co_await settled(QStringLiteral("the picture 3c-vim-command-line"));
    snapshot(folder, QStringLiteral("3c-vim-command-line"));
    feedVim(model, typed(QStringLiteral("/nowhere"), true, true));
    co_await settled(QStringLiteral("the picture 3d-vim-error"));
    snapshot(folder, QStringLiteral("3d-vim-error"));
    if (EditorSession *session = model->activeEditor().session())
        session->configureVim(false, options, std::make_shared<Settings>(), {});
}

// "Team handbook" links to a heading of "Product strategy"; following it must show exactly
// the handbook as the backlink.
Task<> linkScreens(AppModel *model, QString folder, NoteItemPtr handbook)
{
    co_await selectNote(model, handbook->id(), QStringLiteral("handbook editor"));
    co_await settled(QStringLiteral("the picture 9-knowledge"));
    snapshot(folder, QStringLiteral("9-knowledge"));
    NoteEditorView *editor = activeEditor(model);
    const QStringList targets = editor ? anchoredNoteLinkTargets(allInlines(editor->blocks())) : QStringList();
    const std::optional<NoteLink> link = NoteLink::fromHref(targets.isEmpty() ? QString() : targets.front());
    if (!link)
        fail(QStringLiteral("heading link missing"));
    model->notes().openNoteLink(*link);
    const QString linkedID = link->noteID;
    // A named probe, never a closure made inside the co_await (see waitFor).
    const auto probe = [model, linkedID] { return sessionFor(model, linkedID); };
    co_await waitFor(QStringLiteral("linked note"), probe);
    co_await settled(QStringLiteral("the linked note"));
    EditorSession *session = model->activeEditor().session();
    QStringList backlinks;
    if (session)
        for (const NoteSummary &summary : session->backlinks())
            backlinks << summary.id;
    if (!session || backlinks.size() != 1 || backlinks.front() != handbook->id())
        fail(QStringLiteral("backlink missing"));
    snapshot(folder, QStringLiteral("9b-followed-link"));
}

Task<> imageScreens(AppModel *model, QString folder, NoteItemPtr layout)
{
    co_await selectNote(model, layout->id(), QStringLiteral("image layout editor"));
    co_await settled(QStringLiteral("the picture 6-image-layout"));
    snapshot(folder, QStringLiteral("6-image-layout"));
    if (NoteEditorView *editor = activeEditor(model)) {
        editor->focus();
        editor->textView().selection().setSelectedRange(TextRange(0, 1));
    }
    co_await settled(QStringLiteral("the picture 6b-image-selected"));
    snapshot(folder, QStringLiteral("6b-image-selected"));
}

Task<> browsingScreens(AppModel *model, QString folder)
{
    if (const std::optional<Tag> planning = tagNamed(model->organization().tags(), QStringLiteral("planning"))) {
        model->noteList().setScope(NoteScope::tag(planning->id));
        co_await settled(QStringLiteral("the picture 7-tag"));
        snapshot(folder, QStringLiteral("7-tag"));
        renderSidebar(model, application() ? application()->account() : nullptr, folder);
        QSet<QString> two;
        for (const NoteItemPtr &row : model->noteList().items()) {
            if (two.size() == 2)
                break;
            two.insert(row->id());
        }
        model->presentation().setSelection(two);
        co_await settled(QStringLiteral("the picture 8-multi-selection"));
        snapshot(folder, QStringLiteral("8-multi-selection"));
        model->noteList().setScope(NoteScope::all());
        co_await settled(QStringLiteral("the whole list"));
    }
    co_await searchFor(model, QStringLiteral("everything"));
    snapshot(folder, QStringLiteral("4-search"));
    const auto &results = model->search().searchItems();
    if (const NoteItemPtr match = results ? rowTitled(*results, QStringLiteral("Product strategy")) : nullptr) {
        model->presentation().setSelection({});
        co_await settled(QStringLiteral("the cleared selection"));
        co_await selectNote(model, match->id(), QStringLiteral("search result editor"));
        co_await settled(QStringLiteral("the search result"));
        NoteEditorView *editor = activeEditor(model);
        if (!editor || editor->textView().searchHighlights().empty())
            fail(QStringLiteral("search matches not highlighted"));
        snapshot(folder, QStringLiteral("4b-search-match"));
    }
    model->search().setSearchText(QString());
    model->noteList().setScope(NoteScope::trash());
    co_await settled(QStringLiteral("the picture 5-empty-trash"));
    snapshot(folder, QStringLiteral("5-empty-trash"));
}

} // namespace showcaseparts

using namespace showcaseparts;

Task<> searchFor(AppModel *model, QString text)
{
    auto answered = std::make_shared<bool>(false);
    const QMetaObject::Connection connection =
        QObject::connect(&model->search(), &SearchController::searchItemsChanged, [answered] { *answered = true; });
    model->search().setSearchText(text);
    // A named probe, never a closure made inside the co_await (see waitFor).
    const auto probe = [answered] { return *answered; };
    co_await waitFor(QStringLiteral("search results for ") + text, probe);
    QObject::disconnect(connection);
    co_await settled(QStringLiteral("the search results"));
}

void renderSidebar(AppModel *model, const AccountService *account, const QString &folder)
{
    const SidebarView::Parts parts{model->organization(), model->noteList(), model->notes(), model->presentation(),
                                   model->tasks(),        model->ai(),       model->storage()};
    auto *sidebar = new SidebarView(parts);
    if (account && sidebar->accountRow())
        showAccountState(*sidebar->accountRow(), *account);
    sidebar->setAttribute(Qt::WA_DontShowOnScreen, true);
    sidebar->setWindowFlags(Qt::Window | Qt::FramelessWindowHint);
    sidebar->setFixedSize(260, 760);
    sidebar->show();
    if (QLayout *layout = sidebar->layout())
        layout->activate();
    const QImage picture = sidebar->grab().toImage();
    if (!picture.isNull())
        picture.save(picturePath(folder, QStringLiteral("9-sidebar")), "PNG");
    sidebar->hide();
    sidebar->deleteLater();
}

Task<> showcase()
{
    if (!qEnvironmentVariableIsSet("TOVRANOTES_SNAPSHOT_DIR"))
        fail(QStringLiteral("TOVRANOTES_SNAPSHOT_DIR not set"));
    const QString folder = snapshotFolder();
    AppModel *model = co_await loadedModel();
    co_await waitFor(QStringLiteral("main window identified"), [] { return MainWindow::anyOnScreen(); });

    co_await seedLibrary(model);
    co_await whenFinished(model->organization().refreshNotebooks());
    co_await whenFinished(model->noteList().refreshNotes());
    if (const NoteItemPtr reading = rowTitled(model->noteList().items(), QStringLiteral("Reading list")))
    {
        std::vector<QString> pinned;
        pinned.push_back(reading->id());
        co_await whenFinished(model->notes().setPinned(pinned, true));
    }
    const NoteItemPtr strategy = rowTitled(model->noteList().items(), QStringLiteral("Product strategy"));
    if (!strategy)
        fail(QStringLiteral("seed missing"));
    const QString strategyID = strategy->id();

    co_await noteScreens(model, folder, strategyID);
    co_await assistantScreens(model, folder);
    co_await vimScreens(model, folder);

    const NoteItemPtr handbook = rowTitled(model->noteList().items(), QStringLiteral("Team handbook"));
    if (handbook)
        co_await linkScreens(model, folder, handbook);
    if (const NoteItemPtr layout = rowTitled(model->noteList().items(), QStringLiteral("Image layout"))) {
        co_await imageScreens(model, folder, layout);
        selectOnly(model, strategyID);
        co_await settled(QStringLiteral("the selected note"));
    }

    co_await showcaseTasks(model, folder);
    co_await showcaseCalendar(model, folder);
    co_await showcasePDF(model, folder);
    co_await showcaseRecognizedText(model, folder);
    co_await showcaseTaskDialog(model, folder);
    co_await showcaseCalendarPage(model, folder);
    co_await showcaseStorage(model, folder);
    co_await browsingScreens(model, folder);
    say(QStringLiteral("showcase written to ") + folder);
    finish(0);
}

} // namespace tovra::SelfTest
