/*
 * Builds the storage settings pane from the service's state and passes its buttons' actions back
 * to the service. The service's change signals run refresh, which throws away the primary,
 * redundant and provider sections and builds them anew, so what must outlive a redraw is held in
 * members such as m_failure and m_reconnecting. The section for app identifiers is built once,
 * outside that body, so a redraw can't wipe what is being typed. Long actions set a flag, redraw
 * with their button disabled, and on completion clear the flag and redraw with any failure text.
 * Sign-ins they start appear in a sheet that follows the service's connecting state.
 */
#include "TovraNotes/Views/Storage/StorageSettingsView.h"

#include "TovraAuth/Keychain/CalendarKeychain.h"
#include "TovraCalendarModel/Calendar.h"
#include "TovraNotes/Library/NoteController.h"
#include "TovraNotes/Services/StorageService.h"
#include "TovraNotes/Views/Storage/ChangeStorageView.h"
#include "TovraNotes/Views/Storage/ProviderSignInView.h"
#include "TovraNotes/Views/Storage/StorageScreenParts.h"
#include "TovraNotes/Views/Storage/StorageSymbols.h"
#include "TovraNotes/Views/Storage/SyncConflictsView.h"
#include "TovraNotes/Views/Storage/SyncStatusButton.h"
#include "TovraPlatform/Continuation.h"
#include "TovraPlatform/SerialQueue.h"
#include "TovraTransport/StorageError.h"

#include <QtCore/QSettings>
#include <QtWidgets/QDialog>
#include <QtWidgets/QFormLayout>
#include <QtWidgets/QGroupBox>
#include <QtWidgets/QHBoxLayout>
#include <QtWidgets/QLabel>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QMenu>
#include <QtWidgets/QMessageBox>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QScrollArea>
#include <QtWidgets/QToolButton>
#include <QtWidgets/QVBoxLayout>

