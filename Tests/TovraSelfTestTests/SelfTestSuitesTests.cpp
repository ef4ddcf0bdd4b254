// The suites' verdicts, away from the application.

#include "TovraSelfTest/SelfTestModes.h"

#include "TovraCore/Blocks.h"
#include "TovraEditor/NoteEditorView.h"
#include "TovraCore/ProcessDiagram.h"
#include "TovraFormulas/FormulaNumbers.h"
#include "TovraPaperModel/PaperModel.h"
#include "TovraPlatform/Continuation.h"
#include "TovraSelfTest/SelfTest.h"

#include "TovraNotes/Library/AppModel.h"
#include "TovraNotes/Library/PresentationController.h"
#include "TovraStore/NoteStore.h"
#include "TovraStore/NoteStoreNotes.h"
#include "TovraStore/NoteStoreOrganization.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QDir>
#include <QtCore/QFileInfo>
#include <QtCore/QLocale>
#include <QtCore/QTemporaryDir>
#include <QtCore/QVariant>
#include <QtGui/QImage>
#include <QtGui/QKeyEvent>
#include <QtGui/QMouseEvent>
#include <QtWidgets/QApplication>
#include <QtWidgets/QWidget>

#include <gtest/gtest.h>

#include "FakeClock.h"

#include <deque>

using namespace tovra;

