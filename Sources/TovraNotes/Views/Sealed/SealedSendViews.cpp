/*
 * Runs the sheet that sends a sealed note: it gathers people and a PIN, starts the sending and
 * hands each sealed file over for delivery. The sending object holds the state; edits go into it,
 * and its change signal leads back to refresh, which brings the widgets in line. Refresh first
 * swaps the body between the sign-in panel and the form, then updates the people, the details and
 * the stage. The sheet itself keeps only view state, such as the selected person's id. While
 * sealing runs the sheet can't be dismissed, and once everything is sent it closes itself.
 */
#include "TovraNotes/Views/Sealed/SealedSendViews.h"
#include "TovraNotes/Views/Sealed/SealedNoteViews.h"
#include "TovraNotes/Views/Sealed/SealedSendParts.h"

#include "TovraAuth/Sealing/SafetyNumber.h"
#include "TovraAuth/Sealing/SealingDirectory.h"
#include "TovraNotes/Library/AccountService.h"
#include "TovraNotes/Library/AppModel.h"
#include "TovraNotes/Library/SealedPerson.h"
#include "TovraNotes/Services/SealedLookups.h"
#include "TovraPlatform/Continuation.h"

#include <QtCore/QPromise>
#include <QtCore/QTimer>
#include <QtGui/QKeyEvent>
#include <QtWidgets/QHBoxLayout>
#include <QtWidgets/QLabel>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QListWidget>
#include <QtWidgets/QProgressBar>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QToolButton>
#include <QtWidgets/QVBoxLayout>

#include <algorithm>

