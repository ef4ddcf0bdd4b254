// "first-use": a fresh launch on an empty library maps none of the engines it hasn't used (the
// web engine, the GL driver it would bring, the highlighter's script engine), and each still
// works the first time it is asked for, through the user's route: a code block's colours once
// its note opens, a note's PDF through File › Export Note as PDF…, and the desktop calendars'
// access once the agenda shows.
#include "TovraSelfTest/SelfTest.h"
#include "TovraSelfTest/SelfTestFuture.h"
#include "TovraSelfTest/SelfTestModes.h"

#include "TovraNotes/Library/AppModel.h"
#include "TovraNotes/Library/PresentationController.h"
#include "TovraNotes/Library/ReadableCopyPolicy.h"
#include "TovraNotes/Session/EditorSession.h"
#include "TovraNotes/Shell/MainWindow.h"
#include "TovraNotes/Shell/TovraNotesApp.h"
#include "TovraNotes/Support/Prompter.h"
#include "TovraNotes/Views/CalendarViews/DesktopCalendarButton.h"
#include "TovraNotes/Views/RootView.h"
#include "TovraCore/Blocks.h"
#include "TovraEditor/NoteEditorView.h"
#include "TovraEditor/TovraTextView.h"
#include "TovraStore/NoteStore.h"
#include "TovraStore/NoteStoreNotes.h"

#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtGui/QAction>
#include <QtGui/QGuiApplication>

