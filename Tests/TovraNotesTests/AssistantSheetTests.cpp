// The assistant sheet on an open note: the model's commands through a scripted model, the
// translation through a fake service, placing results and the failure sentences.
#include "PaneTestSupport.h"
#include "TestSupport.h"

#include "TovraPlatform/SerialQueue.h"
#include "TovraAI/NoteAssistant.h"
#include "TovraAI/Topics.h"
#include "TovraAI/Translation.h"
#include "TovraEditor/NoteEditorView.h"
#include "TovraEditor/TovraTextView.h"
#include "TovraNotes/Services/AIService.h"
#include "TovraNotes/Session/EditorSession.h"
#include "TovraNotes/Views/Assistant/AssistantSheet.h"
#include "TovraNotes/Views/NotePane/PaneSymbols.h"
#include "TovraNotes/Views/NotePane/NoteDetailView.h"
#include "TovraNotes/Views/NotePane/NoteStatusBar.h"

#include "../Support/ScriptedModel.h"

#include <QtTest/QTest>
#include <QtWidgets/QComboBox>
#include <QtWidgets/QMenu>
#include <QtWidgets/QToolButton>
#include <QtWidgets/QLabel>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QPushButton>

#include <condition_variable>
#include <mutex>

using namespace tovra;
using namespace tovra::test;

namespace {

using Phase = AssistantSheet::Phase;

// Makes a paragraph of one plain run. Empty text still gives a block with an empty run, which the
// failure table uses for a note without words.
Block textParagraph(const QString &text)
{
    Block block;
    block.inlines = {Inline::run(text)};
    return block;
}

// Answers only once let go; what the sheet must survive when it closes first.
class GatedModel final : public LanguageModel {
public:
    OnDeviceAvailability availability() const override { return OnDeviceAvailability::available; }
    QString name() const override { return QStringLiteral("gated/1"); }
    QString respond(const QString &, const QString &) override
    {
        // Holds the calling thread until release() has been called. The flag stays set, so a call
        // made after the release returns at once.
        std::unique_lock lock(m_mutex);
        m_open.wait(lock, [this] { return m_released; });
        return QStringLiteral("- Late point");
    }
    // Guided requests go through the same gate; the third argument is ignored.
    QString respondGuided(const QString &i, const QString &p, const QString &) override { return respond(i, p); }
    void release()
    {
        std::lock_guard lock(m_mutex);
        m_released = true;
        m_open.notify_all();
    }

private:
    std::mutex m_mutex;
    std::condition_variable m_open;
    bool m_released = false;
};

// Stands in for the installed translator. Its public fields are the script: a test sets them
// before it opens a sheet, and the methods hand them back whatever languages or text they are
// asked about, apart from translate().
class FakeTranslation final : public TranslationService {
public:
    // Deliberately not in alphabetical order, so a sorted picker shows that the sheet did the
    // sorting.
    std::vector<QLocale::Language> offered{QLocale::Spanish, QLocale::German, QLocale::English, QLocale::French};
    // Without a value, the language of the text counts as not recognized.
    std::optional<QLocale::Language> recognized = QLocale::English;
    Status pair = Status::installed;
    QString failing; // a text holding it fails

