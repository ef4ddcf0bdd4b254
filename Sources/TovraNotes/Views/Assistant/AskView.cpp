/*
 * Shows a question field under a list of exchanges and answers one question at a time from the
 * note store. ask() appends an exchange, draws it as pending and sends the search and the model's
 * work to a pool; the continuation stores an answer or a failure and draws the same row again.
 * m_exchanges and m_rows run in parallel, so one index finds both the data and its widget.
 * refresh() derives the page, the spinner and the button from the model's availability, m_asking
 * and the field's text, and has to run after a change to them.
 */
#include "TovraNotes/Views/Assistant/AskView.h"

#include "TovraAI/OnDeviceModel.h"
#include "TovraAI/Topics.h"
#include "TovraCore/LinkPolicy.h"
#include "TovraCore/TextSanitizer.h"
#include "TovraNotes/Services/AIService.h"
#include "TovraNotes/Support/PoolWork.h"
#include "TovraNotes/Views/Account/AccountViewParts.h"
#include "TovraNotes/Views/NotePane/PaneSymbols.h"
#include "TovraPlatform/Continuation.h"
#include "TovraPlatform/Unicode.h"

#include <QtCore/QTimer>
#include <QtWidgets/QFrame>
#include <QtWidgets/QHBoxLayout>
#include <QtWidgets/QLabel>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QProgressBar>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QScrollArea>
#include <QtWidgets/QScrollBar>
#include <QtWidgets/QStackedWidget>
#include <QtWidgets/QVBoxLayout>