namespace tovra::SelfTest {

// Named, not anonymous: the module's files are compiled together.
namespace firstuse {

const QString codeTitle = QStringLiteral("First code");
const QString code = QStringLiteral("int main() { return 0; }");

QString exportPath() { return QDir(qEnvironmentVariable("TOVRANOTES_DATA_DIR")).filePath(QStringLiteral("first-use.pdf")); }

// Those of the engines a launch doesn't use that are mapped into this process.
QStringList enginesMapped(const QStringList &names)
{
    QFile maps(QStringLiteral("/proc/self/maps"));
    if (!maps.open(QIODevice::ReadOnly))
        fail(QStringLiteral("first-use: couldn't read /proc/self/maps"));
    const QByteArray text = maps.readAll();
    QStringList mapped;
    for (const QString &name : names) {
        if (text.contains('/' + name.toLatin1()))
            mapped << name;
    }
    return mapped;
}

// On Wayland, Qt 6.4 sets EGL up as the first window shows, to learn whether it may draw the
// window's decorations, which maps the GL driver (without a GPU, mesa's llvmpipe and libLLVM):
// without it a compositor that leaves decorations to the client shows no title bar. There the GL
// driver is Qt's and stays; the engines are still the application's to leave alone.
const QStringList &unusedAtLaunch()
{
    static const QStringList names = [] {
        QStringList all;
        if (QGuiApplication::platformName() != QLatin1String("wayland"))
            all << QStringLiteral("libLLVM") << QStringLiteral("swrast_dri");
        all << QStringLiteral("libQt6WebEngineCore") << QStringLiteral("libmozjs");
        return all;
    }();
    return names;
}

bool scriptEngineMapped() { return enginesMapped(QStringList(QStringLiteral("libmozjs"))).size() == 1; }

// A note of one C++ code block. (Out of the coroutine: GCC 12 can't keep a braced list's array in
// its frame.)
std::vector<Block> codeNote()
{
    Block block;
    block.kind = BlockKind::codeBlock(QStringLiteral("cpp"));
    block.inlines = {Inline::run(code)};
    return std::vector<Block>(1, block);
}

// Saves the PDF where the run can find it.
class ExportPrompter : public Prompter {
public:
    bool askAboutExport(const ExportQuestion &) override { return true; }
    std::optional<QString> chooseSaveLocation(const SavePanel &) override { return exportPath(); }
    std::optional<SaveChoice> chooseSaveLocationWithOption(const SavePanel &) override
    {
        return SaveChoice{exportPath(), false};
    }
};

MainWindow *window()
{
    MainWindow *found = application() ? application()->mainWindow() : nullptr;
    if (!found)
        fail(QStringLiteral("first-use: no main window"));
    return found;
}

QAction *command(const QString &name)
{
    auto *action = window()->findChild<QAction *>(name);
    if (!action)
        fail(QStringLiteral("first-use: no command ") + name);
    return action;
}

} // namespace firstuse

Task<> firstUse()
{
    using namespace firstuse;
    AppModel *model = co_await loadedModel();
    co_await waitFor(QStringLiteral("main window identified"), [] { return MainWindow::anyOnScreen(); });
    co_await settled(QStringLiteral("the launch"));
    if (const QStringList mapped = enginesMapped(unusedAtLaunch()); !mapped.isEmpty())
        fail(QStringLiteral("first-use: mapped at launch: ") + mapped.join(QStringLiteral(", ")));
    say(QStringLiteral("first-use: at launch none of ") + unusedAtLaunch().join(QStringLiteral(", ")) + QStringLiteral(" mapped"));

    // The first code block to colour starts the script engine.
    NoteSummary note;
    try {
        note = co_await whenFinished(model->store().notes().createNote(std::nullopt, codeTitle, Blocks::build(codeNote())));
    } catch (...) {
        fail(QStringLiteral("first-use: couldn't write the code note"));
    }
    EditorSession *session = co_await openNote(model, note.id, QStringLiteral("the code note open"));
    QPointer<NoteEditorView> editor = session->editorView();
    const auto coloured = [editor] {
        if (!editor)
            fail(QStringLiteral("first-use: the code note's editor went away"));
        const TovraTextView &view = editor->textView();
        const qsizetype at = view.string().indexOf(QStringLiteral("return"));
        const AttributeValue *colour = at < 0 ? nullptr : view.textStorage().text().attribute(AttributeKey::SyntaxColor, at);
        return colour && colour->asString() && *colour->asString() == QLatin1String("keyword");
    };
    co_await waitFor(QStringLiteral("the code block's colours"), coloured);
    if (!scriptEngineMapped())
        fail(QStringLiteral("first-use: the code was coloured without the script engine"));
    say(QStringLiteral("first-use: the code block coloured, its script engine started with it"));

    // The first PDF: the web engine runs in its helper, never here.
    model->presentation().readableCopies().setPrompter(std::make_shared<ExportPrompter>());
    QFile::remove(exportPath());
    QAction *exportPDF = command(QStringLiteral("exportPDF"));
    if (!exportPDF->isEnabled())
        fail(QStringLiteral("first-use: ") + exportPDF->text() + QStringLiteral(" is disabled"));
    exportPDF->trigger();
    const auto written = [] {
        QFile pdf(exportPath());
        return pdf.open(QIODevice::ReadOnly) && pdf.read(5) == "%PDF-";
    };
    co_await waitFor(QStringLiteral("the exported PDF"), written, 4 * waitAttempts);
    if (const QStringList mapped = enginesMapped(unusedAtLaunch()); mapped.contains(QStringLiteral("libQt6WebEngineCore")))
        fail(QStringLiteral("first-use: the export mapped the web engine here"));
    say(QStringLiteral("first-use: ") + exportPDF->text().remove(QStringLiteral("…")) + QStringLiteral(" wrote the PDF"));

    // The desktop calendars are asked about once the agenda shows them.
    auto *root = window()->findChild<RootView *>();
    if (!root)
        fail(QStringLiteral("first-use: no root view"));
    if (!root->agendaAction()->isChecked())
        root->agendaAction()->trigger();
    const auto answered = [] {
        for (DesktopCalendarButton *button : window()->findChildren<DesktopCalendarButton *>()) {
            if (button->isVisible() && button->access() == DesktopCalendarAccess::refused)
                return true;
        }
        return false;
    };
    co_await waitFor(QStringLiteral("the desktop calendars' access"), answered);
    say(QStringLiteral("first-use: the agenda read the desktop calendars' access"));
    finish(0);
}

} // namespace tovra::SelfTest