    std::vector<QLocale::Language> supportedLanguages() override { return offered; }
    Status status(QLocale::Language, QLocale::Language) override { return pair; }
    QString package(QLocale::Language, QLocale::Language) override { return QStringLiteral("apertium-eng-deu"); }
    std::optional<QLocale::Language> recognize(const QString &) override { return recognized; }
    QString translate(const QString &text, QLocale::Language, QLocale::Language to) override
    {
        // The emptiness check comes first because every string contains the empty string; without
        // it, each translation would throw while no failing text is set.
        if (!failing.isEmpty() && text.contains(failing))
            throw std::runtime_error("no");
        // The tag shows which target was asked for, as in "[Spanish] Leave early."
        // languageToString() gives English names whatever the locale, so the tag doesn't vary with
        // it.
        return QLatin1Char('[') + QLocale::languageToString(to) + QStringLiteral("] ") + text;
    }
};

// Opens a window on a one-paragraph note and runs assistant sheets against that note's session. A
// test sets up the fakes, calls open(), waits with settle(), then presses the sheet's buttons and
// compares noteText(). The fakes are shared by the sheets of one test, so changes to them must
// come before the open() they are meant for.
class AssistantSheetTest : public OneNoteWindow {
protected:
    void SetUp() override
    {
        // Languages are named in the current locale's words: English here, whatever this computer's.
        QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
        openWindow(QStringLiteral("Trip"), paragraphs({QStringLiteral("Pack the tent.")}), QSize(1240, 820));
        // The pane and its session belong to the window; the fixture keeps plain pointers to them.
        pane = select(noteID);
        session = pane->session();
        // The replies are shaped as a model would send them: Markdown for a summary, JSON for
        // action items, and a quoted title whose quotation marks the sheet has to strip.
        scripted->replies[QStringLiteral("Summarize")] = QStringLiteral("# Trip\n\n- Pack the tent\n- Leave early\n");
        scripted->replies[QStringLiteral("List")] =
            QStringLiteral(R"({"items": [{"title": "Pack the tent", "due": "by Friday"}]})");
        scripted->replies[QStringLiteral("Write")] = QStringLiteral("\"Camping Trip\"");
    }
    void TearDown() override
    {
        // The sheets were built on the session and the window, so they must go before the base
        // class takes those down.
        sheets.clear();
        OneNoteWindow::TearDown();
        QLocale::setDefault(m_locale);
    }

    AssistantSheet::Services services(std::shared_ptr<LanguageModel> with = nullptr)
    {
        // The same model is passed on its own and inside the note assistant, so availability and
        // answers come from one place. Without an argument it is the fixture's scripted model.
        std::shared_ptr<LanguageModel> m = with ? with : std::shared_ptr<LanguageModel>(scripted);
        return {m, std::make_shared<ModelNoteAssistant>(m), translation, preferred};
    }
    // Creates and shows a sheet, and returns while its work may still be running. The vector owns
    // the sheet; when it grows, only the owning pointers move, so sheets returned earlier keep
    // their addresses.
    AssistantSheet *open(AssistantCommand command, bool selection, std::vector<Block> blocks,
                         std::shared_ptr<LanguageModel> with = nullptr)
    {
        sheets.push_back(std::make_unique<AssistantSheet>(
            AssistantRequest{QUuid::createUuid(), command, std::move(blocks), selection}, *session, services(with),
            window.get()));
        AssistantSheet *sheet = sheets.back().get();
        sheet->open();
        return sheet;
    }
    // Waits until the sheet leaves its working phase, whatever phase comes next. Translation needs
    // it twice: once before the picker shows and once after Translate is pressed.
    static void settle(AssistantSheet *sheet)
    {
        awaitUntil([&] { return sheet->phase() != Phase::working; });
    }
    QString noteText() const { return session->editorView()->textView().string(); }

    NoteDetailView *pane = nullptr;
    EditorSession *session = nullptr;
    std::shared_ptr<tovra::testing::ScriptedModel> scripted = std::make_shared<tovra::testing::ScriptedModel>();
    std::shared_ptr<FakeTranslation> translation = std::make_shared<FakeTranslation>();
    QStringList preferred{QStringLiteral("en-US"), QStringLiteral("de-DE")};
    std::vector<std::unique_ptr<AssistantSheet>> sheets;

private:
    // A default-constructed QLocale takes the current default. The member is initialized before
    // SetUp() changes that default, so it holds the value TearDown() must restore.
    const QLocale m_locale;
};

} // namespace

