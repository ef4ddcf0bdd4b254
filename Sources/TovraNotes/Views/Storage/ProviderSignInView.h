// The panel shown while the storage service connects a place: what to do in the browser, the
// service's browser and checking phases, what TovraNotes can see of the account, Cancel and
// "Open <place> Again". It follows the service's connecting state and sign-in page and keeps
// none of its own. Main thread.
#pragma once

#include "TovraNotes/Views/Common/OutsideConnections.h"
#include "TovraNotes/Views/Storage/StorageSymbols.h"
#include "TovraSync/StorageProvider.h"

#include <QtCore/QPointer>

#include <functional>

class QLabel;
class QPushButton;
class QWidget;

namespace tovra {

class StorageService;

class ProviderSignInView : public RoundedPanel {
    Q_OBJECT
public:
    // `cancel` runs from Cancel (and Escape); the caller decides what cancelling means.
    ProviderSignInView(StorageService &storage, StorageProviderKind kind, std::function<void()> cancel,
                       QWidget *parent = nullptr);
    ~ProviderSignInView() override;

    QString title() const;
    QString subtitle() const;
    bool showsInstructions() const;
    QPushButton *reopenButton() const { return m_reopen; }
    QPushButton *cancelButton() const { return m_cancel; }

private:
    void refresh();

    QPointer<StorageService> m_storage;
    StorageProviderKind m_kind;
    QLabel *m_title;
    QLabel *m_subtitle;
    QWidget *m_steps;
    QPushButton *m_cancel;
    QPushButton *m_reopen;
    OutsideConnections m_outside;
};

} // namespace tovra
