// Vim mode in the note detail: the status line under the editor, ":w" and ":q" answered by
// saving and closing, ":set" remembered in the settings, and the switch in the settings.
#include "PaneTestSupport.h"
#include "TestSupport.h"

#include "TovraEditor/LineNumberGutter.h"
#include "TovraNotes/Library/AppearanceController.h"
#include "TovraNotes/Support/ColorScheme.h"
#include "TovraEditor/VimController.h"
#include "TovraNotes/Session/EditorSession.h"
#include "TovraNotes/Support/Settings.h"
#include "TovraNotes/Views/NotePane/NoteDetailView.h"
#include "TovraNotes/Views/NotePane/VimCommandLineBar.h"
#include "TovraPlatform/Continuation.h"
#include "TovraSQLite/FaultVFS.h"
#include "TovraStore/NoteStore.h"

#include <QtCore/QTemporaryDir>
#include <QtWidgets/QApplication>
#include <QtWidgets/QLabel>
#include <QtWidgets/QStyle>
#include <QtTest/QTest>

#include <sqlite3.h>

using namespace tovra;
using namespace tovra::test;

namespace {

class VimNotePane : public OneNoteWindow {
protected:
    void SetUp() override
    {
        QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, settingsDir.path());
        Settings settings;
        settings.setVimMode(true);
        settings.setVimLineNumbers(true);
        settings.setVimRelativeNumbers(false);
    }
    void TearDown() override
    {
        OneNoteWindow::TearDown();
        Settings().setVimMode(false);
    }
    NoteDetailView *open(const QString &title, std::initializer_list<QString> texts)
    {
        openWindow(title, paragraphs(texts), QSize(1000, 640));
        NoteDetailView *pane = select(noteID);
        awaitUntil([&] { return pane->session()->vimStatus().has_value(); });
        // The note's text may reach the editor a turn after the session starts.
        const QString first = texts.size() ? *texts.begin() : QString();
        awaitUntil([&] { return pane->session()->editorView()->textView().string().startsWith(first); });
        // Line moves follow the laid-out lines, which a loaded machine may not have made yet.
        pane->session()->editorView()->scrollView().layoutNow();
        return pane;
    }
    static QWidget &canvas(NoteDetailView &pane) { return pane.session()->editorView()->scrollView(); }
    static void type(NoteDetailView &pane, const QString &keys)
    {
        for (const QChar c : keys)
            QTest::keyClick(&canvas(pane), c.toLatin1());
        QCoreApplication::processEvents();
    }
    static void press(NoteDetailView &pane, Qt::Key key)
    {
        QTest::keyClick(&canvas(pane), key);
        QCoreApplication::processEvents();
    }
    static QLabel *label(NoteDetailView &pane, const char *name)
    {
        return pane.vimCommandLine()->findChild<QLabel *>(QLatin1String(name));
    }
    static QString message(NoteDetailView &pane)
    {
        const auto &status = pane.session()->vimStatus();
        return status && status->message ? status->message->text : QString();
    }

    QTemporaryDir settingsDir;
};

// The same pane over a library whose disk can be made to fail.
class VimNotePaneOnAFailingDisk : public VimNotePane {
protected:
    void SetUp() override
    {
        ASSERT_NE(faultvfs::install(), nullptr);
        faultvfs::reset();
        model.reset();
        auto ticks = std::make_shared<std::atomic<int>>(0);
        model = std::make_shared<AppModel>(NoteStore::open(dir.path() + QStringLiteral("/failing.sqlite3"),
                                                           [ticks] { return Instant(1.7e9 + ++*ticks / 1000.0); },
                                                           {QString::fromLatin1(faultvfs::name), nullptr, {}}));
        VimNotePane::SetUp();
    }
    void TearDown() override
    {
        VimNotePane::TearDown();
        model.reset();
        faultvfs::reset();
    }
};

} // namespace

