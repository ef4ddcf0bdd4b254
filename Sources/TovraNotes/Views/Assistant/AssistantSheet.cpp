/*
 * Runs one assistant command on a copy of the request's blocks and lets the user place the result
 * in the note or drop it. The first showing starts the work: the model commands go straight to a
 * pool, while translating first asks for a language. Each step ends in setPhase(), which picks the
 * page and the buttons, and a result is written to the session only from the blocks and title
 * phases. The work captures copies and shared pointers and leaves the sheet's widgets to its
 * continuations. Closing the sheet clears the request in the session if it is still this one.
 */
#include "TovraNotes/Views/Assistant/AssistantSheet.h"

#include "TovraAI/NoteAssistant.h"
#include "TovraAI/OnDeviceModel.h"
#include "TovraAI/Translation.h"
#include "TovraCore/TextSanitizer.h"
#include "TovraEditor/NoteEditorView.h"
#include "TovraNotes/Session/EditorSession.h"
#include "TovraNotes/Support/PoolWork.h"
#include "TovraNotes/Views/Account/AccountViewParts.h"
#include "TovraNotes/Views/NotePane/PaneSymbols.h"
#include "TovraPlatform/Continuation.h"
#include "TovraPlatform/LanguageModel.h"
#include "TovraText/EditorStyle.h"
#include "TovraEditor/TovraTextView.h"

#include <QtWidgets/QComboBox>
#include <QtWidgets/QHBoxLayout>
#include <QtWidgets/QLabel>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QProgressBar>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QStackedWidget>
#include <QtWidgets/QVBoxLayout>