TEST(AssistantSheetPlaces, EachRequestOffersItsTwoPlaces)
{
    using A = AssistantPlacement;
    using C = AssistantCommand;
    // Each row gives a request and its two buttons in order. For example, a summary of the whole
    // note offers "Add to End" first and "Add to Top" second, while a summary of a selection
    // offers to replace it or to insert below it.
    const struct {
        C command;
        bool selection;
        const char *first;
        A firstPlace;
        const char *second;
        A secondPlace;
    } rows[] = {
        {C::summarize, false, "Add to End", A::bottom, "Add to Top", A::top},
        {C::actionItems, false, "Add to Top", A::top, "Add to End", A::bottom},
        {C::translate, false, "Add Below", A::bottom, "Replace Note", A::replaceNote},
        {C::summarize, true, "Replace Selection", A::replaceSelection, "Insert Below", A::belowSelection},
        {C::actionItems, true, "Add to End", A::bottom, "Insert Below", A::belowSelection},
        {C::translate, true, "Insert Below", A::belowSelection, "Replace Selection", A::replaceSelection},
    };
    for (const auto &row : rows) {
        // places() is called without a sheet, so this table needs no window, note or model.
        const auto [first, second] = AssistantSheet::places(row.command, row.selection);
        EXPECT_EQ(first.text, QString::fromUtf8(row.first));
        EXPECT_EQ(first.placement, row.firstPlace);
        EXPECT_EQ(second.text, QString::fromUtf8(row.second));
        EXPECT_EQ(second.placement, row.secondPlace);
    }
}

// Each command's sheet shows its symbol beside its title.
TEST_F(AssistantSheetTest, EachCommandShowsItsSymbol)
{
    for (AssistantCommand command : {AssistantCommand::summarize, AssistantCommand::actionItems,
                                     AssistantCommand::translate, AssistantCommand::title}) {
        AssistantSheet *sheet = open(command, false, {textParagraph(QStringLiteral("Pack the tent."))});
        const QString title = sheet->findChild<QLabel *>(QStringLiteral("command"))->text();
        SCOPED_TRACE(title.toStdString());
        QLabel *symbol = nullptr;
        // The symbol's label is found by its dynamic property, since the title and the other
        // labels don't carry one.
        for (QLabel *label : sheet->findChildren<QLabel *>())
            if (label->property("symbol").isValid())
                symbol = label;
        ASSERT_TRUE(symbol);
        EXPECT_TRUE(hasPaneSymbol(symbol->property("symbol").toString()));
        EXPECT_FALSE(symbol->pixmap().isNull());
        EXPECT_FALSE(symbol->isHidden());
        // The work ends before the sheet is closed, so no answer is still on its way when the next
        // command opens.
        settle(sheet);
        sheet->reject();
    }
    EXPECT_TRUE(takeUnknownSymbols().isEmpty());
}

TEST_F(AssistantSheetTest, ASummaryIsPreviewedAndReturnPutsItAtTheTopAsOneUndoStep)
{
    const QString before = noteText();
    AssistantSheet *sheet = open(AssistantCommand::summarize, false, {textParagraph(QStringLiteral("Pack the tent."))});
    EXPECT_EQ(sheet->findChild<QLabel *>(QStringLiteral("command"))->text(), QStringLiteral("Summarize"));
    EXPECT_EQ(sheet->findChild<QLabel *>(QStringLiteral("scope"))->text(), QStringLiteral("Whole note"));
    settle(sheet);
    ASSERT_EQ(sheet->phase(), Phase::blocks);
    ASSERT_TRUE(sheet->preview());
    EXPECT_FALSE(sheet->preview()->textView().isEditable());
    // The sheet puts a "Summary" heading of its own above the model's text, which itself begins
    // with "Trip".
    EXPECT_TRUE(sheet->preview()->textView().string().startsWith(QStringLiteral("Summary")));
    EXPECT_EQ(sheet->firstPlaceButton()->text(), QStringLiteral("Add to End"));
    // The second button, "Add to Top", is the default. That is why the Return key below puts the
    // summary at the start of the note.
    EXPECT_TRUE(sheet->secondPlaceButton()->isDefault());
    EXPECT_EQ(sheet->footnote()->text(), QStringLiteral("On this computer with the on-device model. Nothing is sent anywhere."));
    EXPECT_EQ(scripted->calls().at(0).prompt,
              QStringLiteral("Summarize this note in 3 to 6 short Markdown bullet points:\n\nPack the tent."));
    EXPECT_EQ(noteText(), before) << "nothing changes before a button is pressed";
    EXPECT_TRUE(saveScreen(*sheet, QStringLiteral("assistant-sheet.png")));

    QTest::keyClick(sheet, Qt::Key_Return);
    EXPECT_FALSE(sheet->isVisible());
    // The reply's Markdown marks are gone: "# Trip" and "- Pack the tent" have become plain lines
    // under the added heading.
    EXPECT_TRUE(noteText().startsWith(QStringLiteral("Summary\nTrip\nPack the tent\nLeave early\n")));
    // The old text must still follow in full, so the summary was inserted and replaced nothing.
    EXPECT_TRUE(noteText().endsWith(before));
    TextUndo &undo = session->editorView()->textView().undoManager();
    EXPECT_EQ(undo.undoActionName(), QStringLiteral("Summarize"));
    // A single undo has to take out the heading, the title and the list together.
    undo.undo();
    EXPECT_EQ(noteText(), before);
}