namespace {

// With the cursor at 4, insert mode is right when nothing is painted or drawn over the text.
// Outside insert mode there are two right pictures: one painted range exactly on the cursor, alone
// or with a halo, or no paint at all and a ring or block overlay in its place. Two marks at once,
// such as paint plus a ring, count as wrong, and so does no mark.
TEST(SelfTestVim, CursorDrawingVerdicts)
{
    const std::optional<QString> none;
    const struct {
        const char *label;
        bool insert;
        // Each range is a start and a length, so TextRange(4, 1) is the one character under the
        // cursor and TextRange(5, 1) misses it by one.
        std::vector<TextRange> painted;
        std::optional<QString> drawn;
        bool right;
    } cases[] = {
        {"insert, nothing", true, {}, none, true},
        {"insert with a painted block", true, {TextRange(4, 1)}, none, false},
        {"insert with an overlay", true, {}, QStringLiteral("block"), false},
        {"block at the cursor", false, {TextRange(4, 1)}, none, true},
        {"block at the cursor with a halo", false, {TextRange(4, 1)}, QStringLiteral("halo"), true},
        {"block at the cursor with a block overlay", false, {TextRange(4, 1)}, QStringLiteral("block"), false},
        {"block at the cursor with a ring", false, {TextRange(4, 1)}, QStringLiteral("ring"), false},
        {"block elsewhere", false, {TextRange(5, 1)}, none, false},
        {"two blocks", false, {TextRange(4, 1), TextRange(9, 1)}, none, false},
        {"no paint, a ring", false, {}, QStringLiteral("ring"), true},
        {"no paint, a block overlay", false, {}, QStringLiteral("block"), true},
        {"no paint, nothing drawn", false, {}, none, false},
    };
    for (const auto &c : cases)
        EXPECT_EQ(SelfTest::vimCursorDrawnRight(c.insert, 4, VimCursorPaint{c.painted, c.drawn}), c.right) << c.label;
}

TEST(SelfTestVim, LineNumbersShowTheFirstAndLastThree)
{
    // Sixty labels leave a wide middle for the ellipsis to stand for. The short lists after it
    // show that the two halves are taken separately: with two labels both halves hold the same
    // two, and an empty list gives two empty brackets.
    QStringList sixty;
    for (int i = 1; i <= 60; ++i)
        sixty << QString::number(i);
    const struct {
        QStringList labels;
        const char *line;
    } cases[] = {
        {sixty, R"(["1", "2", "3"] … ["58", "59", "60"])"},
        {{QStringLiteral("1"), QStringLiteral("2")}, R"(["1", "2"] … ["1", "2"])"},
        {{QStringLiteral("1"), QStringLiteral("2"), QStringLiteral("3")}, R"(["1", "2", "3"] … ["1", "2", "3"])"},
        {{}, "[] … []"},
    };
    for (const auto &c : cases)
        EXPECT_EQ(SelfTest::lineNumbersInView(c.labels), QString::fromUtf8(c.line));
}

TEST(SelfTestVim, CursorLineIsItsWholeParagraph)
{
    // The paragraphs start at 0, 7 and 12, and their line breaks sit at 6, 11 and 22. A cursor on
    // a line break belongs to the paragraph that the break ends, so 6 still gives "Folded" and 11
    // still gives "Open". A negative cursor falls back to the first paragraph.
    const QString text = QStringLiteral("Folded\nOpen\nalpha beta\n");
    const struct {
        qsizetype cursor;
        const char *line;
    } cases[] = {
        {0, "Folded"}, {6, "Folded"}, {7, "Open"}, {9, "Open"}, {11, "Open"}, {15, "alpha beta"},
        // Past the end: the last character's paragraph.
        {400, "alpha beta"}, {-3, "Folded"},
    };
    for (const auto &c : cases)
        EXPECT_EQ(SelfTest::paragraphAtCursor(text, c.cursor), QString::fromLatin1(c.line)) << c.cursor;
    // Empty text has no last character to fall back on, so the answer is an empty string and not
    // an index out of range.
    EXPECT_EQ(SelfTest::paragraphAtCursor(QString(), 0), QString());
}

TEST(SelfTestVim, VerdictListsFailuresInOrder)
{
    // An empty list of failures is what makes a pass. Otherwise the names are joined with commas
    // in the order given, so the first failure of the run is read first.
    EXPECT_EQ(SelfTest::vimVerdict({}), QStringLiteral("vim: passed"));
    EXPECT_EQ(SelfTest::vimVerdict({QStringLiteral("o"), QStringLiteral("G is out of sight")}),
              QStringLiteral("vim: FAILED: o, G is out of sight"));
}

// Only a stored false keeps the tasks panel hidden; the settings file gives a Boolean back as text.
TEST(SelfTestCalendar, OnlyAStoredFalseKeepsTasksHidden)
{
    // The type and the text both matter here. A plain toBool() would turn an absent value and the
    // number 0 into false and hide the panel; both must leave it visible, as must text other than
    // "false".
    const struct {
        const char *label;
        QVariant stored;
        bool hidden;
    } cases[] = {
        {"false", QVariant(false), true},
        {"false, read back from the file", QVariant(QStringLiteral("false")), true},
        {"true", QVariant(true), false},
        {"true, read back from the file", QVariant(QStringLiteral("true")), false},
        {"absent", QVariant(), false},
        {"a number", QVariant(0), false},
        {"other text", QVariant(QStringLiteral("no")), false},
    };
    for (const auto &c : cases)
        EXPECT_EQ(SelfTest::tasksStayHidden(c.stored), c.hidden) << c.label;
}

TEST(SelfTestFormulas, AmountsAndTagsFollowTheLocale)
{
    const FormulaConventions english = FormulaConventions::fromLocale(QLocale(QStringLiteral("en_US")));
    const FormulaConventions swedish = FormulaConventions::fromLocale(QLocale(QStringLiteral("sv_SE")));
    // The Swedish rows below mean something only if the locale data really gives Swedish
    // conventions, so the test stops here if it doesn't.
    ASSERT_TRUE(swedish.usesDecimalComma());
    // The separator is read from the conventions and not typed in, so the expected text follows
    // the character that the locale data supplies.
    const QString group = QString::fromUcs4(&swedish.group, 1);
    // The symbol is kept on the number's line.
    const QString gap(QChar(0x00A0));
    const struct {
        // A reference, not a copy: both conventions are locals declared above the table and
        // outlive it.
        const FormulaConventions &conventions;
        int amount;
        QString text;
    } cases[] = {
        {english, 8500, QStringLiteral("$8,500")},
        {english, 14090, QStringLiteral("$14,090")},
        {english, 350, QStringLiteral("$350")},
        {swedish, 8500, QStringLiteral("8") + group + QStringLiteral("500") + gap + QStringLiteral("kr")},
        {swedish, 350, QStringLiteral("350") + gap + QStringLiteral("kr")},
    };
    for (const auto &c : cases)
        EXPECT_EQ(SelfTest::amountText(c.amount, c.conventions), c.text) << c.amount;
    // English adds nothing to the tag, while Swedish appends its language, so pictures taken in
    // the two languages get different tags.
    EXPECT_EQ(SelfTest::pictureTag(QStringLiteral("dark"), english), QStringLiteral("dark"));
    EXPECT_EQ(SelfTest::pictureTag(QStringLiteral("light"), swedish), QStringLiteral("light-sv"));
}

// Rows of three texts; `formula` goes into row 7, column 2 when that cell exists.
TableData budgetRows(const std::vector<std::vector<QString>> &texts, std::optional<QString> formula = std::nullopt,
                     std::optional<QString> maxFormula = std::nullopt)
{
    // Rows keep the lengths they are given, which lets a caller build short or ragged tables on
    // purpose. Indices count from zero: `maxFormula` belongs to row 6, column 2, one row above
    // `formula`.
    std::vector<std::vector<TableCell>> rows;
    for (const auto &row : texts) {
        rows.emplace_back();
        for (const QString &text : row)
            rows.back().push_back(TableCell::withText(text));
    }
    // Both the row and the column are checked before indexing. A table of exactly seven rows has
    // no row 7, so its formula is dropped without a word and the table is still built.
    if (rows.size() > 7 && rows[7].size() > 2)
        rows[7][2].formula = formula;
    if (rows.size() > 6 && rows[6].size() > 2)
        rows[6][2].formula = maxFormula;
    return TableData(std::move(rows));
}

TEST(SelfTestFormulas, ShownAndStoredChecksNameWhatIsThere)
{
    const FormulaConventions english = FormulaConventions::fromLocale(QLocale(QStringLiteral("en_US")));
    // Six blank rows push "Total" to index 6 and "Home" to index 7, the two rows that the checks
    // look at. Each blank row still has three cells, so the table is rectangular.
    std::vector<std::vector<QString>> whole(6, {QString(), QString(), QString()});
    whole.push_back({QStringLiteral("Total"), QStringLiteral("$14,090"), QStringLiteral("$8,500")});
    whole.push_back({QStringLiteral("Home"), QStringLiteral("$12,050"), QStringLiteral("$350")});
    // The shown check needs both formulas and both values, while the stored check reports on row 7
    // alone. A result of nullopt means there is no problem.
    const TableData right = budgetRows(whole, QStringLiteral("=MIN(B2:B6)"), QStringLiteral("=MAX(B2:B6)"));
    EXPECT_EQ(SelfTest::shownFormulasProblem(right, english), std::nullopt);
    EXPECT_EQ(SelfTest::storedFormulaProblem(right, english), std::nullopt);

    // The right value without its formula is still wrong.
    const TableData noFormulas = budgetRows(whole);
    EXPECT_EQ(SelfTest::shownFormulasProblem(noFormulas, english),
              QStringLiteral(R"(formulas: ["Total", "$14,090", "$8,500"] ["Home", "$12,050", "$350"])"));
    // The message gives the formula first and the cell's text second, so "none $350" reads as no
    // formula in a cell that shows $350.
    EXPECT_EQ(SelfTest::storedFormulaProblem(noFormulas, english),
              QStringLiteral("formula typed when the note was closed: none $350"));

    // A short table is reported with what it has, never read past its rows.
    const TableData shortTable = budgetRows({{QStringLiteral("Item"), QStringLiteral("Cost")}, {QStringLiteral("Rent")}});
    // With two rows in the table, rows 6 and 7 don't exist, and each is reported as an empty list.
    EXPECT_EQ(SelfTest::shownFormulasProblem(shortTable, english), QStringLiteral("formulas: [] []"));
    EXPECT_EQ(SelfTest::storedFormulaProblem(shortTable, english),
              QStringLiteral("formula typed when the note was closed: no cell, row []"));
    // Eight rows of two cells: rows 6 and 7 exist but column 2 doesn't. This takes the other
    // branch of the bounds check, where the row can be quoted though the cell is missing.
    std::vector<std::vector<QString>> narrow(8, {QStringLiteral("a"), QStringLiteral("b")});
    EXPECT_EQ(SelfTest::shownFormulasProblem(budgetRows(narrow), english),
              QStringLiteral(R"(formulas: ["a", "b"] ["a", "b"])"));
    EXPECT_EQ(SelfTest::storedFormulaProblem(budgetRows(narrow), english),
              QStringLiteral(R"(formula typed when the note was closed: no cell, row ["a", "b"])"));
}

} // namespace