namespace tovra {

namespace {

// The base of the pane's text labels: secondaryText builds on it. The object name is optional, but
// saveBoxSecret finds its failure label by name, so names passed here aren't free to change.
QLabel *settingsText(const QString &text, QWidget *parent, const QString &name = {})
{
    auto *label = new QLabel(text, parent);
    // Account names and error messages are shown through here. QLabel's default mode guesses the
    // format and would render text that looks like markup.
    label->setTextFormat(Qt::PlainText);
    label->setWordWrap(true);
    if (!name.isEmpty())
        label->setObjectName(name);
    return label;
}

// Scales the label's own point size, so the text follows the desktop's font setting: with a 10
// point font, 0.95 gives 9.5 points and 1 leaves the size alone and changes just the colour.
QLabel *secondaryText(const QString &text, QWidget *parent, qreal scale, const QString &name = {})
{
    QLabel *label = settingsText(text, parent, name);
    QFont font = label->font();
    font.setPointSizeF(font.pointSizeF() * scale);
    label->setFont(font);
    tintText(label, secondaryColor(label->palette()));
    return label;
}

} // namespace

// The default store. Loading and saving use the same account and service names, so a saved secret
// is what the next load finds; changing one side alone would lose it. Both calls may block, so the
// pane runs them on a separate thread.
StorageSettingsView::BoxSecretStore StorageSettingsView::BoxSecretStore::keyring()
{
    return {[] { return CalendarKeychain::load(SyncService::boxSecretAccount, SyncService::secretService()); },
            [](const QByteArray &data) {
                CalendarKeychain::save(data, SyncService::boxSecretAccount, SyncService::secretService());
            }};
}

// Delegates to the constructor below with the keyring as the secret store; the other one lets a
// caller put its own load and save functions in its place.
StorageSettingsView::StorageSettingsView(StorageService &storage, NoteController *notes, QWidget *parent)
    : StorageSettingsView(storage, notes, BoxSecretStore::keyring(), parent)
{
}

// Either function in `secrets` may be empty: showEvent then skips the lookup and saveBoxSecret
// does nothing. `notes` is just handed on to the conflicts sheet.
StorageSettingsView::StorageSettingsView(StorageService &storage, NoteController *notes, BoxSecretStore secrets,
                                         QWidget *parent)
    : QWidget(parent), m_storage(&storage), m_notes(notes), m_secrets(std::move(secrets))
{
    setObjectName(QStringLiteral("storageSettings"));
    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    auto *scroll = new QScrollArea(this);
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    auto *inner = new QWidget(scroll);
    // The column has to exist before setWidget and before refresh: refresh inserts the rebuilt
    // body into it at position 0, above the advanced section and the stretch added below.
    m_column = new QVBoxLayout(inner);
    m_column->setContentsMargins(20, 16, 20, 16);
    m_column->setSpacing(14);
    scroll->setWidget(inner);
    outer->addWidget(scroll);
    // Null when both providers have a built-in registration; the pane then ends after the provider
    // list.
    if (QWidget *advanced = advancedSection())
        m_column->addWidget(advanced);
    m_column->addStretch();

    // A braced list needs one element type, so only signals with the same signature can join it.
    // Each of them leads to a full rebuild, which makes it unnecessary to track which row a change
    // touches.
    for (auto changed : {&SyncService::setupChanged, &SyncService::stateChanged, &SyncService::conflictsDidChange,
                         &SyncService::lastSyncChanged, &SyncService::pendingChanged, &SyncService::syncingChanged,
                         &SyncService::migrationChanged, &SyncService::secondaryStateChanged,
                         &SyncService::lastSecondaryCopyChanged})
        m_outside += connect(&storage, changed, this, &StorageSettingsView::refresh);
    // Kept out of the list above because a change in connecting opens or closes the sign-in sheet
    // and doesn't redraw the sections.
    m_outside += connect(&storage, &SyncService::connectingChanged, this, &StorageSettingsView::followConnecting);
    // The first build: until this call m_column holds no primary, redundant or provider section.
    refresh();
}

QDialog *StorageSettingsView::changeStorageSheet() const
{
    return m_changeStorage;
}

QString StorageSettingsView::failure() const
{
    return m_failure;
}

// Replaces the failure line in the primary section and redraws at once. An empty text removes the
// line, which is how a successful reconnect ends.
void StorageSettingsView::setFailure(const QString &text)
{
    m_failure = text;
    refresh();
}

// Looks up again on each show whether a secret is stored. The task returns just a yes or no, so
// the secret itself isn't carried back to the widgets, and the field shows the answer as
// placeholder text.
void StorageSettingsView::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    if (!m_secrets.load)
        return;
    QPointer<StorageSettingsView> self(this);
    // The keyring may wait on its unlock prompt: on a thread of its own, never the pool's.
    whenFinished(this, SharedPool::asyncBy(SharedPool::postAlone, [load = m_secrets.load] { return load().has_value(); }),
                 [self](bool saved) {
        // Remembered apart from the field, which doesn't exist when Box has a built-in
        // registration.
        self->m_boxSecretSaved = saved;
        if (self->m_boxSecret)
            self->m_boxSecret->setPlaceholderText(saved ? QStringLiteral("Saved in the keyring")
                                                        : QStringLiteral("OAuth 2.0 client secret"));
    });
}

// Rebuilds the three sections from the service's present state. It can be called at any time, also
// from a click handler, and does nothing once the service is gone.
void StorageSettingsView::refresh()
{
    if (!m_storage)
        return;
    // The call may come from a button inside the old body, as with Remove Redundant Storage.
    // Deleting that body directly would destroy the button while its clicked signal is still being
    // delivered.
    retireLater(m_column, m_body);
    // Set before the sections are built, because each of them takes m_body as its parent.
    m_body = new QWidget(this);
    auto *column = new QVBoxLayout(m_body);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(14);
    column->addWidget(primarySection());
    column->addWidget(redundantSection());
    column->addWidget(providersSection());
    m_column->insertWidget(0, m_body);
}

