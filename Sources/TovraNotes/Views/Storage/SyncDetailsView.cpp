/*
 * Builds the sync popover in two parts: a body of status lines that refresh rebuilds whole, and a
 * fixed row below it with Sync Now and Settings. Several signals of the service lead to the same
 * refresh, so lines come and go by reading the present state and not by patching labels. Sync Now
 * has its own small update, tied to syncingChanged, and outlives the rebuilds because it is not
 * part of the body. popUp turns the view into a popover that deletes itself when closed.
 */
#include "TovraNotes/Views/Storage/SyncDetailsView.h"

#include "TovraEditor/Popover.h"
#include "TovraNotes/Views/Storage/StorageScreenParts.h"
#include "TovraNotes/Views/Storage/StorageSymbols.h"
#include "TovraNotes/Views/Storage/SyncStatusButton.h"
#include "TovraStorage/SyncService.h"

#include <QtWidgets/QFrame>
#include <QtWidgets/QHBoxLayout>
#include <QtWidgets/QLabel>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QVBoxLayout>

namespace tovra {

namespace {

QLabel *detailsLine(const QString &text, QWidget *parent, const QString &name, qreal scale, bool secondary)
{
    auto *label = new QLabel(text, parent);
    label->setObjectName(name);
    label->setWordWrap(true);
    // Account names and error messages come through here; as plain text, a tag in them is shown
    // and not read as markup.
    label->setTextFormat(Qt::PlainText);
    if (scale != 1) {
        QFont font = label->font();
        font.setPointSizeF(font.pointSizeF() * scale);
        label->setFont(font);
    }
    if (secondary)
        tintText(label, secondaryColor(label->palette()));
    return label;
}

} // namespace

SyncDetailsView::SyncDetailsView(SyncService &storage, std::function<void()> review, std::function<void()> settings,
                                 QWidget *parent)
    : QFrame(parent), m_storage(&storage), m_review(std::move(review))
{
    setObjectName(QStringLiteral("syncDetails"));
    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(14, 14, 14, 14);
    outer->setSpacing(8);
    m_column = new QVBoxLayout;
    m_column->setContentsMargins(0, 0, 0, 0);
    outer->addLayout(m_column);

    auto *actions = new QHBoxLayout;
    auto *syncNow = new QPushButton(QStringLiteral("Sync Now"), this);
    syncNow->setObjectName(QStringLiteral("syncNow"));
    connect(syncNow, &QPushButton::clicked, this, [this] {
        // The popover stays open; what the sync does shows in the lines above.
        if (m_storage)
            m_storage->syncNow(true);
    });
    actions->addWidget(syncNow);
    actions->addStretch();
    auto *openSettings = new QPushButton(QStringLiteral("Settings\u2026"), this);
    openSettings->setObjectName(QStringLiteral("settings"));
    openSettings->setFlat(true);
    // `settings` moves into the handler, as this button is made once; the review callback is a
    // member because its button is made anew by each refresh that finds conflicts.
    connect(openSettings, &QPushButton::clicked, this, [settings = std::move(settings)] {
        if (settings)
            settings();
    });
    actions->addWidget(openSettings);
    outer->addLayout(actions);

    const auto enable = [this, syncNow] {
        if (m_storage)
            syncNow->setEnabled(!m_storage->syncing());
    };
    m_outside += connect(&storage, &SyncService::syncingChanged, syncNow, enable);
    // The signal tells only of changes, so the state at opening is read here; a sync already
    // running leaves the button disabled from the start.
    enable();
    // The braced list needs one type for its items, so these signals must share a signature; a
    // signal with other parameters needs its own connect.
    for (auto changed : {&SyncService::setupChanged, &SyncService::stateChanged, &SyncService::conflictsDidChange,
                         &SyncService::waitingChanged, &SyncService::lastSyncChanged,
                         &SyncService::secondaryStateChanged})
        m_outside += connect(&storage, changed, this, &SyncDetailsView::refresh);
    refresh();
}

SyncDetailsView *SyncDetailsView::popUp(SyncService &storage, QWidget *anchor, std::function<void()> review,
                                        std::function<void()> settings)
{
    auto *view = new SyncDetailsView(storage, std::move(review), std::move(settings), anchor);
    view->setWindowFlags(Qt::Popup);
    Popover::install(view, QStringLiteral("Sync Details"));
    view->setAttribute(Qt::WA_DeleteOnClose);
    view->setFrameShape(QFrame::StyledPanel);
    // The margins of 14 on both sides bring the width to 328. It is fixed before adjustSize
    // because the height depends on where the lines wrap, and the size has to be settled before
    // the view is placed beside the anchor.
    view->setFixedWidth(300 + 2 * 14);
    view->adjustSize();
    if (anchor)
        Popover::keepBeside(view, anchor);
    view->show();
    return view;
}

void SyncDetailsView::refresh()
{
    if (!m_storage)
        return;
    const SyncService &storage = *m_storage;
    // A row's own button may have started this.
    retireLater(m_column, m_body);
    // The widgets below are created in the order they are shown, because lines() reads the
    // children in creation order.
    m_body = new QWidget(this);
    auto *column = new QVBoxLayout(m_body);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(8);
    const std::optional<StorageConfiguration> configuration = storage.configuration();
    if (configuration) {
        const StorageProviderKind kind = configuration->primary.kind;
        auto *place = new SymbolLabel(storagescreens::providerSymbol(kind), StorageProviderKinds::title(kind), m_body);
        place->setObjectName(QStringLiteral("place"));
        QFont bold = place->textLabel()->font();
        bold.setBold(true);
        place->textLabel()->setFont(bold);
        column->addWidget(place);
        if (configuration->primary.account)
            column->addWidget(detailsLine(configuration->primary.account->name, m_body, QStringLiteral("account"), 1, true));
    }
    auto *status = new SyncStatusLabel::View(storage.state(), m_body);
    status->setObjectName(QStringLiteral("status"));
    column->addWidget(status);
    if (storage.state().kind == SyncState::Kind::error)
        column->addWidget(detailsLine(storage.state().message, m_body, QStringLiteral("error"), 0.95, false));
    if (!storage.conflicts().empty()) {
        auto *review = new QPushButton(storagescreens::reviewButton(storage.conflicts().size()), m_body);
        review->setObjectName(QStringLiteral("review"));
        // The callback is copied to a local before close(), since a popover from popUp is deleted
        // after closing and `next` must not depend on its members.
        connect(review, &QPushButton::clicked, this, [this] {
            // The popover goes first, so the conflicts list comes up over the window.
            const std::function<void()> next = m_review;
            close();
            if (next)
                next();
        });
        column->addWidget(review, 0, Qt::AlignLeft);
    }
    if (const std::optional<QString> waiting = storagescreens::waitingLine(storage.waiting()))
        column->addWidget(detailsLine(*waiting, m_body, QStringLiteral("waiting"), 0.95, true));
    column->addWidget(
        detailsLine(storagescreens::lastSyncLine(storage.lastSync(), Instant::now()), m_body, QStringLiteral("lastSync"), 0.85, true));
    // Shown when a second place is set up and the service also has a state for it; this check is
    // what allows the state to be dereferenced below.
    if (configuration && configuration->secondary && storage.secondaryState()) {
        auto *divider = new QFrame(m_body);
        divider->setFrameShape(QFrame::HLine);
        divider->setFrameShadow(QFrame::Sunken);
        column->addWidget(divider);
        const StorageProviderKind kind = configuration->secondary->kind;
        auto *copy = new SymbolLabel(storagescreens::providerSymbol(kind),
                                     QStringLiteral("Redundant copy: ") + StorageProviderKinds::title(kind), m_body);
        copy->setObjectName(QStringLiteral("redundant"));
        column->addWidget(copy);
        column->addWidget(new SyncStatusLabel::View(*storage.secondaryState(), m_body));
        if (storage.secondaryState()->kind == SyncState::Kind::error)
            column->addWidget(
                detailsLine(storage.secondaryState()->message, m_body, QStringLiteral("redundantError"), 0.85, false));
    }
    m_column->addWidget(m_body);
    // A popover grows or shrinks with its lines; inside another widget, the surroundings decide
    // the size.
    if (isWindow())
        adjustSize();
}

QStringList SyncDetailsView::lines() const
{
    QStringList lines;
    if (!m_body)
        return lines;
    // Direct children only: a SymbolLabel holds two labels of its own, which would otherwise be
    // listed as well. The divider matches no cast and is skipped. With an account but no error,
    // conflicts, waiting changes or redundant copy, the result is four lines: place, account,
    // status, last sync.
    for (QWidget *child : m_body->findChildren<QWidget *>(QString(), Qt::FindDirectChildrenOnly)) {
        if (auto *label = qobject_cast<QLabel *>(child))
            lines << label->text();
        else if (auto *button = qobject_cast<QPushButton *>(child))
            lines << button->text();
        else if (auto *symbol = qobject_cast<SymbolLabel *>(child))
            lines << symbol->text();
        else if (auto *status = qobject_cast<SyncStatusLabel::View *>(child))
            lines << status->text();
    }
    return lines;
}

// The enable handler reads m_storage but is tied to the button, which lives until the QWidget
// destructor deletes the children, after m_storage is gone; cutting here closes that gap.
SyncDetailsView::~SyncDetailsView() { m_outside.cut(); }

} // namespace tovra