// ---- The round trip's second reading ----

// The blocks read again after text recognition must be of the same kinds, whole: the same sort
// of block with other attributes is a changed note.
TEST(SelfTestRoundTrip, TheSecondReadingComparesWholeKinds)
{
    // Builds blocks that differ in nothing but their kind; the other fields keep their defaults,
    // so a mismatch below can come only from the kind or from the number of blocks.
    const auto of = [](std::initializer_list<BlockKind> kinds) {
        std::vector<Block> blocks;
        for (const BlockKind &kind : kinds) {
            Block block;
            block.kind = kind;
            blocks.push_back(block);
        }
        return blocks;
    };
    const ImageAttributes picture{QStringLiteral("r1")};
    // A copy that differs in its display width alone. If the comparison stopped at "both are
    // images", the resized row would wrongly count as the same.
    ImageAttributes resized = picture;
    resized.displayWidth = 200;
    const std::vector<Block> first =
        of({BlockKind::heading(2), BlockKind::image(picture), BlockKind::taskRef({QStringLiteral("t"), QStringLiteral("b")})});
    const struct {
        const char *label;
        std::vector<Block> again;
        bool same;
    } cases[] = {
        {"as read first", first, true},
        {"another heading level", of({BlockKind::heading(3), BlockKind::image(picture),
                                      BlockKind::taskRef({QStringLiteral("t"), QStringLiteral("b")})}), false},
        {"the picture resized", of({BlockKind::heading(2), BlockKind::image(resized),
                                    BlockKind::taskRef({QStringLiteral("t"), QStringLiteral("b")})}), false},
        {"another task in the row", of({BlockKind::heading(2), BlockKind::image(picture),
                                        BlockKind::taskRef({QStringLiteral("u"), QStringLiteral("b")})}), false},
        {"a block fewer", of({BlockKind::heading(2), BlockKind::image(picture)}), false},
    };
    // The row with a block fewer matches `first` for its whole length, so it fails only because
    // the lengths are compared too, not just the pairs.
    for (const auto &c : cases)
        EXPECT_EQ(SelfTest::sameKinds(c.again, first), c.same) << c.label;
}