namespace tovra {

namespace {

// A scale of 1.0 leaves the label's font untouched, so it keeps following the inherited one.
QLabel *secondary(const QString &text, QWidget *parent, double scale = 1.0)
{
    QLabel *label = secondaryLabel(text, parent);
    if (scale != 1.0) {
        QFont font = label->font();
        font.setPointSizeF(font.pointSizeF() * scale);
        label->setFont(font);
    }
    return label;
}

// A centred symbol, title and description, for the states without exchanges.
QWidget *unavailablePage(const QString &description, QLabel **text, QWidget *parent)
{
    auto *page = new QWidget(parent);
    auto *layout = new QVBoxLayout(page);
    layout->addStretch(1);
    auto *symbol = new QLabel(page);
    showSymbol(symbol, QStringLiteral("sparkles"));
    // Without a picture the label is hidden, so the page shows no gap above the title.
    symbol->setVisible(!symbol->pixmap().isNull());
    layout->addWidget(symbol, 0, Qt::AlignHCenter);
    auto *title = new QLabel(QStringLiteral("Ask Your Notes"), page);
    QFont font = title->font();
    font.setBold(true);
    font.setPointSizeF(font.pointSizeF() * 1.3);
    title->setFont(font);
    layout->addWidget(title, 0, Qt::AlignHCenter);
    QLabel *body = secondary(description, page);
    body->setAlignment(Qt::AlignHCenter);
    body->setObjectName(QStringLiteral("description"));
    layout->addWidget(body);
    layout->addStretch(1);
    // The description label is handed back only when the caller wants to change it later. The
    // unavailable page does, because its text depends on the reason; the empty page passes null.
    if (text)
        *text = body;
    return page;
}

} // namespace

AskView::AskView(AIService &ai, NoteStore &store, std::function<void(const NoteLink &)> open, QWidget *parent)
    : QWidget(parent), m_ai(ai), m_store(store), m_open(std::move(open))
{
    setObjectName(QStringLiteral("askView"));
    setMinimumSize(460, 420);
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    m_pages = new QStackedWidget(this);
    // Built with an empty description; refresh() fills it in through m_unavailableText, first at
    // the end of this constructor.
    m_unavailable = unavailablePage(QString(), &m_unavailableText, m_pages);
    m_pages->addWidget(m_unavailable);
    m_empty = unavailablePage(
        QStringLiteral("Ask a question; the answer comes from your notes, with links to where it was found."), nullptr,
        m_pages);
    m_pages->addWidget(m_empty);
    m_scroll = new QScrollArea(m_pages);
    m_scroll->setWidgetResizable(true);
    m_scroll->setFrameShape(QFrame::NoFrame);
    auto *listWidget = new QWidget(m_scroll);
    m_list = new QVBoxLayout(listWidget);
    m_list->setContentsMargins(18, 18, 18, 18);
    m_list->setSpacing(18);
    // This stretch stays the last item of the list. It keeps a few rows at the top of a tall
    // window, and rebuildExchange() counts on it when it inserts a row before the last item.
    m_list->addStretch(1);
    m_scroll->setWidget(listWidget);
    m_pages->addWidget(m_scroll);
    column->addWidget(m_pages, 1);

    auto *divider = new QFrame(this);
    divider->setFrameShape(QFrame::HLine);
    divider->setFrameShadow(QFrame::Sunken);
    column->addWidget(divider);

    auto *input = new QHBoxLayout;
    input->setContentsMargins(12, 12, 12, 12);
    input->setSpacing(8);
    m_field = new QLineEdit(this);
    m_field->setObjectName(QStringLiteral("question"));
    m_field->setPlaceholderText(QStringLiteral("Ask about your notes…"));
    input->addWidget(m_field, 1);
    m_spinner = new QProgressBar(this);
    // A range of 0 to 0 makes the bar a busy indicator without a percentage.
    m_spinner->setRange(0, 0);
    m_spinner->setTextVisible(false);
    m_spinner->setFixedSize(40, 8);
    m_spinner->hide();
    input->addWidget(m_spinner);
    m_askButton = new QPushButton(QStringLiteral("Ask"), this);
    input->addWidget(m_askButton);
    column->addLayout(input);

    m_footer = secondary(QStringLiteral("Answers come from your notes, on this computer with the on-device model, "
                                              "and can be wrong: check the sources. Notebooks kept out of AI and the "
                                              "trash are never read."),
                               this, 0.85);
    m_footer->setObjectName(QStringLiteral("footer"));
    m_footer->setContentsMargins(12, 0, 12, 12);
    column->addWidget(m_footer);

    connect(m_field, &QLineEdit::returnPressed, this, &AskView::ask);
    connect(m_askButton, &QPushButton::clicked, this, &AskView::ask);
    // Each edit runs refresh(), which is how the Ask button turns on and off while the user types.
    connect(m_field, &QLineEdit::textChanged, this, &AskView::refresh);
    // The service is not owned by the view, so this connection is also kept in m_outside for the
    // destructor to cut.
    m_outside += connect(&m_ai, &AIService::availabilityChanged, this, &AskView::refresh);
    // Sets the first page, the explanation and the button states, and so must come after the
    // widgets it touches have been created.
    refresh();
}

// Counts graphemes rather than UTF-16 units, so an emoji or an accented letter is not split. A
// text of 160 graphemes comes back whole; one of 161 becomes its first 160 followed by an
// ellipsis.
QString AskView::excerpt(const QString &text)
{
    if (Unicode::graphemeCount(text) <= excerptLength)
        return text;
    return Unicode::graphemePrefix(text, excerptLength) + QStringLiteral("…");
}

QString AskView::sourceTitle(const Passage &passage)
{
    QString title = passage.noteTitle.isEmpty() ? QStringLiteral("Untitled") : passage.noteTitle;
    // With the note title "Trip" and the heading "Packing" the result is "Trip › Packing"; a
    // passage without a heading gives just "Trip".
    if (passage.heading)
        title += QStringLiteral(" \u203A ") + *passage.heading;
    return title;
}

QString AskView::failureText(const std::exception_ptr &error)
{
    // An error of another type yields no value here and counts as not declined, so it gets the
    // general wording.
    const bool declined = ifError<ModelFailure>(error, [](const ModelFailure &failure) {
        return failure.kind() == ModelFailure::Kind::declined;
    }).value_or(false);
    return declined ? QStringLiteral("The on-device model declined to answer this.")
                    : QStringLiteral("The on-device model couldn't answer right now. Try again in a moment.");
}

QString AskView::shownPage() const
{
    // Compares page pointers; whatever is neither of the two message pages is the scroll area with
    // the exchanges.
    QWidget *page = m_pages->currentWidget();
    return page == m_unavailable ? QStringLiteral("unavailable")
           : page == m_empty     ? QStringLiteral("empty")
                                 : QStringLiteral("exchanges");
}

void AskView::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    // Runs each time the window is shown, so the user can type a question straight away.
    m_field->setFocus();
}

// Safe to repeat, since it recomputes the whole state and starts no work. Called by text changes,
// by the service's availability signal and by ask() before and after the work.
void AskView::refresh()
{
    const OnDeviceAvailability availability = m_ai.availability();
    const bool available = OnDeviceModel::isAvailable(availability);
    m_unavailableText->setText(OnDeviceModel::explanation(availability));
    // It says where answers come from: only while a model gives them.
    m_footer->setVisible(available);
    // Availability is tested first, so when the model goes away the explanation covers even a list
    // that has exchanges; they are kept and return with the model. The cast gives both branches of
    // the conditional one pointer type.
    m_pages->setCurrentWidget(!available ? m_unavailable : m_exchanges.empty() ? m_empty : static_cast<QWidget *>(m_scroll));
    m_spinner->setVisible(m_asking);
    m_askButton->setVisible(!m_asking);
    m_askButton->setEnabled(available && !TextSanitizer::trimSpacesAndTabs(m_field->text()).isEmpty());
}