TEST_F(AssistantSheetTest, ActionItemsAndTitlesComeBackInTheirPhases)
{
    // The request is marked as a selection, which is why the second button reads "Insert Below"
    // and not "Add to End" as for a whole note.
    AssistantSheet *items = open(AssistantCommand::actionItems, true, {textParagraph(QStringLiteral("Pack the tent."))});
    settle(items);
    ASSERT_EQ(items->phase(), Phase::blocks);
    // The due text is added to the item's title in parentheses: "Pack the tent" and "by Friday"
    // make one line.
    EXPECT_EQ(items->resultBlocks().at(0).plainText(), QStringLiteral("Pack the tent (by Friday)"));
    EXPECT_EQ(items->secondPlaceButton()->text(), QStringLiteral("Insert Below"));
    items->reject();

    // 7,000 characters are over the limit, yet a title request shortens its text, where a summary
    // of 6,001 characters fails in the table further down.
    AssistantSheet *title = open(AssistantCommand::title, false, {textParagraph(QString(7000, QLatin1Char('w')))});
    settle(title);
    ASSERT_EQ(title->phase(), Phase::title) << title->message().toStdString();
    EXPECT_EQ(title->titleField()->text(), QStringLiteral("Camping Trip"));
    // The colon and blank line before the letters pin the length: with 6,001 letters, the
    // character before the last 6,000 would be another "w".
    EXPECT_TRUE(scripted->calls().back().prompt.endsWith(QStringLiteral(":\n\n") + QString(6000, QLatin1Char('w'))))
        << "a title reads the first 6,000 characters";
    // A title of nothing but white space can't be used, so the button turns off.
    title->titleField()->setText(QStringLiteral("   \t"));
    EXPECT_FALSE(title->useTitleButton()->isEnabled());
    // The spaces around the title stay in the field while it is edited and are dropped when it is
    // applied.
    title->titleField()->setText(QStringLiteral("  Lakeside Weekend "));
    EXPECT_TRUE(title->useTitleButton()->isEnabled());
    QTest::keyClick(title, Qt::Key_Return);
    EXPECT_FALSE(title->isVisible());
    EXPECT_EQ(session->title(), QStringLiteral("Lakeside Weekend"));
}