// Draws the failed-move banner, then either "Not chosen yet" or the provider's rows and buttons,
// then the last failure. Which rows and buttons appear is decided by primaryRules; this method
// just lays them out. It needs a live m_storage and a fresh m_body, which refresh provides.
QWidget *StorageSettingsView::primarySection()
{
    const StorageService &storage = *m_storage;
    auto *section = new QGroupBox(QStringLiteral("Primary Storage"), m_body);
    section->setObjectName(QStringLiteral("primary"));
    auto *column = new QVBoxLayout(section);
    // A copy of the configuration, since `primary` below refers into it while the rows are built.
    // The click handlers don't capture it and ask the service again when they run.
    const std::optional<StorageConfiguration> configuration = storage.configuration();
    // Tested before the configuration, so a failed move is reported even when no storage is
    // chosen.
    if (const std::optional<QString> banner = storagescreens::failedMoveText(storage.migration(), storage.primaryKind())) {
        auto *moved = new SymbolLabel(QStringLiteral("exclamationmark.triangle.fill"), *banner, section);
        moved->setObjectName(QStringLiteral("failedMove"));
        moved->setColor(attentionColor(palette()));
        auto *bannerRow = new QHBoxLayout;
        bannerRow->addWidget(moved, 1);
        auto *dismiss = new QPushButton(QStringLiteral("Dismiss"), section);
        dismiss->setObjectName(QStringLiteral("dismissMove"));
        connect(dismiss, &QPushButton::clicked, this, [this] {
            if (m_storage)
                m_storage->dismissMigration();
        });
        bannerRow->addWidget(dismiss);
        column->addLayout(bannerRow);
    }
    // m_reconnecting is the pane's own state, which the service can't supply, so it is passed
    // along and the rules can take a running sign-in into account.
    const storagescreens::PrimaryRules rules = storagescreens::primaryRules(storage, m_reconnecting);
    if (!configuration) {
        column->addWidget(secondaryText(QStringLiteral("Not chosen yet"), section, 1, QStringLiteral("notChosen")));
    } else {
        const ProviderConfiguration &primary = configuration->primary;
        auto *rows = new QFormLayout;
        rows->addRow(QStringLiteral("Provider"),
                     new SymbolLabel(storagescreens::providerSymbol(primary.kind), StorageProviderKinds::title(primary.kind),
                                     section));
        if (primary.account)
            rows->addRow(QStringLiteral("Connected as"), settingsText(primary.account->name, section, QStringLiteral("account")));
        if (rules.location)
            rows->addRow(QStringLiteral("Storage location"),
                         settingsText(primary.locationDescription(), section, QStringLiteral("location")));
        auto *status = new QWidget(section);
        auto *statusRow = new QHBoxLayout(status);
        statusRow->setContentsMargins(0, 0, 0, 0);
        auto *label = new SyncStatusLabel::View(storage.state(), status);
        label->setObjectName(QStringLiteral("status"));
        statusRow->addWidget(label);
        // The Review button exists only while there are conflicts; conflictsDidChange triggers the
        // redraw that adds or removes it.
        if (!storage.conflicts().empty()) {
            auto *review = new QPushButton(QStringLiteral("Review\u2026"), status);
            review->setObjectName(QStringLiteral("review"));
            connect(review, &QPushButton::clicked, this, [this] {
                if (m_storage)
                    SyncConflictsView::sheet(*m_storage, m_notes, window());
            });
            statusRow->addWidget(review);
        }
        statusRow->addStretch();
        rows->addRow(QStringLiteral("Status"), status);
        // Without a last-sync row the notes are described as local, and the pending row is left
        // out as well. The two rows and this sentence are never shown together.
        if (!rules.lastSync) {
            rows->addRow(secondaryText(QStringLiteral("Your notes are stored only on this computer, in TovraNotes' data "
                                                      "folder. They aren't synchronized."),
                                       section, 0.95, QStringLiteral("localOnly")));
        } else {
            rows->addRow(QStringLiteral("Last successful sync"),
                         settingsText(storagescreens::settingsDate(storage.lastSync()), section, QStringLiteral("lastSync")));
            rows->addRow(QStringLiteral("Pending changes"),
                         settingsText(QString::number(storage.pending()), section, QStringLiteral("pending")));
        }
        column->addLayout(rows);

        auto *actions = new QHBoxLayout;
        if (rules.syncNow) {
            auto *syncNow = new QPushButton(QStringLiteral("Sync Now"), section);
            syncNow->setObjectName(QStringLiteral("syncNow"));
            syncNow->setEnabled(rules.syncNowEnabled);
            connect(syncNow, &QPushButton::clicked, this, [this] {
                if (m_storage)
                    m_storage->syncNow(true);
            });
            actions->addWidget(syncNow);
        }
        // The optional holds the button's title, so its presence decides whether the button is
        // shown. While an attempt runs the button may stay visible but is disabled.
        if (rules.reconnect) {
            auto *again = new QPushButton(*rules.reconnect, section);
            again->setObjectName(QStringLiteral("reconnect"));
            again->setEnabled(!m_reconnecting);
            connect(again, &QPushButton::clicked, this, &StorageSettingsView::reconnect);
            actions->addWidget(again);
        }
        actions->addStretch();
        auto *startOver = new QPushButton(QStringLiteral("Start Over\u2026"), section);
        startOver->setObjectName(QStringLiteral("startOver"));
        startOver->setToolTip(QStringLiteral("Forget the storage choice and show the setup again"));
        startOver->setEnabled(rules.startOverEnabled);
        connect(startOver, &QPushButton::clicked, this, &StorageSettingsView::confirmStartOver);
        actions->addWidget(startOver);
        auto *change = new QPushButton(QStringLiteral("Change Storage\u2026"), section);
        change->setObjectName(QStringLiteral("changeStorage"));
        change->setEnabled(rules.changeEnabled);
        connect(change, &QPushButton::clicked, this, &StorageSettingsView::openChangeStorage);
        actions->addWidget(change);
        if (rules.disconnect) {
            auto *disconnect = new QPushButton(QStringLiteral("Disconnect\u2026"), section);
            disconnect->setObjectName(QStringLiteral("disconnect"));
            connect(disconnect, &QPushButton::clicked, this, &StorageSettingsView::confirmDisconnect);
            actions->addWidget(disconnect);
        }
        column->addLayout(actions);
    }
    // Outside the branch above, so a failure is shown with or without a configuration. It also
    // carries the refusals and errors of addRedundant, confirmStartOver and openChangeStorage, not
    // just those of the primary storage.
    if (!m_failure.isEmpty()) {
        QLabel *failure = settingsText(m_failure, section, QStringLiteral("failure"));
        tintText(failure, QColor(215, 0, 21));
        column->addWidget(failure);
    }
    return section;
}

