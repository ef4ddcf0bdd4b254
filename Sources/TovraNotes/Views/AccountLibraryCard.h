// A card naming where the account says the notes are, shown above the storage choices, with
// the button that connects that place when this build can open it. No state of its own.
// Main thread.
#pragma once

#include "TovraAuth/AccountSettings/LibraryLocation.h"

#include <QtWidgets/QFrame>

#include <functional>

namespace tovra {

class AccountLibraryCard : public QFrame {
    Q_OBJECT
public:
    // `available`: this build can open that kind of place; `connect` runs from the button.
    AccountLibraryCard(const LibraryLocation &library, bool available, std::function<void()> connect,
                       QWidget *parent = nullptr);

    static QString heading(const LibraryLocation &library);
    static QString detail(const LibraryLocation &library, bool available);
    // "Use iCloud", "Connect Dropbox", "Connect OneDrive", "Connect Box".
    static QString buttonLabel(LibraryLocation::Provider provider);
    static inline const QString encryptedNote =
        QStringLiteral("They're encrypted: you'll need your vault passphrase (Settings › Privacy & Security).");

protected:
    void paintEvent(QPaintEvent *event) override;
};

// Whether this build can open a storage place of the provider: none of the four yet.
bool canOpenStorage(LibraryLocation::Provider provider);

} // namespace tovra
