// The showcase's storage screens: a never-configured service and one synced with two cloud
// places, staged in a scratch folder whose places are local folders; nothing leaves the process.
#include "TovraSelfTest/SelfTestShowcase.h"

#include "TovraSelfTest/SelfTest.h"
#include "TovraSelfTest/SelfTestFixtures.h"
#include "TovraSelfTest/SelfTestFuture.h"

#include "TovraNotes/Library/AppModel.h"
#include "TovraNotes/Library/NoteListController.h"
#include "TovraNotes/Services/StorageService.h"
#include "TovraNotes/Views/Storage/ChangeStorageView.h"
#include "TovraNotes/Views/Storage/StorageSettingsView.h"
#include "TovraNotes/Views/Storage/StorageSetupView.h"
#include "TovraNotes/Views/Storage/SyncConflictsView.h"
#include "TovraNotes/Views/Storage/SyncDetailsView.h"
#include "TovraStore/NoteStore.h"
#include "TovraStore/NoteStoreOrganization.h"
#include "TovraStore/NoteStoreSync.h"
#include "TovraSync/FolderStorageProvider.h"
#include "TovraPlatform/PrivateScratch.h"
#include "TovraTransport/HTTPTransport.h"

#include <QtCore/QDir>
#include <QtCore/QUuid>
#include <QtWidgets/QVBoxLayout>

#include <cmath>
#include <stdexcept>

namespace tovra::SelfTest {

namespace showcasestorage {

const QString sampleAccount = QStringLiteral("sam.rivera@example.com");

// Staged services never reach a network: a request is refused before it is made.
class RefusingTransport final : public HTTPTransport {
public:
    HTTPAnswer send(const HTTPRequest &) override { throw std::runtime_error("the showcase makes no network requests"); }
};

ProviderConfiguration cloudPlace(StorageProviderKind kind)
{
    ProviderConfiguration place;
    place.kind = kind;
    place.account = ProviderAccount{sampleAccount, std::nullopt};
    place.storageRoot = QString();
    return place;
}

StorageConfiguration cloudConfiguration()
{
    StorageConfiguration configuration;
    configuration.configurationVersion = 1;
    configuration.primary = cloudPlace(StorageProviderKind::dropbox);
    configuration.secondary = cloudPlace(StorageProviderKind::oneDrive);
    configuration.configuredAt = Instant(std::floor(Instant::now().secondsSince1970));
    return configuration;
}

SyncItem notebookConflict(const QString &id)
{
    JSONValue::Object payload;
    payload.insert_or_assign(QStringLiteral("id"), JSONValue(id));
    payload.insert_or_assign(QStringLiteral("name"), JSONValue(QStringLiteral("Home")));
    payload.insert_or_assign(QStringLiteral("createdAt"), JSONValue(QStringLiteral("2026-10-01T09:00:00.000Z")));
    payload.insert_or_assign(QStringLiteral("updatedAt"), JSONValue(QStringLiteral("2026-10-07T08:12:00.000Z")));
    SyncItem item;
    item.kind = SyncKind::notebook;
    item.id = id;
    item.payload = JSONValue(std::move(payload));
    return item;
}

SyncItem noteConflict(const QString &id, const QString &title)
{
    JSONValue::Object payload;
    payload.insert_or_assign(QStringLiteral("title"), JSONValue(title));
    SyncItem item;
    item.kind = SyncKind::note;
    item.id = id;
    item.payload = JSONValue(std::move(payload));
    return item;
}

QWidget *padded(QWidget *content, int padding)
{
    auto *frame = new QWidget;
    auto *layout = new QVBoxLayout(frame);
    layout->setContentsMargins(padding, padding, padding, padding);
    layout->addWidget(content);
    return frame;
}

// Shown, pictured and gone before the service it shows.
Task<> renderOnce(QWidget *view, QSize size, QString folder, QString name)
{
    co_await render(view, size, folder, name);
    delete view;
}

} // namespace showcasestorage

using namespace showcasestorage;

Task<> showcaseStorage(AppModel *model, QString folder, std::shared_ptr<HTTPTransport> transport)
{
    if (!transport)
        transport = std::make_shared<RefusingTransport>();
    const QString scratch = QDir(PrivateScratch::processFolder())
                                .filePath(QStringLiteral("Showcase-") + QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper());

    auto setup = std::make_unique<StorageService>(StorageConfigurationStore(scratch));
    setup->vault = std::make_shared<EphemeralVault>();
    setup->transport = transport;
    co_await renderOnce(new StorageSetupView(*setup, nullptr), QSize(860, 640), folder, QStringLiteral("20-storage-setup"));
    co_await renderOnce(new StorageSettingsView(model->storage(), nullptr), QSize(560, 520), folder,
                        QStringLiteral("20b-storage-settings"));

    auto cloud = std::make_unique<StorageService>(StorageConfigurationStore(QDir(scratch).filePath(QStringLiteral("config"))));
    cloud->vault = std::make_shared<EphemeralVault>();
    cloud->transport = transport;
    cloud->providerOverride = [scratch](const ProviderConfiguration &place) -> std::shared_ptr<StorageProvider> {
        return std::make_shared<FolderStorageProvider>(QDir(scratch).filePath(StorageProviderKinds::rawValue(place.kind)), place.kind, sampleAccount);
    };
    try {
        cloud->save(cloudConfiguration());
    } catch (...) {
        // The screens then show the service as it is.
    }
    NoteStore &store = model->store();
    try {
        const std::vector<Notebook> notebooks = co_await whenFinished(store.organization().notebooks());
        for (const Notebook &notebook : notebooks)
            if (notebook.name == QLatin1String("Personal")) {
                co_await whenFinished(store.sync().recordSyncConflict(notebookConflict(notebook.id), QStringLiteral("Studio iMac")));
                break;
            }
    } catch (...) {
    }
    if (!model->noteList().items().empty()) {
        const NoteItemPtr first = model->noteList().items().front();
        try {
            co_await whenFinished(store.sync().recordSyncConflict(noteConflict(first->id(), first->title()), QStringLiteral("Studio iMac")));
        } catch (...) {
        }
    }
    cloud->start(&model->syncHost());
    cloud->followPlatform();
    try {
        co_await whenFinished(cloud->syncNow(true));
    } catch (...) {
    }

    co_await renderOnce(new StorageSettingsView(*cloud, nullptr), QSize(560, 760), folder, QStringLiteral("20c-storage-settings-cloud"));
    co_await renderOnce(padded(new SyncDetailsView(*cloud, [] {}, [] {}), 14), QSize(300, 300), folder,
                        QStringLiteral("20d-sync-details"));
    co_await renderOnce(new SyncConflictsView(*cloud, nullptr), QSize(620, 400), folder, QStringLiteral("20e-sync-conflicts"));
    co_await renderOnce(new ChangeStorageView(*cloud), QSize(560, 330), folder, QStringLiteral("20f-change-storage"));

    cloud->stop();
    QDir(scratch).removeRecursively();
}

} // namespace tovra::SelfTest
