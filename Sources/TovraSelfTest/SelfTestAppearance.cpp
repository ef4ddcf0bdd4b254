/*
 * Photographs an open note in the main window under each appearance, then the appearance settings
 * pane in a window of its own. Along the way it checks that green screen reaches a window already
 * open and one opened later, and that no top-level window is still green at the end. The store is
 * seeded first, the controllers are refreshed, and only then is the note opened. Each picture
 * waits for the windows to settle after a change. The pane works on scratch settings, while the
 * application's look is driven through the shared appearance controller.
 */
#include "TovraSelfTest/SelfTest.h"
#include "TovraSelfTest/SelfTestFuture.h"
#include "TovraSelfTest/SelfTestModes.h"

#include "TovraNotes/Library/AppModel.h"
#include "TovraNotes/Library/NoteListController.h"
#include "TovraNotes/Library/OrganizationController.h"
#include "TovraNotes/Library/PresentationController.h"
#include "TovraNotes/Session/EditorSession.h"
#include "TovraNotes/Library/AppearanceController.h"
#include "TovraNotes/Shell/MainWindow.h"
#include "TovraNotes/Shell/TovraNotesApp.h"
#include "TovraNotes/Support/AppAppearance.h"
#include "TovraNotes/Support/Settings.h"
#include "TovraNotes/Views/Settings/AppearanceSettingsView.h"
#include "TovraCore/Blocks.h"
#include "TovraFoundation/ID.h"
#include "TovraStore/NoteStore.h"
#include "TovraStore/NoteStoreNotes.h"
#include "TovraStore/NoteStoreOrganization.h"

#include <QtCore/QSettings>
#include <QtCore/QTemporaryDir>
#include <QtCore/QUuid>
#include <QtGui/QScreen>
#include <QtWidgets/QApplication>
#include <QtWidgets/QVBoxLayout>

