#include "TovraNotes/Services/StorageService.h"

#include "TovraAuth/Keychain/KeychainNames.h"
#include "TovraAuth/Keychain/TokenVault.h"
#include "TovraPlatform/PowerSaving.h"
#include "TovraTransport/CurlTransport.h"

#include <QtCore/QPointer>
#include <QtGui/QGuiApplication>
#include <QtNetwork/QNetworkInformation>

namespace tovra {

StorageService::StorageService(std::optional<StorageConfigurationStore> configurationStore,
                               std::unique_ptr<SyncTimers> timers, QObject *parent)
    : SyncService(std::move(configurationStore), std::move(timers), parent)
{
    vault = std::make_shared<KeychainVault>(KeychainNames::service(QStringLiteral("app.tovranotes.storage")));
    transport = std::make_shared<CurlTransport>();
}

void StorageService::followPlatform()
{
    if (m_following)
        return;
    m_following = true;
    if (auto *app = qobject_cast<QGuiApplication *>(QCoreApplication::instance()))
        connect(app, &QGuiApplication::applicationStateChanged, this, [this](Qt::ApplicationState state) {
            if (state == Qt::ApplicationActive)
                cameToTheFront();
            else
                wentToTheBack();
        });
    QPointer<PowerSaving> power(new PowerSaving(QDBusConnection::systemBus(), this));
    isLowPower = [power] { return power && power->active(); };
    if (QNetworkInformation::loadDefaultBackend()) {
        if (QNetworkInformation *network = QNetworkInformation::instance())
            connect(network, &QNetworkInformation::reachabilityChanged, this,
                    [this](QNetworkInformation::Reachability reachability) {
                        if (reachability == QNetworkInformation::Reachability::Online)
                            networkBecameReachable();
                    });
    }
}

} // namespace tovra
