/*
 * Draws the screen that asks where notes are kept, one page at a time, from the step held in
 * m_machine. User actions change the machine and then call showStep, which swaps in the page for
 * the new step; slow work runs in the storage service and reports back through whenFinished. A
 * cloud place goes from choose through connecting and connected to copying, while local storage is
 * confirmed and then saved by chooseLocal. Late results are matched against m_attempt, so an
 * answer to an abandoned sign-in can't change the page, and the configuration it brought is
 * discarded instead.
 */
#include "TovraNotes/Views/Storage/StorageSetupView.h"

#include "TovraNotes/Library/AccountService.h"
#include "TovraNotes/Services/StorageService.h"
#include "TovraNotes/Views/Account/AccountLibraryCard.h"
#include "TovraNotes/Views/Storage/ProviderCard.h"
#include "TovraNotes/Views/Storage/ProviderSignInView.h"
#include "TovraNotes/Views/Storage/StorageSymbols.h"
#include "TovraPlatform/Continuation.h"
#include "TovraStore/NoteStore.h"
#include "TovraStore/NoteStoreSync.h"

#include <QtWidgets/QFormLayout>
#include <QtWidgets/QGridLayout>
#include <QtWidgets/QHBoxLayout>
#include <QtWidgets/QLabel>
#include <QtWidgets/QProgressBar>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QScrollArea>
#include <QtWidgets/QVBoxLayout>

#include <utility>