TEST_F(AssistantSheetTest, FailuresAreOneSentenceAndNeverChangeTheNote)
{
    using K = ModelFailure::Kind;
    using C = AssistantCommand;
    const QString before = noteText();
    const QString tent = QStringLiteral("Pack the tent.");
    const struct {
        C command;
        std::vector<Block> blocks;
        // Left empty, the model counts as available.
        std::optional<OnDeviceAvailability> state;
        std::optional<K> failure;
        // What the model answers when it doesn't fail. A reply can arrive and still count as
        // nothing: a summary holding just a code block, an empty item list, or a title made up of
        // quotation marks and Markdown signs. Action items that aren't JSON are reported as
        // declined.
        QString reply;
        const char *message;
        // False where the sheet must stop before it asks: the model is turned off, the text has
        // 6,001 characters, or there are no words in it.
        bool asked;
    } rows[] = {
        {C::summarize, {textParagraph(tent)}, OnDeviceAvailability::notEnabled, {}, {},
         "Turn on the on-device model to use these features.", false},
        {C::summarize, {textParagraph(QString(6001, QLatin1Char('a')))}, {}, {}, {},
         "That's more text than the on-device model can read at once. Select part of the note (up to about 1,000 "
         "words) and try again.",
         false},
        {C::actionItems, {textParagraph(QString())}, {}, {}, {}, "There's no text here to work with.", false},
        {C::summarize, {textParagraph(tent)}, {}, {}, QStringLiteral("```\ncode\n```"), "No summary came back.", true},
        {C::actionItems, {textParagraph(tent)}, {}, {}, QStringLiteral(R"({"items": []})"), "No action items found.", true},
        {C::title, {textParagraph(tent)}, {}, {}, QStringLiteral("\"\u201C#*_` '\u2019\""), "No title came back.", true},
        {C::summarize, {textParagraph(tent)}, {}, K::declined, {}, "The on-device model declined to work on this text.", true},
        {C::summarize, {textParagraph(tent)}, {}, K::tooLong, {},
         "That's more text than the on-device model can read at once. Select part of the note.", true},
        {C::title, {textParagraph(tent)}, {}, K::unavailable, {},
         "The on-device model couldn't do this right now. Try again in a moment.", true},
        {C::actionItems, {textParagraph(tent)}, {}, {}, QStringLiteral("not json"),
         "The on-device model declined to work on this text.", true},
    };
    for (const auto &row : rows) {
        // A new model for each row, so its list of calls covers this row alone.
        auto rowModel = std::make_shared<tovra::testing::ScriptedModel>();
        rowModel->state = row.state.value_or(OnDeviceAvailability::available);
        if (row.failure)
            rowModel->failures[QString()] = *row.failure;
        rowModel->fallback = row.reply;
        AssistantSheet *sheet = open(row.command, false, row.blocks, rowModel);
        settle(sheet);
        EXPECT_EQ(sheet->phase(), Phase::failed);
        EXPECT_EQ(sheet->message(), QString::fromUtf8(row.message));
        // Checks both directions: a row marked as asked needs at least one call, and the others
        // must have none.
        EXPECT_EQ(rowModel->calls().empty(), !row.asked) << row.message;
        // A failed sheet leaves one way on: OK is visible and the default, and the placing buttons
        // are hidden.
        EXPECT_TRUE(sheet->okButton()->isVisible() && sheet->okButton()->isDefault());
        EXPECT_FALSE(sheet->firstPlaceButton()->isVisible());
        sheet->okButton()->click();
        EXPECT_FALSE(sheet->isVisible());
        EXPECT_EQ(noteText(), before);
    }
}

TEST_F(AssistantSheetTest, CancelEndsTheSheetAndALateAnswerChangesNothing)
{
    const QString before = noteText();
    auto gated = std::make_shared<GatedModel>();
    AssistantSheet *sheet = open(AssistantCommand::summarize, false, {textParagraph(QStringLiteral("Pack the tent."))}, gated);
    // The gate keeps the model from answering, so the sheet is sure to be still working here.
    EXPECT_EQ(sheet->phase(), Phase::working);
    EXPECT_FALSE(sheet->firstPlaceButton()->isVisible());
    sheet->cancelButton()->click();
    EXPECT_FALSE(sheet->isVisible());
    // The order matters. The model is let go after the sheet has closed, the pool is then waited
    // for so the late answer exists, and events are processed so that a result posted to this
    // thread arrives before the note is compared.
    gated->release();
    SharedPool::threads().waitForDone();
    QCoreApplication::processEvents();
    EXPECT_EQ(noteText(), before);
    sheets.clear(); // the sheet goes while nothing is pending
}

