// Turning a stored provider configuration into a live provider.
#include "TovraStorage/SyncService.h"

#include "TovraAuth/Keychain/RefreshingTokenSource.h"
#include "TovraAuth/Keychain/TokenVault.h"
#include "TovraAuth/OAuth/OAuthTypes.h"
#include "TovraSync/BoxStorageProvider.h"
#include "TovraSync/DropboxStorageProvider.h"
#include "TovraSync/FolderStorageProvider.h"
#include "TovraSync/OneDriveStorageProvider.h"
#include "TovraTransport/HTTPTransport.h"

namespace tovra {

namespace {

// A refreshing token source that keeps the vault and the transport it borrows alive as long
// as the provider holding it.
class ServiceHeldTokenSource final : public AccessTokenSource {
public:
    // The source is built from the dereferenced members, not the parameters, which have been moved
    // from by then. Neither pointer may be null; makeBaseProvider tests both before it gets here.
    ServiceHeldTokenSource(const QString &connectionID, const OAuthConfig &config, std::shared_ptr<TokenVault> vault,
                           std::shared_ptr<HTTPTransport> transport)
        : m_vault(std::move(vault)), m_transport(std::move(transport)),
          m_source(connectionID, config, *m_vault, *m_transport)
    {
    }
    QString accessToken() override { return m_source.accessToken(); }
    void invalidate() override { m_source.invalidate(); }

private:
    // These two must stay declared above m_source: members are built in this order and destroyed
    // in reverse, so what the source borrows exists before it and outlives it.
    std::shared_ptr<TokenVault> m_vault;
    std::shared_ptr<HTTPTransport> m_transport;
    RefreshingTokenSource m_source;
};

// "/Apps/Notes//" becomes "Apps/Notes". No root, an empty one and "/" all give empty text.
QString syncServiceTrimmedRoot(const std::optional<QString> &root)
{
    QString text = root.value_or(QString());
    while (text.startsWith(QLatin1Char('/')))
        text.remove(0, 1);
    while (text.endsWith(QLatin1Char('/')))
        text.chop(1);
    return text;
}

} // namespace

// An override is asked first, and a null answer from it falls through to the built-in kinds. A
// place that can't be opened throws notConfigured; null isn't returned, so callers can use the
// result directly.
std::shared_ptr<StorageProvider> SyncService::makeBaseProvider(const ProviderConfiguration &configuration) const
{
    if (providerOverride) {
        if (std::shared_ptr<StorageProvider> provider = providerOverride(configuration))
            return provider;
    }
    switch (configuration.kind) {
    case StorageProviderKind::local:
        return std::make_shared<LocalStorageProvider>();
    case StorageProviderKind::dropbox:
    case StorageProviderKind::oneDrive:
    case StorageProviderKind::box: {
        const std::optional<OAuthConfig> config = oauthConfig(configuration.kind);
        // Tested before the token source is made, because that dereferences the connection ID, the
        // vault and the transport.
        if (!config || !configuration.credentialID || !vault || !transport)
            throw StorageError::notConfigured();
        auto tokens = std::make_shared<ServiceHeldTokenSource>(*configuration.credentialID, *config, vault, transport);
        if (configuration.kind == StorageProviderKind::dropbox)
            return std::make_shared<DropboxStorageProvider>(tokens, transport,
                                                            syncServiceTrimmedRoot(configuration.storageRoot));
        if (configuration.kind == StorageProviderKind::oneDrive)
            return std::make_shared<OneDriveStorageProvider>(tokens, transport,
                                                             syncServiceTrimmedRoot(configuration.storageRoot));
        // The Box root is passed on as stored, without the trimming of slashes that the other two
        // get.
        return std::make_shared<BoxStorageProvider>(tokens, transport, configuration.storageRoot.value_or(QString()),
                                                    qint64(52428800));
    }
    case StorageProviderKind::iCloud:
        // This build has no iCloud container.
    case StorageProviderKind::quandelCloud:
    case StorageProviderKind::folder:
        break;
    }
    throw StorageError::notConfigured();
}

// The wrapper may decline by returning null, and the plain provider is then used. Exceptions from
// makeBaseProvider pass through to the caller.
std::shared_ptr<StorageProvider> SyncService::makeProvider(const ProviderConfiguration &configuration) const
{
    std::shared_ptr<StorageProvider> base = makeBaseProvider(configuration);
    if (!wrapProvider)
        return base;
    std::shared_ptr<StorageProvider> wrapped = wrapProvider(base);
    return wrapped ? wrapped : base;
}

} // namespace tovra
