// A card naming where the account says the notes are, shown above the storage choices, with
// the button that connects that place when this build can open it. No state of its own.
// Main thread.
#pragma once

#include "TovraAuth/AccountSettings/LibraryLocation.h"

#include <QtWidgets/QFrame>

#include <functional>
#include <optional>

namespace tovra {

class SyncService;
enum class StorageProviderKind;

class AccountLibraryCard : public QFrame {
    Q_OBJECT
public:
    // `available`: this build can open that kind of place; `connect` runs from the button.
    AccountLibraryCard(const LibraryLocation &library, bool available, std::function<void()> connect,
                       QWidget *parent = nullptr);

    // The card a storage screen shows above its choices: available when the service can connect
    // that kind of place; the button picks that kind with the location's path as the folder.
    static AccountLibraryCard *forStorage(const LibraryLocation &library, const SyncService &storage,
                                          std::function<void(StorageProviderKind, std::optional<QString>)> pick,
                                          QWidget *parent);

    static QString heading(const LibraryLocation &library);
    static QString detail(const LibraryLocation &library, bool available);
    // "Use iCloud", "Connect Dropbox", "Connect OneDrive", "Connect Box".
    static QString buttonLabel(LibraryLocation::Provider provider);
    static inline const QString encryptedNote =
        QStringLiteral("They're encrypted: you'll need your vault passphrase (Settings › Privacy & Security).");

protected:
    void paintEvent(QPaintEvent *event) override;
};

// The storage kind of the account's provider (one to one).
std::optional<StorageProviderKind> storageKindOf(LibraryLocation::Provider provider);

} // namespace tovra