TEST_F(AssistantSheetTest, TranslationSuggestsATargetAndPlacesTheTranslation)
{
    // Two paragraphs, to show that blocks are translated one by one and stay in order: the
    // result's second block is the second paragraph's translation.
    const std::vector<Block> note{textParagraph(QStringLiteral("Pack the tent.")), textParagraph(QStringLiteral("Leave early."))};
    AssistantSheet *sheet = open(AssistantCommand::translate, false, note);
    EXPECT_EQ(sheet->findChild<QLabel *>(QStringLiteral("command"))->text(), QStringLiteral("Translate"));
    settle(sheet);
    ASSERT_EQ(sheet->phase(), Phase::choosingLanguage);
    EXPECT_TRUE(scripted->calls().empty()) << "translation doesn't ask the model";
    // By display name: English, French, German, Spanish; the preferred German is chosen.
    EXPECT_EQ(sheet->languages(),
              (std::vector<QLocale::Language>{QLocale::English, QLocale::French, QLocale::German, QLocale::Spanish}));
    // The text is recognized as English, so the first preferred language, en-US, is passed over
    // and the second, de-DE, is suggested.
    EXPECT_EQ(sheet->target(), QLocale::German);
    EXPECT_EQ(sheet->languagePicker()->currentText(), QStringLiteral("German"));
    EXPECT_TRUE(sheet->translateButton()->isDefault());
    EXPECT_EQ(sheet->footnote()->text(),
              QStringLiteral("On this computer with the on-device translation. Nothing is sent anywhere."));
    EXPECT_TRUE(saveScreen(*sheet, QStringLiteral("assistant-sheet-translate.png")));
    // Index 3 is Spanish in the sorted list checked above, so the translation must follow the
    // picker and not the suggestion.
    sheet->languagePicker()->setCurrentIndex(3);
    EXPECT_EQ(sheet->target(), QLocale::Spanish);
    sheet->translateButton()->click();
    // Translate starts a second round of work after the one that filled the picker.
    settle(sheet);
    ASSERT_EQ(sheet->phase(), Phase::blocks);
    EXPECT_EQ(sheet->resultBlocks().at(1).plainText(), QStringLiteral("[Spanish] Leave early."));
    EXPECT_EQ(sheet->firstPlaceButton()->text(), QStringLiteral("Add Below"));
    const QString before = noteText();
    sheet->firstPlaceButton()->click();
    EXPECT_TRUE(noteText().startsWith(before));
    // Trimming drops the note's trailing white space, so the expected text has exactly one line
    // break between the old last line and the translation.
    EXPECT_TRUE(noteText().contains(before.trimmed() + QStringLiteral("\n[Spanish] Pack the tent.\n[Spanish] Leave early.")))
        << noteText().toStdString();
    TextUndo &undo = session->editorView()->textView().undoManager();
    EXPECT_EQ(undo.undoActionName(), QStringLiteral("Translate"));
    undo.undo();
    EXPECT_EQ(noteText(), before);
}

// Under a German locale the sheet names the languages in German, sorts them by those names and
// says them so in its messages.
TEST_F(AssistantSheetTest, LanguagesAreNamedInTheCurrentLocalesWords)
{
    // Replaces the English default from SetUp() before the sheet is made; TearDown() puts the
    // computer's own locale back.
    QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
    translation->recognized = QLocale::German;
    // German is both the text's language and the one preferred, so no preferred language is left
    // to suggest and the choice falls to English.
    preferred = {QStringLiteral("de-DE")};
    AssistantSheet *sheet = open(AssistantCommand::translate, false, {textParagraph(QStringLiteral("Zelt einpacken."))});
    settle(sheet);
    ASSERT_EQ(sheet->phase(), Phase::choosingLanguage);
    // Deutsch, Englisch, Französisch, Spanisch.
    EXPECT_EQ(sheet->languages(),
              (std::vector<QLocale::Language>{QLocale::German, QLocale::English, QLocale::French, QLocale::Spanish}));
    QStringList names;
    for (int i = 0; i < sheet->languagePicker()->count(); ++i)
        names << sheet->languagePicker()->itemText(i);
    // The expected names begin with D, E, F and S. With English names, German would come third and
    // not first.
    EXPECT_EQ(names, QStringList({"Deutsch", "Englisch", "Französisch", "Spanisch"}));
    EXPECT_EQ(sheet->languagePicker()->currentText(), QStringLiteral("Englisch")) << "a German text goes to English";
    EXPECT_TRUE(saveScreen(*sheet, QStringLiteral("assistant-sheet-translate-german.png")));
    {
        // The dark scheme lasts for this block alone, so the checks after it run without it.
        const DarkScheme scheme;
        EXPECT_TRUE(saveScreen(*sheet, QStringLiteral("assistant-sheet-translate-german-dark.png")));
    }
    // Index 0 is Deutsch, the language of the text itself, so pressing Translate must end in a
    // failure and not in a result.
    sheet->languagePicker()->setCurrentIndex(0);
    sheet->translateButton()->click();
    settle(sheet);
    EXPECT_EQ(sheet->phase(), Phase::failed);
    EXPECT_EQ(sheet->message(), QStringLiteral("This text is already in Deutsch."));
}