namespace tovra {

namespace {

using storagescreens::SetupStep;

// An empty name leaves the object name unset.
QLabel *setupWrapped(const QString &text, QWidget *parent, const QString &name = {})
{
    auto *label = new QLabel(text, parent);
    label->setWordWrap(true);
    // Some of these texts are account names, folder locations and error messages. As plain text, a
    // "<" in one of them shows as itself, where Qt's automatic format could take it for markup.
    label->setTextFormat(Qt::PlainText);
    if (!name.isEmpty())
        label->setObjectName(name);
    return label;
}

// A symbol-and-text heading in the title-3 look.
SymbolLabel *setupHeading(const QString &symbol, const QString &text, const std::optional<QColor> &color, QWidget *parent)
{
    auto *heading = new SymbolLabel(symbol, text, parent, 20);
    heading->setObjectName(QStringLiteral("heading"));
    QFont font = heading->textLabel()->font();
    // Scales the label's own font, so the heading follows the user's font size: 10 points become
    // 12.5, which the floating-point setter keeps.
    font.setPointSizeF(font.pointSizeF() * 1.25);
    font.setWeight(QFont::DemiBold);
    heading->textLabel()->setFont(font);
    heading->setColor(color);
    return heading;
}

} // namespace

// The order matters: showStep needs m_content and m_accountSlot, so it runs last. The stepChanged
// it emits here comes before a caller could have connected to the signal.
StorageSetupView::StorageSetupView(StorageService &storage, NoteStore *store, QWidget *parent)
    : QWidget(parent), m_storage(&storage), m_store(store)
{
    setObjectName(QStringLiteral("storageSetup"));
    setMinimumSize(760, 560);
    setAutoFillBackground(true);
    auto *frame = new QVBoxLayout(this);
    frame->setContentsMargins(0, 0, 0, 0);
    // A short window scrolls the cards rather than cutting them.
    auto *scroll = new QScrollArea(this);
    // The canvas takes the viewport's width, so wrapped texts reflow as the window narrows; with
    // the horizontal bar off, there would be no bar for reaching anything wider.
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    frame->addWidget(scroll);
    auto *canvas = new QWidget(scroll);
    scroll->setWidget(canvas);
    auto *outer = new QVBoxLayout(canvas);
    outer->setContentsMargins(0, 24, 0, 24);
    outer->addStretch();
    auto *content = new QWidget(canvas);
    // 64 is the two side margins of 32 set below, which leaves 720 for the cards.
    content->setMaximumWidth(720 + 64);
    auto *column = new QVBoxLayout(content);
    column->setContentsMargins(32, 32, 32, 32);
    column->setSpacing(20);

    auto *header = new QVBoxLayout;
    header->setSpacing(8);
    auto *title = new QLabel(QStringLiteral("Where should TovraNotes store your notes?"), content);
    title->setObjectName(QStringLiteral("title"));
    title->setAccessibleDescription(QStringLiteral("heading"));
    QFont big = title->font();
    big.setPointSize(20);
    big.setWeight(QFont::DemiBold);
    title->setFont(big);
    header->addWidget(title);
    QLabel *intro = setupWrapped(QStringLiteral("Choose where TovraNotes stores your notes. Cloud storage allows your TovraNotes "
                                           "data to be synchronized between your devices. You can change this later in "
                                           "Settings."),
                            content);
    tintText(intro, secondaryColor(palette()));
    header->addWidget(intro);
    m_invalid = setupWrapped(QString(), content, QStringLiteral("invalidChoice"));
    tintText(m_invalid, attentionColor(palette()));
    header->addWidget(m_invalid);
    column->addLayout(header);

    // Stays hidden and empty until placeAccountCard has a known account library to offer.
    m_accountSlot = new QWidget(content);
    m_accountSlot->setObjectName(QStringLiteral("accountLibrarySlot"));
    auto *slotLayout = new QVBoxLayout(m_accountSlot);
    slotLayout->setContentsMargins(0, 0, 0, 0);
    slotLayout->setSpacing(10);
    m_accountSlot->hide();
    column->addWidget(m_accountSlot);

    m_content = new QVBoxLayout;
    column->addLayout(m_content);
    // Centred by stretches, not by alignment: an aligned item gets its preferred height rather
    // than the one its wrapped texts need at the width it is given.
    content->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    auto *centred = new QHBoxLayout;
    centred->addStretch(1);
    // The factor of 1000 against 1 gives the content nearly all the width until its maximum stops
    // it. At 760 it is offered about 758; at 1600 it stops at 784 and the stretches share the
    // other 816, 408 on each side.
    centred->addWidget(content, 1000);
    centred->addStretch(1);
    outer->addLayout(centred);
    outer->addStretch();

    // Shows the reason a saved choice couldn't be used, and clears and hides the line once the
    // setup is no longer invalid.
    const auto header_refresh = [this] {
        if (!m_storage)
            return;
        const StorageSetupState &setup = m_storage->setup();
        const bool invalid = setup.kind == StorageSetupState::Kind::invalid;
        m_invalid->setVisible(invalid);
        m_invalid->setText(invalid ? QStringLiteral("\u26A0 ") + setup.reason
                                         + QStringLiteral(" Choose again; the old file is kept.")
                                   : QString());
    };
    m_outside += connect(&storage, &SyncService::setupChanged, this, header_refresh);
    // The signal reports only later changes, so the present state is read once by hand.
    header_refresh();
    countLocalNotes();
    showStep();
}

// Gives back what the screen began but didn't finish: a sign-in still open is cancelled, and a
// configuration the machine hands over on leaving is discarded.
StorageSetupView::~StorageSetupView()
{
    // Comes first, so that signals raised by the cancelling and discarding below don't reach a
    // view that is being taken apart.
    m_outside.cut();
    // A QPointer to this view is cleared only in the base class destructors, so a callback that
    // runs during this body still finds it set. The raised count makes such a callback treat its
    // result as stale.
    ++m_attempt;
    if (m_storage) {
        if (m_machine.step().kind == SetupStep::Kind::connecting)
            m_storage->cancelSignIn(m_signIn);
        if (const std::optional<ProviderConfiguration> unused = m_machine.leaving())
            m_storage->discard(*unused);
    }
}

// May be called again with another account, or with null, which empties and hides the slot. The
// old account's connections to this view are dropped first, so its later changes don't redraw the
// card.
void StorageSetupView::setAccount(AccountService *account)
{
    if (m_account)
        disconnect(m_account, nullptr, this, nullptr);
    m_account = account;
    if (account)
        m_outside += connect(account, &AccountService::accountLibraryChanged, this, &StorageSetupView::placeAccountCard);
    // Called directly because the account may already know its library and so have no change to
    // announce.
    placeAccountCard();
}

// Rebuilds the slot from nothing on each call, so repeated signals don't stack up cards. An empty
// layout is also how showStep learns that there is nothing to offer.
void StorageSetupView::placeAccountCard()
{
    auto *layout = static_cast<QVBoxLayout *>(m_accountSlot->layout());
    while (QLayoutItem *item = layout->takeAt(0)) {
        // takeAt passes the item to the caller but does not delete its widget, so both are deleted
        // here, the widget first because it is reached through the item.
        delete item->widget();
        delete item;
    }
    const bool choosing = m_machine.step().kind == SetupStep::Kind::choose;
    if (!m_account || !m_storage || m_account->accountLibrary().kind != AccountLibrary::Kind::known) {
        m_accountSlot->hide();
        return;
    }
    QPointer<StorageSetupView> self(this);
    layout->addWidget(AccountLibraryCard::forStorage(m_account->accountLibrary().location, *m_storage,
                                                     [self](StorageProviderKind kind, std::optional<QString> folder) {
                                                         // The folder goes along with the kind, so that
                                                         // choose connects to the account's existing place
                                                         // rather than the provider's default one.
                                                         if (self)
                                                             self->choose(kind, folder);
                                                     },
                                                     m_accountSlot));
    auto *other = new QLabel(QStringLiteral("Or choose another place:"), m_accountSlot);
    QFont bold = other->font();
    bold.setBold(true);
    other->setFont(bold);
    layout->addWidget(other);
    // The library can become known while another step shows; the card is then built but kept
    // hidden, and showStep reveals it on the return to the choice.
    m_accountSlot->setVisible(choosing);
}

// The count arrives later and reads 0 until then, as it does without a store or when the summary
// fails. It feeds the note on the connected page and the machine's use step.
void StorageSetupView::countLocalNotes()
{
    m_localNotes = 0;
    if (!m_store)
        return;
    QPointer<StorageSetupView> self(this);
    whenFinished(this, m_store->sync().librarySummary(), [self](QFuture<LibrarySummary> summary) {
        try {
            self->m_localNotes = resultOf(summary).notes;
        } catch (const std::exception &) {
            self->m_localNotes = 0;
        }
    });
}

// Starts a sign-in and carries it through two waits: first for the configuration, then for whether
// that place already holds a library. Both the provider cards and Try Again come here, so it may
// run many times in the life of the screen.
void StorageSetupView::choose(StorageProviderKind kind, const std::optional<QString> &folder)
{
    if (!m_storage)
        return;
    // On false no connection is started; the step the machine is now in is simply drawn.
    if (!m_machine.choose(kind, m_storage->isAvailable(kind))) {
        showStep();
        return;
    }
    // Each callback keeps the number of its own attempt. Choosing one provider takes 1, cancelling
    // raises the count to 2 and choosing another makes it 3, so a late answer to the first holds
    // 1, doesn't match and leaves the page alone.
    const int attempt = ++m_attempt;
    showStep();
    QPointer<StorageSetupView> self(this);
    QPointer<StorageService> storage(m_storage);
    // The storage service is the context: a connection that completes after this screen went
    // is still forgotten.
    const QFuture<ProviderConfiguration> connecting = m_storage->connect(kind);
    // Read straight after connect, before another sign-in can replace it as the last one.
    // cancelSignIn and the destructor need this number to stop the right one.
    m_signIn = m_storage->lastSignIn();
    whenFinished(m_storage, connecting, [self, storage, attempt, kind, folder](QFuture<ProviderConfiguration> done) {
        ProviderConfiguration configuration;
        try {
            configuration = resultOf(done);
        } catch (const std::exception &) {
            if (self && self->m_attempt == attempt) {
                // The message must be made inside the handler, since std::current_exception is
                // null outside it.
                self->m_machine.connectFailed(SyncService::message(std::current_exception(), kind), false);
                self->showStep();
            }
            return;
        }
        // Set before holdsLibrary is asked, so the check, and later the adoption, look at the
        // account's folder and not at the one connect returned.
        if (folder)
            configuration.storageRoot = *folder;
        whenFinished(storage, storage->holdsLibrary(configuration), [self, storage, attempt, configuration](bool existing) {
            // The sign-in succeeded but nobody is waiting for it: the screen closed, or the user
            // cancelled or chose again. The configuration is discarded so that an unused
            // connection isn't left behind.
            if (!self || self->m_attempt != attempt) {
                storage->discard(configuration);
                return;
            }
            // `existing` decides later whether adopt joins the library found there or copies the
            // notes to it.
            self->m_machine.connected(configuration, existing, false);
            self->showStep();
        });
    });
}

void StorageSetupView::cancelSignIn()
{
    // Raised before the sign-in is stopped, so the error that stopping may cause counts as stale
    // and doesn't bring up the failed page.
    ++m_attempt;
    if (m_storage)
        m_storage->cancelSignIn(m_signIn);
    m_machine.cancel();
    showStep();
}

// Adopts the connected place. Outside the connected step it does nothing, so a second click after
// the step has moved on doesn't start a second adoption.
void StorageSetupView::use()
{
    if (!m_storage || m_machine.step().kind != SetupStep::Kind::connected)
        return;
    // Both values are copied out before m_machine.use, because the step they are read from may
    // change there.
    const ProviderConfiguration configuration = *m_machine.step().configuration;
    const bool joining = m_machine.step().existing;
    m_machine.use(m_localNotes);
    showStep();
    // The library is copied there first (or joins the one there); saving the choice then makes
    // it the library's storage.
    QPointer<StorageSetupView> self(this);
    QPointer<StorageService> storage(m_storage);
    // Read but not raised: this continues the sign-in that led here. If the count has moved on
    // when a failure arrives, the configuration is still discarded but the page stays as it is.
    const int attempt = m_attempt;
    whenFinished(m_storage, m_storage->adopt(configuration, joining), [self, storage, configuration, attempt](QFuture<void> done) {
        try {
            // Rethrows the exception kept in the future, if there is one. Success needs no step
            // change here.
            done.waitForFinished();
        } catch (const std::exception &) {
            if (storage)
                storage->discard(configuration);
            if (self && self->m_attempt == attempt) {
                self->m_machine.adoptFailed(SyncService::migrationMessage(std::current_exception()));
                self->showStep();
            }
        }
    });
}

// Saves the local choice at once, with no sign-in or copy to wait for. When saving throws a
// runtime error, the machine is told and its step is drawn again.
void StorageSetupView::chooseLocal()
{
    if (!m_storage)
        return;
    try {
        m_storage->chooseLocal();
    } catch (const std::runtime_error &) {
        m_machine.localFailed();
        showStep();
    }
}

// Must follow each change to the machine, as pages are built once from the step and most of their
// content isn't updated afterwards.
void StorageSetupView::showStep()
{
    // The click that led here often comes from a button on the old page. Deleting that page on the
    // spot would destroy the button while its signal is still being delivered, so it is handed to
    // retireLater.
    retireLater(m_content, std::exchange(m_page, nullptr));
    switch (m_machine.step().kind) {
    case SetupStep::Kind::choose: m_page = choicePage(); break;
    case SetupStep::Kind::connecting:
        m_page = new ProviderSignInView(*m_storage, m_machine.step().provider, [this] { cancelSignIn(); }, this);
        break;
    case SetupStep::Kind::connected: m_page = connectedPage(); break;
    case SetupStep::Kind::copying: m_page = copyingPage(); break;
    case SetupStep::Kind::failed: m_page = failedPage(); break;
    case SetupStep::Kind::confirmLocal: m_page = confirmLocalPage(); break;
    }
    // A page that named itself keeps its name; one without a name becomes "step".
    m_page->setObjectName(m_page->objectName().isEmpty() ? QStringLiteral("step") : m_page->objectName());
    m_content->addWidget(m_page);
    m_page->show();
    // The count is 0 when placeAccountCard found no known library, which keeps an empty slot from
    // taking up space above the cards.
    m_accountSlot->setVisible(m_machine.step().kind == SetupStep::Kind::choose && m_account && m_accountSlot->layout()->count() > 0);
    // Emitted last, so listeners find the new page already in place.
    emit stepChanged();
}

QWidget *StorageSetupView::choicePage()
{
    auto *page = new QWidget(this);
    page->setObjectName(QStringLiteral("choose"));
    auto *grid = new QGridLayout(page);
    grid->setContentsMargins(0, 0, 0, 0);
    grid->setHorizontalSpacing(14);
    grid->setVerticalSpacing(14);
    int index = 0;
    for (const StorageProviderKind kind : StorageProviderKinds::offered()) {
        auto *card = new ProviderCard(kind, [this, kind] { choose(kind); }, page);
        // Fills two columns row by row: the third card has index 2 and lands in row 1, column 0.
        grid->addWidget(card, index / 2, index % 2);
        ++index;
    }
    grid->setColumnStretch(0, 1);
    grid->setColumnStretch(1, 1);
    return page;
}

// The pages built on this cast page->layout() back to QVBoxLayout without a check, so the layout
// made here must stay of that type.
QWidget *StorageSetupView::panel(int spacing)
{
    auto *page = new RoundedPanel(this);
    auto *column = new QVBoxLayout(page);
    column->setContentsMargins(20, 20, 20, 20);
    column->setSpacing(spacing);
    return page;
}

// Valid only while the step carries a configuration, which is dereferenced unchecked. The
// references point into the machine's step, so the button's handler takes nothing from them and
// `use` reads the step afresh.
QWidget *StorageSetupView::connectedPage()
{
    const SetupStep &step = m_machine.step();
    const ProviderConfiguration &configuration = *step.configuration;
    const QString title = StorageProviderKinds::title(configuration.kind);
    QWidget *page = panel(14);
    page->setObjectName(QStringLiteral("connected"));
    auto *column = static_cast<QVBoxLayout *>(page->layout());
    column->addWidget(setupHeading(QStringLiteral("checkmark.circle.fill"), title + QStringLiteral(" is connected"),
                                   successColor(palette()), page));
    auto *rows = new QFormLayout;
    // The account is optional; without one the row is left out rather than shown blank.
    if (configuration.account)
        rows->addRow(QStringLiteral("Signed in as"), setupWrapped(configuration.account->name, page, QStringLiteral("account")));
    rows->addRow(QStringLiteral("Notes are kept in"),
                 setupWrapped(title + QStringLiteral(" \u203A ") + configuration.locationDescription(), page,
                         QStringLiteral("location")));
    column->addLayout(rows);
    QLabel *note = setupWrapped(storagescreens::connectedNote(configuration.kind, step.existing, m_localNotes), page,
                           QStringLiteral("note"));
    tintText(note, secondaryColor(palette()));
    column->addWidget(note);
    auto *buttons = new QHBoxLayout;
    buttons->addStretch();
    auto *start = new QPushButton(QStringLiteral("Start Using TovraNotes"), page);
    start->setObjectName(QStringLiteral("startUsing"));
    start->setDefault(true);
    // A default button answers Return by itself only inside a QDialog; the shortcut makes it work
    // in a plain widget too.
    start->setShortcut(QKeySequence(Qt::Key_Return));
    start->setEnabled(!m_machine.saved());
    connect(start, &QPushButton::clicked, this, &StorageSetupView::use);
    buttons->addWidget(start);
    column->addLayout(buttons);
    return page;
}

QWidget *StorageSetupView::copyingPage()
{
    const ProviderConfiguration &configuration = *m_machine.step().configuration;
    QWidget *page = panel(12);
    page->setObjectName(QStringLiteral("copying"));
    auto *column = static_cast<QVBoxLayout *>(page->layout());
    QLabel *heading = setupWrapped(QStringLiteral("Copying your notes to %1\u2026").arg(StorageProviderKinds::title(configuration.kind)),
                              page, QStringLiteral("heading"));
    QFont font = heading->font();
    font.setPointSizeF(font.pointSizeF() * 1.25);
    font.setWeight(QFont::DemiBold);
    heading->setFont(font);
    column->addWidget(heading);
    auto *bar = new QProgressBar(page);
    bar->setObjectName(QStringLiteral("progress"));
    bar->setTextVisible(false);
    // Redraws the bar from the service's present figures, so it can run on either signal and once
    // by hand at the start.
    const auto progress = [this, bar] {
        if (!m_storage)
            return;
        // The first copy while it runs, else the sync that follows saving the choice.
        std::optional<std::pair<std::int64_t, std::int64_t>> counts;
        if (const auto &copy = m_storage->settingUp())
            counts.emplace(copy->itemsDone, copy->itemsTotal);
        else if (const auto &now = m_storage->syncProgress())
            counts.emplace(now->done, now->total);
        // With a total of 250 and 40 done the range is 0 to 250 and the value 40. Both 64-bit
        // counts are limited before the cast to int, and the value also to the maximum, since
        // QProgressBar ignores a value outside its range.
        if (counts && counts->second > 0) {
            bar->setRange(0, int(std::min<std::int64_t>(counts->second, 1'000'000)));
            bar->setValue(int(std::min<std::int64_t>(counts->first, bar->maximum())));
        } else {
            // A range of 0 to 0 is Qt's busy indicator, used while no total is known or the total
            // is 0.
            bar->setRange(0, 0);
        }
    };
    // The bar is the context object, so the connections end with the copying page and the lambda
    // can't touch a deleted bar.
    m_outside += connect(m_storage, &SyncService::syncProgressChanged, bar, progress);
    m_outside += connect(m_storage, &SyncService::settingUpChanged, bar, progress);
    progress();
    column->addWidget(bar);
    QLabel *note = setupWrapped(QStringLiteral("TovraNotes switches once every note and attachment is there and checked."), page);
    tintText(note, secondaryColor(palette()));
    column->addWidget(note);
    return page;
}

QWidget *StorageSetupView::failedPage()
{
    const SetupStep &step = m_machine.step();
    QWidget *page = panel(14);
    page->setObjectName(QStringLiteral("failed"));
    auto *column = static_cast<QVBoxLayout *>(page->layout());
    column->addWidget(setupHeading(QStringLiteral("exclamationmark.triangle.fill"),
                                   StorageProviderKinds::title(step.provider) + QStringLiteral(" isn't connected"),
                                   attentionColor(palette()), page));
    column->addWidget(setupWrapped(step.message, page, QStringLiteral("message")));
    QLabel *note = setupWrapped(QStringLiteral("Nothing was changed. Try again, or choose another place for your notes."), page);
    tintText(note, secondaryColor(palette()));
    column->addWidget(note);
    auto *buttons = new QHBoxLayout;
    auto *another = new QPushButton(QStringLiteral("Choose Another"), page);
    another->setObjectName(QStringLiteral("chooseAnother"));
    // Escape goes back to the choice, as Back does from the local confirmation.
    another->setShortcut(QKeySequence(Qt::Key_Escape));
    connect(another, &QPushButton::clicked, this, [this] {
        m_machine.back();
        showStep();
    });
    buttons->addWidget(another);
    buttons->addStretch();
    auto *again = new QPushButton(QStringLiteral("Try Again"), page);
    again->setObjectName(QStringLiteral("tryAgain"));
    again->setDefault(true);
    again->setShortcut(QKeySequence(Qt::Key_Return));
    // Copied by value because `step` refers to the machine's own state, which has changed by the
    // time the click starts a new attempt.
    const StorageProviderKind kind = step.provider;
    connect(again, &QPushButton::clicked, this, [this, kind] { choose(kind); });
    buttons->addWidget(again);
    column->addLayout(buttons);
    return page;
}

QWidget *StorageSetupView::confirmLocalPage()
{
    QWidget *page = panel(14);
    page->setObjectName(QStringLiteral("confirmLocal"));
    auto *column = static_cast<QVBoxLayout *>(page->layout());
    // No colour is passed, unlike on the connected and failed pages: this is a plain question,
    // neither a success nor a warning.
    column->addWidget(setupHeading(QStringLiteral("desktopcomputer"), QStringLiteral("Store notes on this computer only"),
                                   std::nullopt, page));
    column->addWidget(setupWrapped(QStringLiteral("Your notes stay on this computer and work without an account or internet "
                                             "connection. They won't be synchronized with your other devices. You can "
                                             "choose cloud storage later in Settings \u203A Storage & Sync."),
                              page));
    auto *buttons = new QHBoxLayout;
    auto *back = new QPushButton(QStringLiteral("Back"), page);
    back->setObjectName(QStringLiteral("back"));
    back->setShortcut(QKeySequence(Qt::Key_Escape));
    connect(back, &QPushButton::clicked, this, [this] {
        m_machine.back();
        showStep();
    });
    buttons->addWidget(back);
    buttons->addStretch();
    auto *local = new QPushButton(QStringLiteral("Use Local Storage"), page);
    local->setObjectName(QStringLiteral("useLocal"));
    local->setDefault(true);
    local->setShortcut(QKeySequence(Qt::Key_Return));
    connect(local, &QPushButton::clicked, this, &StorageSetupView::chooseLocal);
    buttons->addWidget(local);
    column->addLayout(buttons);
    return page;
}

} // namespace tovra
