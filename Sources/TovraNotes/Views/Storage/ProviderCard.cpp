/*
 * Lays out one card of the storage choice: a heading row, a description, and a button only where
 * the place can be used and has a button label. The shorter constructor looks the availability up
 * and delegates to the longer one, which does all the building. Names, symbols and labels come
 * from the shared storage helpers, so what stays here is layout. The caller's action travels from
 * the constructor into the button's click handler.
 */
#include "TovraNotes/Views/Storage/ProviderCard.h"

#include "TovraNotes/Views/Storage/StorageScreenParts.h"
#include "TovraNotes/Views/Storage/StorageSymbols.h"

#include <QtWidgets/QGraphicsOpacityEffect>
#include <QtWidgets/QHBoxLayout>
#include <QtWidgets/QLabel>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QVBoxLayout>

namespace tovra {

ProviderCard::ProviderCard(StorageProviderKind kind, std::function<void()> action, QWidget *parent)
    : ProviderCard(kind, StorageProviderKinds::isAvailable(kind), std::move(action), parent)
{
}

// m_button is assigned in one branch below, so button() stays null for an unavailable place, and
// also for quandelCloud and folder, whose cardButton() is empty even with `available` true.
ProviderCard::ProviderCard(StorageProviderKind kind, bool available, std::function<void()> action, QWidget *parent)
    : RoundedPanel(parent, true), m_kind(kind)
{
    setObjectName(QStringLiteral("providerCard.") + StorageProviderKinds::rawValue(kind));
    setMinimumHeight(150);
    setAccessibleName(storagescreens::cardAccessibleName(kind, available));
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(16, 16, 16, 16);
    column->setSpacing(10);

    auto *heading = new QHBoxLayout;
    heading->setSpacing(10);
    const QColor symbolColor = available ? palette().color(QPalette::Highlight) : secondaryColor(palette());
    auto *symbol = new QLabel(this);
    symbol->setObjectName(QStringLiteral("symbol"));
    symbol->setPixmap(storageSymbolIcon(storagescreens::providerSymbol(kind), symbolColor, 22).pixmap(22, 22));
    symbol->setFixedWidth(28);
    heading->addWidget(symbol);
    auto *title = new QLabel(StorageProviderKinds::title(kind), this);
    title->setObjectName(QStringLiteral("title"));
    QFont bold = title->font();
    bold.setBold(true);
    title->setFont(bold);
    heading->addWidget(title);
    heading->addStretch();
    if (!available) {
        auto *badge = new QLabel(QStringLiteral("Coming Soon"), this);
        badge->setObjectName(QStringLiteral("comingSoon"));
        QFont small = badge->font();
        small.setPointSizeF(small.pointSizeF() * 0.85);
        small.setWeight(QFont::DemiBold);
        badge->setFont(small);
        badge->setContentsMargins(8, 3, 8, 3);
        badge->setStyleSheet(QStringLiteral("QLabel { background: rgba(128,128,128,38); border-radius: 9px; }"));
        heading->addWidget(badge);
    }
    column->addLayout(heading);

    auto *summary = new QLabel(StorageProviderKinds::summary(kind), this);
    summary->setObjectName(QStringLiteral("summary"));
    summary->setWordWrap(true);
    column->addWidget(summary);
    if (kind == StorageProviderKind::local) {
        auto *local = new QLabel(QStringLiteral("No cross-device synchronization."), this);
        local->setObjectName(QStringLiteral("localOnly"));
        QFont caption = local->font();
        caption.setPointSizeF(caption.pointSizeF() * 0.85);
        local->setFont(caption);
        tintText(local, secondaryColor(palette()));
        column->addWidget(local);
    }
    // Takes up the spare height, so the button sits at the bottom edge however tall the card is
    // stretched.
    column->addStretch();
    const std::optional<QString> label = storagescreens::cardButton(kind);
    if (available && label) {
        m_button = new QPushButton(*label, this);
        m_button->setObjectName(QStringLiteral("cardButton"));
        // The visible label can be as short as "Choose", so the description tells a screen reader
        // which place it belongs to.
        m_button->setAccessibleDescription(StorageProviderKinds::summary(kind));
        // Calling an empty std::function throws, so the check turns a missing action into a click
        // that does nothing.
        connect(m_button, &QPushButton::clicked, this, [action = std::move(action)] {
            if (action)
                action();
        });
        column->addWidget(m_button, 0, Qt::AlignLeft);
    }
    if (!available) {
        // The effect covers the card with its children, so the badge and texts fade too.
        // setGraphicsEffect takes ownership of it.
        auto *faded = new QGraphicsOpacityEffect(this);
        faded->setOpacity(0.55);
        setGraphicsEffect(faded);
    }
}

} // namespace tovra
