#include "PaneTestSupport.h"
#include "TestSupport.h"

#include "TovraNotes/Library/AppearanceController.h"
#include "TovraNotes/Shell/AppCommands.h"
#include "TovraNotes/Views/NotePane/MultiSelectionView.h"
#include "TovraNotes/Views/NotePane/NoteDetailView.h"
#include "TovraNotes/Views/NotePane/NoteHeader.h"
#include "TovraNotes/Views/List/NoteListView.h"
#include "TovraNotes/Views/NotePane/NoteTagsField.h"
#include "TovraNotes/Views/List/SidebarView.h"
#include "TovraPlatform/Continuation.h"

#include <QtGui/QPainter>
#include <QtGui/QStandardItem>
#include <QtTest/QTest>
#include <QtWidgets/QAbstractItemView>
#include <QtWidgets/QAbstractScrollArea>
#include <QtWidgets/QApplication>
#include <QtWidgets/QCompleter>
#include <QtWidgets/QLabel>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QListView>
#include <QtWidgets/QMenu>
#include <QtWidgets/QMenuBar>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QToolButton>

using namespace tovra;
using namespace tovra::test;

namespace {

std::vector<QString> strings(std::initializer_list<const char *> texts)
{
    std::vector<QString> out;
    for (const char *text : texts)
        out.push_back(QString::fromUtf8(text));
    return out;
}

Tag namedTag(const QString &id, const QString &name)
{
    Tag tag;
    tag.id = id;
    tag.name = name;
    return tag;
}

} // namespace

TEST(NoteTagsText, NamesSplitAtCommasAndLoseOnlySpacesAtTheirEnds)
{
    struct Case {
        const char *typed;
        std::vector<QString> names;
    };
    const Case cases[] = {
        {"a, ,b , c", strings({"a", "b", "c"})},
        {"", {}},
        {" \t ,, ", {}},
        {"Trip 2026,", strings({"Trip 2026"})},
        {"x,x", strings({"x", "x"})},                      // repeats stay; the store makes one tag
        {"\u3000wide\u00a0", strings({"wide"})},            // any width of space
        {"two\nlines", strings({"two\nlines"})},            // line breaks are the store's to refuse
        {"Mixed Case", strings({"Mixed Case"})},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.typed);
        EXPECT_EQ(NoteTagsField::names(QString::fromUtf8(c.typed)), c.names);
    }
}

TEST(NoteTagsText, SuggestionsArePrefixesInTheLibrarysOrderAtMostEightAndNeverTheNotesOwn)
{
    std::vector<Tag> tags{namedTag(QStringLiteral("alpha"), QStringLiteral("Alpha")),
                          namedTag(QStringLiteral("beta"), QStringLiteral("Beta alpha"))};
    for (int i = 0; i < 10; ++i)
        tags.push_back(namedTag(QStringLiteral("al%1").arg(i), QStringLiteral("ALP %1").arg(i)));
    struct Case {
        const char *typed;
        std::vector<QString> owned;
        std::vector<QString> names;
    };
    const Case cases[] = {
        {"al", {}, strings({"Alpha", "ALP 0", "ALP 1", "ALP 2", "ALP 3", "ALP 4", "ALP 5", "ALP 6"})},
        {"  aLp 1 ", {}, strings({"ALP 1"})},
        {"al", strings({"alpha", "al0", "al1"}), strings({"ALP 2", "ALP 3", "ALP 4", "ALP 5", "ALP 6", "ALP 7", "ALP 8", "ALP 9"})},
        {"pha", {}, {}}, // inside a name is no match
        {"   ", {}, {}},
        {"beta a", {}, strings({"Beta alpha"})},
        {"beta", strings({"beta"}), {}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.typed);
        std::vector<QString> names;
        for (const Tag &tag : NoteTagsField::suggestions(QString::fromUtf8(c.typed), tags, c.owned))
            names.push_back(tag.name);
        EXPECT_EQ(names, c.names);
    }
}