TEST_F(VimNotePane, NormalModeShowsTheRulerAndLineNumbers)
{
    NoteDetailView *pane = open(QStringLiteral("Trip"), {QStringLiteral("Pack the tent."), QStringLiteral("Buy fuel.")});
    VimCommandLineBar *bar = pane->vimCommandLine();
    ASSERT_TRUE(bar);
    EXPECT_TRUE(bar->isVisible());
    EXPECT_EQ(bar->height(), VimCommandLineBar::rowHeight);
    EXPECT_EQ(label(*pane, "vimMode")->text(), QStringLiteral("NORMAL"));
    EXPECT_EQ(label(*pane, "vimRuler")->text(), QStringLiteral("1,1"));
    EXPECT_EQ(label(*pane, "vimRuler")->accessibleName(), QStringLiteral("Line and column 1,1"));
    ASSERT_TRUE(pane->session()->editorView()->lineNumberGutter());
    type(*pane, QStringLiteral("jw"));
    EXPECT_EQ(label(*pane, "vimRuler")->text(), QStringLiteral("2,5"));
    EXPECT_TRUE(saveScreen(*pane, QStringLiteral("note-vim-line.png")));
}

TEST_F(VimNotePane, VisualLineAndInsertShowTheirModeMessageInBold)
{
    NoteDetailView *pane = open(QStringLiteral("Trip"), {QStringLiteral("Pack the tent."), QStringLiteral("Buy fuel.")});
    type(*pane, QStringLiteral("Vj"));
    EXPECT_EQ(pane->vimCommandLine()->shownText(), QStringLiteral("-- VISUAL LINE --"));
    EXPECT_EQ(label(*pane, "vimMode")->text(), QString()) << "the mode is not shown twice";
    EXPECT_EQ(label(*pane, "vimMode")->accessibleName(), QStringLiteral("Vim mode V-LINE"));
    EXPECT_TRUE(saveScreen(*pane, QStringLiteral("note-vim-visual.png")));
    press(*pane, Qt::Key_Escape);
    type(*pane, QStringLiteral("i"));
    EXPECT_EQ(pane->vimCommandLine()->shownText(), QStringLiteral("-- INSERT --"));
    QWidget *leading = pane->vimCommandLine()->findChild<QWidget *>(QStringLiteral("vimLeading"));
    ASSERT_TRUE(leading);
    EXPECT_TRUE(leading->font().bold());
    EXPECT_EQ(label(*pane, "vimMode")->text(), QString());
    EXPECT_EQ(label(*pane, "vimMode")->accessibleName(), QStringLiteral("Vim mode INSERT"));
}

TEST_F(VimNotePane, TheCommandLineShowsWhatIsTyped)
{
    NoteDetailView *pane = open(QStringLiteral("Trip"), {QStringLiteral("Pack a tent."), QStringLiteral("Buy fuel.")});
    type(*pane, QStringLiteral(":s/a/b"));
    EXPECT_EQ(pane->vimCommandLine()->shownText(), QStringLiteral(":s/a/b"));
    QWidget *leading = pane->vimCommandLine()->findChild<QWidget *>(QStringLiteral("vimLeading"));
    EXPECT_EQ(leading->accessibleName(), QStringLiteral("Vim command line :s/a/b"));
    EXPECT_TRUE(pane->vimCommandLine()->findChild<QWidget *>(QStringLiteral("vimLineCursor"))->isVisible());
    EXPECT_TRUE(saveScreen(*pane, QStringLiteral("note-vim-command-line.png")));
    press(*pane, Qt::Key_Return);
    EXPECT_TRUE(pane->session()->editorView()->textView().string().startsWith(QStringLiteral("Pbck a tent.")));
}

TEST_F(VimNotePane, WriteShowsTheTitleOnceTheSaveIsDone)
{
    NoteDetailView *pane = open(QString(), {QStringLiteral("hello")});
    type(*pane, QStringLiteral("x:w"));
    press(*pane, Qt::Key_Return);
    EXPECT_TRUE(message(*pane).isEmpty() || !model->saving().holdsUnsavedEdits(noteID))
        << "nothing is claimed before the save ran";
    awaitUntil([&] { return !message(*pane).isEmpty(); });
    EXPECT_EQ(message(*pane), QStringLiteral("\"Untitled\" written"));
    EXPECT_FALSE(pane->session()->vimStatus()->message->isError);
    EXPECT_FALSE(model->saving().holdsUnsavedEdits(noteID));
}