// Shows one of two forms: with a secondary configured, its state and the button to remove it;
// otherwise the button with the menu to add one. A failed removal is reported here through
// m_redundantFailure, while a failed addition goes to m_failure in the primary section.
QWidget *StorageSettingsView::redundantSection()
{
    const StorageService &storage = *m_storage;
    auto *section = new QGroupBox(QStringLiteral("Redundant Storage"), m_body);
    section->setObjectName(QStringLiteral("redundant"));
    auto *column = new QVBoxLayout(section);
    const std::optional<StorageConfiguration> configuration = storage.configuration();
    if (configuration && configuration->secondary) {
        const ProviderConfiguration &copy = *configuration->secondary;
        auto *rows = new QFormLayout;
        rows->addRow(QStringLiteral("Redundant copy"),
                     new SymbolLabel(storagescreens::providerSymbol(copy.kind), storagescreens::redundantCopyText(copy),
                                     section));
        // The service may have no state for the copy; the status row is then left out and the
        // "Last copied" row still appears.
        if (const std::optional<SyncState> &state = storage.secondaryState()) {
            auto *label = new SyncStatusLabel::View(*state, section);
            label->setObjectName(QStringLiteral("copyStatus"));
            rows->addRow(QStringLiteral("Status"), label);
            // The status label gets a second line of explanation only for an error that carries
            // text, so an empty message doesn't leave a blank row.
            if (state->kind == SyncState::Kind::error && !state->message.isEmpty())
                rows->addRow(secondaryText(state->message, section, 0.95, QStringLiteral("copyProblem")));
        }
        rows->addRow(QStringLiteral("Last copied"),
                     settingsText(storagescreens::settingsDate(storage.lastSecondaryCopy()), section,
                                  QStringLiteral("lastCopied")));
        column->addLayout(rows);
        auto *remove = new QPushButton(QStringLiteral("Remove Redundant Storage"), section);
        remove->setObjectName(QStringLiteral("removeRedundant"));
        connect(remove, &QPushButton::clicked, this, [this] {
            if (!m_storage)
                return;
            // Removal is a direct call that reports failure by throwing, so the outcome is known
            // before the redraw. The old failure is cleared only after the call succeeds. A
            // running change is caught first to get its own sentence, which depends on whether a
            // move is recorded; other exceptions are described as a failed save.
            try {
                m_storage->removeRedundantStorage();
                m_redundantFailure.clear();
            } catch (const StorageChangeRunning &) {
                m_redundantFailure = storagescreens::changeRunningText(false, m_storage->migration());
            } catch (const std::exception &) {
                m_redundantFailure = QStringLiteral("Couldn't remove the redundant copy: TovraNotes couldn't save the "
                                                    "storage choice.");
            }
            refresh();
        });
        auto *line = new QHBoxLayout;
        line->addWidget(remove);
        line->addStretch();
        column->addLayout(line);
    } else {
        auto *add = new QPushButton(QStringLiteral("Add Redundant Storage"), section);
        add->setObjectName(QStringLiteral("addRedundant"));
        // Disabled from the start of addRedundant until its future ends, across any redraws in
        // between.
        add->setEnabled(!m_addingRedundant);
        auto *menu = new QMenu(add);
        for (const StorageProviderKind kind : StorageProviderKinds::offered()) {
            // A kind needs both: the service can use it now, and its capabilities include
            // redundancy. One that is available but lacks redundancy is left out, and so is one
            // with redundancy that isn't available.
            if (!storage.isAvailable(kind)
                || !StorageProviderKinds::capabilities(kind).contains(ProviderCapabilities::redundancy))
                continue;
            QAction *item = menu->addAction(StorageProviderKinds::title(kind));
            item->setObjectName(QStringLiteral("add.") + StorageProviderKinds::rawValue(kind));
            connect(item, &QAction::triggered, this, [this, kind] { addRedundant(kind); });
        }
        add->setMenu(menu);
        auto *line = new QHBoxLayout;
        line->addWidget(add);
        line->addStretch();
        column->addLayout(line);
    }
    if (!m_redundantFailure.isEmpty()) {
        QLabel *failure = settingsText(m_redundantFailure, section, QStringLiteral("redundantFailure"));
        tintText(failure, QColor(215, 0, 21));
        column->addWidget(failure);
    }
    column->addWidget(secondaryText(QStringLiteral("Keep a second copy of your TovraNotes data in another location. "
                                                   "Your primary storage stays in charge."),
                                    section, 0.9));
    return section;
}