TEST_F(AssistantSheetTest, TranslationFailuresAndTheSuggestion)
{
    using S = TranslationService::Status;
    // Each row scripts the translator, names the target the picker should suggest, and gives the
    // phase and message after Translate is pressed. The suggestion depends on the recognized
    // language: an English text with "de" preferred gets German, but a Spanish text with "de-DE"
    // preferred gets English. An unrecognized text still gets a suggestion, French for "fr-FR",
    // and fails when Translate is pressed.
    const struct {
        std::optional<QLocale::Language> recognized;
        QStringList preferred;
        S status;
        QString failing;
        std::optional<QLocale::Language> target; // chosen when the picker shows
        Phase phase;
        // Empty for the row that succeeds, since a sheet showing its result has no message.
        const char *message;
    } rows[] = {
        {QLocale::English, {QStringLiteral("en-GB")}, S::installed, {}, QLocale::English, Phase::failed,
         "This text is already in English."},
        {QLocale::Spanish, {QStringLiteral("de-DE")}, S::installed, {}, QLocale::English, Phase::blocks, ""},
        {std::nullopt, {QStringLiteral("fr-FR")}, S::installed, {}, QLocale::French, Phase::failed,
         "Couldn't tell which language this text is in."},
        {QLocale::English, {QStringLiteral("de")}, S::supported, {}, QLocale::German, Phase::needsDownload,
         "Translating between English and German needs the package apertium-eng-deu. Install it, then try again."},
        {QLocale::English, {QStringLiteral("de")}, S::unsupported, {}, QLocale::German, Phase::failed,
         "Translation from English to German isn't available on this computer."},
        {QLocale::English, {QStringLiteral("de")}, S::installed, QStringLiteral("early"), QLocale::German, Phase::failed,
         "This couldn't be translated right now. Try again in a moment."},
    };
    for (const auto &row : rows) {
        translation->recognized = row.recognized;
        translation->pair = row.status;
        // The text "early" occurs in the second paragraph and not in the first, so one paragraph
        // that can't be translated fails the whole request.
        translation->failing = row.failing;
        // All four values are set before open(), which hands the translator and the preferred
        // languages to the new sheet.
        preferred = row.preferred;
        AssistantSheet *sheet = open(AssistantCommand::translate, true,
                                     {textParagraph(QStringLiteral("Pack the tent.")), textParagraph(QStringLiteral("Leave early."))});
        settle(sheet);
        ASSERT_EQ(sheet->phase(), Phase::choosingLanguage);
        EXPECT_EQ(sheet->target(), row.target) << row.message;
        sheet->translateButton()->click();
        settle(sheet);
        EXPECT_EQ(sheet->phase(), row.phase) << row.message;
        EXPECT_EQ(sheet->message(), QString::fromUtf8(row.message));
        if (row.phase == Phase::needsDownload) {
            EXPECT_TRUE(sheet->tryAgainButton()->isVisible());
            // Try Again goes straight back to the picker with the same target chosen; no wait is
            // needed because the phase changes within the click.
            sheet->tryAgainButton()->click();
            EXPECT_EQ(sheet->phase(), Phase::choosingLanguage);
            EXPECT_EQ(sheet->target(), row.target);
        }
        // Closes the sheet whatever phase it reached; the row that succeeded is left without being
        // placed.
        sheet->reject();
    }

    // No languages: an empty picker, and Translate stays off.
    translation->offered.clear();
    AssistantSheet *none = open(AssistantCommand::translate, false, {textParagraph(QStringLiteral("Pack the tent."))});
    settle(none);
    // Having no languages isn't treated as a failure: the sheet still goes to its picker phase.
    EXPECT_EQ(none->phase(), Phase::choosingLanguage);
    EXPECT_EQ(none->languagePicker()->count(), 0);
    EXPECT_FALSE(none->translateButton()->isEnabled());
}