TEST_F(VimNotePaneOnAFailingDisk, AWriteTheLibraryRefusesShowsTheFailureAndKeepsTheText)
{
    NoteDetailView *pane = open(QStringLiteral("Trip"), {QStringLiteral("hello")});
    faultvfs::failAfter(faultvfs::Operation::write, 0, SQLITE_FULL, "-wal", true);
    type(*pane, QStringLiteral("x:w"));
    press(*pane, Qt::Key_Return);
    awaitUntil([&] { return !message(*pane).isEmpty(); });
    EXPECT_EQ(message(*pane), QStringLiteral("Couldn't save the note."));
    EXPECT_TRUE(pane->session()->vimStatus()->message->isError);
    EXPECT_TRUE(model->saving().holdsUnsavedEdits(noteID));
    EXPECT_TRUE(pane->session()->editorView()->textView().string().startsWith(QStringLiteral("ello")));
}

TEST_F(VimNotePane, QuitSavesAndClosesOnlyThisNote)
{
    NoteDetailView *pane = open(QStringLiteral("Trip"), {QStringLiteral("hello")});
    type(*pane, QStringLiteral("x:q"));
    press(*pane, Qt::Key_Return);
    awaitUntil([&] { return model->presentation().selection().isEmpty(); });
    EXPECT_FALSE(model->saving().holdsUnsavedEdits(noteID));

    // With two notes selected the selection stays.
    auto other = model->store().notes().createNote(std::nullopt, QStringLiteral("Other"));
    await(other);
    NoteDetailView *again = select(noteID);
    QPointer<EditorSession> session = again->session();
    model->presentation().setSelection({noteID, resultOf(other).id});
    QCoreApplication::processEvents();
    if (session) {
        EXPECT_EQ(session->runVimCommand(VimExCommand::Quit), std::nullopt);
        QTest::qWait(50);
        QCoreApplication::processEvents();
        EXPECT_EQ(model->presentation().selection(), (QSet<QString>{noteID, resultOf(other).id}));
    }
}

TEST_F(VimNotePane, SetRemembersTheLineNumberOptions)
{
    NoteDetailView *pane = open(QStringLiteral("Trip"), {QStringLiteral("hello")});
    type(*pane, QStringLiteral(":set nonu rnu"));
    press(*pane, Qt::Key_Return);
    const Settings settings;
    EXPECT_FALSE(settings.vimLineNumbers());
    EXPECT_TRUE(settings.vimRelativeNumbers());
    LineNumberGutterView *gutter = pane->session()->editorView()->lineNumberGutter();
    ASSERT_TRUE(gutter);
    EXPECT_FALSE(gutter->number());
    EXPECT_TRUE(gutter->relative());
}

TEST_F(VimNotePane, SwitchingVimOffRemovesTheBarAndTheLineNumbers)
{
    NoteDetailView *pane = open(QStringLiteral("Trip"), {QStringLiteral("hello")});
    ASSERT_TRUE(pane->vimCommandLine()->isVisible());
    Settings().setVimMode(false);
    QCoreApplication::processEvents();
    EXPECT_FALSE(pane->session()->vimStatus());
    EXPECT_FALSE(pane->vimCommandLine()->isVisible());
    EXPECT_FALSE(pane->session()->editorView()->lineNumberGutter());
    EXPECT_FALSE(pane->session()->editorView()->vimController());
    type(*pane, QStringLiteral("x"));
    EXPECT_TRUE(pane->session()->editorView()->textView().string().startsWith(QStringLiteral("xhello")));
}

TEST_F(VimNotePane, TypingDeletingWritingAndUndoingAsANewUserWould)
{
    NoteDetailView *pane = open(QStringLiteral("Walk"), {QStringLiteral(".")});
    const auto line = [&] {
        const QString &s = pane->session()->editorView()->textView().string();
        return s.left(s.indexOf(u'\n'));
    };
    type(*pane, QStringLiteral("xihello brave world"));
    press(*pane, Qt::Key_Escape);
    type(*pane, QStringLiteral("0dw"));
    EXPECT_EQ(line(), QStringLiteral("brave world"));
    EXPECT_EQ(pane->session()->vimStatus()->mode, VimMode::Normal);
    EXPECT_EQ(label(*pane, "vimRuler")->text(), QStringLiteral("1,1"));
    type(*pane, QStringLiteral(":w"));
    press(*pane, Qt::Key_Return);
    awaitUntil([&] { return !message(*pane).isEmpty(); });
    EXPECT_EQ(message(*pane), QStringLiteral("\"Walk\" written"));
    type(*pane, QStringLiteral("u"));
    EXPECT_EQ(line(), QStringLiteral("hello brave world"));
}