// Starts adding a copy at the given provider and returns at once; the continuation reports the
// result. A second call during a running one is ignored, and a held pane refuses before any state
// changes.
void StorageSettingsView::addRedundant(StorageProviderKind kind)
{
    if (!m_storage || m_addingRedundant)
        return;
    if (m_held)
        return setFailure(storagescreens::heldText);
    m_addingRedundant = true;
    m_failure.clear();
    // Redrawn before the service is called, so the add button is already disabled and the old
    // failure gone when a sign-in sheet appears.
    refresh();
    QPointer<StorageSettingsView> self(this);
    const QFuture<void> adding = m_storage->addRedundantStorage(kind);
    // Taken right after the call that may have started the sign-in. Closing the sheet cancels by
    // this number, so another call placed in between could make it name the wrong attempt.
    m_signIn = m_storage->lastSignIn();
    whenFinished(this, adding, [self, kind](QFuture<void> done) {
        // Cleared first and on every outcome, because the redraw at the end reads it to enable the
        // add button again.
        self->m_addingRedundant = false;
        try {
            // The future is already finished here; the call serves to rethrow its stored
            // exception. The specific types come before std::exception, which would otherwise take
            // those derived from it and lose their own wording.
            done.waitForFinished();
        } catch (const StorageChangeRunning &) {
            self->m_failure = storagescreens::changeRunningText(true, self->m_storage ? self->m_storage->migration()
                                                                                     : std::nullopt);
        } catch (const StorageError &error) {
            // A conflict here means the chosen place is the primary storage itself, so it gets
            // that sentence instead of the service's general one.
            self->m_failure = error.kind() == StorageError::Kind::conflict
                ? storagescreens::primaryRefusal
                : SyncService::message(std::current_exception(), kind);
        } catch (const Cancelled &) {
            // The sign-in was cancelled: nothing to say.
        } catch (const std::exception &) {
            self->m_failure = SyncService::message(std::current_exception(), kind);
        }
        self->refresh();
    });
}

// Asks first and starts over only on the explicit button; Cancel or closing the alert leaves
// everything as it was. Only a failure is handled in the continuation.
void StorageSettingsView::confirmStartOver()
{
    if (!m_storage)
        return;
    if (m_held)
        return setFailure(storagescreens::heldText);
    const std::optional<StorageProviderKind> kind = m_storage->primaryKind();
    // The question is the alert's own text, not only its window's title, which many desktops don't show.
    QMessageBox box(QMessageBox::Warning, QStringLiteral("TovraNotes"), QStringLiteral("Start over?"),
                    QMessageBox::NoButton, window());
    box.setInformativeText(storagescreens::startOverMessage(kind));
    box.setObjectName(QStringLiteral("startOverAlert"));
    QPushButton *go = box.addButton(QStringLiteral("Start Over"), QMessageBox::DestructiveRole);
    box.addButton(QMessageBox::Cancel);
    box.exec();
    // exec runs a nested event loop in which the service may go away, so m_storage is tested again
    // after the answer.
    if (box.clickedButton() != go || !m_storage)
        return;
    QPointer<StorageSettingsView> self(this);
    whenFinished(this, m_storage->startOver(), [self](QFuture<void> done) {
        try {
            done.waitForFinished();
        } catch (const std::exception &) {
            self->setFailure(storagescreens::startOverFailure);
        }
    });
}

