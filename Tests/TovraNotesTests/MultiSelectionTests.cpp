/*
 * Drives the pane that stands in for the editor while several notes are selected, through its
 * buttons, menus and dialogs, and checks the result in the model and the store. The fixture opens
 * a window over three notes and selects two, so the third shows whether an action reached too far.
 * Tests change the selection, scope or search on the model, then wait with awaitUntil for lists
 * and views to catch up before reading them. Two tests build the view on its own instead, to give
 * it ids that the list's selection would not.
 */
#include "PaneTestSupport.h"
#include "TestSupport.h"

#include "TovraNotes/Views/List/NoteListView.h"
#include "TovraNotes/Views/NotePane/MultiSelectionView.h"
#include "TovraNotes/Views/Common/NameSheet.h"
#include "TovraFoundation/UserText.h"
#include "TovraPlatform/Continuation.h"

#include <QtGui/QTextDocument>

#include <QtWidgets/QLabel>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QMenu>
#include <QtWidgets/QMessageBox>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QToolButton>
#include <QtTest/QTest>
#include <QtWidgets/QApplication>

using namespace tovra;
using namespace tovra::test;

namespace {

// The main window over three notes, two of them selected.
class Several : public OneNoteWindow {
protected:
    // The two extra notes are stored before the window opens with the third, and the wait for
    // three rows lets the tests look up list items by id straight away. ids then holds "Trip to
    // the coast" and "Packing list"; "Tide tables" stays out as the control.
    void SetUp() override
    {
        for (const char *title : {"Packing list", "Tide tables"}) {
            auto made = model->store().notes().createNote(std::nullopt, QString::fromUtf8(title),
                                                          paragraphs({QStringLiteral("-")}));
            await(made);
            others.push_back(resultOf(made).id);
        }
        openWindow(QStringLiteral("Trip to the coast"), paragraphs({QStringLiteral("Leave on Friday.")}), QSize(1240, 820));
        awaitUntil([&] { return model->noteList().items().size() == 3; });
        ids = {noteID, others[0]};
    }
    // Sets the selection on the model and returns once the detail area shows the
    // multiple-selection page. Both notes must be in the scope now listed, so tests call it again
    // after changing scope.
    MultiSelectionView *selectBoth()
    {
        model->presentation().setSelection({ids[0], ids[1]});
        awaitUntil([&] { return detail->shown()->objectName() == QStringLiteral("multipleSelection"); });
        return detail->multipleSelection();
    }
    // Menu texts in order, with "-" for a divider, so one comparison checks both the entries and
    // where the divider falls.
    static QStringList entries(QToolButton *button)
    {
        QStringList out;
        for (QAction *action : button->menu()->actions())
            out << (action->isSeparator() ? QStringLiteral("-") : action->text());
        return out;
    }
    // Reads the list's row, not the store, and dereferences it unchecked: the note has to be
    // listed in the current scope. The same holds for carries().
    bool pinned(const QString &id) const { return model->noteList().item(id)->isPinned(); }
    bool carries(const QString &id, const QString &tagID) const
    {
        const std::vector<QString> &tags = model->noteList().item(id)->tagIDs();
        return std::find(tags.begin(), tags.end(), tagID) != tags.end();
    }

    // In creation order: others[0] is "Packing list", others[1] is "Tide tables".
    std::vector<QString> others;
    std::vector<QString> ids;
};

} // namespace

