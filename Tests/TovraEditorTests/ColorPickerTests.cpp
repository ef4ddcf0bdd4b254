// The colour picker's widgets: the swatch grid's keys, clicks and accessible buttons, the
// picker built from a selection's colour, custom entry and the contrast warning, and the
// presenter that keeps one picker open and hands the choice to its target.
#include "../Support/EventWait.h"
#include "PopoverKeys.h"
#include "TableFixture.h"

#include "TovraEditor/ColorPickerView.h"
#include "TovraEditor/CommandTarget.h"

#include <QtCore/QSettings>
#include <QtCore/QTemporaryDir>
#include <QtGui/QAccessible>
#include <QtGui/QScreen>
#include <QtTest/QTest>
#include <QtWidgets/QLabel>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QPushButton>

namespace tovra::testing {
namespace {

// A key that was not set gives an invalid variant, which stands for a store without any recent
// colours yet.
struct PickerColorStore : RecentColorStore {
    QVariantMap values;
    QVariant value(const QString &key) const override { return values.value(key); }
    void setValue(const QString &key, const QStringList &colors) override { values.insert(key, colors); }
};

// Records what the picker hands back.
struct RecordingTarget : ColorTarget {
    ColorState state;
    // Cleared by a test to act as a target that has gone away while its picker is still open.
    bool alive = true;
    // An entry of nullopt means the colour was removed. No new entry means the target was not
    // called at all.
    std::vector<std::optional<QString>> applied;
    ColorState colorState(ColorKind) const override { return state; }
    void applyPickedColor(const std::optional<QString> &color, ColorKind) override { applied.push_back(color); }
    bool isAlive() const override { return alive; }
};

// In the order the picker shows them. The first is the custom colour that several tests also use
// as the current one, so it gets the first recent swatch.
const QStringList eightRecent = {"#3A7BD5", "#112233", "#445566", "#778899", "#AA0000", "#00AA00", "#0000AA", "#ABCDEF"};

// Sends the press and release straight to the given widget, so the test does not depend on which
// window has the focus.
void pickerKey(QWidget *w, int key, const QString &text = QString())
{
    QTest::keyClick(w, Qt::Key(key), Qt::NoModifier);
    Q_UNUSED(text);
}

} // namespace

TEST(ColorPickerView, TheGridFollowsKeysClicksAndAccessibility)
{
    QApplication::setFont(QFont(QStringLiteral("DejaVu Sans"), 10));
    SwatchGrid grid(ColorKind::text);
    grid.setItems(ColorPicker::items(ColorKind::text, {}));
    // Sets which swatch is marked as current and does not move the focus: the first step below
    // still starts from index 0, not from Red at 2.
    grid.setCurrent(std::optional<QString>(QStringLiteral("#DC2626")));
    std::vector<QString> focused;
    std::vector<std::optional<QString>> chosen;
    int cancels = 0;
    grid.onFocus = [&](const ColorSwatch &s) { focused.push_back(s.name); };
    grid.onChoose = [&](const ColorSwatch &s) { chosen.push_back(s.color); };
    grid.onCancel = [&] { ++cancels; };
    grid.show();
    grid.setFocus();

    struct Step {
        int key;
        int focus;
    };
    // Down from the no-colour swatch to Gray; right to Green; down to Pink (the closest by
    // centre); up to Yellow; left at the first and right at the last change nothing.
    const std::vector<Step> steps = {{Qt::Key_Left, 0}, {Qt::Key_Down, 1}, {Qt::Key_Right, 2}, {Qt::Key_Right, 3},
                                     {Qt::Key_Right, 4}, {Qt::Key_Right, 5}, {Qt::Key_Down, 10}, {Qt::Key_Up, 4},
                                     {Qt::Key_Up, 0}};
    for (const Step &step : steps) {
        pickerKey(&grid, step.key);
        EXPECT_EQ(grid.focusIndex(), step.focus) << "after key " << step.key;
    }
    // Nine keys give eight names, since Left on the first swatch moves nothing. "Auto" is the name
    // of the no-colour swatch for text.
    EXPECT_EQ(focused, (std::vector<QString>{"Gray", "Red", "Orange", "Yellow", "Green", "Pink", "Yellow", "Auto"}))
        << "only real changes are told";
    // Pink is the last swatch, so Right has nowhere to go and does not wrap round to the first.
    grid.setFocusIndex(10);
    pickerKey(&grid, Qt::Key_Right);
    EXPECT_EQ(grid.focusIndex(), 10);

    // Return and Space each choose the focused Pink, which is why its colour is expected twice.
    // The X between them and Escape adds nothing.
    pickerKey(&grid, Qt::Key_Return);
    QTest::keyClick(&grid, Qt::Key_Space, Qt::NoModifier);
    QTest::keyClick(&grid, Qt::Key_X, Qt::NoModifier);
    pickerKey(&grid, Qt::Key_Escape);
    EXPECT_EQ(chosen, (std::vector<std::optional<QString>>{"#DB2777", "#DB2777"})) << "typed letters choose nothing";
    EXPECT_EQ(cancels, 1);

    // A click 3 points outside Gray's circle still hits it; one between the rows does not.
    chosen.clear();
    // The frames start at the grid's own origin, while the widget draws them 3 in from its edge,
    // so the offset turns a frame position into a widget position.
    const QPointF gray = grid.frames()[1].topLeft() + QPointF(3, 3);
    QTest::mouseClick(&grid, Qt::LeftButton, Qt::NoModifier, (gray + QPointF(-2, -2)).toPoint());
    // Rows are 22 high with gaps of 8, so 26 below Gray's top is the middle of the gap, 4 away
    // from the swatches on either side.
    QTest::mouseClick(&grid, Qt::LeftButton, Qt::NoModifier, (gray + QPointF(11, 26)).toPoint());
    EXPECT_EQ(chosen, (std::vector<std::optional<QString>>{"#6B7280"}));
    // The click that chose Gray also moved the focus to it. The miss between the rows left it
    // there.
    EXPECT_EQ(grid.focusIndex(), 1);

    QAccessibleInterface *a = QAccessible::queryAccessibleInterface(&grid);
    ASSERT_TRUE(a);
    EXPECT_EQ(a->role(), QAccessible::Grouping);
    EXPECT_EQ(a->text(QAccessible::Name), "Text colors");
    // One child for each swatch in grid order, so the child indexes below are the same as the
    // focus indexes: 1 is Gray, 2 is Red and 6 is Teal.
    ASSERT_EQ(a->childCount(), 11);
    EXPECT_EQ(a->child(0)->text(QAccessible::Name), "Auto");
    EXPECT_EQ(a->child(2)->role(), QAccessible::Button);
    EXPECT_TRUE(a->child(2)->state().selected) << "Red is the current colour";
    EXPECT_FALSE(a->child(1)->state().selected);
    // A press through accessibility ends in the same onChoose as a key or a click.
    a->child(6)->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
    EXPECT_EQ(chosen.back(), "#0D9488");
    // The outer optional is empty here, meaning no single current colour. An empty inner one would
    // mark the no-colour swatch instead.
    grid.setCurrent(std::nullopt);
    EXPECT_FALSE(a->child(2)->state().selected) << "nothing is selected for a mixed selection";
}

TEST(ColorPickerView, ThePickerShowsTheSelectionsColour)
{
    QApplication::setFont(QFont(QStringLiteral("DejaVu Sans"), 10));
    struct Row {
        const char *name;
        ColorKind kind;
        ColorState state;
        QStringList recent;
        QString stateLabel;
        int focus;
        // Two levels of optional: the outer is empty for a mixed selection, the inner for a
        // selection without colour. A plain optional could not tell the two apart.
        std::optional<std::optional<QString>> current;
        QString field;
        bool warned;
    };
    // The no-colour swatch is 0, the ten palette colours follow, and recent ones start at 11. The
    // field is filled only for colours outside the palette. In the last row the colour has no
    // swatch, so the focus stays at 0 and there is no warning, although a nearly equal colour is
    // warned about in the row above.
    const std::vector<Row> rows = {
        {"mixed", ColorKind::text, ColorState::mixed(), {}, "Mixed", 0, std::nullopt, "", false},
        {"no colour", ColorKind::highlight, ColorState::none(), {}, "None", 0, std::optional<QString>(), "", false},
        {"a palette colour", ColorKind::text, ColorState::of("#EA580C"), {}, "Orange", 3,
         std::optional<QString>("#EA580C"), "", true},
        {"a recent custom colour", ColorKind::text, ColorState::of("#3A7BD5"), eightRecent, "#3A7BD5", 11,
         std::optional<QString>("#3A7BD5"), "#3A7BD5", true},
        {"a custom colour not among the recent ones", ColorKind::text, ColorState::of("#3A7BD6"), {}, "#3A7BD6", 0,
         std::optional<QString>("#3A7BD6"), "#3A7BD6", false},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        ColorPickerController picker(row.kind, row.state, row.recent);
        picker.setDarkAppearance(false);
        picker.show();
        QCoreApplication::processEvents();
        EXPECT_EQ(picker.stateLabel().text(), row.stateLabel);
        EXPECT_EQ(picker.stateLabel().accessibleName(), "Current: " + row.stateLabel);
        EXPECT_EQ(picker.grid().focusIndex(), row.focus);
        EXPECT_EQ(picker.grid().current(), row.current);
        EXPECT_EQ(picker.field().text(), row.field);
        // Asks whether the label would show inside the picker, which does not depend on the
        // picker's window being on the screen.
        EXPECT_EQ(picker.contrastWarning().isVisibleTo(&picker), row.warned);
        // A widget gets the focus only in the active window. Where the platform has not activated
        // the picker, the check is let pass.
        EXPECT_TRUE(picker.grid().hasFocus() || !picker.isActiveWindow());
    }
    ColorPickerController recent(ColorKind::text, ColorState::of("#3A7BD5"), eightRecent);
    EXPECT_EQ(recent.grid().items()[11].swatch.name, "Recent #3A7BD5");
    EXPECT_TRUE(recent.grid().isCurrent(11));
    // The size hint has a margin of 3 above and below the grid. Without these 6 it is the height
    // of five rows: one for no colour, two for the palette and two for the recent colours.
    EXPECT_EQ(recent.grid().sizeHint().height() - 6, 142) << "two rows of recent colours";
}

TEST(ColorPickerView, CustomEntryAndTheContrastWarning)
{
    ColorPickerController picker(ColorKind::text, ColorState::none(), {});
    std::vector<std::optional<QString>> chosen;
    int cancels = 0;
    picker.onChoose = [&](const std::optional<QString> &c) { chosen.push_back(c); };
    picker.onCancel = [&] { ++cancels; };
    picker.setDarkAppearance(true);
    picker.show();
    QCoreApplication::processEvents();

    // The dark Teal swatch is about 4.45: warned, and printed as 4.5.
    picker.grid().setFocusIndex(6);
    // The warning follows the focused swatch, before anything is chosen.
    EXPECT_TRUE(picker.contrastWarning().isVisibleTo(&picker));
    EXPECT_EQ(picker.contrastWarning().text(),
              QStringLiteral("\u26A0\uFE0E Low contrast on this background (4.5:1): text may be hard to read."));
    EXPECT_EQ(picker.contrastWarning().accessibleName(), picker.contrastWarning().text());
    picker.grid().setFocusIndex(3);
    EXPECT_FALSE(picker.contrastWarning().isVisibleTo(&picker)) << "dark Orange reads well";

    // Five digits: the message, nothing chosen; an unparsable edit leaves the warning alone.
    QTest::keyClicks(&picker.field(), "3a7bd");
    // Return with five digits shows the message and keeps the picker waiting. The message goes
    // away again once a valid colour has been applied below.
    QTest::keyClick(&picker.field(), Qt::Key_Return);
    EXPECT_TRUE(chosen.empty());
    EXPECT_TRUE(picker.message().isVisibleTo(&picker));
    EXPECT_EQ(picker.message().text(), "Use six hex digits, like #3A7BD5.");
    // A parsable edit checks its contrast at once; then Return applies it upper case.
    picker.field().setText(" 3a7bd");
    // The sixth digit comes through key events, as a user's edit would, and the warning must
    // appear before Return is pressed. The spaces at both ends do not stop the text from being
    // read.
    QTest::keyClicks(&picker.field(), "5 ");
    EXPECT_TRUE(picker.contrastWarning().isVisibleTo(&picker)) << "#3A7BD5 on the dark background";
    QTest::keyClick(&picker.field(), Qt::Key_Return);
    EXPECT_EQ(chosen, (std::vector<std::optional<QString>>{"#3A7BD5"}));
    EXPECT_FALSE(picker.message().isVisibleTo(&picker));
    picker.field().setText("#00ff00");
    // The button takes the same path as Return in the field, including the change to upper case.
    picker.applyButton().click();
    EXPECT_EQ(chosen.back(), "#00FF00");
    QTest::keyClick(&picker.field(), Qt::Key_Escape);
    EXPECT_EQ(cancels, 1);
}

// A caret on the screen's last line: the picker goes above it, inside the screen's free area.
TEST(ColorPickerView, ThePickerOpensInsideTheScreenAboveACaretAtItsFoot)
{
    QWidget anchor;
    anchor.resize(300, 200);
    anchor.show();
    const QRect room = anchor.screen()->availableGeometry();
    // Moves the window by the distance between its last row and the last free row of the screen.
    // With the foot at 500 and the free area ending at 700, it goes down by 200. Measuring through
    // mapToGlobal keeps the window frame out of the sum.
    anchor.move(room.left() + 40, anchor.y() + room.bottom() - anchor.mapToGlobal(QPoint(0, anchor.height() - 1)).y());
    // A window system may carry out the move later, so the caret's place on the screen is known
    // only once the foot has arrived.
    test::awaitUntil([&] { return anchor.mapToGlobal(QPoint(0, anchor.height() - 1)).y() == room.bottom(); });
    PickerColorStore store;
    auto target = std::make_shared<RecordingTarget>();
    // In the anchor's coordinates: the caret runs from 20 to 4 above the foot, which leaves no
    // room for a picker below it.
    const QRectF caret(10, anchor.height() - 20, 1, 16);
    ColorPickerPresenter::show(ColorKind::text, target, caret, &anchor, &store);
    // Guarded, because the picker is a window that may be deleted when it closes.
    QPointer<QWidget> picker = ColorPickerPresenter::shown();
    ASSERT_TRUE(picker);
    test::awaitUntil([&] { return picker->isVisible(); });
    const QRect frame = picker->frameGeometry();
    // The picker's frame is in screen coordinates, so the caret's top has to be turned into them
    // before the two are compared.
    const int caretTop = anchor.mapToGlobal(caret.topLeft().toPoint()).y();
    EXPECT_TRUE(room.contains(frame)) << frame.y() << "+" << frame.height() << " in " << room.bottom();
    EXPECT_LT(frame.bottom(), caretTop) << "above the caret";
    picker->close();
}

TEST(ColorPickerView, ThePresenterKeepsOnePickerAndRecordsTheChoice)
{
    QWidget anchor;
    anchor.resize(300, 200);
    anchor.show();
    PickerColorStore store;
    RecentColors recent(store);
    // Recorded before the picker opens, so the grid has twelve swatches: no colour, ten from the
    // palette and this one.
    recent.record("#112233", ColorKind::text);
    auto target = std::make_shared<RecordingTarget>();
    ColorPickerPresenter::show(ColorKind::text, target, QRectF(10, 10, 1, 16), &anchor, &store);
    QWidget *first = ColorPickerPresenter::shown();
    ASSERT_TRUE(first);
    QPointer<QWidget> firstAlive(first);
    ColorPickerPresenter::show(ColorKind::text, target, QRectF(10, 10, 1, 16), &anchor, &store);
    // A widget closed with deleteLater() goes away only when its deferred delete event is handled.
    // Sending those events now makes the guarded pointer below tell whether the first picker is
    // really gone.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_FALSE(firstAlive) << "the first picker closed";
    ColorPickerController *picker = ColorPickerPresenter::shownController();
    ASSERT_TRUE(picker);
    EXPECT_EQ(picker->grid().items().size(), 12u) << "with the one recent colour";

    picker->field().setText(" 3a7bd5 ");
    QTest::keyClick(&picker->field(), Qt::Key_Return);
    // The choice closes the picker before control returns here, so the presenter has none to show
    // any more.
    EXPECT_EQ(ColorPickerPresenter::shown(), nullptr);
    EXPECT_EQ(target->applied, (std::vector<std::optional<QString>>{"#3A7BD5"}));
    EXPECT_EQ(recent.colors(ColorKind::text), (QStringList{"#3A7BD5", "#112233"})) << "recorded first";

    // The no-colour swatch removes the colour and records nothing.
    ColorPickerPresenter::show(ColorKind::text, target, QRectF(), &anchor, &store);
    ColorPickerPresenter::shownController()->grid().setFocusIndex(0);
    // Goes through the same choice as a click. The target gets nullopt as a call of its own, and
    // the store still has its two colours.
    ColorPickerPresenter::shownController()->grid().chooseFocused();
    EXPECT_EQ(target->applied.back(), std::nullopt);
    EXPECT_EQ(recent.colors(ColorKind::text).size(), 2);

    // A target gone before the choice: the picker closes, nothing applied or recorded.
    ColorPickerPresenter::show(ColorKind::text, target, QRectF(), &anchor, &store);
    // The target goes away after the picker has opened, so it must be asked at the moment of the
    // choice. A check made on opening would have passed.
    target->alive = false;
    ColorPickerPresenter::shownController()->grid().setFocusIndex(2);
    ColorPickerPresenter::shownController()->grid().chooseFocused();
    EXPECT_EQ(ColorPickerPresenter::shown(), nullptr);
    // Still the two earlier entries, the custom colour and the removal. Red at index 2 did not
    // reach the target.
    EXPECT_EQ(target->applied.size(), 2u);
    EXPECT_EQ(recent.colors(ColorKind::text).size(), 2);
}

TEST(ColorPickerView, OtherColourFromTheTextViewAppliesToTheSelection)
{
    // The text view takes its store for recent colours from its delegate, so the picked colour can
    // be looked up there afterwards.
    struct Delegate : DelegateHooks {
        PickerColorStore store;
        RecentColorStore *recentColorStore() override { return &store; }
    };
    CanvasFixture f;
    f.make({para("one two")});
    Delegate delegate;
    f.view->setDelegate(&delegate);
    f.view->selection().setSelectedRange(TextRange(0, 3));
    // No target is passed here: the command builds the picker for the view's own selection, and
    // the choice comes back as an edit of "one".
    EditorCommands::run(*f.view, EditorCommand::tovraShowTextColorPicker);
    ColorPickerController *picker = ColorPickerPresenter::shownController();
    ASSERT_TRUE(picker);
    EXPECT_EQ(picker->kind(), ColorKind::text);
    picker->field().setText("3a7bd5");
    QTest::keyClick(&picker->field(), Qt::Key_Return);
    const AttributeValue *color = f.view->textStorage().text().attribute(AttributeKey::TextColor, 1);
    ASSERT_TRUE(color && color->asString());
    EXPECT_EQ(*color->asString(), "#3A7BD5");
    EXPECT_EQ(f.view->undoManager().undoActionName(), "Text Color");
    EXPECT_EQ(RecentColors(delegate.store).colors(ColorKind::text), QStringList{"#3A7BD5"});
    EXPECT_TRUE(EditorCommands::validate(*f.view, EditorCommand::tovraShowHighlightPicker).enabled);
    // The picker changes the text, so its command is offered only while the view can be edited.
    f.view->setEditable(false);
    EXPECT_FALSE(EditorCommands::validate(*f.view, EditorCommand::tovraShowHighlightPicker).enabled);
    // The local delegate is destroyed before the fixture and its view, so the view must let go of
    // it first.
    f.view->setDelegate(&f.delegate);
}

// Return and Escape as typed where the focus is once Tab has taken it there: Return chooses the
// focused swatch, applies the field's colour or presses Apply; Escape anywhere closes the
// picker, forgets it and leaves the text as it was.
TEST(ColorPickerView, ReturnAndEscapeWhereverTheFocusIs)
{
    const QString gray = ColorPalette::swatches(ColorKind::text).front().color.value_or(QString());
    struct Case {
        const char *name;
        // One Tab leads from the grid to the field and a second one to Apply. Right moves within
        // the grid, from the no-colour swatch to Gray.
        std::vector<Qt::Key> before; // typed from the grid, where the picker opens with the focus
        Qt::Key key;
        // Empty where the text must have kept its state without a colour, as after Escape.
        std::optional<QString> applied; // the first word's colour afterwards
    };
    const std::vector<Case> cases = {
        {"Return on a swatch", {Qt::Key_Right}, Qt::Key_Return, gray},
        {"Return in the field", {Qt::Key_Tab}, Qt::Key_Return, "#3A7BD5"},
        {"Enter in the field", {Qt::Key_Tab}, Qt::Key_Enter, "#3A7BD5"},
        {"Return on Apply", {Qt::Key_Tab, Qt::Key_Tab}, Qt::Key_Return, "#3A7BD5"},
        {"Escape on a swatch", {Qt::Key_Right}, Qt::Key_Escape, std::nullopt},
        {"Escape in the field", {Qt::Key_Tab}, Qt::Key_Escape, std::nullopt},
        {"Escape on Apply", {Qt::Key_Tab, Qt::Key_Tab}, Qt::Key_Escape, std::nullopt},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // A new canvas for each case, so a colour applied in one cannot be taken for the result of
        // the next.
        CanvasFixture f;
        f.make({para("one two")});
        f.view->selection().setSelectedRange(TextRange(0, 3));
        EditorCommands::run(*f.view, EditorCommand::tovraShowTextColorPicker, CommandSender::menuItem());
        QPointer<QWidget> popup = ColorPickerPresenter::shown();
        ASSERT_TRUE(popup);
        expectAccessibleDialog(popup, "Text Color");
        // Filled in for every case. Return on a swatch must still choose the swatch and not this
        // text, and Escape must not apply it.
        ColorPickerPresenter::shownController()->field().setText("3a7bd5");
        for (Qt::Key key : c.before)
            typeInPopover(popup, key);
        typeInPopover(popup, c.key);
        EXPECT_EQ(ColorPickerPresenter::shown(), nullptr) << "the picker is forgotten";
        // Closing may delete the popup or just hide it, and the guarded pointer is null after a
        // deletion. Both count as closed.
        EXPECT_TRUE(!popup || popup->isHidden()) << "and closed";
        const AttributeValue *color = f.view->textStorage().text().attribute(AttributeKey::TextColor, 1);
        const std::optional<QString> applied = color && color->asString() ? std::optional(*color->asString()) : std::nullopt;
        EXPECT_EQ(applied, c.applied);
    }
}

TEST(ColorPickerView, OneRecentColourSurvivesARestartOfTheSettingsFile)
{
    // The application keeps its recent colours in its INI settings file.
    struct FileColorStore : RecentColorStore {
        // Uses the INI format, where a list of one item is read back as a plain string. That is
        // why the first colour recorded is the one worth testing after a restart.
        explicit FileColorStore(const QString &path) : settings(path, QSettings::IniFormat) {}
        QVariant value(const QString &key) const override { return settings.value(key); }
        void setValue(const QString &key, const QStringList &colors) override { settings.setValue(key, colors); }
        QSettings settings;
    };
    struct Delegate : DelegateHooks {
        // Held by pointer, so the test can end one store and put another in its place under the
        // same delegate.
        std::unique_ptr<FileColorStore> store;
        RecentColorStore *recentColorStore() override { return store.get(); }
    };
    // Declared first and so destroyed last: the settings files stay in place until the store that
    // writes them is gone.
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    CanvasFixture f;
    f.make({para("one two")});
    Delegate delegate;
    delegate.store = std::make_unique<FileColorStore>(dir.filePath("first.conf"));
    f.view->setDelegate(&delegate);
    // Returns the recent colours that the picker offered before this pick, then applies the given
    // one. A colour therefore shows up in the result of the next call, not of its own.
    const auto pick = [&](const QString &color) {
        f.view->selection().setSelectedRange(TextRange(0, 3));
        EditorCommands::run(*f.view, EditorCommand::tovraShowTextColorPicker);
        ColorPickerController *picker = ColorPickerPresenter::shownController();
        EXPECT_TRUE(picker);
        if (!picker)
            return QStringList();
        QStringList recent;
        for (const auto &item : picker->grid().items())
            if (item.swatch.name.startsWith(u"Recent "))
                recent.append(item.swatch.name);
        picker->field().setText(color);
        QTest::keyClick(&picker->field(), Qt::Key_Return);
        return recent;
    };
    EXPECT_EQ(pick("3a7bd5"), QStringList());
    // Destroying the QSettings writes its pending changes to the file. The copy below would
    // otherwise miss the first colour.
    delegate.store.reset();

    // Qt keeps a file it parsed for the rest of the process; a copy is read as a new start reads it.
    ASSERT_TRUE(QFile::copy(dir.filePath("first.conf"), dir.filePath("restarted.conf")));
    delegate.store = std::make_unique<FileColorStore>(dir.filePath("restarted.conf"));
    EXPECT_EQ(pick("112233"), QStringList{"Recent #3A7BD5"});
    // Both colours are there, the newer first, so the list read from the file was added to and not
    // replaced.
    EXPECT_EQ(pick("445566"), (QStringList{"Recent #112233", "Recent #3A7BD5"}));
    f.view->setDelegate(&f.delegate);
}

TEST(ColorPickerView, InATableCellThePickerColoursTheCellsSelection)
{
    TableFixture f(textTable({{"Name", "Qty"}, {"red plain", "2"}}, true));
    // Puts the focus into the first cell of the second row with "red" selected, the part that the
    // picker must colour.
    f.table()->focusCell(1, 0, TextRange(0, 3));
    // Kept before the picker opens and takes the focus, to compare with the focus at the end.
    QPointer<QWidget> cell(QApplication::focusWidget());
    // Sent to the cell and not to the note's text view, so the cell's own selection becomes the
    // picker's target.
    sendCommand(EditorCommand::tovraShowHighlightPicker, CommandSender::menuItem(), cell);
    ColorPickerController *picker = ColorPickerPresenter::shownController();
    ASSERT_TRUE(picker);
    EXPECT_EQ(picker->kind(), ColorKind::highlight);
    // The first highlight colour, next to the no-colour swatch at 0.
    picker->grid().setFocusIndex(1);
    picker->grid().chooseFocused();
    f.settle();
    // Read from the stored table and not from the cell's editor, so the choice must have reached
    // the document. The first run is the coloured "red".
    EXPECT_EQ(f.stored().rows[1][0].paragraphs[0].front().colors.highlight, QStringLiteral("#FEF08A"));
    EXPECT_EQ(QApplication::focusWidget(), cell.data()) << "the focus went back to the cell";
}

// Format › Text Color › Other… and Highlight › Other… in a cell offer the note's recent colours
// and record the one picked there, as the formatting bar's buttons do.
TEST(ColorPickerView, InATableCellThePickerKeepsTheNotesRecentColours)
{
    struct Delegate : TextViewDelegate {
        PickerColorStore store;
        RecentColorStore *recentColorStore() override { return &store; }
    };
    // The two kinds have separate commands and separate lists of recent colours, so each one is
    // tried with its own note and store.
    for (const ColorKind kind : {ColorKind::text, ColorKind::highlight}) {
        SCOPED_TRACE(kind == ColorKind::text ? "text" : "highlight");
        TableFixture f(textTable({{"Name", "Qty"}, {"red plain", "2"}}, true));
        Delegate delegate;
        f.view->setTextDelegate(&delegate);
        RecentColors recent(delegate.store);
        // Goes through the note's store before the picker opens. Finding this colour in the grid
        // shows that the cell uses the note's store and not one of its own.
        recent.record(QStringLiteral("#112233"), kind);
        f.table()->focusCell(1, 0, TextRange(0, 3));
        QPointer<QWidget> cell(QApplication::focusWidget());
        sendCommand(kind == ColorKind::text ? EditorCommand::tovraShowTextColorPicker
                                            : EditorCommand::tovraShowHighlightPicker,
                    CommandSender::menuItem(), cell);
        ColorPickerController *picker = ColorPickerPresenter::shownController();
        ASSERT_TRUE(picker);
        QStringList offered;
        // The grid also has the palette colours, so the recent ones are picked out by their names.
        for (const auto &item : picker->grid().items())
            if (item.swatch.name.startsWith(u"Recent "))
                offered.push_back(item.swatch.color.value_or(QString()));
        EXPECT_EQ(offered, QStringList{QStringLiteral("#112233")}) << "the note's recent colours";
        picker->field().setText(QStringLiteral("3a7bd5"));
        QTest::keyClick(&picker->field(), Qt::Key_Return);
        f.settle();
        EXPECT_EQ(recent.colors(kind), (QStringList{QStringLiteral("#3A7BD5"), QStringLiteral("#112233")}))
            << "the colour picked in the cell recorded";
        // The view would otherwise keep a pointer to the delegate, which is destroyed before the
        // fixture at the end of each round.
        f.view->setTextDelegate(nullptr);
    }
}

TEST(ColorPickerView, Screen)
{
    QApplication::setFont(QFont(QStringLiteral("DejaVu Sans"), 10));
    ColorPickerController picker(ColorKind::text, ColorState::of("#3A7BD5"), eightRecent);
    picker.setDarkAppearance(false);
    picker.show();
    QCoreApplication::processEvents();
    // Moves the focus from the recent colour to Orange, so the picture shows a focused swatch
    // apart from the current one, together with the warning.
    picker.grid().setFocusIndex(3);
    ASSERT_TRUE(picker.contrastWarning().isVisibleTo(&picker)) << "Orange is warned about";
    // The warning's text takes room in the layout, so the picker is sized again and its events are
    // handled before it is saved.
    picker.adjustSize();
    QCoreApplication::processEvents();
    EXPECT_TRUE(saveScreen(picker, QStringLiteral("color-picker.png")));
}

} // namespace tovra::testing