// Return in the field arrives here without passing the button, so the conditions that disable or
// hide the button are checked again. A refused question stays in the field.
void AskView::ask()
{
    const QString question = m_field->text().trimmed();
    if (question.isEmpty() || m_asking || !OnDeviceModel::isAvailable(m_ai.availability()))
        return;
    m_field->clear();
    // The index is kept rather than a reference, because a later push_back may move the vector's
    // elements. It stays valid because exchanges are only appended, never removed or reordered.
    const std::size_t index = m_exchanges.size();
    m_exchanges.push_back(Exchange{QUuid::createUuid(), question, std::nullopt, std::nullopt});
    // A null row keeps m_rows as long as m_exchanges and tells rebuildExchange() to insert a new
    // row instead of replacing one.
    m_rows.push_back(nullptr);
    rebuildExchange(index);
    // Set before refresh(), which reads it to show the spinner and hide the button. It also turns
    // away another Return until the continuation clears it.
    m_asking = true;
    refresh();
    // Waits for the event loop so the layout can take in the new row first; read right now, the
    // scroll bar's maximum would still be that of the list without it.
    QTimer::singleShot(0, this, [this] { m_scroll->verticalScrollBar()->setValue(m_scroll->verticalScrollBar()->maximum()); });

    // What the work needs is fetched here and captured by value, so the pool thread doesn't touch
    // the view's members. The shared pointers keep the model and the expander alive while it runs;
    // the store is a plain pointer and has to outlive the work.
    NoteStore *store = &m_store;
    std::shared_ptr<LanguageModel> model = m_ai.model();
    std::shared_ptr<QueryExpanding> expander = m_ai.queryExpander();
    whenFinished(this, workOnPool<NotesAnswer>([store, model, expander, question] {
                     ModelQuestionAnswering answering(model);
                     return NotesQuestions(*store, answering, expander.get()).answer(question);
                 }),
                 [this, index](QFuture<NotesAnswer> done) {
                     // A failure of the work surfaces when its result is read, so it is caught
                     // here and becomes the text of this exchange.
                     try {
                         m_exchanges[index].answer = resultOf(done);
                     } catch (const std::exception &) {
                         m_exchanges[index].failure = failureText(std::current_exception());
                     }
                     // Cleared on both outcomes and before refresh(); left set, it would block
                     // further questions.
                     m_asking = false;
                     rebuildExchange(index);
                     refresh();
                 });
}

void AskView::open(const Passage &passage)
{
    // An empty callback makes the click do nothing instead of throwing std::bad_function_call.
    if (m_open)
        m_open(NoteLink{passage.noteID, passage.anchorID});
}

// Gives an empty list for an index out of range, and for an exchange that is pending, has failed
// or was answered without sources, since rows in those states hold no button named "source".
// Replacing a row makes pointers returned earlier invalid.
QList<QPushButton *> AskView::sourceButtons(int exchange) const
{
    if (exchange < 0 || std::size_t(exchange) >= m_rows.size() || !m_rows[exchange])
        return {};
    return m_rows[exchange]->findChildren<QPushButton *>(QStringLiteral("source"));
}