TEST_F(Several, EachScopeOffersItsActionsUnderTheCount)
{
    MultiSelectionView *view = selectBoth();
    EXPECT_EQ(view->ids().size(), 2u);
    EXPECT_EQ(view->title()->text(), QStringLiteral("2 Notes Selected"));
    EXPECT_EQ(entries(view->tagsButton()), QStringList({QStringLiteral("New Tag\u2026")})) << "no tags: no divider";
    EXPECT_EQ(entries(view->notebookButton()), QStringList({model->organization().notebooks()[0].name}));
    for (QWidget *shown : std::initializer_list<QWidget *>{view->notebookButton(), view->tagsButton(), view->pinButton(), view->trashButton()})
        EXPECT_TRUE(shown->isVisible()) << shown->objectName().toStdString();
    EXPECT_FALSE(view->restoreButton()->isVisible());
    await(model->organization().createTag(QStringLiteral("coast"), std::nullopt));
    EXPECT_EQ(entries(view->tagsButton()), QStringList({QStringLiteral("coast"), QStringLiteral("-"), QStringLiteral("New Tag\u2026")}));
    EXPECT_TRUE(saveScreen(*window, QStringLiteral("multi-selection.png")));
    // Made while one note hides the view: its menus catch up when it shows again.
    model->presentation().setSelection({ids[0]});
    // The tag must be made after the view is hidden, or the menu could be updated while still
    // visible and the catching up on show would go untested.
    awaitUntil([&] { return !view->isVisible(); });
    await(model->organization().createTag(QStringLiteral("dunes"), std::nullopt));
    view = selectBoth();
    EXPECT_EQ(entries(view->tagsButton()),
              QStringList({QStringLiteral("coast"), QStringLiteral("dunes"), QStringLiteral("-"), QStringLiteral("New Tag\u2026")}));

    view->trashButton()->click();
    // Two of the three notes went to the Trash, so one row is left here and two are expected in
    // the Trash scope.
    awaitUntil([&] { return model->noteList().items().size() == 1; });
    model->noteList().setScope(NoteScope::trash());
    awaitUntil([&] { return model->noteList().items().size() == 2; });
    view = selectBoth();
    EXPECT_TRUE(view->restoreButton()->isVisible());
    EXPECT_TRUE(view->deleteButton()->isVisible());
    EXPECT_EQ(view->deleteButton()->text(), QStringLiteral("Delete Permanently\u2026"));
    for (QWidget *hidden : std::initializer_list<QWidget *>{view->notebookButton(), view->tagsButton(), view->pinButton(), view->trashButton()})
        EXPECT_FALSE(hidden->isVisible()) << hidden->objectName().toStdString();
    EXPECT_TRUE(saveScreen(*window, QStringLiteral("multi-selection-trash.png")));

    view->deleteButton()->click();
    QMessageBox *confirm = view->deleteConfirmation();
    ASSERT_TRUE(confirm);
    EXPECT_EQ(confirm->text(), QStringLiteral("Delete 2 notes permanently?"));
    EXPECT_EQ(confirm->informativeText(), QStringLiteral("This can't be undone."));
    EXPECT_EQ(confirm->windowModality(), Qt::WindowModal);
    // Return, as typed on the question, cancels.
    EXPECT_EQ(confirm->defaultButton(), confirm->button(QMessageBox::Cancel));
    confirm->activateWindow();
    // The focus widget is null until one of the application's windows is active, so the key press
    // below has to wait for the question to take the focus.
    awaitUntil([&] { return QApplication::focusWidget() && confirm->isAncestorOf(QApplication::focusWidget()); });
    EXPECT_EQ(QApplication::focusWidget(), confirm->button(QMessageBox::Cancel));
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
    awaitUntil([&] { return !view->deleteConfirmation(); });
    EXPECT_EQ(model->noteList().items().size(), 2u) << "cancelled: nothing deleted";

    view->restoreButton()->click();
    // The list still shows the Trash, so it empties when both notes are restored.
    awaitUntil([&] { return model->noteList().items().empty(); });
}