namespace {

// Notes described by their own words, as this computer does without a model.
class RelatedNotes : public OneNoteWindow {
protected:
    void SetUp() override
    {
        // Both other notes are finished before the window opens and the index runs, so all three
        // are there to be described. This one shares kayak, fjord and paddles with the open note;
        // the bread note shares none of these.
        await(model->store().notes().createNote(std::nullopt, QStringLiteral("Fjord rental"),
                                                paragraphs({QStringLiteral("Kayak rental by the fjord, paddles included.")})));
        await(model->store().notes().createNote(std::nullopt, QStringLiteral("Bread"),
                                                paragraphs({QStringLiteral("Flour, water, salt and yeast.")})));
        openWindow(QStringLiteral("Kayak trip"),
                   paragraphs({QStringLiteral("Kayak along the fjord; bring paddles and drybags.")}), QSize(1240, 820));
        KeywordTopicWriter writer(model->store());
        TopicIndexer indexer(model->store(), writer, writer.modelName());
        // Runs until no note is left to describe, since relations can't be found for a note that
        // has no topics yet.
        while (indexer.pass(8).more) {
        }
    }
};

} // namespace

TEST_F(RelatedNotes, ANoteSharingWordsWithAnotherListsItUnderRelated)
{
    NoteDetailView *pane = select(noteID);
    // Describing moves the service's status, which open notes follow.
    await(model->ai().refreshStatus());
    // The status bar is tested for null first because it may not exist yet when the waiting
    // begins.
    awaitUntil([&] { return pane->statusBar() && pane->statusBar()->relatedMenu()->isVisible(); });
    NoteStatusBar *bar = pane->statusBar();
    // One of the three notes counts: the open note isn't related to itself, and the bread note has
    // no words in common with it.
    EXPECT_EQ(bar->relatedMenu()->text(), QStringLiteral("1 related"));
    QStringList titles;
    for (QAction *action : bar->relatedMenu()->menu()->actions())
        titles << action->text();
    // The titles are looked up one at a time and not compared as a whole list, because the menu
    // holds its heading as well as notes.
    EXPECT_TRUE(titles.contains(QStringLiteral("Fjord rental"))) << titles.join(u'|').toStdString();
    EXPECT_FALSE(titles.contains(QStringLiteral("Kayak trip")));
    EXPECT_FALSE(titles.contains(QStringLiteral("Bread")));
    EXPECT_TRUE(saveScreen(*window, QStringLiteral("note-related.png")));

    // The popup is as wide as its heading, whose short note title would make it narrower; each
    // scheme's picture is written.
    for (const bool dark : {false, true}) {
        // Holds a scheme in the second round alone and is destroyed at the end of that round,
        // after the picture is taken.
        std::optional<DarkScheme> scheme;
        if (dark)
            scheme.emplace();
        QMenu *menu = bar->relatedMenu()->menu();
        // The menu's palette has to catch up with the application's before it is shown, or its
        // picture could still have the other scheme's colors.
        awaitUntil([&] { return menu->palette().color(QPalette::Window) == QApplication::palette().color(QPalette::Window); });
        menu->popup(bar->relatedMenu()->mapToGlobal(QPoint(0, 0)));
        awaitUntil([&] { return menu->isVisible(); });
        // The heading is measured in a bold copy of the menu's font, because bold text is usually
        // wider and the plain font could give too small a width.
        QFont bold = menu->font();
        bold.setBold(true);
        EXPECT_GT(menu->width(), QFontMetrics(bold).horizontalAdvance(QStringLiteral("About the Same Things")) + 16)
            << "the heading is whole";
        EXPECT_TRUE(saveScreen(menu->grab(), dark ? QStringLiteral("note-related-menu-dark.png")
                                                  : QStringLiteral("note-related-menu.png"),
                               {menu}));
        // Hidden again so that the next round opens it afresh under its own scheme.
        menu->hide();
    }
}