// ---- The process suite's deletion question ----

namespace {

// Qt's message handler is a plain function and can't capture a local list, so the list to fill is
// reached through this pointer. Null means that nothing is being collected.
QStringList *criticalLog = nullptr;
void keepCritical(QtMsgType type, const QMessageLogContext &, const QString &message)
{
    // While this handler is installed, messages of other types are dropped and not passed on to
    // the previous handler.
    if (type == QtCriticalMsg && criticalLog)
        criticalLog->append(message);
}

// Runs a task to its end on this thread. It takes a reference because the task must stay alive
// while events are processed, so callers keep it in a named variable. A failed task throws out of
// here, which is what the refused deletion relies on.
template<typename T>
T drive(SelfTest::Task<T> &task)
{
    task.start();
    // Waits for events instead of spinning. The condition is tested before the first wait, so a
    // task that finishes inside start() doesn't block on an event that may never come.
    while (!task.done())
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    return task.result();
}

} // namespace

// The question comes from the store's count of the notebook's notes; a count the store can't
// give is reported under the deletion's title, which puts its cause in the log, before the run
// fails with "no deletion".
TEST(SelfTestProcess, TheDeletionAsksWithTheCountAndReportsAFailedOne)
{
    // Declared before the model, so it is destroyed after it: the store is let go before the
    // folder and its database file are removed.
    QTemporaryDir library;
    ASSERT_TRUE(library.isValid());
    auto model = std::make_unique<AppModel>(NoteStore::open(library.filePath(QStringLiteral("tovranotes.sqlite3"))));
    auto ready = model->load();
    // Keeps this thread's events running during the load; blocking on the future would stall any
    // step of it that is delivered here.
    while (!ready.isFinished())
        QCoreApplication::processEvents();
    NoteStore &store = model->store();
    const Notebook launch = resultOf(store.organization().createNotebook(QStringLiteral("Launch")));
    // Each note is waited for before the next step, so the count that follows sees both of them
    // and must be 2.
    store.notes().createNote(launch.id, QStringLiteral("Release plan")).waitForFinished();
    store.notes().createNote(launch.id, QStringLiteral("Launch checklist")).waitForFinished();
    // Collects the failure texts of the run. It stays empty through the first question and must
    // hold exactly "no deletion" after the second.
    FakeClock clock;

    SelfTest::Task<NotebookDeletion> asked = SelfTest::notebookDeletion(model.get(), launch);
    const NotebookDeletion deletion = drive(asked);
    EXPECT_TRUE(clock.failures.empty());
    EXPECT_EQ(deletion.notes, 2);
    EXPECT_EQ(deletion.title(), QStringLiteral("Delete the notebook \u201CLaunch\u201D and all 2 of its notes?"));
    EXPECT_EQ(deletion.button(), QStringLiteral("Delete Notebook and 2 Notes"));

    // The count's table gone: the query fails in the store.
    const auto exec = [&](const char *sql) {
        // Runs the statement on the writer's own queue and waits for it, because the rename has to
        // be in place before the next count starts.
        store.writerForTesting().queue().sync([&] { store.writerForTesting().db().execute(sql, {}); });
    };
    // Renamed and not dropped, so the notes survive and the table can be put back under its own
    // name after the failed count.
    exec("ALTER TABLE notes RENAME TO notes_away");
    QStringList log;
    // The pointer is set before the handler goes in and cleared after it comes out, so the handler
    // never sees a pointer to a list that is gone.
    criticalLog = &log;
    const QtMessageHandler previous = qInstallMessageHandler(keepCritical);
    SelfTest::Task<NotebookDeletion> refused = SelfTest::notebookDeletion(model.get(), launch);
    // EXPECT_THROW catches an exception of another type as well and lets the test go on, so the
    // handler and the table below are restored whichever way the task ends.
    EXPECT_THROW(drive(refused), SelfTest::Failed);
    qInstallMessageHandler(previous);
    criticalLog = nullptr;
    exec("ALTER TABLE notes_away RENAME TO notes");
    EXPECT_EQ(clock.failures, std::vector<QString>{QStringLiteral("no deletion")});
    // The presented message is the bare title; the cause follows the title and a colon in the log
    // line alone.
    EXPECT_EQ(model->presentation().errorMessage(), QStringLiteral("Couldn't delete the notebook"));
    // Stops the test on an empty log, since front() below needs an element.
    ASSERT_EQ(log.size(), 1) << log.join(u'|').toStdString();
    EXPECT_TRUE(log.front().startsWith(QStringLiteral("Couldn't delete the notebook: "))) << log.front().toStdString();
}