// Names read as the characters they are: in a menu an "&" is no shortcut letter, and in a
// tooltip markup is not drawn.
TEST_F(Several, NamesInMenusAndToolTipsShowAsTyped)
{
    const QString names[] = {QStringLiteral("R&D"), QStringLiteral("<b>bold</b>"), QStringLiteral("Fish &amp; Chips"),
                             QStringLiteral("Plain")};
    // Gives the text a reader would see, choosing between plain and rich text by Qt's own guess.
    // An unescaped "<b>bold</b>" would be taken as markup and come back as "bold".
    const auto shownInToolTip = [](const QString &tip) {
        if (!Qt::mightBeRichText(tip))
            return tip;
        QTextDocument document;
        document.setHtml(tip);
        return document.toPlainText();
    };
    for (const QString &name : names) {
        SCOPED_TRACE(name.toStdString());
        // An action with no icon text of its own derives it from its text by dropping the shortcut
        // marker. A raw "R&D" would come back as "RD"; "R&&D" comes back as "R&D".
        EXPECT_EQ(QAction(asMenuText(name)).iconText(), name);
        EXPECT_EQ(shownInToolTip(asPlainToolTip(name)), name);
        // The line break has to survive too: in HTML a bare newline collapses into a space.
        EXPECT_EQ(shownInToolTip(asPlainToolTip(name + QStringLiteral("\nsecond line"))), name + QStringLiteral("\nsecond line"));
        await(model->organization().createTag(name, std::nullopt));
        await(model->organization().createNotebook(name, std::nullopt));
    }
    // A new notebook is shown; the two notes are listed again in All Notes.
    await(model->noteList().setScope(NoteScope::all()));
    awaitUntil([&] { return model->noteList().listedRow(ids[0]) >= 0 && model->noteList().listedRow(ids[1]) >= 0; });
    MultiSelectionView *view = selectBoth();
    // Unlike entries(), this reads iconText(), because text() still carries the doubled "&" and
    // would not equal the typed name.
    const auto shown = [](QToolButton *button) {
        QStringList out;
        for (QAction *action : button->menu()->actions())
            if (!action->isSeparator())
                out << action->iconText();
        return out;
    };
    const QStringList tags = shown(view->tagsButton());
    const QStringList notebooks = shown(view->notebookButton());
    for (const QString &name : names) {
        EXPECT_TRUE(tags.contains(name)) << name.toStdString() << " in " << tags.join(u'|').toStdString();
        EXPECT_TRUE(notebooks.contains(name)) << name.toStdString() << " in " << notebooks.join(u'|').toStdString();
    }
}

TEST_F(Several, PinAndTagTogglesHoldOnlyWhenEveryNoteHasARowThatSaysSo)
{
    // Only the first note gets the tag and the pin, which makes the selection mixed for both
    // toggles.
    await(model->organization().addTag(QStringLiteral("coast"), {ids[0]}));
    const QString coast = model->organization().tags()[0].id;
    await(model->notes().setPinned({ids[0]}, true));

    // A note without a row counts as neither pinned nor tagged.
    MultiSelectionView lone(model->notes(), model->organization(), model->noteList(), model->search());
    lone.setIDs({ids[0], QStringLiteral("no-such-note")});
    // The first note is pinned, so it is the id without a row that keeps the button at "Pin".
    EXPECT_EQ(lone.pinButton()->text(), QStringLiteral("Pin"));
    EXPECT_FALSE(lone.allCarry(coast));
    // With no ids the two checks part: allPinned() is true, while allCarry() is false.
    lone.setIDs({});
    EXPECT_TRUE(lone.allPinned()) << "nothing stops the walk";
    EXPECT_FALSE(lone.allCarry(coast));

    MultiSelectionView *view = selectBoth();
    // From a mixed selection the first trigger adds the tag where it is lacking, and the second
    // takes it off both notes.
    QAction *toggle = view->tagsButton()->menu()->actions()[0];
    EXPECT_FALSE(toggle->isChecked());
    toggle->trigger();
    awaitUntil([&] { return carries(ids[0], coast) && carries(ids[1], coast); });
    // Fetched again from the menu, since the earlier pointer would dangle if the menu had been
    // refilled after the change.
    toggle = view->tagsButton()->menu()->actions()[0];
    EXPECT_TRUE(toggle->isChecked());
    toggle->trigger();
    awaitUntil([&] { return !carries(ids[0], coast) && !carries(ids[1], coast); });

    EXPECT_EQ(view->pinButton()->text(), QStringLiteral("Pin"));
    view->pinButton()->click();
    awaitUntil([&] { return pinned(ids[0]) && pinned(ids[1]); });
    EXPECT_EQ(view->pinButton()->text(), QStringLiteral("Unpin"));
    view->pinButton()->click();
    awaitUntil([&] { return !pinned(ids[0]) && !pinned(ids[1]); });
    EXPECT_FALSE(pinned(others[1])) << "only the selected notes";
}