// Builds the whole row from the exchange's state: an answer wins, then a failure, and with neither
// it is pending. ask() calls it twice for each question, so the pending row is swapped for the
// finished one in the same place.
void AskView::rebuildExchange(std::size_t index)
{
    const Exchange &exchange = m_exchanges[index];
    // Created without a parent; putting it into m_list below gives it one.
    auto *row = new QWidget;
    row->setObjectName(QStringLiteral("exchange"));
    auto *layout = new QVBoxLayout(row);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(8);
    auto *question = new QLabel(exchange.question, row);
    // Questions, answers and note text are shown as typed: a "<" in them starts no markup.
    question->setTextFormat(Qt::PlainText);
    question->setWordWrap(true);
    question->setTextInteractionFlags(Qt::TextSelectableByMouse);
    QFont bold = question->font();
    bold.setBold(true);
    question->setFont(bold);
    layout->addWidget(question);
    if (exchange.answer) {
        auto *answer = new QLabel(exchange.answer->text, row);
        answer->setObjectName(QStringLiteral("answer"));
        answer->setTextFormat(Qt::PlainText);
        answer->setWordWrap(true);
        answer->setTextInteractionFlags(Qt::TextSelectableByMouse);
        layout->addWidget(answer);
        // An answer without sources gets no "From" heading either.
        if (!exchange.answer->sources.empty()) {
            auto *sources = new QVBoxLayout;
            sources->setSpacing(6);
            QLabel *from = secondary(QStringLiteral("From"), row, 0.85);
            QFont semibold = from->font();
            semibold.setWeight(QFont::DemiBold);
            from->setFont(semibold);
            sources->addWidget(from);
            for (const Passage &passage : exchange.answer->sources) {
                auto *button = new QPushButton(row);
                button->setObjectName(QStringLiteral("source"));
                button->setFlat(true);
                button->setToolTip(QStringLiteral("Open this note"));
                button->setStyleSheet(QStringLiteral("QPushButton#source { text-align: left; border-radius: 6px; "
                                                     "background: rgba(128, 128, 128, 40); padding: 0; }"));
                // The button works as a container: its labels sit in a layout on top of it, and it
                // has no text of its own.
                auto *label = new QVBoxLayout(button);
                label->setContentsMargins(8, 8, 8, 8);
                label->setSpacing(2);
                auto *titleRow = new QHBoxLayout;
                auto *symbol = new QLabel(button);
                showSymbol(symbol, QStringLiteral("note.text"));
                symbol->setVisible(!symbol->pixmap().isNull());
                titleRow->addWidget(symbol);
                auto *title = new QLabel(sourceTitle(passage), button);
                title->setObjectName(QStringLiteral("sourceTitle"));
                title->setTextFormat(Qt::PlainText);
                titleRow->addWidget(title, 1);
                label->addLayout(titleRow);
                QLabel *text = secondary(excerpt(passage.text), button, 0.85);
                text->setObjectName(QStringLiteral("excerpt"));
                text->setTextFormat(Qt::PlainText);
                // Shows about two lines of the excerpt, with 2 pixels to spare. Longer text is cut
                // off by the height, so excerpt() alone does not decide how much is visible.
                text->setMaximumHeight(text->fontMetrics().lineSpacing() * 2 + 2);
                label->addWidget(text);
                // Lets clicks on the labels fall through to the button underneath, so the whole
                // card can be clicked.
                for (QLabel *inner : {symbol, title, text})
                    inner->setAttribute(Qt::WA_TransparentForMouseEvents);
                // A push button takes its size hint from its own text and icon and ignores a
                // layout set on it, so without this the card would collapse over its labels.
                button->setMinimumHeight(label->sizeHint().height());
                // The passage is copied into the handler, so a later click does not depend on
                // where m_exchanges keeps its elements by then.
                connect(button, &QPushButton::clicked, this, [this, passage] { open(passage); });
                sources->addWidget(button);
            }
            layout->addLayout(sources);
        }
    } else if (exchange.failure) {
        QLabel *failure = secondary(*exchange.failure, row);
        failure->setObjectName(QStringLiteral("failure"));
        layout->addWidget(failure);
    } else {
        // Neither answer nor failure yet: the row carries its own busy bar, apart from the one
        // beside the field.
        auto *pending = new QHBoxLayout;
        pending->setSpacing(8);
        auto *spinner = new QProgressBar(row);
        spinner->setRange(0, 0);
        spinner->setTextVisible(false);
        spinner->setFixedSize(32, 8);
        pending->addWidget(spinner);
        QLabel *reading = secondary(QStringLiteral("Reading your notes…"), row);
        reading->setObjectName(QStringLiteral("reading"));
        pending->addWidget(reading, 1);
        layout->addLayout(pending);
    }
    // Rows stand before the closing stretch, in exchange order.
    if (QWidget *old = m_rows[index]) {
        delete m_list->replaceWidget(old, row); // the old row's layout item is ours to free
        // Deleted later rather than now, so events still under way for the old row have a living
        // widget.
        old->deleteLater();
    } else {
        // With two rows and the stretch, count() is 3, so the new row goes in at index 2 and the
        // stretch moves to 3.
        m_list->insertWidget(m_list->count() - 1, row);
    }
    m_rows[index] = row;
}

// Cutting in the destructor's body comes before the members are destroyed and before the base
// class deletes the child widgets, both of which refresh() uses.
AskView::~AskView() { m_outside.cut(); }

} // namespace tovra