// ---- The process editor suite's keys and captures ----

namespace {

struct KeyRecorder : QWidget {
    QList<std::pair<QEvent::Type, Qt::KeyboardModifiers>> seen;
    bool event(QEvent *e) override
    {
        // Notes the event and then hands it on, so the widget still behaves as a plain QWidget.
        // The ShortcutOverride is kept because Qt sends it ahead of a key press to let the focus
        // widget claim the key before shortcuts do.
        if (e->type() == QEvent::ShortcutOverride || e->type() == QEvent::KeyPress || e->type() == QEvent::KeyRelease)
            seen.append({e->type(), static_cast<QKeyEvent *>(e)->modifiers()});
        return QWidget::event(e);
    }
};

std::unique_ptr<QWidget> coloured(Qt::WindowType type, QRect geometry, QColor colour)
{
    // No parent, so the widget is a window of its own with screen coordinates; the layout of
    // captures depends on those. The solid fill lets a single pixel tell which window it came
    // from.
    auto window = std::make_unique<QWidget>(nullptr, type);
    window->setAutoFillBackground(true);
    QPalette palette = window->palette();
    palette.setColor(QPalette::Window, colour);
    window->setPalette(palette);
    window->setGeometry(geometry);
    return window;
}

} // namespace

TEST(SelfTestProcessEditor, ANotLivePressGoesToTheFocusWidgetAndDropsItsRelease)
{
    QWidget window;
    // Owned by `window` once setParent has run, so it is not deleted by hand. The window stays off
    // the screen but still keeps its focus widget, which is where the key has to arrive.
    auto *field = new KeyRecorder;
    field->setParent(&window);
    field->setFocusPolicy(Qt::StrongFocus);
    window.setAttribute(Qt::WA_DontShowOnScreen);
    window.show();
    field->setFocus();
    ASSERT_EQ(window.focusWidget(), field);

    EXPECT_FALSE(SelfTest::deliverKey(&window, Qt::Key_Down, Qt::ControlModifier, QString(), false));
    // Gives a queued release the chance to arrive, so the two-event list below shows that none was
    // sent.
    QCoreApplication::processEvents();
    using Seen = QList<std::pair<QEvent::Type, Qt::KeyboardModifiers>>;
    EXPECT_EQ(field->seen, (Seen{{QEvent::ShortcutOverride, Qt::ControlModifier}, {QEvent::KeyPress, Qt::ControlModifier}}));

    field->seen.clear();
    const Qt::KeyboardModifiers both = Qt::ControlModifier | Qt::AltModifier;
    // The live call returns true and the one above false. Here the three events show up only after
    // the queue has run, the release included.
    EXPECT_TRUE(SelfTest::deliverKey(&window, Qt::Key_L, both, QStringLiteral("l"), true));
    EXPECT_TRUE(field->seen.isEmpty()) << "a live press waits its turn in the queue";
    QCoreApplication::processEvents();
    EXPECT_EQ(field->seen, (Seen{{QEvent::ShortcutOverride, both}, {QEvent::KeyPress, both}, {QEvent::KeyRelease, both}}));
}