namespace {

// No desktop preference: the stored appearance alone decides.
class VimNoDesktopScheme : public ColorSchemeSource {
public:
    ColorSchemePreference preference() const override { return ColorSchemePreference::none; }
};

// The colour a part of the status line draws its text in, as drawn: the lightness of its pixel
// that differs most from the line's background (a glyph's stem, where the pen covers it whole).
int vimDrawnLightness(VimCommandLineBar &bar, QWidget &part)
{
    const QImage image = bar.grab().toImage();
    const int background = bar.palette().color(QPalette::Base).lightness();
    const QRect area = QRect(part.mapTo(&bar, QPoint(0, 0)), part.size()) & image.rect();
    int most = background;
    for (int y = area.top(); y <= area.bottom(); ++y)
        for (int x = area.left(); x <= area.right(); ++x) {
            const int lightness = QColor(image.pixel(x, y)).lightness();
            if (std::abs(lightness - background) > std::abs(most - background))
                most = lightness;
        }
    return most;
}

} // namespace

// Settings › Appearance changed while a Vim note is open: the ruler and the mode in the secondary
// colour and the mode message in the text colour take the new scheme's at once, with no key
// pressed.
TEST_F(VimNotePane, TheStatusLineFollowsAChangeOfAppearance)
{
    struct Restore {
        QString style = QApplication::style()->name();
        QPalette palette = QApplication::palette();
        ~Restore()
        {
            Settings().setAppearance(QString());
            QApplication::setStyle(style);
            QApplication::setPalette(palette);
        }
    } restore;
    AppearanceController appearance(std::make_unique<VimNoDesktopScheme>());
    appearance.start(std::make_unique<Settings>());
    Settings().setAppearance(QStringLiteral("light"));
    NoteDetailView *pane = open(QStringLiteral("Trip"), {QStringLiteral("Pack the tent."), QStringLiteral("Buy fuel.")});
    VimCommandLineBar &bar = *pane->vimCommandLine();
    QLabel &ruler = *label(*pane, "vimRuler");
    QLabel &mode = *label(*pane, "vimMode");
    QWidget &leading = *bar.findChild<QWidget *>(QStringLiteral("vimLeading"));
    const auto switchTo = [&](const char *appearanceName, bool dark) {
        Settings().setAppearance(QString::fromLatin1(appearanceName));
        awaitUntil([&] { return (bar.palette().color(QPalette::Base).lightness() < 128) == dark; });
    };
    const auto expectDrawnIn = [&](QWidget &part, QPalette::ColorRole role, const char *what) {
        const int wanted = bar.palette().color(role).lightness();
        EXPECT_NEAR(vimDrawnLightness(bar, part), wanted, 8) << what;
        EXPECT_GT(std::abs(wanted - bar.palette().color(QPalette::Base).lightness()), 100) << what << " reads";
    };
    ASSERT_EQ(mode.text(), QStringLiteral("NORMAL"));
    expectDrawnIn(ruler, QPalette::PlaceholderText, "the ruler, light");
    expectDrawnIn(mode, QPalette::PlaceholderText, "the mode, light");

    switchTo("dark", true);
    expectDrawnIn(ruler, QPalette::PlaceholderText, "the ruler, dark");
    expectDrawnIn(mode, QPalette::PlaceholderText, "the mode, dark");
    EXPECT_TRUE(saveScreen(*window, QStringLiteral("note-vim-line-dark.png")));

    // The mode message shown before the change follows too.
    switchTo("light", false);
    type(*pane, QStringLiteral("i"));
    ASSERT_EQ(bar.shownText(), QStringLiteral("-- INSERT --"));
    expectDrawnIn(leading, QPalette::Text, "the mode message, light");
    switchTo("dark", true);
    expectDrawnIn(leading, QPalette::Text, "the mode message, dark");
    expectDrawnIn(ruler, QPalette::PlaceholderText, "the ruler in insert mode, dark");
    EXPECT_TRUE(saveScreen(*window, QStringLiteral("note-vim-insert-dark.png")));
}