// Disconnects nothing itself: the primary storage has to be replaced first, so the alert's one way
// forward is the Change Storage sheet. The held check isn't repeated here because
// openChangeStorage makes it.
void StorageSettingsView::confirmDisconnect()
{
    if (!m_storage)
        return;
    QMessageBox box(QMessageBox::Information, QStringLiteral("TovraNotes"),
                    QStringLiteral("Change storage before disconnecting"), QMessageBox::NoButton, window());
    box.setInformativeText(storagescreens::disconnectMessage(m_storage->primaryKind()));
    box.setObjectName(QStringLiteral("disconnectAlert"));
    QPushButton *change = box.addButton(QStringLiteral("Change Storage\u2026"), QMessageBox::AcceptRole);
    box.addButton(QMessageBox::Cancel);
    box.exec();
    if (box.clickedButton() == change)
        openChangeStorage();
}

// Keeps to one sheet at a time: a second request raises the open one. followConnecting also reads
// m_changeStorage, to leave sign-ins to that sheet while it is open.
void StorageSettingsView::openChangeStorage()
{
    if (!m_storage)
        return;
    if (m_held)
        return setFailure(storagescreens::heldText);
    if (m_changeStorage) {
        m_changeStorage->raise();
        return;
    }
    m_changeStorage = new ChangeStorageView(*m_storage, window());
    // The sheet is opened without blocking, so nothing here waits to delete it; it deletes itself
    // on closing.
    m_changeStorage->setAttribute(Qt::WA_DeleteOnClose);
    m_changeStorage->open();
}

// Lists the offered kinds with a status word each, including those that can't be used now. The
// rows are informative and have no buttons.
QWidget *StorageSettingsView::providersSection()
{
    const StorageService &storage = *m_storage;
    auto *section = new QGroupBox(QStringLiteral("Storage Providers"), m_body);
    section->setObjectName(QStringLiteral("providers"));
    auto *column = new QVBoxLayout(section);
    const std::optional<StorageConfiguration> configuration = storage.configuration();
    for (const StorageProviderKind kind : StorageProviderKinds::offered()) {
        auto *row = new QWidget(section);
        row->setObjectName(QStringLiteral("provider.") + StorageProviderKinds::rawValue(kind));
        auto *line = new QHBoxLayout(row);
        line->setContentsMargins(0, 0, 0, 0);
        auto *name = new SymbolLabel(storagescreens::providerSymbol(kind), StorageProviderKinds::title(kind), row);
        if (!StorageProviderKinds::isAvailable(kind))
            name->setColor(secondaryColor(palette()));
        line->addWidget(name);
        line->addStretch();
        const QString status = storagescreens::providerStatus(kind, storage.isAvailable(kind), configuration);
        QLabel *word = secondaryText(status, row, 1, QStringLiteral("status"));
        // settingsText turns wrapping on; a status beside a stretch should stay on one line rather
        // than be squeezed into several.
        word->setWordWrap(false);
        line->addWidget(word);
        // Joins title and status into one accessible name, since the two labels are separate
        // widgets that would otherwise be read without their connection.
        row->setAccessibleName(StorageProviderKinds::title(kind) + QStringLiteral(", ") + status);
        column->addWidget(row);
    }
    return section;
}