TEST(SelfTestProcessEditor, PopoversAreTheVisiblePopupsLargestFirst)
{
    auto main = coloured(Qt::Window, QRect(0, 0, 200, 100), Qt::white);
    auto small = coloured(Qt::Popup, QRect(10, 10, 40, 40), Qt::red);
    auto large = coloured(Qt::Popup, QRect(20, 20, 80, 80), Qt::green);
    auto same = coloured(Qt::Popup, QRect(30, 30, 80, 80), Qt::blue);
    for (QWidget *w : {main.get(), small.get(), large.get(), same.get()})
        w->setAttribute(Qt::WA_DontShowOnScreen);
    main->show();
    // The main window is visible but is no popup, and the popups are not shown yet, so neither
    // kind counts.
    EXPECT_TRUE(SelfTest::popoverWindows().isEmpty());
    small->show();
    large->show();
    same->show();
    const QList<QWidget *> shown = SelfTest::popoverWindows();
    ASSERT_EQ(shown.size(), 3);
    // 40 by 40 is 1,600 against 6,400 for the other two, so the small one comes last although it
    // was shown first.
    EXPECT_EQ(shown[2], small.get());
    // Equal areas keep the application's order between them.
    const QList<QWidget *> tops = QApplication::topLevelWidgets();
    // Qt doesn't promise an order for its top-level widgets, so the expected first popover is
    // worked out from the current list and not fixed in the test.
    const bool largeFirst = tops.indexOf(large.get()) < tops.indexOf(same.get());
    EXPECT_EQ(shown[0], largeFirst ? large.get() : same.get());
    for (QWidget *w : {small.get(), large.get(), same.get()})
        w->hide();
}

TEST(SelfTestProcessEditor, CapturesLayWindowsOutAsOnTheScreen)
{
    // The main window spans 100 to 400 across and 100 to 300 down; the popover spans 300 to 460
    // and 250 to 370. Together they cover 360 by 270, with the popover's corner at (200, 150) in
    // the picture. So (190, 140) is still white, and (250, 200), which lies in both windows, is
    // blue because the popover is painted later.
    auto main = coloured(Qt::Window, QRect(100, 100, 300, 200), QColor(Qt::white));
    auto popover = coloured(Qt::Popup, QRect(300, 250, 160, 120), QColor(Qt::blue));
    for (QWidget *w : {main.get(), popover.get()}) {
        w->setAttribute(Qt::WA_DontShowOnScreen);
        w->show();
    }
    const struct {
        const char *label;
        QList<QWidget *> windows;
        QSize size;
        QList<std::pair<QPoint, QColor>> pixels;
    } cases[] = {
        {"the main window alone", {main.get()}, QSize(300, 200), {{QPoint(5, 5), Qt::white}, {QPoint(295, 195), Qt::white}}},
        {"a popover over its corner",
         {main.get(), popover.get()},
         QSize(360, 270),
         {{QPoint(5, 5), Qt::white}, {QPoint(250, 200), Qt::blue}, {QPoint(355, 265), Qt::blue}, {QPoint(190, 140), Qt::white}}},
    };
    for (const auto &c : cases) {
        const QImage image = SelfTest::composeWindows(c.windows);
        // Sizes and points in the table are logical; the picture is in device pixels, so both are
        // scaled by its own ratio and the test holds on a high-density screen.
        EXPECT_EQ(image.size(), c.size * image.devicePixelRatio()) << c.label;
        for (const auto &[at, colour] : c.pixels)
            EXPECT_EQ(image.pixelColor(at * image.devicePixelRatio()), colour) << c.label << " at " << at.x() << "," << at.y();
    }
    // A folder that isn't there gets nothing, and the run goes on.
    const QString missing = QDir::temp().filePath(QStringLiteral("no-such-folder-%1").arg(QCoreApplication::applicationPid()));
    SelfTest::captureWindows({main.get(), popover.get()}, missing, QStringLiteral("picture"));
    EXPECT_FALSE(QFileInfo::exists(missing));

    // With no popover on screen the main window and the popovers are the main window alone.
    popover->hide();
    QList<QWidget *> shown{main.get()};
    shown += SelfTest::popoverWindows();
    EXPECT_EQ(SelfTest::composeWindows(shown).size(), QSize(300, 200) * main->devicePixelRatio());
}