namespace {

// The main window showing one note, and its header's tags field.
class TagsField : public OneNoteWindow {
protected:
    void SetUp() override
    {
        openWindow(QStringLiteral("Trip to the coast"), paragraphs({QStringLiteral("Pack the tent.")}), QSize(1240, 820));
        field = select(noteID)->header()->tagsField();
        ASSERT_TRUE(field);
    }
    QStringList chips() const
    {
        QStringList names;
        for (QWidget *chip : field->findChildren<QWidget *>(QStringLiteral("tagChip")))
            names << chip->findChild<QLabel *>()->text();
        return names;
    }
    // Types into the field as the user would, then presses Return.
    void type(const QString &text, bool submit = true)
    {
        QTest::keyClicks(field->textField(), text);
        if (submit)
            QTest::keyClick(field->textField(), Qt::Key_Return);
    }
    std::optional<Tag> tagNamed(const QString &name) const
    {
        for (const Tag &tag : model->organization().tags())
            if (tag.name == name)
                return tag;
        return std::nullopt;
    }

    NoteTagsField *field = nullptr;
};

} // namespace

TEST_F(TagsField, CommasAndReturnCommitAndAPasteAddsItsNamesInOrderWithOneRead)
{
    EXPECT_EQ(field->textField()->placeholderText(), QStringLiteral("Add tags"));
    type(QStringLiteral("travel,"), false);
    EXPECT_TRUE(field->textField()->text().isEmpty()) << "the comma commits at once";
    type(QStringLiteral("2026"));
    awaitUntil([&] { return chips().size() == 2; });
    EXPECT_EQ(chips(), QStringList({QStringLiteral("2026"), QStringLiteral("travel")}));
    EXPECT_EQ(field->textField()->placeholderText(), QStringLiteral("Add"));

    type(QStringLiteral("  \t"));
    EXPECT_TRUE(field->textField()->text().isEmpty());
    QCoreApplication::processEvents();
    EXPECT_EQ(model->organization().tags().size(), 2u) << "blank Return adds nothing";

    // Only reads that show a pasted name count: one the earlier commits asked for may still land.
    int reads = 0;
    QObject::connect(field, &NoteTagsField::loaded, field, [&] {
        const QStringList shown = chips();
        if (shown.contains(QStringLiteral("item 10")) || shown.contains(QStringLiteral("item 2"))
            || shown.contains(QStringLiteral("cove")))
            ++reads;
    });
    field->textField()->insert(QStringLiteral("item 10, ,item 2 , cove"));
    EXPECT_TRUE(field->textField()->text().isEmpty());
    awaitUntil([&] { return chips().size() == 5; });
    for (int i = 0; i < 20; ++i)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    EXPECT_EQ(reads, 1) << "one read after the last name, none per name";
    EXPECT_EQ(chips(), QStringList({QStringLiteral("2026"), QStringLiteral("cove"), QStringLiteral("item 2"),
                                    QStringLiteral("item 10"), QStringLiteral("travel")}))
        << "numbers by their value";
    ASSERT_TRUE(tagNamed(QStringLiteral("item 10")) && tagNamed(QStringLiteral("item 2")) && tagNamed(QStringLiteral("cove")));
    EXPECT_LT(tagNamed(QStringLiteral("item 10"))->createdAt, tagNamed(QStringLiteral("item 2"))->createdAt);
    EXPECT_LT(tagNamed(QStringLiteral("item 2"))->createdAt, tagNamed(QStringLiteral("cove"))->createdAt);
}