// Offers fields only for providers without a built-in registration: if Dropbox has one and Box
// doesn't, only Box's ID and secret appear. Called once from the constructor, so the answer holds
// for the pane's lifetime.
QWidget *StorageSettingsView::advancedSection()
{
    const StorageService &storage = *m_storage;
    const bool dropbox = !SyncService::hasBuiltInRegistration(StorageProviderKind::dropbox, storage.information);
    const bool box = !SyncService::hasBuiltInRegistration(StorageProviderKind::box, storage.information);
    if (!dropbox && !box)
        return nullptr;
    auto *section = new QWidget(this);
    section->setObjectName(QStringLiteral("advanced"));
    auto *column = new QVBoxLayout(section);
    column->setContentsMargins(0, 0, 0, 0);
    auto *toggle = new QToolButton(section);
    toggle->setObjectName(QStringLiteral("advancedToggle"));
    toggle->setText(QStringLiteral("Advanced"));
    toggle->setCheckable(true);
    toggle->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    toggle->setArrowType(Qt::RightArrow);
    toggle->setAutoRaise(true);
    column->addWidget(toggle);
    auto *group = new QGroupBox(section);
    group->setObjectName(QStringLiteral("advancedGroup"));
    group->hide();
    // The group is the context object, so the connection ends with it. The group starts hidden,
    // matching the unchecked toggle and its right arrow.
    connect(toggle, &QToolButton::toggled, group, [toggle, group](bool open) {
        group->setVisible(open);
        toggle->setArrowType(open ? Qt::DownArrow : Qt::RightArrow);
    });
    auto *form = new QFormLayout(group);
    // May be null: the fields then start empty and typing isn't stored. The handlers keep this
    // plain pointer, so the settings object has to outlive the fields.
    QSettings *defaults = m_storage->defaults.get();
    // Makes one field bound to a settings key: the stored value is read once here and each edit is
    // written straight back, so these fields need no Save button. Box's secret doesn't use it,
    // because it belongs in the keyring and not in the settings.
    const auto field = [group, defaults](const QString &key, const QString &placeholder, const QString &name) {
        auto *edit = new QLineEdit(group);
        edit->setObjectName(name);
        edit->setPlaceholderText(placeholder);
        if (defaults)
            edit->setText(defaults->value(key).toString());
        // Kept as typed; the service uses it only when it isn't blank.
        connect(edit, &QLineEdit::textEdited, group, [defaults, key](const QString &text) {
            if (defaults)
                defaults->setValue(key, text);
        });
        return edit;
    };
    if (dropbox)
        form->addRow(QStringLiteral("Dropbox app key"),
                     field(QStringLiteral("storageDropboxAppKey"), QStringLiteral("App folder access"),
                           QStringLiteral("dropboxAppKey")));
    if (box) {
        form->addRow(QStringLiteral("Box client ID"), field(QStringLiteral("storageBoxClientID"),
                                                            QStringLiteral("OAuth 2.0 client ID"), QStringLiteral("boxClientID")));
        auto *secretRow = new QWidget(group);
        auto *line = new QHBoxLayout(secretRow);
        line->setContentsMargins(0, 0, 0, 0);
        m_boxSecret = new QLineEdit(secretRow);
        m_boxSecret->setObjectName(QStringLiteral("boxSecret"));
        m_boxSecret->setEchoMode(QLineEdit::Password);
        m_boxSecret->setPlaceholderText(QStringLiteral("OAuth 2.0 client secret"));
        line->addWidget(m_boxSecret, 1);
        auto *save = new QPushButton(QStringLiteral("Save"), secretRow);
        save->setObjectName(QStringLiteral("saveBoxSecret"));
        save->setEnabled(false);
        // textChanged also fires when the program changes the text, so the clear after a
        // successful save disables the button again.
        connect(m_boxSecret, &QLineEdit::textChanged, save, [save](const QString &text) { save->setEnabled(!text.isEmpty()); });
        connect(m_boxSecret, &QLineEdit::returnPressed, this, &StorageSettingsView::saveBoxSecret);
        connect(save, &QPushButton::clicked, this, &StorageSettingsView::saveBoxSecret);
        line->addWidget(save);
        form->addRow(QStringLiteral("Box client secret"), secretRow);
        QLabel *problem = settingsText(QString(), group, QStringLiteral("boxSecretFailure"));
        tintText(problem, QColor(215, 0, 21));
        problem->hide();
        form->addRow(problem);
    }
    form->addRow(secondaryText(QStringLiteral("This build has no built-in provider registration. Enter your own app's "
                                              "identifiers (docs/DROPBOX_SETUP.md, docs/BOX_SETUP.md). App keys and client "
                                              "IDs aren't secret; Box's client secret and everyone's sign-in tokens are "
                                              "kept in the keyring."),
                               group, 0.85));
    column->addWidget(group);
    return section;
}