TEST(SelfTestProcessEditor, TheDumpNamesDirectionStepsAndWays)
{
    EXPECT_EQ(SelfTest::diagramDump(std::nullopt), QStringLiteral("(no diagram)"));
    // The draft step sets nothing but its text, so the dump gives it the default "process" shape
    // and leaves out the id and the ways. A way's label is quoted after its target only when it
    // has one.
    ProcessDiagram diagram;
    diagram.direction = ProcessDirection::down;
    ProcessStep review;
    review.text = QStringLiteral("Review");
    review.id = QStringLiteral("review");
    review.shape = ProcessShape::document();
    review.links = std::vector<ProcessLink>{{QStringLiteral("approved"), std::nullopt},
                                            {QStringLiteral("request"), QStringLiteral("Start over")}};
    ProcessStep plain;
    plain.text = QStringLiteral("Draft");
    diagram.steps = {plain, review};
    EXPECT_EQ(SelfTest::diagramDump(diagram),
              QStringLiteral("direction down, steps: \"Draft\" process; \"Review\" document id review ways [→approved, →request \"Start over\"]"));
}

// ---- The paper suites: the stroke player and the stored page's checks ----

namespace {

struct MouseRecorder : QWidget {
    struct Seen {
        QEvent::Type type;
        QPointF at;
        Qt::MouseButtons buttons;
        ulong time;
    };
    std::vector<Seen> seen;
    bool event(QEvent *e) override
    {
        if (e->type() == QEvent::MouseButtonPress || e->type() == QEvent::MouseMove || e->type() == QEvent::MouseButtonRelease) {
            const auto *m = static_cast<QMouseEvent *>(e);
            // Takes the position within the widget, the buttons held and the timestamp, which the
            // stroke test compares with the points it asked for.
            seen.push_back({e->type(), m->position(), m->buttons(), m->timestamp()});
        }
        return QWidget::event(e);
    }
};

DocNode textNode(const char *text, bool bold = false)
{
    DocNode node(QStringLiteral("text"));
    node.text = QString::fromUtf8(text);
    if (bold)
        node.marks = std::vector<MarkNode>(1, MarkNode(QStringLiteral("bold")));
    return node;
}

PaperTextBox textBox(std::vector<DocNode> runs, std::optional<QString> sticky = std::nullopt)
{
    // The runs all go into one paragraph, so "Hello" and " paper" are read back as one text. A
    // value in `sticky` makes the box a sticky note.
    PaperTextBox box(QStringLiteral("box"), 120, 480, 200,
                     std::vector<DocNode>(1, DocNode(QStringLiteral("paragraph"), std::nullopt, std::move(runs))));
    box.sticky = std::move(sticky);
    return box;
}

PaperShape rectangle(bool withSource)
{
    PaperShape shape(QStringLiteral("rect1"), QStringLiteral("rect"), {{120, 260}, {380, 420}}, QStringLiteral("#000000"), 2);
    // An empty stroke is enough, because the page check asks whether the source ink is there and
    // not what it contains.
    if (withSource)
        shape.sourceInk = InkStroke();
    return shape;
}

} // namespace

TEST(SelfTestPaper, TheStrokePlayerPressesMovesRestsAndReleases)
{
    const struct {
        const char *label;
        std::vector<QPointF> points;
        std::optional<double> hold;
    } cases[] = {
        {"one point", {QPointF(5, 5)}, std::nullopt},
        {"a wave", SelfTest::waveStroke(), std::nullopt},
        {"a held rectangle", SelfTest::rectangleStroke(), 0.9},
    };
    for (const auto &c : cases) {
        FakeClock clock;
        MouseRecorder target;
        const QPointF offset(10, 20);
        auto task = SelfTest::drag(&target, [offset](QPointF p) { return p + offset; }, c.points, c.hold);
        task.start();
        std::size_t seenAtHold = 0;
        // No real time passes: the pending callbacks are run by hand, and each may queue the next
        // one.
        while (!clock.due.empty()) {
            auto next = std::move(clock.due.front());
            clock.due.pop_front();
            // The callback was taken off the queue first, so an empty queue means that it is the
            // last one pending. A stroke of n points asks for n - 1 pauses, and the hold makes
            // that n; the callback in hand is then the end of the hold, and the events are counted
            // before it runs.
            if (c.hold && clock.due.empty() && clock.delays.size() == c.points.size())
                seenAtHold = target.seen.size();
            next();
        }
        ASSERT_TRUE(task.done()) << c.label;
        const std::size_t n = c.points.size();
        // One press, n - 1 moves and one release; a single point gives two events and no move. The
        // test stops on a wrong count because the checks below index by it.
        ASSERT_EQ(target.seen.size(), 1 + (n - 1) + 1) << c.label;
        EXPECT_EQ(target.seen.front().type, QEvent::MouseButtonPress) << c.label;
        EXPECT_EQ(target.seen.back().type, QEvent::MouseButtonRelease) << c.label;
        EXPECT_EQ(target.seen.back().buttons, Qt::NoButton) << c.label;
        // Skips the press at the front and the release at the back. The press took the first
        // point, so event i matches point i.
        for (std::size_t i = 1; i + 1 < target.seen.size(); ++i) {
            EXPECT_EQ(target.seen[i].type, QEvent::MouseMove) << c.label;
            EXPECT_EQ(target.seen[i].buttons, Qt::LeftButton) << c.label;
            EXPECT_EQ(target.seen[i].at, c.points[i] + offset) << c.label;
        }
        // Equal timestamps are allowed, but time may not run backwards between two events.
        for (std::size_t i = 1; i < target.seen.size(); ++i)
            EXPECT_GE(target.seen[i].time, target.seen[i - 1].time) << c.label;
        // The release comes at the last point; a hold adds one pause, and nothing happens in it.
        EXPECT_EQ(target.seen.back().at, c.points.back() + offset) << c.label;
        // Four milliseconds lie between neighbouring points, so a single point expects an empty
        // list. The hold of 0.9 seconds is added at the end as 900 milliseconds.
        std::vector<std::chrono::milliseconds> pauses(n - 1, std::chrono::milliseconds(4));
        if (c.hold) {
            pauses.push_back(std::chrono::milliseconds(900));
            EXPECT_EQ(seenAtHold, n) << c.label << ": the press and every move, no release yet";
        }
        EXPECT_EQ(clock.delays, pauses) << c.label;
    }
}