namespace tovra {

namespace {

void useCaptionFont(QWidget *widget)
{
    QFont font = widget->font();
    font.setPointSizeF(font.pointSizeF() * 0.85);
    widget->setFont(font);
}

QString symbolName(AssistantCommand command)
{
    switch (command) {
    case AssistantCommand::summarize: return QStringLiteral("text.badge.star");
    case AssistantCommand::actionItems: return QStringLiteral("checklist");
    case AssistantCommand::translate: return QStringLiteral("translate");
    case AssistantCommand::title: return QStringLiteral("textformat");
    case AssistantCommand::writingTools: break;
    }
    return QStringLiteral("sparkles");
}

// What the translation's work off the main thread hands back.
struct Offer {
    std::vector<QLocale::Language> languages;
    // None when there is no translation service or the sample's language wasn't recognized;
    // translate() then stops with a message.
    std::optional<QLocale::Language> recognized;
};
struct Translated {
    // This default is what comes back when there is no service, and it ends in the "isn't
    // available" message.
    TranslationService::Status status = TranslationService::Status::unsupported;
    QString package;
    std::optional<std::vector<Block>> blocks; // none when a text failed
};

} // namespace

// Builds all pages and buttons up front, whatever the command, and later only shows or hides them.
// No work starts here; that waits for showEvent().
AssistantSheet::AssistantSheet(const AssistantRequest &request, EditorSession &session, Services services,
                               QWidget *parent)
    : QDialog(parent), m_request(request), m_session(&session), m_services(std::move(services)),
      m_style(std::make_unique<EditorStyle>(14, false))
{
    setObjectName(QStringLiteral("assistantSheet"));
    setWindowModality(Qt::WindowModal);
    setWindowTitle(commandTitle(request.command));
    setFixedWidth(560);
    auto *rows = new QVBoxLayout(this);
    rows->setContentsMargins(20, 20, 20, 20);
    rows->setSpacing(14);

    auto *header = new QHBoxLayout;
    auto *icon = new QLabel(this);
    showSymbol(icon, symbolName(request.command));
    icon->setVisible(!icon->pixmap().isNull());
    header->addWidget(icon);
    auto *title = new QLabel(commandTitle(request.command), this);
    title->setObjectName(QStringLiteral("command"));
    QFont bold = title->font();
    bold.setBold(true);
    title->setFont(bold);
    header->addWidget(title);
    header->addStretch(1);
    auto *scope = secondaryLabel(request.isSelection ? QStringLiteral("Selection") : QStringLiteral("Whole note"), this);
    scope->setObjectName(QStringLiteral("scope"));
    useCaptionFont(scope);
    header->addWidget(scope);
    rows->addLayout(header);

    m_pages = new QStackedWidget(this);
    m_messageLabel = secondaryLabel(QString(), m_pages);
    m_messageLabel->setObjectName(QStringLiteral("message"));
    m_messageLabel->setWordWrap(true);
    m_messageLabel->setMinimumHeight(60);
    m_messageLabel->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    m_messageLabel->setTextInteractionFlags(Qt::TextSelectableByMouse);
    m_pages->addWidget(m_messageLabel);

    m_previewFrame = new QWidget(m_pages);
    m_previewFrame->setObjectName(QStringLiteral("previewFrame"));
    auto *previewLayout = new QVBoxLayout(m_previewFrame);
    previewLayout->setContentsMargins(1, 1, 1, 1);
    m_previewFrame->setStyleSheet(QStringLiteral("#previewFrame { border: 1px solid palette(mid); border-radius: 6px; }"));
    m_pages->addWidget(m_previewFrame);

    m_titleField = new QLineEdit(m_pages);
    m_titleField->setObjectName(QStringLiteral("titleField"));
    m_titleField->setPlaceholderText(QStringLiteral("Title"));
    QFont large = m_titleField->font();
    large.setPointSizeF(large.pointSizeF() * 1.4);
    m_titleField->setFont(large);
    auto *titlePage = new QWidget(m_pages);
    auto *titleLayout = new QVBoxLayout(titlePage);
    titleLayout->setContentsMargins(0, 0, 0, 0);
    titleLayout->addWidget(m_titleField);
    titleLayout->addStretch(1);
    m_pages->addWidget(titlePage);
    // Editing the suggested title to nothing has to disable Use Title at once, so each change goes
    // through updateButtons().
    connect(m_titleField, &QLineEdit::textChanged, this, &AssistantSheet::updateButtons);

    m_workingPage = new QWidget(m_pages);
    m_workingPage->setMinimumHeight(120);
    auto *working = new QHBoxLayout(m_workingPage);
    working->setSpacing(10);
    working->addStretch(1);
    auto *spinner = new QProgressBar(m_workingPage);
    spinner->setRange(0, 0);
    spinner->setTextVisible(false);
    spinner->setFixedSize(48, 8);
    working->addWidget(spinner);
    working->addWidget(secondaryLabel(QStringLiteral("Working…"), m_workingPage));
    working->addStretch(1);
    m_pages->addWidget(m_workingPage);

    m_languagePage = new QWidget(m_pages);
    auto *language = new QHBoxLayout(m_languagePage);
    language->setContentsMargins(0, 0, 0, 0);
    auto *pickerLabel = new QLabel(QStringLiteral("Translate to"), m_languagePage);
    language->addWidget(pickerLabel);
    m_picker = new QComboBox(m_languagePage);
    m_picker->setObjectName(QStringLiteral("targetLanguage"));
    m_picker->setMaximumWidth(320);
    pickerLabel->setBuddy(m_picker);
    language->addWidget(m_picker, 1);
    m_translate = new QPushButton(QStringLiteral("Translate"), m_languagePage);
    language->addWidget(m_translate);
    m_pages->addWidget(m_languagePage);
    connect(m_picker, &QComboBox::currentIndexChanged, this, [this](int index) {
        // The picker's rows and m_languages share one order, so a row number is also an index into
        // the vector. An index of -1, meaning no choice, clears the target and with it the
        // Translate button.
        m_target = index >= 0 && std::size_t(index) < m_languages.size() ? std::optional(m_languages[index]) : std::nullopt;
        updateButtons();
    });
    connect(m_translate, &QPushButton::clicked, this, &AssistantSheet::translate);
    rows->addWidget(m_pages);

    m_footnote = secondaryLabel(
        request.command == AssistantCommand::translate
            ? QStringLiteral("On this computer with the on-device translation. Nothing is sent anywhere.")
            : QStringLiteral("On this computer with the on-device model. Nothing is sent anywhere."),
        this);
    m_footnote->setObjectName(QStringLiteral("footnote"));
    useCaptionFont(m_footnote);
    rows->addWidget(m_footnote);

    auto *buttons = new QHBoxLayout;
    m_cancel = new QPushButton(QStringLiteral("Cancel"), this);
    // Buttons in a dialog are auto-default unless told otherwise. Cancel is not in the list
    // updateButtons() goes through, so it is turned off here.
    m_cancel->setAutoDefault(false);
    buttons->addWidget(m_cancel);
    buttons->addStretch(1);
    // Depends only on the command and the scope, so labels and placements are fixed for the
    // sheet's lifetime.
    const auto [first, second] = places(request.command, request.isSelection);
    m_firstPlace = new QPushButton(first.text, this);
    m_secondPlace = new QPushButton(second.text, this);
    m_useTitle = new QPushButton(QStringLiteral("Use Title"), this);
    m_ok = new QPushButton(QStringLiteral("OK"), this);
    m_tryAgain = new QPushButton(QStringLiteral("Try Again"), this);
    for (QPushButton *button : {m_tryAgain, m_firstPlace, m_secondPlace, m_useTitle, m_ok})
        buttons->addWidget(button);
    rows->addLayout(buttons);
    connect(m_cancel, &QPushButton::clicked, this, &QDialog::reject);
    // The placement is copied into the handler, because the pair it comes from is a local that
    // ends with the constructor.
    connect(m_firstPlace, &QPushButton::clicked, this, [this, p = first.placement] { apply(p); });
    connect(m_secondPlace, &QPushButton::clicked, this, [this, p = second.placement] { apply(p); });
    connect(m_useTitle, &QPushButton::clicked, this, &AssistantSheet::useTitle);
    connect(m_ok, &QPushButton::clicked, this, &QDialog::accept);
    // Returns to the language page with the earlier choice still in the picker. Nothing is asked
    // again until the user presses Translate, which then looks up the package's status afresh.
    connect(m_tryAgain, &QPushButton::clicked, this, [this] { setPhase(Phase::choosingLanguage); });

    // Escape and the close box end here too. A newer request is left alone.
    connect(this, &QDialog::finished, this, [this] {
        // accept() and reject() both emit finished(), so placing blocks, using a title, OK and
        // Cancel all pass through here.
        if (m_session && m_session->assistantRequest() == m_request)
            m_session->setAssistantRequest(std::nullopt);
    });
    // Has to come last: setPhase() calls updateButtons(), which uses every button and the title
    // field.
    setPhase(Phase::working);
}

// Defaulted here, where EditorStyle is a complete type, as deleting m_style requires.
AssistantSheet::~AssistantSheet() = default;

QString AssistantSheet::commandTitle(AssistantCommand command)
{
    switch (command) {
    case AssistantCommand::summarize: return QStringLiteral("Summarize");
    case AssistantCommand::actionItems: return QStringLiteral("Find Action Items");
    case AssistantCommand::translate: return QStringLiteral("Translate");
    case AssistantCommand::title: return QStringLiteral("Suggest a Title");
    case AssistantCommand::writingTools: return QStringLiteral("Proofread and Rewrite");
    }
    return {};
}

// The order matters beyond the layout: the second place becomes the default button once blocks are
// shown. A summary of the whole note gives "Add to End" and "Add to Top", so Return adds it to the
// top; a translated selection gives "Insert Below" and "Replace Selection", so Return replaces the
// selection.
std::pair<AssistantSheet::Place, AssistantSheet::Place> AssistantSheet::places(AssistantCommand command,
                                                                                bool isSelection)
{
    using A = AssistantPlacement;
    const Place top{QStringLiteral("Add to Top"), A::top};
    const Place end{QStringLiteral("Add to End"), A::bottom};
    const Place insertBelow{QStringLiteral("Insert Below"), A::belowSelection};
    const Place replaceSelection{QStringLiteral("Replace Selection"), A::replaceSelection};
    if (command == AssistantCommand::translate)
        return isSelection ? std::pair{insertBelow, replaceSelection}
                           : std::pair{Place{QStringLiteral("Add Below"), A::bottom},
                                       Place{QStringLiteral("Replace Note"), A::replaceNote}};
    if (command == AssistantCommand::actionItems)
        return isSelection ? std::pair{end, insertBelow} : std::pair{top, end};
    // Also reached for the title command, whose two buttons are created but stay hidden because it
    // never enters the blocks phase.
    return isSelection ? std::pair{replaceSelection, insertBelow} : std::pair{end, top};
}

// Rethrows the stored exception so the catch clauses can sort it by type, with the general handler
// last. `error` must hold an exception, since rethrowing a null pointer is undefined.
QString AssistantSheet::failureText(const std::exception_ptr &error)
{
    try {
        std::rethrow_exception(error);
    } catch (const NoteAssistant::TooLong &) {
        return QStringLiteral("That's more text than the on-device model can read at once. Select part of the note "
                              "(up to about 1,000 words) and try again.");
    } catch (const ModelFailure &failure) {
        // A ModelFailure of another kind matches neither test, leaves the try block and gets the
        // general sentence at the end.
        if (failure.kind() == ModelFailure::Kind::declined)
            return QStringLiteral("The on-device model declined to work on this text.");
        if (failure.kind() == ModelFailure::Kind::tooLong)
            return QStringLiteral("That's more text than the on-device model can read at once. Select part of the note.");
    } catch (const std::exception &) { // worded as the model's own failure below
    }
    return QStringLiteral("The on-device model couldn't do this right now. Try again in a moment.");
}

QString AssistantSheet::undoName(AssistantCommand command)
{
    switch (command) {
    case AssistantCommand::actionItems: return QStringLiteral("Action Items");
    case AssistantCommand::translate: return QStringLiteral("Translate");
    default: return QStringLiteral("Summarize");
    }
}

QString AssistantSheet::message() const
{
    // m_message keeps its text after the phase moves on, for example after Try Again, so it counts
    // only in the two phases that display it.
    return m_phase == Phase::failed || m_phase == Phase::needsDownload ? m_message : QString();
}

// Chooses through the picker, whose change handler then updates m_target. No target, or one not in
// m_languages, selects index -1. The handler runs only when the index really changes.
void AssistantSheet::setTarget(std::optional<QLocale::Language> target)
{
    const auto found = target ? std::find(m_languages.begin(), m_languages.end(), *target) : m_languages.end();
    m_picker->setCurrentIndex(found == m_languages.end() ? -1 : int(found - m_languages.begin()));
}

void AssistantSheet::showEvent(QShowEvent *event)
{
    QDialog::showEvent(event);
    // A sheet that is hidden and shown again gets another show event; the flag keeps the command
    // from running twice.
    if (!m_started) {
        m_started = true;
        start();
    }
}

// The one place that changes the phase. m_message must be set before entering needsDownload or
// failed, because its text is copied to the label here.
void AssistantSheet::setPhase(Phase phase)
{
    m_phase = phase;
    switch (phase) {
    case Phase::needsDownload:
    case Phase::failed:
        m_messageLabel->setText(m_message);
        m_pages->setCurrentWidget(m_messageLabel);
        break;
    case Phase::blocks: m_pages->setCurrentWidget(m_previewFrame); break;
    // The stack holds the wrapper page with the field at its top, not the field itself, so the
    // field's parent is selected.
    case Phase::title: m_pages->setCurrentWidget(m_titleField->parentWidget()); break;
    case Phase::choosingLanguage: m_pages->setCurrentWidget(m_languagePage); break;
    case Phase::working: m_pages->setCurrentWidget(m_workingPage); break;
    }
    // The sheet takes the height of what it shows now.
    for (int i = 0; i < m_pages->count(); ++i) {
        QWidget *page = m_pages->widget(i);
        const bool shown = page == m_pages->currentWidget();
        // A stacked widget makes room for the largest size hint among its pages, hidden ones too.
        // The Ignored policy takes a hidden page's hint out of that, so only the current page's
        // hint counts.
        page->setSizePolicy(shown ? QSizePolicy::Preferred : QSizePolicy::Ignored,
                            shown ? QSizePolicy::Preferred : QSizePolicy::Ignored);
    }
    // The new policies must be in place first; then the stack's cached size is dropped, and only
    // after that can adjustSize() fit the dialog to the new page.
    m_pages->updateGeometry();
    adjustSize();
    updateButtons();
    // Focus goes to the control the user needs next, after its page has become the current one.
    if (phase == Phase::title)
        m_titleField->setFocus();
    else if (phase == Phase::choosingLanguage)
        m_picker->setFocus();
}

// Sets visibility, enabled state and the default button from the phase, the title text and the
// target. It changes none of these itself, so the text and picker signals can call it at any time
// once the constructor is done.
void AssistantSheet::updateButtons()
{
    m_tryAgain->setVisible(m_phase == Phase::needsDownload);
    m_firstPlace->setVisible(m_phase == Phase::blocks);
    m_secondPlace->setVisible(m_phase == Phase::blocks);
    m_useTitle->setVisible(m_phase == Phase::title);
    m_ok->setVisible(m_phase == Phase::failed);
    m_useTitle->setEnabled(!TextSanitizer::trimSpacesAndTabs(m_titleField->text()).isEmpty());
    // Translate sits on the language page and shows or hides with it, so only its enabled state is
    // set here.
    m_translate->setEnabled(m_target.has_value());
    // Stays null while working, so no button in the list is the default and Return triggers none
    // of them.
    QPushButton *fallback = nullptr;
    switch (m_phase) {
    case Phase::needsDownload: fallback = m_tryAgain; break;
    case Phase::blocks: fallback = m_secondPlace; break;
    case Phase::title: fallback = m_useTitle; break;
    case Phase::failed: fallback = m_ok; break;
    case Phase::choosingLanguage: fallback = m_translate; break;
    case Phase::working: break;
    }
    for (QPushButton *button : {m_tryAgain, m_firstPlace, m_secondPlace, m_useTitle, m_ok, m_translate}) {
        // An auto-default button would take over as the default when it gets the focus; with that
        // off, the one chosen above stays the default.
        button->setAutoDefault(false);
        button->setDefault(button == fallback);
    }
}

// Stores the message before changing phase, since setPhase() reads it. The failed phase offers OK,
// which closes the sheet, and no way to retry.
void AssistantSheet::fail(const QString &message)
{
    m_message = message;
    setPhase(Phase::failed);
}

void AssistantSheet::start()
{
    const AssistantCommand command = m_request.command;
    // Translation uses its own service, so it branches off before the language model's
    // availability is checked.
    if (command == AssistantCommand::translate) {
        chooseLanguage();
        return;
    }
    const OnDeviceAvailability availability =
        m_services.model ? m_services.model->availability() : OnDeviceAvailability::deviceNotEligible;
    if (!OnDeviceModel::isAvailable(availability) || !m_services.assistant) {
        fail(OnDeviceModel::explanation(availability));
        return;
    }
    QString text;
    try {
        // The text is made here, before any work is queued, so one that is too long fails at once
        // without asking the model. A title is asked from the note's start, the other commands
        // from the whole request.
        text = command == AssistantCommand::title ? NoteAssistant::markdownStart(m_request.blocks)
                                                  : NoteAssistant::markdown(m_request.blocks);
    } catch (const NoteAssistant::TooLong &) {
        fail(failureText(std::current_exception()));
        return;
    }
    // An empty note or selection ends here and the model is never asked.
    if (text.isEmpty()) {
        fail(QStringLiteral("There's no text here to work with."));
        return;
    }
    // Copied so that the work holds its own share of the assistant and doesn't reach into the
    // sheet, which the user may close meanwhile.
    std::shared_ptr<NoteAssistantModel> assistant = m_services.assistant;
    if (command == AssistantCommand::title) {
        whenFinished(this, workOnPool<QString>([assistant, text] { return assistant->title(text); }),
                     [this](QFuture<QString> done) {
                         QString title;
                         try {
                             // An error thrown in the work comes out when its result is read, so
                             // the call stands inside the try block.
                             title = NoteAssistant::cleanTitle(resultOf(done));
                         } catch (const std::exception &) {
                             fail(failureText(std::current_exception()));
                             return;
                         }
                         // Cleaning can leave nothing of the model's reply; that is shown as a
                         // failure rather than as an empty field.
                         if (title.isEmpty()) {
                             fail(QStringLiteral("No title came back."));
                             return;
                         }
                         // Filled before the phase changes, so Use Title is already enabled when
                         // the page appears. The user can still edit the text.
                         m_titleField->setText(title);
                         setPhase(Phase::title);
                     });
        return;
    }
    const bool summary = command == AssistantCommand::summarize;
    // Collected from the same blocks as the text, before the work starts, so the work can build
    // the summary's blocks without the request.
    const QSet<QString> links = NoteAssistant::links(m_request.blocks);
    whenFinished(this, workOnPool<std::vector<Block>>([assistant, text, links, summary] {
                     // Turning the model's reply into blocks happens in the work too, so an error
                     // in that step reaches the same catch as one from the model.
                     return summary ? NoteAssistant::summaryBlocks(assistant->summary(text), links)
                                    : NoteAssistant::checklist(assistant->actionItems(text));
                 }),
                 [this, summary](QFuture<std::vector<Block>> done) {
                     std::vector<Block> blocks;
                     try {
                         blocks = resultOf(done);
                     } catch (const std::exception &) {
                         fail(failureText(std::current_exception()));
                         return;
                     }
                     // An empty result is no exception, so each command brings its own sentence
                     // for it. "No action items found." therefore appears in the failed phase,
                     // with OK.
                     showBlocks(std::move(blocks), summary ? QStringLiteral("No summary came back.")
                                                     : QStringLiteral("No action items found."));
                 });
}

// Both the model commands and translation end here when they have blocks. An empty vector shows
// `empty` as a failure and leaves the preview and m_blocks as they were.
void AssistantSheet::showBlocks(std::vector<Block> blocks, const QString &empty)
{
    if (blocks.empty()) {
        fail(empty);
        return;
    }
    // Deleting a preview also takes it out of the frame's layout, so there is never more than one;
    // deleting null does nothing.
    delete m_preview;
    // Prepared from `blocks` before they are moved into m_blocks below; the other way round the
    // preview would be empty.
    m_preview = new NoteEditorView(NoteEditorView::PreparedContent::prepare(blocks, *m_style), *m_style, m_previewFrame);
    m_preview->setObjectName(QStringLiteral("preview"));
    m_preview->textView().setEditable(false);
    m_preview->setFixedHeight(278); // 280 with the frame's border
    m_previewFrame->layout()->addWidget(m_preview);
    // Kept for apply(), which places these blocks rather than reading them back from the read-only
    // preview.
    m_blocks = std::move(blocks);
    setPhase(Phase::blocks);
}

// Works only in the blocks phase, so m_blocks holds a finished result. The sheet closes even when
// the session or its editor view is gone; nothing is placed then.
void AssistantSheet::apply(AssistantPlacement placement)
{
    if (m_phase != Phase::blocks)
        return;
    if (m_session)
        if (NoteEditorView *view = m_session->editorView())
            AssistantEditing::placeAssistantBlocks(view->textView(), m_blocks, placement, undoName(m_request.command));
    accept();
}

void AssistantSheet::useTitle()
{
    // Trimmed again because the field is free to edit. A title of blanks only is refused, matching
    // the rule that disables the button.
    const QString title = TextSanitizer::trimSpacesAndTabs(m_titleField->text());
    if (m_phase != Phase::title || title.isEmpty())
        return;
    // Session and sheet can part ways while the sheet is open, so a missing session means the
    // title is dropped and the sheet just closes.
    if (m_session) {
        m_session->setTitle(title);
        m_session->titleChanged(title);
    }
    accept();
}

// --- Translation ---

void AssistantSheet::chooseLanguage()
{
    // Lists the languages and recognizes the text's own language from a sample, both in one piece
    // of work, while the sheet stays in the working phase.
    std::shared_ptr<TranslationService> service = m_services.translation;
    const QString sample = Translation::sample(m_request.blocks);
    whenFinished(this, workOnPool<Offer>([service, sample] {
                     if (!service)
                         return Offer{};
                     return Offer{Translation::sorted(service->supportedLanguages()), service->recognize(sample)};
                 }),
                 [this](QFuture<Offer> done) {
                     Offer offer;
                     try {
                         offer = resultOf(done);
                     } catch (const std::exception &) { // no languages offered; only Cancel helps
                     }
                     // Set before the picker is filled and before setTarget() runs, as both read
                     // m_languages.
                     m_languages = offer.languages;
                     m_source = offer.recognized;
                     {
                         // Adding the first item to an empty picker selects it and would run the
                         // change handler for a language nobody chose. The blocker ends with this
                         // scope, so setTarget() below signals normally.
                         const QSignalBlocker quiet(m_picker);
                         m_picker->clear();
                         for (QLocale::Language language : m_languages)
                             m_picker->addItem(Translation::displayName(language));
                     }
                     // The suggestion weighs the recognized language against the user's preferred
                     // ones; if no initial target comes of it, the picker is left without a
                     // choice.
                     setTarget(Translation::initialTarget(
                         m_languages, Translation::suggestion(offer.recognized, m_services.preferredLanguages)));
                     // Read back because setTarget() may not signal. Filling the picker has
                     // already selected row 0 silently, so if the initial target is the first
                     // language, the index stays 0, the handler doesn't run and m_target would
                     // stay unset.
                     m_target = m_picker->currentIndex() >= 0 ? std::optional(m_languages[m_picker->currentIndex()])
                                                              : std::nullopt;
                     setPhase(Phase::choosingLanguage);
                 });
}

std::optional<QLocale::Language> AssistantSheet::sourceLanguage() const
{
    return m_source;
}

// Checks what can be decided without the service, then hands over to translateTo(). It also runs
// again after Try Again, with whatever language is selected then.
void AssistantSheet::translate()
{
    if (m_phase != Phase::choosingLanguage || !m_target)
        return;
    // The phase changes before the checks; a check that fails replaces it at once through fail().
    setPhase(Phase::working);
    const std::optional<QLocale::Language> source = sourceLanguage();
    if (!source) {
        fail(QStringLiteral("Couldn't tell which language this text is in."));
        return;
    }
    // If the text was recognized as German and German is the target, it ends here and the service
    // isn't asked.
    if (*source == *m_target) {
        fail(QStringLiteral("This text is already in ") + Translation::displayName(*m_target) + QLatin1Char('.'));
        return;
    }
    translateTo(*source, *m_target);
}

void AssistantSheet::translateTo(QLocale::Language source, QLocale::Language target)
{
    std::shared_ptr<TranslationService> service = m_services.translation;
    // A copy for the work, which needs the blocks twice: to take out their texts and to put the
    // translated ones back.
    const std::vector<Block> blocks = m_request.blocks;
    // Translating waits on the translator program: a thread of its own, not a pool thread.
    whenFinished(this, workAlone<Translated>([service, blocks, source, target] {
                     Translated out;
                     if (!service)
                         return out;
                     // The status decides what else is filled in: a package name only for
                     // supported, blocks only for installed, and nothing more for unsupported. The
                     // continuation reads the fields by the same rule.
                     out.status = service->status(source, target);
                     if (out.status == TranslationService::Status::supported)
                         out.package = service->package(source, target);
                     if (out.status != TranslationService::Status::installed)
                         return out;
                     // No value here means a text failed, so `blocks` stays unset. One failed text
                     // therefore gives up the whole result instead of mixing two languages.
                     if (const auto texts = Translation::translateInstalled(
                             *service, NoteAssistant::translatableTexts(blocks), source, target))
                         out.blocks = NoteAssistant::replacingTexts(blocks, *texts);
                     return out;
                 }),
                 [this, source, target](QFuture<Translated> done) {
                     const QString from = Translation::displayName(source);
                     const QString to = Translation::displayName(target);
                     Translated result;
                     try {
                         result = resultOf(done);
                     } catch (const std::exception &) {
                         fail(QStringLiteral("This couldn't be translated right now. Try again in a moment."));
                         return;
                     }
                     switch (result.status) {
                     case TranslationService::Status::installed:
                         // Unset blocks mean the translation failed; blocks that are set but empty
                         // are left to showBlocks(), which says there was nothing to translate.
                         if (!result.blocks)
                             fail(QStringLiteral("This couldn't be translated right now. Try again in a moment."));
                         else
                             showBlocks(std::move(*result.blocks), QStringLiteral("Nothing to translate."));
                         return;
                     case TranslationService::Status::supported:
                         // Sets the message directly instead of calling fail(), because this phase
                         // offers Try Again rather than OK.
                         m_message = QStringLiteral("Translating between ") + from + QStringLiteral(" and ") + to +
                                     QStringLiteral(" needs the package ") + result.package +
                                     QStringLiteral(". Install it, then try again.");
                         setPhase(Phase::needsDownload);
                         return;
                     // Leaves the switch for the message below; the other two cases have returned
                     // by then.
                     case TranslationService::Status::unsupported: break;
                     }
                     fail(QStringLiteral("Translation from ") + from + QStringLiteral(" to ") + to +
                          QStringLiteral(" isn't available on this computer."));
                 });
}

} // namespace tovra
