#include "TovraNotes/Views/Account/AccountLibraryCard.h"

#include "TovraNotes/Library/AccountService.h"
#include "TovraNotes/Views/Account/AccountViewParts.h"
#include "TovraNotes/Views/Storage/StorageScreenParts.h"
#include "TovraNotes/Views/Storage/StorageSymbols.h"
#include "TovraStorage/SyncService.h"

#include <QtGui/QKeySequence>
#include <QtGui/QPainter>
#include <QtGui/QPainterPath>
#include <QtWidgets/QHBoxLayout>
#include <QtWidgets/QLabel>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QVBoxLayout>

namespace tovra {

std::optional<StorageProviderKind> storageKindOf(LibraryLocation::Provider provider)
{
    return StorageProviderKinds::fromRawValue(LibraryLocation::rawValue(provider));
}

AccountLibraryCard *AccountLibraryCard::forStorage(const LibraryLocation &library, const SyncService &storage,
                                                   std::function<void(StorageProviderKind, std::optional<QString>)> pick,
                                                   QWidget *parent)
{
    const std::optional<StorageProviderKind> kind = storageKindOf(library.provider);
    const bool available = kind && storage.isAvailable(*kind);
    return new AccountLibraryCard(library, available,
                                  [pick = std::move(pick), kind, path = library.path] {
                                      if (pick && kind)
                                          pick(*kind, path);
                                  },
                                  parent);
}

QString AccountLibraryCard::heading(const LibraryLocation &library)
{
    return QStringLiteral("Your notes are in ") + libraryTitle(library) + QLatin1Char('.');
}

QString AccountLibraryCard::detail(const LibraryLocation &library, bool available)
{
    const QString name = providerName(library.provider);
    return available ? QStringLiteral("Sign in to ") + name + QStringLiteral(" to open them here.")
                     : QStringLiteral("This version of TovraNotes can't open ") + name
            + QStringLiteral(" yet. Choose another place below.");
}

QString AccountLibraryCard::buttonLabel(LibraryLocation::Provider provider)
{
    switch (provider) {
    case LibraryLocation::Provider::iCloud:
        return QStringLiteral("Use iCloud");
    case LibraryLocation::Provider::dropbox:
        return QStringLiteral("Connect Dropbox");
    case LibraryLocation::Provider::oneDrive:
        return QStringLiteral("Connect OneDrive");
    case LibraryLocation::Provider::box:
        return QStringLiteral("Connect Box");
    }
    return {};
}

AccountLibraryCard::AccountLibraryCard(const LibraryLocation &library, bool available, std::function<void()> connect,
                                       QWidget *parent)
    : QFrame(parent)
{
    setObjectName(QStringLiteral("accountLibraryCard"));
    setAccessibleName(heading(library));
    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(16, 16, 16, 16);
    row->setSpacing(14);
    auto *symbol = new QLabel(this);
    if (const std::optional<StorageProviderKind> kind = storageKindOf(library.provider))
        symbol->setPixmap(storageSymbolIcon(storagescreens::providerSymbol(*kind), palette().color(QPalette::Highlight), 28)
                              .pixmap(28, 28));
    symbol->setFixedWidth(36);
    row->addWidget(symbol, 0, Qt::AlignTop);
    auto *texts = new QVBoxLayout;
    texts->setSpacing(6);
    auto *title = new QLabel(heading(library), this);
    title->setObjectName(QStringLiteral("cardTitle"));
    title->setWordWrap(true);
    QFont semibold = title->font();
    semibold.setPointSizeF(semibold.pointSizeF() * 1.2);
    semibold.setWeight(QFont::DemiBold);
    title->setFont(semibold);
    texts->addWidget(title);
    QLabel *text = secondaryLabel(detail(library, available), this);
    text->setObjectName(QStringLiteral("cardDetail"));
    texts->addWidget(text);
    if (library.encrypted) {
        QLabel *note = secondaryLabel(encryptedNote, this);
        note->setObjectName(QStringLiteral("cardEncrypted"));
        texts->addWidget(note);
    }
    row->addLayout(texts, 1);
    if (available) {
        auto *button = new QPushButton(buttonLabel(library.provider), this);
        button->setObjectName(QStringLiteral("cardConnect"));
        button->setDefault(true);
        button->setAutoDefault(true);
        // The first-run storage screen is a page of the main window, not a dialog, so being the
        // default button alone doesn't take Return there.
        button->setShortcut(QKeySequence(Qt::Key_Return));
        QObject::connect(button, &QPushButton::clicked, this, [connect] {
            if (connect)
                connect();
        });
        row->addWidget(button, 0, Qt::AlignTop);
    }
}

void AccountLibraryCard::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QPainterPath shape;
    shape.addRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 12, 12);
    painter.fillPath(shape, palette().color(QPalette::Base));
    QColor accent = palette().color(QPalette::Highlight);
    accent.setAlphaF(0.6);
    painter.setPen(QPen(accent, 1));
    painter.drawPath(shape);
}

} // namespace tovra