TEST_F(Several, NewTagTagsEveryNoteAndReusesATagOfTheSameName)
{
    await(model->organization().createTag(QStringLiteral("Coast"), std::nullopt));
    MultiSelectionView *view = selectBoth();
    // "New Tag…" is the last entry, after the tags and the divider.
    view->tagsButton()->menu()->actions().last()->trigger();
    awaitUntil([&] { return view->newTagSheet() != nullptr; });
    NameSheet *sheet = view->newTagSheet();
    ASSERT_TRUE(sheet);
    EXPECT_EQ(sheet->windowTitle(), QStringLiteral("New Tag"));
    sheet->nameField()->setText(QStringLiteral("  "));
    EXPECT_FALSE(sheet->actionButton()->isEnabled());
    // Matches the existing "Coast" once the outer spaces and the letter case are ignored, so both
    // notes get that tag and the count stays at one.
    sheet->nameField()->setText(QStringLiteral(" COAST "));
    sheet->actionButton()->click();
    const QString coast = model->organization().tags()[0].id;
    awaitUntil([&] { return carries(ids[0], coast) && carries(ids[1], coast); });
    EXPECT_EQ(model->organization().tags().size(), 1u);
}

TEST_F(Several, DeletingForGoodGoesOnPastANoteThatFails)
{
    await(model->notes().trashNotes({others[1]}));
    model->noteList().setScope(NoteScope::trash());
    awaitUntil([&] { return model->noteList().items().size() == 1; });
    // The first note isn't in the Trash: its deletion fails, the second's goes on.
    MultiSelectionView view(model->notes(), model->organization(), model->noteList(), model->search());
    // The failing note comes first on purpose: a loop that stopped at its error would leave the
    // second note in the Trash and the wait below would not end well.
    view.setIDs({noteID, others[1]});
    view.show();
    // This only puts up the question; the deletion starts from the dialog's own button, found by
    // its object name.
    view.confirmDelete();
    ASSERT_TRUE(view.deleteConfirmation());
    view.deleteConfirmation()->findChild<QPushButton *>(QStringLiteral("deletePermanently"))->click();
    awaitUntil([&] { return model->noteList().items().empty(); });
    EXPECT_TRUE(model->presentation().errorMessage().has_value());
    auto kept = model->store().notes().note(noteID);
    awaitUntil([&] { return kept.isFinished(); });
    // resultOf() throws when the read failed, so not throwing shows the note is still stored, and
    // throwing below shows the other one is gone.
    EXPECT_NO_THROW(resultOf(kept));
    auto gone = model->store().notes().note(others[1]);
    awaitUntil([&] { return gone.isFinished(); });
    EXPECT_ANY_THROW(resultOf(gone));
}

TEST_F(Several, WhileASearchIsShownOnlyTheSelectedResultsAreActedOn)
{
    // All three notes are selected, but "Tide" finds just "Tide tables", so selectedIDs() shrinks
    // to that one note. Clearing the search gives three again: the search narrows what is acted on
    // without changing the selection itself.
    model->presentation().setSelection({noteID, others[0], others[1]});
    model->search().setSearchText(QStringLiteral("Tide"));
    awaitUntil([&] { return model->search().isShown(); });
    ASSERT_EQ(model->search().searchItems()->size(), 1u);
    EXPECT_EQ(model->noteList().selectedIDs(), std::vector<QString>{others[1]}) << "not the rows the search hides";
    model->search().setSearchText(QString());
    awaitUntil([&] { return !model->search().isShown(); });
    EXPECT_EQ(model->noteList().selectedIDs().size(), 3u);
}

// Delete on the list empties the results a search narrowed it to: the other selected note,
// which the search hides, doesn't open in the editor.
TEST_F(Several, TrashingTheShownResultsOpensNoNoteTheSearchHides)
{
    model->presentation().setSelection({noteID, others[1]});
    model->search().setSearchText(QStringLiteral("Tide"));
    // isShown() is tested first because the results are dereferenced after it.
    awaitUntil([&] { return model->search().isShown() && model->search().searchItems()->size() == 1; });
    QAbstractItemView *rows = window->findChild<NoteListView *>()->rows();
    rows->setFocus();
    QTest::keyClick(rows, Qt::Key_Delete);
    awaitUntil([&] { return model->search().searchItems()->empty(); });
    // Were the hidden note still selected after the deletion, it would be a selection of one and
    // its pane would open. The check is therefore for no note pane and an empty selection.
    awaitUntil([&] { return detail->shown() && !detail->pane(); });
    EXPECT_TRUE(model->presentation().selection().isEmpty());
}