TEST_F(TagsField, RefusedNamesShowTheStoresSentenceWhileTheOthersGoIn)
{
    await(model->organization().addTag(QStringLiteral("Travel"), {noteID}));
    awaitUntil([&] { return chips().size() == 1; });
    // Taken off with its chip's button, then typed back in other letter case and width.
    ASSERT_EQ(field->removeButtons().size(), 1u);
    EXPECT_EQ(field->removeButtons()[0]->accessibleName(), QStringLiteral("Remove tag Travel"));
    field->removeButtons()[0]->click();
    awaitUntil([&] { return chips().isEmpty(); });
    field->textField()->insert(QStringLiteral("\uff34\uff32\uff21\uff36\uff25\uff2c"));
    QTest::keyClick(field->textField(), Qt::Key_Return);
    awaitUntil([&] { return chips().size() == 1; });
    EXPECT_EQ(chips(), QStringList({QStringLiteral("Travel")}));
    EXPECT_EQ(model->organization().tags().size(), 1u) << "the existing tag is attached, none is made";

    struct Case {
        QString typed;
        QStringList added;
        const char *error;
    };
    const Case cases[] = {
        {QStringLiteral("say \"hi\", kept"), {QStringLiteral("kept")},
         "Tag names can't contain commas or double quotes, or be longer than 100 characters."},
        {QString(101, u'y') + QStringLiteral(",") + QString(100, u'x'), {QString(100, u'x')},
         "Tag names can't contain commas or double quotes, or be longer than 100 characters."},
    };
    // The field reads the note's tags once the commit's last name is in, whatever the store said
    // to each: the wait ends on that read, so what the store did shows in the checks below. A
    // read after the refusal's sentence that ends once the names are in is that one (or a later
    // one): none starts while names go in, but one started before them (the list row catching up
    // with the step before) can end meanwhile.
    QObject watching;
    int readsAfterTheRefusal = 0;
    QObject::connect(field, &NoteTagsField::loaded, &watching, [&] {
        if (model->presentation().errorMessage() && !field->isCommitting())
            ++readsAfterTheRefusal;
    });
    for (const Case &c : cases) {
        SCOPED_TRACE(c.typed.left(20).toStdString());
        model->presentation().setErrorMessage(std::nullopt);
        readsAfterTheRefusal = 0;
        const qsizetype before = chips().size();
        field->textField()->insert(c.typed);
        QTest::keyClick(field->textField(), Qt::Key_Return);
        awaitUntil([&] { return readsAfterTheRefusal > 0; });
        EXPECT_EQ(model->presentation().errorMessage(), QString::fromUtf8(c.error));
        EXPECT_EQ(chips().size(), before + c.added.size()) << chips().join(u',').toStdString();
        for (const QString &name : c.added)
            EXPECT_TRUE(chips().contains(name));
    }
}

// A click right after chips are made finds their buttons at their size, however often they
// were made in that turn: read into a strip that showed none, then made twice over at once.
TEST_F(TagsField, ChipsMadeAgainAreAtTheirSizeAtOnce)
{
    settleLayouts();
    // Each button's size where a click at its middle reaches it, else an empty size.
    const auto reachable = [&] {
        std::vector<QSize> sizes;
        for (QToolButton *button : field->removeButtons()) {
            const QPoint middle = button->mapTo(window.get(), button->rect().center());
            sizes.push_back(button->isVisible() && window->childAt(middle) == button ? button->size() : QSize());
        }
        return sizes;
    };
    std::optional<std::vector<QSize>> whenRead;
    QObject::connect(field, &NoteTagsField::loaded, field, [&] {
        if (!whenRead && field->removeButtons().size() == 2)
            whenRead = reachable();
    });
    // The library's tags made, the note tagged behind the field's back, then read in one go.
    for (const char *name : {"travel", "2026"})
        await(model->organization().createTag(QString::fromLatin1(name), std::nullopt));
    awaitUntil([&] { return model->organization().tags().size() == 2; });
    for (const Tag &tag : model->organization().tags())
        await(model->store().organization().addTag(tag.id, {noteID}));
    ASSERT_TRUE(chips().isEmpty());
    field->load();
    awaitUntil([&] { return whenRead.has_value(); });
    emit model->organization().tagsChanged();
    emit model->organization().tagsChanged();
    const std::vector<QSize> madeTwice = reachable();
    settleLayouts();
    const std::vector<QSize> settled = reachable();
    ASSERT_EQ(settled.size(), 2u);
    for (const QSize &size : settled)
        EXPECT_FALSE(size.isEmpty());
    EXPECT_EQ(*whenRead, settled) << "read into a strip that showed no chips";
    EXPECT_EQ(madeTwice, settled) << "made twice in one turn";

    emit model->organization().tagsChanged();
    emit model->organization().tagsChanged();
    QTest::mouseClick(field->removeButtons()[0], Qt::LeftButton);
    awaitUntil([&] { return chips().size() == 1; });
}

