// One storage place offered as a choice: its symbol, name and description, and a button when
// this build can use it ("Coming Soon" otherwise). The card itself is not a button. Main thread.
#pragma once

#include "TovraNotes/Views/Storage/StorageSymbols.h"
#include "TovraSync/StorageProvider.h"

#include <functional>

class QPushButton;

namespace tovra {

class ProviderCard : public RoundedPanel {
    Q_OBJECT
public:
    // `available`: the build's own registration lets the kind be used.
    ProviderCard(StorageProviderKind kind, bool available, std::function<void()> action, QWidget *parent = nullptr);
    ProviderCard(StorageProviderKind kind, std::function<void()> action, QWidget *parent = nullptr);

    StorageProviderKind kind() const { return m_kind; }
    // None when the card can't be used.
    QPushButton *button() const { return m_button; }

private:
    StorageProviderKind m_kind;
    QPushButton *m_button = nullptr;
};

} // namespace tovra
