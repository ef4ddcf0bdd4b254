/*
 * Leads the user through a change of storage, one page at a time. show() replaces the page and
 * records the step; the usual path is choose, connecting, confirm, moving, then done or failed,
 * with local storage skipping the sign-in. Sign-ins and moves finish later through callbacks, so
 * these compare the step or m_attempt with what they started from and drop out when the dialog has
 * gone on. A place that was connected but won't be used must be given to discard(). The move
 * belongs to the storage service: it continues when the dialog closes, and a dialog opened
 * meanwhile follows it.
 */
#include "TovraNotes/Views/Storage/ChangeStorageView.h"

#include "TovraNotes/Services/StorageService.h"
#include "TovraNotes/Views/Account/AccountLibraryCard.h"
#include "TovraNotes/Views/Storage/ProviderSignInView.h"
#include "TovraNotes/Views/Storage/StorageScreenParts.h"
#include "TovraNotes/Views/Storage/StorageSymbols.h"
#include "TovraPlatform/Continuation.h"
#include "TovraStore/NoteStore.h"
#include "TovraStore/NoteStoreSync.h"

#include <QtWidgets/QFormLayout>
#include <QtWidgets/QFrame>
#include <QtWidgets/QHBoxLayout>
#include <QtWidgets/QLabel>
#include <QtWidgets/QProgressBar>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QVBoxLayout>