// The note's row may show a tag gone before the chips do (a newer answer came first): taking
// the tag off with its chip's button still takes the chip away.
TEST_F(TagsField, ARemovalTheRowAlreadyShowsStillTakesTheChipOff)
{
    type(QStringLiteral("travel, 2026"));
    awaitUntil([&] { return chips().size() == 2; });
    const QString gone = tagNamed(QStringLiteral("2026"))->id;
    int reads = 0;
    QObject::connect(field, &NoteTagsField::loaded, field, [&] { ++reads; });
    const NoteItemPtr row = model->noteList().item(noteID);
    ASSERT_TRUE(row);
    std::vector<QString> ahead = row->tagIDs();
    std::erase(ahead, gone);
    row->setTagIDs(ahead);
    awaitUntil([&] { return reads == 1; }); // the store still has the tag
    ASSERT_EQ(chips().size(), 2);
    QToolButton *remove = nullptr;
    for (QToolButton *button : field->removeButtons())
        if (button->parentWidget()->property("tagID").toString() == gone)
            remove = button;
    ASSERT_TRUE(remove);
    QTest::mouseClick(remove, Qt::LeftButton);
    awaitUntil([&] { return chips() == QStringList({QStringLiteral("travel")}); });
    EXPECT_EQ(row->tagIDs(), ahead);
}

// A committed name leaves no step in the field's own history: Ctrl+Z after the chip's removal
// brings back neither the typed name nor its suggestions, and the removal has no undo step.
TEST_F(TagsField, UndoAfterARemovalShowsNoTypedNameAgain)
{
    field->textField()->setFocus();
    type(QStringLiteral("work"));
    awaitUntil([&] { return chips() == QStringList({QStringLiteral("work")}); });
    ASSERT_EQ(field->removeButtons().size(), 1u);
    // The remove mark in bold caption 2, smaller than the tag's name in the callout font.
    const QFont mark = field->removeButtons().front()->font();
    const QFont name = field->findChild<QWidget *>(QStringLiteral("tagChip"))->findChild<QLabel *>()->font();
    EXPECT_TRUE(mark.bold());
    EXPECT_LT(mark.pointSizeF(), name.pointSizeF());
    QTest::mouseClick(field->removeButtons().front(), Qt::LeftButton);
    awaitUntil([&] { return chips().isEmpty(); });
    field->textField()->setFocus();
    QTest::keyClick(field->textField(), Qt::Key_Z, Qt::ControlModifier);
    QCoreApplication::processEvents();
    EXPECT_EQ(field->textField()->text(), QString());
    EXPECT_FALSE(field->completer()->popup()->isVisible());
    EXPECT_FALSE(field->textField()->isUndoAvailable());
    // Typing after a commit still undoes as typing does.
    type(QStringLiteral("ho"), false);
    QTest::keyClick(field->textField(), Qt::Key_Z, Qt::ControlModifier);
    EXPECT_NE(field->textField()->text(), QStringLiteral("ho"));
}

TEST_F(TagsField, EditTagsFocusesTheFieldAndATrashedNoteShowsChipsOnly)
{
    await(model->organization().addTag(QStringLiteral("coast"), {noteID}));
    awaitUntil([&] { return chips().size() == 1; });
    window->activateWindow();
    QApplication::setActiveWindow(window.get());
    QAction *editTags = window->commands().menu(QStringLiteral("Note"))->findChild<QAction *>(QStringLiteral("editTags"));
    ASSERT_TRUE(editTags);
    EXPECT_EQ(editTags->shortcut(), QKeySequence(Qt::ControlModifier | Qt::MetaModifier | Qt::Key_T));
    editTags->trigger();
    EXPECT_EQ(QApplication::focusWidget(), field->textField());

    await(model->notes().trashNotes({noteID}));
    model->noteList().setScope(NoteScope::trash());
    awaitUntil([&] { return model->noteList().item(noteID) != nullptr; });
    field = select(noteID)->header()->tagsField();
    awaitUntil([&] { return detail->session()->isTrashed() && chips().size() == 1; });
    EXPECT_TRUE(field->isReadOnly());
    EXPECT_FALSE(field->textField()->isVisible());
    for (QToolButton *remove : field->removeButtons())
        EXPECT_FALSE(remove->isVisible());
}