namespace tovra::SelfTest {

namespace {

// The blocks give the pictures a heading, coloured runs, a task item and code in one note. One run
// sets only the first of its two colours and another only the second, so each is seen alone.
std::vector<Block> colourfulNote()
{
    Block heading;
    heading.kind = BlockKind::heading(1);
    heading.inlines = {Inline::run(QStringLiteral("Status"))};
    Block sentence;
    sentence.inlines = {
        Inline::run(QStringLiteral("on track"), {}, std::nullopt, TextColors(TextColors::normalize(QStringView(u"#16A34A")), std::nullopt)),
        Inline::run(QStringLiteral(" — budget ")),
        Inline::run(QStringLiteral("needs sign-off"), {}, std::nullopt, TextColors(std::nullopt, TextColors::normalize(QStringView(u"#FEF08A")))),
        Inline::run(QStringLiteral(" by Friday.")),
    };
    Block item;
    item.list = ListContext{{ListLevel(ListKind::task(), ID::make(), 1)}, false, false};
    item.inlines = {Inline::run(QStringLiteral("Record the demo"))};
    Block code;
    code.kind = BlockKind::codeBlock(QStringLiteral("swift"));
    code.inlines = {Inline::run(QStringLiteral("let x = 1"))};
    return {heading, sentence, item, code};
}

AppearanceController &controller() { return appearanceController(); }

} // namespace

// Other modes call this too. The reference is taken from a pointer that may be null, so the
// function relies on fail() not coming back.
AppearanceController &appearanceController()
{
    AppearanceController *found = application() ? application()->appearance() : nullptr;
    if (!found)
        fail(QStringLiteral("no appearance controller"));
    return *found;
}

Task<> appearance()
{
    // The pictures are this mode's product, so without a folder the run ends before it waits for
    // the library.
    if (!qEnvironmentVariableIsSet("TOVRANOTES_SNAPSHOT_DIR"))
        fail(QStringLiteral("TOVRANOTES_SNAPSHOT_DIR not set"));
    const QString folder = snapshotFolder();
    AppModel *model = co_await loadedModel();
    co_await waitFor(QStringLiteral("main window identified"), [] { return MainWindow::anyOnScreen(); });

    Tag tag;
    NoteSummary note;
    // Both results are needed further down, the tag for its id and the note to be opened, so an
    // exception from either call ends the run.
    try {
        tag = co_await whenFinished(model->store().organization().createTag(QStringLiteral("planning")));
        note = co_await whenFinished(model->store().notes().createNote(std::nullopt, QStringLiteral("Green screen"),
                                                                       Blocks::build(colourfulNote())));
    } catch (...) {
        fail(QStringLiteral("seeding failed"));
    }
    // Colour and tag are optional, unlike the seeding above. They share one try, so if the colour
    // can't be set the note isn't tagged either.
    try {
        co_await whenFinished(model->store().organization().setTagColor(tag.id, QStringLiteral("#F6C1CC")));
        QSet<QString> tags;
        tags.insert(tag.id);
        co_await whenFinished(model->store().organization().setTags(note.id, tags));
    } catch (...) {
        // The pictures then show the note without its tag.
    }
    // The tag and note were written straight to the store, so the controllers read it again before
    // the note is opened.
    co_await whenFinished(model->organization().refreshNotebooks());
    co_await whenFinished(model->noteList().refreshNotes());
    const QString noteID = note.id;
    co_await openNote(model, noteID, QStringLiteral("editor"));
    co_await settled(QStringLiteral("the opened note"));

    QWidget *window = largestWindow(QApplication::topLevelWidgets());
    if (!window)
        fail(QStringLiteral("no window"));
    // The look is applied, left to settle, checked and then captured. Capturing sooner could show
    // the previous look under the new one's name.
    for (const AppAppearance mode : allAppearances) {
        controller().apply(mode);
        co_await settled(QStringLiteral("the appearance"));
        if (mode == AppAppearance::greenScreen && !AppearanceController::isGreen(window))
            fail(QStringLiteral("green screen not applied"));
        capture(window, folder, QStringLiteral("22-appearance-") + rawValue(mode));
    }

    // The pane keeps its choice in a scratch file, never the application's settings.
    QTemporaryDir scratchFolder;
    if (!scratchFolder.isValid())
        fail(QStringLiteral("no defaults suite"));
    // The fresh UUID in the name keeps the file apart from any other run's, and the temporary
    // folder takes it away when this coroutine ends.
    auto scratchOwned = std::make_unique<Settings>(std::make_unique<QSettings>(
        scratchFolder.filePath(QStringLiteral("TovraNotesSelfTest-") + QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper()
                               + QStringLiteral(".ini")),
        QSettings::IniFormat));
    // Ownership moves into the pane below, so the plain pointer is taken first. It is used once
    // more for the light picture, while the pane still exists.
    Settings *scratch = scratchOwned.get();
    // Stored before the pane is built, so the pane finds green screen as its saved choice from the
    // start.
    scratch->setAppearance(QStringLiteral("greenScreen"));
    auto *settingsWindow = new QWidget(nullptr, Qt::Window);
    settingsWindow->setObjectName(QStringLiteral("appearanceSettings"));
    settingsWindow->setWindowTitle(QStringLiteral("Appearance"));
    auto *layout = new QVBoxLayout(settingsWindow);
    layout->setContentsMargins(0, 0, 0, 0);
    auto *pane = new AppearanceSettingsView(std::move(scratchOwned), settingsWindow);
    pane->setFixedSize(520, 420);
    layout->addWidget(pane, 0, Qt::AlignCenter);
    settingsWindow->resize(520, 420);
    // Half of 520 by 420 is 260 by 210, which centres the window. On an available area of 1920 by
    // 1080 at the origin the centre is (959, 539), so the window goes to (699, 329).
    if (QScreen *screen = QGuiApplication::primaryScreen())
        settingsWindow->move(screen->availableGeometry().center() - QPoint(260, 210));
    settingsWindow->show();
    settingsWindow->raise();
    settingsWindow->activateWindow();
    co_await settled(QStringLiteral("the picture 22b-appearance-settings-green"));
    if (!AppearanceController::isGreen(settingsWindow))
        fail(QStringLiteral("a window opened later isn't green"));
    capture(settingsWindow, folder, QStringLiteral("22b-appearance-settings-green"));
    // Two separate changes: the controller alters how the windows look, and the scratch setting
    // alters the choice the pane has stored. The light picture needs both to agree.
    controller().apply(AppAppearance::light);
    scratch->setAppearance(QStringLiteral("light"));
    co_await settled(QStringLiteral("the picture 22c-appearance-settings-light"));
    capture(settingsWindow, folder, QStringLiteral("22c-appearance-settings-light"));
    settingsWindow->close();
    controller().apply(AppAppearance::system);

    // Closing only hides the settings window, as nothing here asks for deletion on close. It is
    // therefore still among the top-level widgets and is examined with the rest.
    for (QWidget *top : QApplication::topLevelWidgets()) {
        if (AppearanceController::isGreen(top))
            fail(QStringLiteral("green screen left behind"));
    }
    say(QStringLiteral("appearance written to ") + folder);
    finish(0);
}

} // namespace tovra::SelfTest