// Writes the typed secret through the store on a separate thread. Return in the field arrives here
// even while the Save button is disabled, hence the test for empty text.
void StorageSettingsView::saveBoxSecret()
{
    if (!m_boxSecret || m_boxSecret->text().isEmpty() || !m_secrets.save)
        return;
    // Copied out of the widget before the task starts, as widgets may be used only on the GUI
    // thread.
    const QByteArray secret = m_boxSecret->text().toUtf8();
    QPointer<StorageSettingsView> self(this);
    const QFuture<void> written =
        SharedPool::asyncBy(SharedPool::postAlone, [save = m_secrets.save, secret] { save(secret); });
    // The service gets the future while the write is still running, so it learns of the new secret
    // before the result is known.
    if (m_storage)
        m_storage->boxSecretWriting(written);
    whenFinished(this, written, [self](QFuture<void> done) {
        auto *problem = self->findChild<QLabel *>(QStringLiteral("boxSecretFailure"));
        try {
            done.waitForFinished();
        } catch (const std::exception &) {
            // The typed secret stays in the field, so it isn't taken for saved.
            problem->setText(boxSecretFailure);
            problem->show();
            return;
        }
        // Emptied only after the write succeeded; from then on the placeholder is the sign that a
        // secret is stored.
        self->m_boxSecret->clear();
        self->m_boxSecretSaved = true;
        self->m_boxSecret->setPlaceholderText(QStringLiteral("Saved in the keyring"));
        problem->hide();
    });
}

// Signs in again to the primary provider. It returns at once, ignores a second request while one
// runs, and does nothing without a chosen storage.
void StorageSettingsView::reconnect()
{
    if (!m_storage || m_reconnecting)
        return;
    // Read before the attempt and captured, so an error message names the provider that was tried
    // even if the choice changes meanwhile.
    const std::optional<StorageProviderKind> kind = m_storage->primaryKind();
    if (!kind)
        return;
    m_reconnecting = true;
    m_failure.clear();
    refresh();
    QPointer<StorageSettingsView> self(this);
    // The service is the context: the attempt goes on when the pane closes.
    const QFuture<void> reconnecting = m_storage->reconnect();
    m_signIn = m_storage->lastSignIn();
    whenFinished(m_storage, reconnecting, [self, kind](QFuture<void> done) {
        QString failure;
        try {
            done.waitForFinished();
        } catch (const Cancelled &) {
            // Cancelled from the sign-in sheet: nothing to say.
        } catch (const std::exception &) {
            failure = SyncService::message(std::current_exception(), *kind);
        }
        // With the service as context this can run after the pane is gone, so nothing of the pane
        // is touched before this test.
        if (!self)
            return;
        self->m_reconnecting = false;
        // Success and cancellation both leave the text empty, so this clears the failure line and
        // redraws with the button enabled again.
        self->setFailure(failure);
    });
}

// Matches the sheet to the service: opens one when a connect begins and closes it when the connect
// ends. It can run while addRedundantStorage or reconnect is still on the stack, before m_signIn
// is updated.
void StorageSettingsView::followConnecting()
{
    if (!m_storage)
        return;
    const std::optional<Connecting> &connecting = m_storage->connecting();
    if (!connecting) {
        if (m_signInSheet)
            m_signInSheet->accept();
        return;
    }
    // The Change Storage sheet shows its own sign-in: one sheet at a time.
    if (m_signInSheet || m_changeStorage)
        return;
    // A child of the pane and not of m_body, so a redraw during the sign-in doesn't take the sheet
    // away.
    auto *sheet = new QDialog(this);
    sheet->setObjectName(QStringLiteral("signInSheet"));
    sheet->setAttribute(Qt::WA_DeleteOnClose);
    sheet->setWindowModality(Qt::WindowModal);
    auto *column = new QVBoxLayout(sheet);
    column->setContentsMargins(8, 8, 8, 8);
    QPointer<StorageService> storage(m_storage);
    column->addWidget(new ProviderSignInView(*m_storage, connecting->kind, [sheet] { sheet->reject(); }, sheet));
    // The layout's margins are 8 on each side, so 536 in total leaves the sign-in view 520 wide.
    sheet->setFixedWidth(520 + 16);
    // However the sheet goes, the pane's sign-in ends with it (the number is the pane's once
    // its call returned, before anyone could close the sheet).
    connect(sheet, &QDialog::rejected, this, [this, storage] {
        if (storage)
            storage->cancelSignIn(m_signIn);
    });
    m_signInSheet = sheet;
    sheet->show();
}

// The service's signals are cut before the members go. QObject drops connections only in its own
// destructor, later, and a signal arriving in between would run refresh on a half-destroyed pane.
StorageSettingsView::~StorageSettingsView() { m_outside.cut(); }

} // namespace tovra