TEST_F(TagsField, ScreenOfChipsAndOpenSuggestions)
{
    for (const char *name : {"travel", "trail", "trains", "2026"})
        await(model->organization().addTag(QString::fromUtf8(name), {noteID}));
    await(model->organization().setTagColor(tagNamed(QStringLiteral("travel"))->id, QStringLiteral("#BEDCF4")));
    await(model->organization().setTagColor(tagNamed(QStringLiteral("2026"))->id, QStringLiteral("#7A3EB1")));
    await(model->organization().removeTag(tagNamed(QStringLiteral("trains"))->id, {noteID}));
    await(model->organization().removeTag(tagNamed(QStringLiteral("trail"))->id, {noteID}));
    awaitUntil([&] { return chips().size() == 2; });

    window->activateWindow();
    QApplication::setActiveWindow(window.get());
    field->textField()->setFocus();
    type(QStringLiteral("tr"), false);
    QAbstractItemView *popup = field->completer()->popup();
    awaitUntil([&] { return popup->isVisible(); });
    QStringList offered;
    for (int row = 0; row < popup->model()->rowCount(); ++row)
        offered << popup->model()->index(row, 0).data().toString();
    EXPECT_EQ(offered, QStringList({QStringLiteral("trail"), QStringLiteral("trains")})) << "never a tag the note has";

    // The header with the suggestion list below the field, where it opens on a screen wide
    // enough (the offscreen screen is narrower than the window and pushes it left).
    NoteHeader *header = detail->pane()->header();
    QLineEdit *text = field->textField();
    const QPoint at = text->mapTo(header, QPoint(0, text->height()));
    QPixmap screen(header->width(), std::max(header->height(), at.y() + popup->height()));
    screen.fill(header->palette().color(QPalette::Base));
    QPainter painter(&screen);
    painter.drawPixmap(0, 0, header->grab());
    painter.drawPixmap(at, popup->grab());
    painter.end();
    EXPECT_TRUE(saveScreen(screen, QStringLiteral("note-header-tags.png"), {header, popup}));
}

// Keys as typed reach the open suggestion list first, as on the desktop: a Return there takes the
// highlighted tag alone, or the typed text when none is highlighted; a click only completes.
TEST_F(TagsField, ReturnInTheSuggestionsTakesTheHighlightedTagAndAClickCompletes)
{
    for (const char *name : {"trail", "trains"})
        await(model->organization().createTag(QString::fromUtf8(name), std::nullopt));
    awaitUntil([&] { return model->organization().tags().size() == 2; });
    window->activateWindow();
    QApplication::setActiveWindow(window.get());
    QAbstractItemView *popup = field->completer()->popup();
    const auto typeIntoWindow = [&](const char *text) {
        field->textField()->setFocus();
        for (const char *c = text; *c; ++c)
            QTest::keyClick(window->windowHandle(), *c);
        awaitUntil([&] { return popup->isVisible(); });
    };

    struct Case {
        std::vector<Qt::Key> keys; // after typing "tr", the last one a Return
        const char *added;
    };
    const Case cases[] = {
        {{Qt::Key_Down, Qt::Key_Return}, "trail"},
        {{Qt::Key_Down, Qt::Key_Down, Qt::Key_Enter}, "trains"},
        {{Qt::Key_Return}, "tr"}, // nothing highlighted: the name as typed
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.added);
        for (const QString &shown : chips())
            field->remove(tagNamed(shown)->id);
        awaitUntil([&] { return chips().isEmpty(); });
        typeIntoWindow("tr");
        for (const Qt::Key key : c.keys)
            QTest::keyClick(window->windowHandle(), key);
        awaitUntil([&] { return !chips().isEmpty(); });
        EXPECT_EQ(chips(), QStringList({QString::fromUtf8(c.added)}));
        EXPECT_FALSE(popup->isVisible());
        if (std::string_view(c.added) != "tr") {
            EXPECT_FALSE(tagNamed(QStringLiteral("tr"))) << "the typed prefix made no tag";
        }
        ASSERT_EQ(field->textField()->text(), QString()) << "the field empties after the commit";
    }

    // A click on a suggestion puts its name in the field and adds nothing yet; Return adds it.
    for (const QString &shown : chips())
        field->remove(tagNamed(shown)->id);
    awaitUntil([&] { return chips().isEmpty(); });
    const std::size_t tagsBefore = model->organization().tags().size();
    typeIntoWindow("tra");
    const QModelIndex trains = popup->model()->index(1, 0);
    ASSERT_EQ(trains.data().toString(), QStringLiteral("trains"));
    QTest::mouseClick(popup->viewport(), Qt::LeftButton, {}, popup->visualRect(trains).center());
    awaitUntil([&] { return !popup->isVisible(); });
    EXPECT_EQ(field->textField()->text(), QStringLiteral("trains"));
    EXPECT_EQ(model->organization().tags().size(), tagsBefore);
    QTest::keyClick(window->windowHandle(), Qt::Key_Return);
    awaitUntil([&] { return !chips().isEmpty(); });
    EXPECT_EQ(chips(), QStringList({QStringLiteral("trains")}));
    EXPECT_EQ(model->organization().tags().size(), tagsBefore);
}