namespace tovra {

namespace {

// Text is shown as it is, never as markup, which matters for titles and failure messages put in
// from elsewhere. `scale` multiplies the label's own font size; at 1 no font is set, so the label
// goes on following its parent's.
QLabel *changeText(const QString &text, QWidget *parent, const QString &name = {}, qreal scale = 1)
{
    auto *label = new QLabel(text, parent);
    label->setTextFormat(Qt::PlainText);
    label->setWordWrap(true);
    if (!name.isEmpty())
        label->setObjectName(name);
    if (scale != 1) {
        QFont font = label->font();
        font.setPointSizeF(font.pointSizeF() * scale);
        label->setFont(font);
    }
    return label;
}

QLabel *changeSecondary(const QString &text, QWidget *parent, const QString &name = {}, qreal scale = 1)
{
    QLabel *label = changeText(text, parent, name, scale);
    tintText(label, secondaryColor(label->palette()));
    return label;
}

QLabel *changeHeadline(const QString &text, QWidget *parent, const QString &name = {})
{
    QLabel *label = changeText(text, parent, name, 1.1);
    QFont font = label->font();
    font.setWeight(QFont::DemiBold);
    label->setFont(font);
    return label;
}

// Makes an empty page and hands its layout back through `column`. It has no margins, as the
// dialog's own column already keeps 24 around it.
QWidget *changeColumn(QWidget *parent, const QString &name, QVBoxLayout *&column)
{
    auto *page = new QWidget(parent);
    page->setObjectName(name);
    column = new QVBoxLayout(page);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(10);
    return page;
}

QPushButton *changeButton(const QString &title, const QString &name, QWidget *parent)
{
    auto *button = new QPushButton(title, parent);
    button->setObjectName(name);
    return button;
}

// A trailing row of buttons.
QHBoxLayout *changeButtons(std::initializer_list<QPushButton *> buttons)
{
    // The row has no owner until the page's column takes it in with addLayout(). The leading
    // stretch pushes the buttons to the end.
    auto *row = new QHBoxLayout;
    row->addStretch();
    for (QPushButton *button : buttons)
        row->addWidget(button);
    return row;
}

} // namespace

// `accountLibrary`, when given, puts a card for that library at the top of the choose page;
// without it the page starts with the list of providers.
ChangeStorageView::ChangeStorageView(StorageService &storage, QWidget *parent,
                                     std::optional<LibraryLocation> accountLibrary)
    : QDialog(parent), m_storage(&storage), m_accountLibrary(std::move(accountLibrary))
{
    setObjectName(QStringLiteral("changeStorage"));
    setWindowTitle(QStringLiteral("Change Storage"));
    setWindowModality(Qt::WindowModal);
    setFixedWidth(560);
    m_column = new QVBoxLayout(this);
    m_column->setContentsMargins(24, 24, 24, 24);
    m_column->setSpacing(16);
    QLabel *title = changeHeadline(QStringLiteral("Change Storage"), this, QStringLiteral("title"));
    QFont font = title->font();
    // On top of the headline's own 1.1, so a 10 point font ends up at about 14.3.
    font.setPointSizeF(font.pointSizeF() * 1.3);
    title->setFont(font);
    m_column->addWidget(title);

    // The counts for the confirm screen, read once per opening.
    if (SyncHost *host = storage.host()) {
        QPointer<ChangeStorageView> self(this);
        whenFinished(this, host->store().sync().librarySummary(), [self](QFuture<LibrarySummary> counted) {
            try {
                self->m_summary = resultOf(counted);
            } catch (const std::exception &) {
                // Failing to count doesn't stop anything: the confirm page leaves its line of
                // counts out.
                self->m_summary.reset();
            }
        });
    }
    // A move started earlier is followed where it stands.
    m_outside += connect(&storage, &SyncService::migrationChanged, this, [this] {
        // Reports are ignored unless the moving page is up. The callback in start() has the same
        // condition, so whichever of the two ends this step first decides the outcome page.
        if (!m_storage || m_step != Step::moving)
            return;
        // A failed phase ends in the failure page. No migration counts as done just when the
        // service has also stopped changing storage; in every other case the moving page is built
        // anew to show the latest progress.
        const std::optional<MigrationState> &migration = m_storage->migration();
        if (migration && migration->phase == MigrationState::Phase::failed)
            failWith(migration->failure.value_or(QStringLiteral("The move didn't finish. Nothing was switched.")));
        else if (!migration && !m_storage->changingStorage())
            show(Step::done);
        else
            show(Step::moving);
    });
    // start() doesn't run for a move that is already under way, so the two values the outcome page
    // needs are taken from the move itself. A move that has failed doesn't count as running, and
    // the dialog begins with the choice.
    const std::optional<MigrationState> &running = storage.migration();
    if (running && running->phase != MigrationState::Phase::failed) {
        m_destination = running->to;
        m_previousTitle = StorageProviderKinds::title(running->from.kind);
        show(Step::moving);
    } else {
        show(Step::choose);
    }
}

ChangeStorageView::~ChangeStorageView() { m_outside.cut(); }

// Read from the service at each call, so after a switch it names the new place; start() saves the
// old title for that reason.
QString ChangeStorageView::currentTitle() const
{
    if (m_storage && m_storage->configuration())
        return StorageProviderKinds::title(m_storage->configuration()->primary.kind);
    return QStringLiteral("the current storage");
}

void ChangeStorageView::done(int result)
{
    // Closing: a sign-in still running ends, a place connected but not used is forgotten.
    ++m_attempt;
    if (m_storage) {
        if (m_step == Step::connecting)
            m_storage->cancelSignIn(m_signIn);
        // Just on the confirm page is the destination connected and still unused. Once the step is
        // moving it is where the notes are going, and it must not be discarded.
        if (m_step == Step::confirm && m_destination)
            m_storage->discard(*m_destination);
    }
    QDialog::done(result);
}

// `folder` is the library path from the account's card; the plain provider rows give none.
void ChangeStorageView::pick(StorageProviderKind kind, const std::optional<QString> &folder)
{
    if (!m_storage)
        return;
    m_kind = kind;
    // This computer needs no sign-in, so no attempt is numbered and the step goes straight to
    // confirm.
    if (kind == StorageProviderKind::local) {
        m_destinationHasNotes = false;
        m_destination = ProviderConfiguration::local();
        show(Step::confirm);
        return;
    }
    // The number ties the callbacks to this sign-in. If this is attempt 3 and the user cancels,
    // m_attempt becomes 4, and the answer to 3 is recognised as too late.
    const int attempt = ++m_attempt;
    show(Step::connecting);
    QPointer<ChangeStorageView> self(this);
    QPointer<StorageService> storage(m_storage);
    const QFuture<ProviderConfiguration> connecting = m_storage->connect(kind);
    // Read right after connect(), so that it stands for this sign-in and not a later one; it is
    // what cancelSignIn() gets.
    m_signIn = m_storage->lastSignIn();
    // Bound to the service, not the dialog: the callback has to run even after the dialog is gone,
    // because a place that got connected must then be discarded. That is why the dialog is reached
    // through a pointer that may be null.
    whenFinished(m_storage, connecting, [self, storage, attempt, kind, folder](QFuture<ProviderConfiguration> done) {
        ProviderConfiguration configuration;
        try {
            configuration = resultOf(done);
        } catch (const std::exception &) {
            // A failure that comes too late is dropped without a word; nothing was connected, so
            // there is nothing to discard either.
            if (self && self->m_attempt == attempt)
                self->failWith(SyncService::message(std::current_exception(), kind));
            return;
        }
        // The account's library path is where the notes go in that place.
        if (folder)
            configuration.storageRoot = *folder;
        if (!self || self->m_attempt != attempt) {
            if (storage)
                storage->discard(configuration);
            return;
        }
        // Looking for an existing library takes time as well, and the user may cancel meanwhile,
        // so the same test is made again when the answer comes.
        whenFinished(storage, storage->holdsLibrary(configuration), [self, storage, attempt, configuration](bool existing) {
            if (!self || self->m_attempt != attempt) {
                if (storage)
                    storage->discard(configuration);
                return;
            }
            self->connected(configuration, existing);
        });
    });
}

// Reached when the sign-in has worked and the attempt is still the current one. `existing` tells
// whether notes were found there, which the confirm page mentions and start() passes on to the
// move.
void ChangeStorageView::connected(const ProviderConfiguration &configuration, bool existing)
{
    const std::optional<StorageConfiguration> current = m_storage->configuration();
    // Moving to the place already in use makes no sense, so the new connection is given up and the
    // failure page explains why.
    if (current && current->isSameDestination(configuration)) {
        m_storage->discard(configuration);
        failWith(QStringLiteral("That's the storage TovraNotes uses now."));
        return;
    }
    m_destination = configuration;
    m_destinationHasNotes = existing;
    show(Step::confirm);
}

void ChangeStorageView::start()
{
    // Does nothing away from the confirm page, so a second press can't start a second move.
    if (!m_storage || m_step != Step::confirm || !m_destination)
        return;
    const ProviderConfiguration to = *m_destination;
    // Saved before the move, since currentTitle() names the new place once the service has
    // switched.
    m_previousTitle = currentTitle();
    m_switched = false;
    // Shown before migrate() is called, because reports of the move are ignored in any other step.
    show(Step::moving);
    QPointer<ChangeStorageView> self(this);
    // Not tied to the dialog: closing it leaves the move running in the service.
    whenFinished(m_storage, m_storage->migrate(to, m_destinationHasNotes), [self](QFuture<MigrationSummary> moved) {
        try {
            // The future is finished by now, so this doesn't block; it is called to rethrow a
            // failure stored in it.
            moved.waitForFinished();
        } catch (const SyncService::MigrationUnfinished &) {
            if (self && self->m_step == Step::moving) {
                // This failure came after the switch. The flag must be set before failWith(), as
                // the page built there reads it to leave out Try Again and the line on where the
                // notes still are.
                self->m_switched = true;
                self->failWith(SyncService::migrationMessage(std::current_exception()));
            }
            return;
        } catch (const std::exception &) {
            if (self && self->m_step == Step::moving)
                self->failWith(SyncService::migrationMessage(std::current_exception()));
            return;
        }
        if (self && self->m_step == Step::moving)
            self->show(Step::done);
    });
}

void ChangeStorageView::failWith(const QString &text)
{
    // Stored first, because show() builds the page that reads it.
    m_failure = text;
    show(Step::failed);
}

// Every change of page goes through here. The step is set before the page is built, as
// outcomePage() reads it to choose between success and failure. It may be called again with the
// same step, which is how progress gets redrawn.
void ChangeStorageView::show(Step step)
{
    m_step = step;
    // The old page isn't deleted on the spot: the click that led here may come from one of its own
    // buttons, whose handler is still running.
    retireLater(m_column, std::exchange(m_page, nullptr));
    switch (step) {
    case Step::choose: m_page = choosePage(); break;
    case Step::connecting:
        // Going back raises m_attempt as closing the dialog does, so an answer that still arrives
        // from this sign-in is discarded and can't bring up the confirm page.
        m_page = new ProviderSignInView(*m_storage, m_kind,
                                        [this] {
                                            // The browser sign-in ends too, so its redirect's port is free for the next one.
                                            ++m_attempt;
                                            if (m_storage)
                                                m_storage->cancelSignIn(m_signIn);
                                            show(Step::choose);
                                        },
                                        this);
        break;
    case Step::confirm: m_page = confirmPage(); break;
    case Step::moving: m_page = movingPage(); break;
    case Step::done:
    case Step::failed: m_page = outcomePage(); break;
    }
    m_column->addWidget(m_page);
    m_page->show();
    // The width is fixed, so this fits the height to the new page.
    adjustSize();
    // Sent last, when the page is already in place, and also when the same step is shown again.
    emit stepChanged();
}

QWidget *ChangeStorageView::choosePage()
{
    QVBoxLayout *column = nullptr;
    QWidget *page = changeColumn(this, QStringLiteral("choose"), column);
    // The card passes the kind and perhaps a folder to pick(); the rows below pass the kind alone.
    if (m_accountLibrary) {
        QPointer<ChangeStorageView> self(this);
        column->addWidget(AccountLibraryCard::forStorage(*m_accountLibrary, *m_storage,
                                                         [self](StorageProviderKind kind, std::optional<QString> folder) {
                                                             if (self)
                                                                 self->pick(kind, folder);
                                                         },
                                                         page));
        column->addWidget(changeSecondary(QStringLiteral("Your notes on this computer are added to them, and nothing is "
                                                         "deleted: ")
                                              + currentTitle() + QStringLiteral(" keeps what it holds."),
                                          page, QStringLiteral("accountNote"), 0.95));
        auto *divider = new QFrame(page);
        divider->setFrameShape(QFrame::HLine);
        divider->setFrameShadow(QFrame::Sunken);
        column->addWidget(divider);
    }
    column->addWidget(changeSecondary(QStringLiteral("Choose where TovraNotes should store your notes from now on."), page));
    const std::optional<StorageConfiguration> configuration = m_storage->configuration();
    for (const StorageProviderKind kind : StorageProviderKinds::offered()) {
        auto *row = new QWidget(page);
        row->setObjectName(QStringLiteral("row.") + StorageProviderKinds::rawValue(kind));
        auto *line = new QHBoxLayout(row);
        line->setContentsMargins(0, 0, 0, 0);
        line->addWidget(new SymbolLabel(storagescreens::providerSymbol(kind), StorageProviderKinds::title(kind), row));
        line->addStretch();
        // What stands at the end of a row, a button that picks the provider or just a word, is
        // decided from its kind and the present configuration.
        const storagescreens::ChangeRow trailing = storagescreens::changeRow(kind, configuration);
        if (trailing.button) {
            QPushButton *button = changeButton(trailing.text, QStringLiteral("pick"), row);
            connect(button, &QPushButton::clicked, this, [this, kind] { pick(kind); });
            line->addWidget(button);
        } else {
            line->addWidget(changeSecondary(trailing.text, row, QStringLiteral("word")));
        }
        // An unavailable provider keeps its row but is dimmed.
        if (!StorageProviderKinds::isAvailable(kind))
            tintText(row, secondaryColor(palette()));
        column->addWidget(row);
    }
    QPushButton *cancel = changeButton(QStringLiteral("Cancel"), QStringLiteral("cancel"), page);
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
    column->addLayout(changeButtons({cancel}));
    return page;
}

// Needs m_destination; pick() and connected() both set it before showing this step. Each note
// below appears when it applies, so the page may have none of them.
QWidget *ChangeStorageView::confirmPage()
{
    const ProviderConfiguration &to = *m_destination;
    const QString title = StorageProviderKinds::title(to.kind);
    QVBoxLayout *column = nullptr;
    QWidget *page = changeColumn(this, QStringLiteral("confirm"), column);
    column->addWidget(changeHeadline(QStringLiteral("Move TovraNotes to ") + title + u'?', page, QStringLiteral("heading")));
    auto *rows = new QFormLayout;
    rows->addRow(QStringLiteral("Current storage"), changeText(currentTitle(), page, QStringLiteral("current")));
    rows->addRow(QStringLiteral("New storage"), changeText(storagescreens::redundantCopyText(to), page, QStringLiteral("new")));
    column->addLayout(rows);
    // Absent while the count is still running or after it failed; a count that comes in later
    // doesn't change a page already built.
    if (m_summary)
        column->addWidget(changeSecondary(storagescreens::librarySummaryLine(*m_summary), page, QStringLiteral("counts")));
    if (m_storage->primaryKind() != StorageProviderKind::local)
        column->addWidget(changeText(QStringLiteral("Your existing ") + currentTitle()
                                         + QStringLiteral(" data will not be deleted automatically."),
                                     page, QStringLiteral("kept"), 0.95));
    if (m_destinationHasNotes)
        column->addWidget(changeText(title + QStringLiteral(" already holds TovraNotes notes. Your notes are added to "
                                                            "them; nothing is replaced."),
                                     page, QStringLiteral("joining"), 0.95));
    // When the new place now holds the redundant copy, the user is told that it changes its role.
    // The comparison is a member of StorageConfiguration, so one is made up with `to` as its
    // primary and no other places.
    const std::optional<StorageConfiguration> current = m_storage->configuration();
    if (current && current->secondary
        && StorageConfiguration::make(to, std::nullopt, std::nullopt, Instant()).isSameDestination(*current->secondary))
        column->addWidget(changeText(title + QStringLiteral(" holds your redundant copy now. It becomes your primary "
                                                            "storage, and the redundant copy is turned off."),
                                     page, QStringLiteral("redundant"), 0.95));
    QPushButton *cancel = changeButton(QStringLiteral("Cancel"), QStringLiteral("cancel"), page);
    QPushButton *go = changeButton(QStringLiteral("Start Migration"), QStringLiteral("start"), page);
    go->setDefault(true);
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
    connect(go, &QPushButton::clicked, this, &ChangeStorageView::start);
    column->addLayout(changeButtons({cancel, go}));
    return page;
}

// Drawn from the state at this moment and never updated: the next report of progress replaces the
// whole page. Copes with there being no migration yet, as right after start().
QWidget *ChangeStorageView::movingPage()
{
    QVBoxLayout *column = nullptr;
    QWidget *page = changeColumn(this, QStringLiteral("moving"), column);
    const std::optional<MigrationState> &migration = m_storage->migration();
    column->addWidget(changeHeadline(storagescreens::migrationPhaseText(migration), page, QStringLiteral("phase")));
    auto *bar = new QProgressBar(page);
    bar->setObjectName(QStringLiteral("progress"));
    bar->setTextVisible(false);
    // With 40 of 250 items moved the bar runs from 0 to 250 and stands at 40. The counts are 64
    // bits wide and the bar takes an int, so both are held to 1,000,000 before the conversion.
    if (migration && migration->itemsTotal >= 1) {
        bar->setRange(0, int(std::min<std::int64_t>(migration->itemsTotal, 1'000'000)));
        bar->setValue(int(std::min<std::int64_t>(migration->itemsDone, bar->maximum())));
    } else {
        // A range of 0 to 0 makes the bar show that it is busy, without a proportion.
        bar->setRange(0, 0);
    }
    column->addWidget(bar);
    column->addWidget(changeSecondary(QStringLiteral("You can keep writing; changes are moved too."), page, {}, 0.85));
    return page;
}

// Serves both ends of the dialog; the step decides the page's name, its text and its buttons.
QWidget *ChangeStorageView::outcomePage()
{
    const bool moved = m_step == Step::done;
    QVBoxLayout *column = nullptr;
    QWidget *page = changeColumn(this, moved ? QStringLiteral("done") : QStringLiteral("failed"), column);
    column->setSpacing(16);
    SymbolLabel *outcome = nullptr;
    if (moved) {
        // The destination is normally known; the current title covers the case where it isn't, and
        // after a switch that is the new place too.
        const QString title = m_destination ? StorageProviderKinds::title(m_destination->kind) : currentTitle();
        outcome = new SymbolLabel(QStringLiteral("checkmark.circle.fill"),
                                  QStringLiteral("TovraNotes now stores your notes in ") + title + u'.', page);
        outcome->setColor(successColor(palette()));
        column->addWidget(outcome);
        // Uses the title saved before the move, because currentTitle() would now give the new
        // storage.
        column->addWidget(changeSecondary(QStringLiteral("Your notes in ") + m_previousTitle
                                              + QStringLiteral(" are still there; nothing was deleted."),
                                          page, QStringLiteral("stillThere")));
        QPushButton *close = changeButton(QStringLiteral("Done"), QStringLiteral("close"), page);
        close->setDefault(true);
        connect(close, &QPushButton::clicked, this, &QDialog::accept);
        column->addLayout(changeButtons({close}));
    } else {
        outcome = new SymbolLabel(QStringLiteral("exclamationmark.triangle.fill"), m_failure, page);
        outcome->setColor(attentionColor(palette()));
        column->addWidget(outcome);
        QPushButton *close = changeButton(QStringLiteral("Close"), QStringLiteral("close"), page);
        connect(close, &QPushButton::clicked, this, &QDialog::reject);
        if (m_switched) {
            // Nothing to try again: the notes are in the new place already.
            close->setDefault(true);
            column->addLayout(changeButtons({close}));
        } else {
            // Nothing was switched, so the current title is still where the notes are.
            column->addWidget(changeSecondary(QStringLiteral("Your notes are still stored in ") + currentTitle() + u'.',
                                              page, QStringLiteral("stillThere")));
            QPushButton *again = changeButton(QStringLiteral("Try Again"), QStringLiteral("again"), page);
            again->setDefault(true);
            // Goes back to the choice of provider and doesn't repeat the move, so connecting and
            // confirming are gone through again.
            connect(again, &QPushButton::clicked, this, [this] { show(Step::choose); });
            column->addLayout(changeButtons({close, again}));
        }
    }
    // Set for success and failure alike; the message may be long, so it has to wrap within the
    // fixed width.
    outcome->setObjectName(QStringLiteral("outcome"));
    outcome->textLabel()->setWordWrap(true);
    return page;
}

} // namespace tovra