namespace tovra {

namespace {

using Tint = SealedMark::Tint;
using SendStageKind = SealedSending::Stage::Kind;
using SealedSendParts::callout;
using SealedSendParts::caption;
using SealedSendParts::fitHeight;
using SealedSendParts::textLabel;
using SealedSendParts::tintColor;
using SealedSendParts::tintText;

} // namespace

// --- The send sheet ---

SendSealedNoteSheet::SendSealedNoteSheet(std::shared_ptr<SealedSending> sending, AppModel &model,
                                         AccountService *account, std::shared_ptr<SealedDeliveryServices> services,
                                         QWidget *parent)
    : QDialog(parent), m_sending(std::move(sending)), m_model(&model), m_account(account),
      m_services(services ? std::move(services) : SealedDeliveryServices::desktop())
{
    setObjectName(QStringLiteral("sealedSend"));
    setWindowTitle(QStringLiteral("Send Encrypted"));
    // The margins take 24 on each side, which leaves 540 for the content.
    setFixedWidth(540 + 48);
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(24, 24, 24, 24);
    column->setSpacing(14);
    auto *header = new QVBoxLayout();
    header->setSpacing(4);
    header->addWidget(textLabel(QStringLiteral("Send Encrypted"), this, "title", 1.4, true));
    header->addWidget(textLabel(QStringLiteral("Each person gets a message of their own, sealed to their own devices, "
                                               "and a PIN you choose."),
                                this, "subtitle", 1.0, false, true));
    column->addLayout(header);
    // Holds one widget at a time, the sign-in panel or the form; rebuildForm swaps them here, so
    // the title and the button bar stay in place.
    m_body = new QVBoxLayout();
    column->addLayout(m_body);
    column->addStretch(1);
    auto *bar = new QHBoxLayout();
    m_cancel = new QPushButton(QStringLiteral("Cancel"), this);
    m_cancel->setObjectName(QStringLiteral("cancel"));
    // Without this, Return in a field could press Cancel, since a dialog's push buttons are
    // auto-default unless told otherwise.
    m_cancel->setAutoDefault(false);
    connect(m_cancel, &QPushButton::clicked, this, [this] {
        // The test from reject is repeated because done closes the dialog without passing through
        // reject.
        if (m_sending->stage().kind != SendStageKind::sealing)
            done(QDialog::Rejected);
    });
    bar->addWidget(m_cancel);
    bar->addStretch(1);
    m_send = new SharingButton(this);
    m_send->setObjectName(QStringLiteral("send"));
    bar->addWidget(m_send);
    column->addLayout(bar);

    m_outside += connect(m_sending.get(), &SealedSending::changed, this, &SendSealedNoteSheet::refresh);
    if (m_account) {
        for (auto signal : {&AccountService::profileChanged, &AccountService::signingInChanged,
                            &AccountService::signInErrorChanged})
            m_outside += connect(m_account.data(), signal, this, &SendSealedNoteSheet::refresh);
    }
    // The body is still empty here; this first call builds and fills it.
    refresh();
}

SendSealedNoteSheet::~SendSealedNoteSheet()
{
    // Cut before the members go: QObject drops its own connections only after they are destroyed,
    // and a signal in between would run refresh on a half-destroyed sheet.
    m_outside.cut();
}

bool SendSealedNoteSheet::working() const
{
    const SendStageKind kind = m_sending->stage().kind;
    return kind == SendStageKind::sealing || kind == SendStageKind::delivering;
}

SealedPerson *SendSealedNoteSheet::selectedPerson() const
{
    // The selection is kept as an id and looked up anew each time, so a person who has left the
    // list yields null and not a stale pointer.
    if (!m_selected)
        return nullptr;
    for (SealedPerson *person : m_sending->people())
        if (person->id() == *m_selected)
            return person;
    return nullptr;
}

QString SendSealedNoteSheet::hint(const SealedSending &sending)
{
    if (sending.people().empty())
        return QStringLiteral("People with a TovraNotes account. It goes by Mail, or as a file you save and hand over.");
    const std::vector<SealedPerson *> going = sending.going();
    // Looks at the people still going, not at everyone listed, so someone outside that group
    // doesn't bring up the hint.
    if (std::any_of(going.begin(), going.end(), [](const SealedPerson *p) { return p->needsConfirming(); }))
        return QStringLiteral("Someone's devices changed since you last sent to them: select them to check and confirm.");
    return QString();
}

int SendSealedNoteSheet::listHeight(std::size_t people)
{
    // 40 matches the rows' size hint, and the list stops growing at four: two people give 88, six
    // give 168 and a scrolling list. The minimum is taken before the cast, so a large count can't
    // overflow the int.
    return 40 * int(std::min<std::size_t>(people, 4)) + 8;
}

void SendSealedNoteSheet::add(SealedPerson *person)
{
    if (!person)
        return;
    // Selected and shown before the lookup starts, so the row and the details are there to follow
    // its progress. Without an account the person is still added, just not looked up.
    m_selected = person->id();
    refresh();
    if (m_account)
        person->lookUp(*m_account, false);
}

void SendSealedNoteSheet::remove(SealedPerson *person)
{
    if (!person)
        return;
    // The id is compared while the person is sure to exist; after the removal below the pointer
    // isn't used again. Clearing the selection makes the refresh hide the details.
    if (m_selected == person->id())
        m_selected.reset();
    m_sending->remove(person);
    refresh();
}

void SendSealedNoteSheet::press(QWidget *from)
{
    if (!m_model || !m_account)
        return;
    QPointer<QWidget> view(from);
    QPointer<SendSealedNoteSheet> self(this);
    // Called with a person and their sealed file, possibly after the sheet has gone. It then
    // answers with a finished future saying notSent, so the sending isn't left waiting on a sheet
    // that no longer exists.
    m_sending->send(*m_model, *m_account, [self, view](SealedPerson &person, const QString &file) {
        if (!self)
            return QtFuture::makeReadyFuture(SealedSending::Delivery::notSent);
        return self->deliver(person, file, view);
    });
}

// Turns the sharing object's callback into a future the sending can wait on. The sharing object is
// a child of the sheet, so it goes with the sheet if it hasn't been deleted before.
QFuture<SealedSending::Delivery> SendSealedNoteSheet::deliver(SealedPerson &person, const QString &file, QWidget *from)
{
    const SealedRecipient *found = person.recipient();
    auto *sharing = new SealedSharing(file, found ? std::optional(found->email) : std::nullopt, person.sendsByMail(),
                                      m_services, this);
    // Copied out now, because the failure message may be needed after the person has been removed.
    const QString title = person.title();
    // Held weakly, so the failure callback doesn't keep the sending alive by itself.
    std::weak_ptr<SealedSending> flow = m_sending;
    sharing->failed = [flow, title] {
        if (const auto sending = flow.lock())
            sending->setFailure(QStringLiteral("It wasn't sent to ") + title
                                + QStringLiteral(". Send tries again; or choose Save As for them."));
    };
    QPointer<SealedSharing> held(sharing);
    // Gives the sending a way to end this delivery as notSent. It is set before start, so it is
    // already in place if the delivery ends during that call; once the sharing object is gone it
    // does nothing.
    m_sending->setSharing([held] {
        if (held)
            held->finish(SealedSending::Delivery::notSent);
    });
    // A QPromise can't be copied; sharing it lets the callback below be copied and keeps the
    // promise alive until the result arrives.
    auto promise = std::make_shared<QPromise<SealedSending::Delivery>>();
    promise->start();
    QFuture<SealedSending::Delivery> future = promise->future();
    sharing->start(from, [promise, held](SealedSending::Delivery how) {
        // The result has to go in before finish, as a finished promise takes no more results.
        promise->addResult(how);
        promise->finish();
        // Deferred, because this callback may be running inside the sharing object's own code.
        if (held)
            held->deleteLater();
    });
    return future;
}

void SendSealedNoteSheet::compare(SealedPerson *person)
{
    // While m_comparing is set a second request opens nothing, so two safety number sheets don't
    // stack up. The recipient is tested here because its email is read below.
    if (!person || !person->recipient() || !m_account || m_comparing)
        return;
    QPointer<SealedPerson> p(person);
    QPointer<AccountService> account = m_account;
    // The callback looks the person up again, passing true where add passes false. Both pointers
    // are guarded, since the person or the account may go while the sheet is open.
    auto *sheet = new SafetyNumberSheet(*m_account, person->recipient()->email, person->firstName(),
                                        [p, account] {
                                            if (p && account)
                                                p->lookUp(*account, true);
                                        },
                                        this);
    sheet->setAttribute(Qt::WA_DeleteOnClose);
    m_comparing = sheet;
    // Returns at once, unlike exec, so the lookups and signals behind this sheet go on.
    sheet->open();
}

// Escape and the window's close button arrive here, not at the Cancel button's handler, so both
// places need the same test.
void SendSealedNoteSheet::reject()
{
    // While sealing nothing closes the sheet: the files being made would have no owner.
    if (m_sending->stage().kind == SendStageKind::sealing)
        return;
    QDialog::reject();
}

QWidget *SendSealedNoteSheet::signedOutPanel()
{
    auto *panel = new QWidget(this);
    panel->setObjectName(QStringLiteral("signedOut"));
    auto *column = new QVBoxLayout(panel);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(10);
    column->addWidget(textLabel(QStringLiteral("Sending a sealed note needs your TovraNotes account: it signs the note, "
                                               "so they can check it's from you."),
                                panel, "signInNeeded"));
    // A build without an account service can't sign in: the panel says so and offers no buttons.
    if (m_account && !m_account->available()) {
        column->addWidget(textLabel(AccountService::unavailableText, panel, "accountUnavailable"));
        // Leaves the button pointers null, as rebuildForm set them. Refresh tests m_signInButton
        // before it touches any widget of this panel.
        return panel;
    }
    auto *buttons = new QHBoxLayout();
    m_signInButton = new QPushButton(QStringLiteral("Sign In\u2026"), panel);
    m_signInButton->setObjectName(QStringLiteral("signIn"));
    m_createButton = new QPushButton(QStringLiteral("Create Account\u2026"), panel);
    m_createButton->setObjectName(QStringLiteral("createAccount"));
    m_cancelSignIn = new QPushButton(QStringLiteral("Cancel"), panel);
    m_cancelSignIn->setObjectName(QStringLiteral("cancelSignIn"));
    for (QPushButton *button : {m_signInButton, m_createButton, m_cancelSignIn}) {
        button->setAutoDefault(false);
        buttons->addWidget(button);
    }
    buttons->addStretch(1);
    connect(m_signInButton, &QPushButton::clicked, this, [this] {
        // What signIn returns is kept, since cancelSignIn needs it to name the attempt to stop;
        // both buttons store it in the same place.
        if (m_account)
            m_signIn = m_account->signIn(false);
    });
    connect(m_createButton, &QPushButton::clicked, this, [this] {
        if (m_account)
            m_signIn = m_account->signIn(true);
    });
    connect(m_cancelSignIn, &QPushButton::clicked, this, [this] {
        if (m_account && m_signIn)
            m_account->cancelSignIn(m_signIn);
    });
    column->addLayout(buttons);
    m_signInError = textLabel(QString(), panel, "signInError");
    tintText(m_signInError, tintColor(Tint::orange, panel));
    column->addWidget(m_signInError);
    return panel;
}

// Makes the widgets and connects them but fills in little: texts, visibility and enabled state
// come from the refresh that called for the form.
QWidget *SendSealedNoteSheet::form()
{
    auto *form = new QWidget(this);
    form->setObjectName(QStringLiteral("form"));
    auto *column = new QVBoxLayout(form);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(12);

    auto *to = new QHBoxLayout();
    to->setSpacing(8);
    auto *toLabel = textLabel(QStringLiteral("To:"), form, "toLabel");
    toLabel->setFixedWidth(34);
    toLabel->setContentsMargins(0, 4, 0, 0);
    to->addWidget(toLabel, 0, Qt::AlignTop);
    auto *recipients = new QVBoxLayout();
    recipients->setSpacing(6);
    m_list = new QListWidget(form);
    m_list->setObjectName(QStringLiteral("people"));
    m_list->setSelectionMode(QAbstractItemView::SingleSelection);
    m_list->setAlternatingRowColors(false);
    connect(m_list, &QListWidget::currentRowChanged, this, [this](int row) {
        const auto &people = m_sending->people();
        // The row is minus one when nothing is current, hence the range test. A row number works
        // as an index into the people because rebuildPeople adds one row per person in their
        // order.
        if (row >= 0 && std::size_t(row) < people.size() && m_selected != people[std::size_t(row)]->id()) {
            m_selected = people[std::size_t(row)]->id();
            rebuildDetails();
        }
    });
    m_list->installEventFilter(this);
    recipients->addWidget(m_list);
    auto *addRow = new QHBoxLayout();
    addRow->setSpacing(8);
    m_typed = new QLineEdit(form);
    m_typed->setObjectName(QStringLiteral("typed"));
    m_typed->setPlaceholderText(QStringLiteral("Add by email address"));
    m_typed->setAccessibleName(QStringLiteral("Add a recipient by email address"));
    m_typed->setInputMethodHints(Qt::ImhEmailCharactersOnly | Qt::ImhNoPredictiveText);
    m_typed->installEventFilter(this);
    // textEdited fires for the user's typing and not for setText, so refresh can write the field
    // without the text coming back here.
    connect(m_typed, &QLineEdit::textEdited, this, [this](const QString &text) { m_sending->setTyped(text); });
    addRow->addWidget(m_typed, 1);
    m_addButton = new QToolButton(form);
    m_addButton->setObjectName(QStringLiteral("add"));
    m_addButton->setText(QStringLiteral("+"));
    m_addButton->setAccessibleName(QStringLiteral("Add"));
    m_addButton->setToolTip(QStringLiteral("Add this address"));
    connect(m_addButton, &QToolButton::clicked, this, [this] { add(m_sending->addTyped()); });
    addRow->addWidget(m_addButton);
    recipients->addLayout(addRow);
    m_hint = textLabel(QString(), form, "hint", caption, false, true);
    recipients->addWidget(m_hint);
    to->addLayout(recipients, 1);
    column->addLayout(to);

    // Keeps the details' place in the column while the widget inside it is replaced or absent.
    m_detailsSlot = new QWidget(form);
    m_detailsSlot->setObjectName(QStringLiteral("detailsSlot"));
    auto *slot = new QVBoxLayout(m_detailsSlot);
    slot->setContentsMargins(0, 0, 0, 0);
    column->addWidget(m_detailsSlot);
    m_details = nullptr;

    auto *pinSection = new QVBoxLayout();
    pinSection->setSpacing(6);
    auto *pinRow = new QHBoxLayout();
    pinRow->setSpacing(8);
    auto *pinLabel = textLabel(QStringLiteral("PIN:"), form, "pinLabel");
    pinLabel->setFixedWidth(34);
    pinRow->addWidget(pinLabel);
    m_pin = new QLineEdit(form);
    m_pin->setObjectName(QStringLiteral("pin"));
    m_pin->setPlaceholderText(QStringLiteral("4 to 8 digits"));
    m_pin->setAccessibleName(QStringLiteral("PIN, 4 to 8 digits"));
    m_pin->setFixedWidth(160);
    m_pin->setInputMethodHints(Qt::ImhDigitsOnly | Qt::ImhSensitiveData | Qt::ImhNoPredictiveText);
    connect(m_pin, &QLineEdit::textEdited, this, [this](const QString &text) {
        // Read before setPIN, because a refresh it sets off may call setText, which moves the
        // cursor to the end.
        const int at = m_pin->cursorPosition();
        m_sending->setPIN(text);
        // What the PIN doesn't keep (a letter, a ninth digit) leaves the field too, also when
        // the PIN itself stays as it was; the cursor stays after the digits before it.
        const QString &kept = m_sending->pin();
        if (text == kept)
            return;
        // Typing x inside 1234 gives 12x34 with the cursor at 3. Two digits stand before it, so
        // the field returns to 1234 with the cursor at 2.
        const auto digitsBefore = std::count_if(text.begin(), text.begin() + std::min<qsizetype>(at, text.size()),
                                                [](QChar c) { return c >= u'0' && c <= u'9'; });
        if (m_pin->text() != kept)
            m_pin->setText(kept);
        // Capped at the kept length: a ninth digit typed at the end counts nine before the cursor
        // but only eight are kept, so the cursor goes to 8.
        m_pin->setCursorPosition(int(std::min<qsizetype>(digitsBefore, kept.size())));
    });
    pinRow->addWidget(m_pin);
    m_eye = new QToolButton(form);
    m_eye->setObjectName(QStringLiteral("showPIN"));
    m_eye->setAutoRaise(true);
    connect(m_eye, &QToolButton::clicked, this, [this] { m_sending->setShowsPIN(!m_sending->showsPIN()); });
    pinRow->addWidget(m_eye);
    pinRow->addStretch(1);
    pinSection->addLayout(pinRow);
    m_pinFooter = textLabel(QString(), form, "pinFooter", callout, false, true);
    QLabel *explanation = textLabel(pinExplanation, form, "pinExplanation", caption, false, true);
    QLabel *sender = textLabel(senderExplanation, form, "senderExplanation", caption, false, true);
    for (QLabel *label : {m_pinFooter, explanation, sender}) {
        // 42 is the PIN label's width of 34 plus the row's spacing of 8, which lines these texts
        // up under the field.
        label->setContentsMargins(42, 0, 0, 0);
        pinSection->addWidget(label);
    }
    column->addLayout(pinSection);

    auto *stageRow = new QHBoxLayout();
    stageRow->setSpacing(8);
    m_sealingProgress = new QProgressBar(form);
    m_sealingProgress->setObjectName(QStringLiteral("sealingProgress"));
    // An empty range makes the bar a busy indicator, since there is no count of steps to show.
    m_sealingProgress->setRange(0, 0);
    m_sealingProgress->setTextVisible(false);
    m_sealingProgress->setFixedSize(60, 6);
    stageRow->addWidget(m_sealingProgress, 0, Qt::AlignVCenter);
    m_stageLine = textLabel(QString(), form, "stageLine", 1.0, false, true);
    stageRow->addWidget(m_stageLine, 1, Qt::AlignVCenter);
    column->addLayout(stageRow);
    m_failure = textLabel(QString(), form, "failure");
    tintText(m_failure, tintColor(Tint::red, form));
    column->addWidget(m_failure);
    // The new list has no rows. Were the old ids kept, rebuildPeople would find them unchanged
    // after a new sign-in and leave the list empty.
    m_shownPeople.clear();
    return form;
}

bool SendSealedNoteSheet::eventFilter(QObject *watched, QEvent *event)
{
    // Return in the address field adds the address and stops there: it never also sends.
    if (watched == m_typed && event->type() == QEvent::KeyPress) {
        const auto *key = static_cast<QKeyEvent *>(event);
        if ((key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter) && !m_sending->typed().isEmpty()) {
            if (!working())
                add(m_sending->addTyped());
            // Consumed even while busy, when nothing is added, so the key can't go on to the
            // dialog's default button. With an empty field the test above fails and Return takes
            // its usual way.
            return true;
        }
    }
    // Delete in the list removes the selected person.
    if (watched == m_list && event->type() == QEvent::KeyPress) {
        const auto *key = static_cast<QKeyEvent *>(event);
        if (key->matches(QKeySequence::Delete) || key->key() == Qt::Key_Backspace) {
            if (!working())
                remove(selectedPerson());
            return true;
        }
    }
    return QDialog::eventFilter(watched, event);
}

void SendSealedNoteSheet::rebuildPeople()
{
    std::vector<QUuid> ids;
    for (const SealedPerson *person : m_sending->people())
        ids.push_back(person->id());
    // Rows are remade only when the ids or their order change; otherwise the same row widgets stay
    // and just their sent state is updated below.
    if (ids != m_shownPeople) {
        m_shownPeople = ids;
        // Clearing the list moves its current row, and the handler in form would take that for the
        // user's choice and overwrite m_selected.
        const QSignalBlocker quiet(m_list);
        m_list->clear();
        for (SealedPerson *person : m_sending->people()) {
            auto *item = new QListWidgetItem(m_list);
            item->setSizeHint(QSize(0, 40));
            item->setData(Qt::UserRole, person->id());
            QPointer<SealedPerson> p(person);
            // The row goes with the list's rebuild: the removal waits until its button is done.
            auto *row = new SealedPersonRow(*person, m_sending->sentTo().contains(person->id()), [this, p] {
                QTimer::singleShot(0, this, [this, p] { remove(p.data()); });
            }, m_list);
            m_list->setItemWidget(item, row);
        }
    }
    m_list->setVisible(!ids.empty());
    m_list->setFixedHeight(listHeight(ids.size()));
    const QSignalBlocker quiet(m_list);
    int selectedRow = -1;
    for (int i = 0; i < m_list->count(); ++i) {
        const QUuid id = m_list->item(i)->data(Qt::UserRole).toUuid();
        if (auto *row = qobject_cast<SealedPersonRow *>(m_list->itemWidget(m_list->item(i))))
            row->setSent(m_sending->sentTo().contains(id));
        if (m_selected == id)
            selectedRow = i;
    }
    // Minus one leaves no row current when nobody is selected. The signals are still blocked, so
    // this doesn't rebuild the details; refresh does that itself further on.
    m_list->setCurrentRow(selectedRow);
}

void SendSealedNoteSheet::rebuildDetails()
{
    SealedPerson *person = selectedPerson();
    // The widget carries its person's id as a property. While the same person stays selected it is
    // kept and only told whether work is going on, so a refresh doesn't tear it down.
    if (m_details && person && m_details->property("person").toUuid() == person->id()) {
        m_details->setWorking(working());
        return;
    }
    delete m_details;
    m_details = nullptr;
    if (!person) {
        m_detailsSlot->setVisible(false);
        return;
    }
    QPointer<SealedPerson> p(person);
    m_details = new SealedPersonDetails(*person, working(), [this, p] { compare(p.data()); },
                                        m_services->mailAvailable(), m_detailsSlot);
    m_details->setProperty("person", person->id());
    m_detailsSlot->layout()->addWidget(m_details);
    m_detailsSlot->setVisible(true);
}

void SendSealedNoteSheet::rebuildForm()
{
    const bool signedIn = m_account && m_account->profile();
    // Before the first build m_shownSignedIn has no value, which equals neither true nor false, so
    // that call gets past this test. Later calls do so only when the account signs in or out.
    if (m_shownSignedIn == signedIn)
        return;
    m_shownSignedIn = signedIn;
    if (m_content) {
        // Hidden now and deleted later, since the change may have come from a button inside the
        // old content.
        m_content->hide();
        m_content->deleteLater();
    }
    // The old widgets live on until the event loop deletes them. With these cleared, the event
    // filter no longer matches the old fields and nothing reaches into the old content.
    m_list = nullptr;
    m_typed = nullptr;
    m_details = nullptr;
    m_signInError = nullptr;
    m_signInButton = nullptr;
    m_createButton = nullptr;
    m_cancelSignIn = nullptr;
    m_content = signedIn ? form() : signedOutPanel();
    m_body->addWidget(m_content);
}

void SendSealedNoteSheet::refresh()
{
    // Goes first: it decides which set of widgets exists, and the branches below rely on that.
    rebuildForm();
    const SealedSending &sending = *m_sending;
    const bool busy = working();
    const SendStageKind kind = sending.stage().kind;
    if (m_shownSignedIn == false) {
        // Without an account service the panel only says so: it has no buttons to follow.
        if (m_signInButton) {
            const bool signingIn = m_account && m_account->signingIn();
            m_signInButton->setText(signingIn ? QStringLiteral("Signing In\u2026") : QStringLiteral("Sign In\u2026"));
            m_signInButton->setEnabled(!signingIn);
            m_createButton->setEnabled(!signingIn);
            m_cancelSignIn->setVisible(signingIn);
            const auto error = m_account ? m_account->signInError() : std::nullopt;
            m_signInError->setText(error.value_or(QString()));
            m_signInError->setVisible(error.has_value());
        }
    } else {
        rebuildPeople();
        m_list->setEnabled(!busy);
        // Written only when different, because setText would throw the cursor to the end at each
        // key typed in the middle. The PIN field below is treated the same way.
        if (m_typed->text() != sending.typed())
            m_typed->setText(sending.typed());
        const bool addable = !busy && sending.canAdd();
        m_typed->setEnabled(addable);
        // The button also asks for something shaped like an address, while the field stays open
        // for typing whenever another person can be added.
        m_addButton->setEnabled(addable && SealedSending::looksLikeEmail(sending.typed()));
        const QString hinted = hint(sending);
        m_hint->setText(hinted);
        m_hint->setVisible(!hinted.isEmpty());
        rebuildDetails();
        m_pin->setEchoMode(sending.showsPIN() ? QLineEdit::Normal : QLineEdit::Password);
        if (m_pin->text() != sending.pin())
            m_pin->setText(sending.pin());
        m_pin->setEnabled(!busy);
        const QString eyeText = sending.showsPIN() ? QStringLiteral("Hide the PIN") : QStringLiteral("Show the PIN");
        m_eye->setText(sending.showsPIN() ? QStringLiteral("\u25C9") : QStringLiteral("\u25CE"));
        m_eye->setProperty("symbol", sending.showsPIN() ? QStringLiteral("eye.slash") : QStringLiteral("eye"));
        m_eye->setToolTip(eyeText);
        m_eye->setAccessibleName(eyeText);
        m_pinFooter->setText(sending.pinFooter());
        switch (kind) {
        case SendStageKind::composing:
            m_stageLine->setText(QString());
            break;
        case SendStageKind::sealing:
            m_stageLine->setText(QStringLiteral("Sealing the note\u2026"));
            break;
        case SendStageKind::delivering:
            m_stageLine->setText(sending.deliveryLine() ? QStringLiteral("\u27A4 ") + *sending.deliveryLine() : QString());
            break;
        case SendStageKind::sent:
            m_stageLine->setText(QStringLiteral("\u2713 Sent. Remember to tell them the PIN."));
            break;
        }
        m_stageLine->setVisible(!m_stageLine->text().isEmpty());
        m_sealingProgress->setVisible(kind == SendStageKind::sealing);
        m_failure->setText(sending.failure().value_or(QString()));
        m_failure->setVisible(sending.failure().has_value());
    }
    // After sending, the same button reads Done but its handler still ends the dialog as rejected.
    m_cancel->setText(kind == SendStageKind::sent ? QStringLiteral("Done") : QStringLiteral("Cancel"));
    m_cancel->setEnabled(kind != SendStageKind::sealing);
    const bool signedIn = m_shownSignedIn.value_or(false);
    m_send->setVisible(signedIn);
    QPointer<SendSealedNoteSheet> self(this);
    m_send->update(sending.sendTitle(), sending.canSend(), sending.typed().isEmpty(), [self](QWidget *from) {
        if (self)
            self->press(from);
    });
    // Measured after the texts and visibility are set, since hidden widgets take no room in the
    // layout. 48 is the top and bottom margins of 24.
    fitHeight(this, 360 + 48);
    // Again once the person's details have followed the same change.
    QTimer::singleShot(0, this, [this] { fitHeight(this, 360 + 48); });
    // Everyone was reached: the sheet closes itself, once.
    if (kind == SendStageKind::sent && !m_closing) {
        m_closing = true;
        // Waits a turn, so the sheet doesn't close inside the signal that brought the news.
        // m_closing keeps a later refresh from queuing a second close.
        QTimer::singleShot(0, this, [this] { done(QDialog::Accepted); });
    }
}

} // namespace tovra