TEST_F(TagsField, ManyTagsScrollInTheirRowAndNeverWidenThePane)
{
    QWidget *pane = detail->pane();
    type(QStringLiteral("destination 1"));
    awaitUntil([&] { return chips().size() == 1; });
    settleLayouts();
    const int paneBefore = pane->width();
    const int fieldLeast = field->minimumSizeHint().width();
    QStringList names;
    for (int i = 2; i <= 14; ++i)
        names << QStringLiteral("destination %1").arg(i);
    field->textField()->insert(names.join(u','));
    // The library's tags are read again as each name goes in: wait for the last read.
    awaitUntil([&] {
        settleLayouts();
        return chips().size() == 14 && field->minimumSizeHint().width() == fieldLeast;
    });
    EXPECT_EQ(pane->width(), paneBefore) << "more chips scroll instead of widening the pane";
    EXPECT_TRUE(field->textField()->isVisible());
    EXPECT_GE(field->textField()->width(), 60) << "the field keeps its least width";

    // The keyboard reaches the last chip, which comes into view.
    QAbstractScrollArea *strip = field->findChild<QAbstractScrollArea *>(QStringLiteral("tagChips"));
    ASSERT_TRUE(strip);
    const auto inView = [&](QWidget *button) {
        return strip->viewport()->rect().contains(button->mapTo(strip->viewport(), button->rect().center()));
    };
    EXPECT_FALSE(inView(field->removeButtons().back()));
    // A mark at each edge past which chips hide, and only there.
    QWidget *before = strip->findChild<QWidget *>(QStringLiteral("tagsHiddenBefore"));
    QWidget *after = strip->findChild<QWidget *>(QStringLiteral("tagsHiddenAfter"));
    ASSERT_TRUE(before && after);
    EXPECT_FALSE(before->isVisible()) << "nothing is hidden before the first chip";
    EXPECT_TRUE(after->isVisible()) << "the last chips are hidden";
    EXPECT_GE(after->geometry().right(), strip->width() - 1);
    // A mark lies beside the chips, never over the part of a remove button that shows.
    const auto markOverAButton = [&] {
        for (QToolButton *button : field->removeButtons()) {
            const QRect shown = QRect(button->mapTo(strip, QPoint(0, 0)), button->size()).intersected(strip->viewport()->geometry());
            for (QWidget *mark : {before, after})
                if (mark->isVisible() && !shown.isEmpty() && shown.intersects(mark->geometry()))
                    return true;
        }
        return false;
    };
    // The room beside a mark is made on the turn after the mark shows.
    const auto awaitRoomForTheMarks = [&] {
        awaitUntil([&] {
            settleLayouts();
            return !markOverAButton();
        });
    };
    const auto marksClear = [&](const char *where) {
        for (QToolButton *button : field->removeButtons()) {
            const QRect shown = QRect(button->mapTo(strip, QPoint(0, 0)), button->size()).intersected(strip->viewport()->geometry());
            for (QWidget *mark : {before, after})
                if (mark->isVisible() && !shown.isEmpty()) {
                    EXPECT_FALSE(shown.intersects(mark->geometry())) << where << ": " << mark->objectName().toStdString();
                }
        }
    };
    awaitRoomForTheMarks();
    marksClear("at the start");
    EXPECT_TRUE(saveScreen(*detail->pane()->header(), QStringLiteral("note-header-many-tags.png"), Widths::asShown));
    window->activateWindow();
    QApplication::setActiveWindow(window.get());
    awaitUntil([&] {
        const std::vector<QToolButton *> buttons = field->removeButtons();
        if (buttons.size() != 14)
            return false;
        if (QApplication::focusWidget() != buttons.back()) {
            buttons[12]->setFocus();
            QTest::keyClick(buttons[12], Qt::Key_Tab);
        }
        return QApplication::focusWidget() == buttons.back() && inView(buttons.back());
    });
    EXPECT_TRUE(before->isVisible()) << "the first chips scrolled out of view";
    EXPECT_FALSE(after->isVisible()) << "the last chip is in view";
    EXPECT_LE(before->x(), 0);
    awaitRoomForTheMarks();
    marksClear("at the end");
    EXPECT_TRUE(saveScreen(*detail->pane()->header(), QStringLiteral("note-header-many-tags-end.png"), Widths::asShown));
    {
        const DarkScheme scheme;
        EXPECT_TRUE(saveScreen(*detail->pane()->header(), QStringLiteral("note-header-many-tags-end-dark.png"),
                               Widths::asShown));
    }

    // With room for every chip, no mark.
    for (int i = 14; i >= 3; --i)
        field->remove(tagNamed(QStringLiteral("destination %1").arg(i))->id);
    awaitUntil([&] {
        settleLayouts();
        return chips().size() == 2;
    });
    EXPECT_FALSE(before->isVisible());
    EXPECT_FALSE(after->isVisible());
}