TEST(SelfTestPaper, APageWithoutFrameIsPlacedFromTheOrigin)
{
    // The result is the frame's origin plus the page point times the scale, with (0, 0) standing
    // in for an absent frame. At scale 2, (5, 5) from (40, 10) gives (50, 20): the origin itself
    // is not scaled.
    EXPECT_EQ(SelfTest::viewportPoint(std::nullopt, 1.0, QPointF(120, 480)), QPointF(120, 480));
    EXPECT_EQ(SelfTest::viewportPoint(QPointF(40, -300), 1.0, QPointF(120, 480)), QPointF(160, 180));
    EXPECT_EQ(SelfTest::viewportPoint(QPointF(40, 10), 2.0, QPointF(5, 5)), QPointF(50, 20));
}

TEST(SelfTestPaper, TheStoredPageIsCheckedInOrder)
{
    // The two lists join to the same text, "Hello paper", and differ only in which run is bold, so
    // the second one fails on the bold and not on the words.
    const std::vector<DocNode> helloBold{textNode("Hello", true), textNode(" paper")};
    const std::vector<DocNode> boldLater{textNode("Hello"), textNode(" paper", true)};
    const PaperObject ink = InkStroke();
    // The strokes are checked first, then the rectangle, then the text. The row with two strokes
    // has no rectangle either, yet it must report the strokes.
    const QString strokes = QStringLiteral("paper: expected 1 stroke, found 2");
    const QString rect = QStringLiteral("paper: the recognised rectangle (with its source ink) is missing");
    // The texts found on the page follow this prefix. A sticky note's text is listed there
    // although the note can't stand in for the text box, and a page without boxes lists nothing.
    const QString text = QStringLiteral("paper: the text box's text or its bold is missing: ");
    const struct {
        const char *label;
        std::vector<PaperObject> objects;
        std::optional<QString> problem;
    } cases[] = {
        {"as drawn", {ink, rectangle(true), textBox(helloBold)}, std::nullopt},
        {"with a sticky note", {ink, rectangle(true), textBox({textNode("Call Ines")}, QStringLiteral("yellow")), textBox(helloBold)}, std::nullopt},
        {"two strokes fail before the shape", {ink, ink, textBox(helloBold)}, strokes},
        {"a shape without its ink", {ink, rectangle(false), textBox(helloBold)}, rect},
        {"bold on another node", {ink, rectangle(true), textBox(boldLater)}, text + QStringLiteral("[\"Hello paper\"]")},
        {"only a sticky note", {ink, rectangle(true), textBox(helloBold, QStringLiteral("yellow"))}, text + QStringLiteral("[\"Hello paper\"]")},
        {"no text box", {ink, rectangle(true)}, text + QStringLiteral("[]")},
    };
    for (const auto &c : cases) {
        PaperPage page(QStringLiteral("p1"), 612, 792);
        page.objects = c.objects;
        EXPECT_EQ(SelfTest::storedPaperProblem(page), c.problem) << c.label;
    }
}