namespace {

class Walkthrough : public OneNoteWindow {
protected:
    void SetUp() override
    {
        auto other = model->store().notes().createNote(std::nullopt, QStringLiteral("Packing list"),
                                                       paragraphs({QStringLiteral("Tent")}));
        await(other);
        otherID = resultOf(other).id;
        openWindow(QStringLiteral("Trip to the coast"), paragraphs({QStringLiteral("Leave on Friday.")}), QSize(1240, 820));
    }
    QString otherID;
};

} // namespace

// A new user tags a note from the keyboard, takes a tag off, then pins two notes at once.
TEST_F(Walkthrough, TagANoteFromTheKeyboardThenPinTwoNotes)
{
    NoteTagsField *field = select(noteID)->header()->tagsField();
    window->activateWindow();
    QApplication::setActiveWindow(window.get());
    detail->pane()->header()->titleField()->setFocus();
    QTest::keyClick(window.get(), Qt::Key_T, Qt::ControlModifier | Qt::MetaModifier);
    ASSERT_EQ(QApplication::focusWidget(), field->textField()) << "Ctrl+Meta+T moves the focus into the tags field";
    QTest::keyClicks(QApplication::focusWidget(), QStringLiteral("travel, 2026"));
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
    const auto chipCount = [&] { return field->findChildren<QWidget *>(QStringLiteral("tagChip")).size(); };
    awaitUntil([&] { return chipCount() == 2; });
    SidebarView *sidebar = window->findChild<SidebarView *>();
    for (const Tag &tag : model->organization().tags())
        EXPECT_TRUE(sidebar->row(NoteScope::tag(tag.id))) << tag.name.toStdString();
    EXPECT_EQ(model->organization().tags().size(), 2u);
    QTest::mouseClick(field->removeButtons()[0], Qt::LeftButton);
    awaitUntil([&] { return chipCount() == 1; });
    EXPECT_FALSE(model->presentation().errorMessage());

    // Ctrl+click the other note in the list.
    QAbstractItemView *rows = window->findChild<NoteListView *>()->rows();
    QModelIndex other;
    for (int row = 0; row < rows->model()->rowCount(); ++row)
        if (model->noteList().items()[std::size_t(row)]->id() == otherID)
            other = rows->model()->index(row, 0);
    ASSERT_TRUE(other.isValid());
    QTest::mouseClick(rows->viewport(), Qt::LeftButton, Qt::ControlModifier, rows->visualRect(other).center());
    awaitUntil([&] { return detail->shown()->objectName() == QStringLiteral("multipleSelection"); });
    MultiSelectionView *several = detail->multipleSelection();
    EXPECT_EQ(several->title()->text(), QStringLiteral("2 Notes Selected"));
    EXPECT_EQ(several->pinButton()->text(), QStringLiteral("Pin"));
    QTest::mouseClick(several->pinButton(), Qt::LeftButton);
    awaitUntil([&] { return model->noteList().item(noteID)->isPinned() && model->noteList().item(otherID)->isPinned(); });
    EXPECT_EQ(several->pinButton()->text(), QStringLiteral("Unpin"));
}
