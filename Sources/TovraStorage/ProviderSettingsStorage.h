// A storage provider seen as the place of the library's settings file: its revisions as
// opaque texts and its write conflicts as the settings file's. Blocks like the provider.
#pragma once

#include "TovraSettings/SettingsFileStorage.h"

#include <memory>
#include <mutex>

namespace tovra {

class StorageProvider;

class ProviderSettingsStorage : public SettingsFileStorage {
public:
    // `provider` is not owned and must outlive this object.
    explicit ProviderSettingsStorage(StorageProvider &provider) : m_provider(provider) {}
    // Keeps `provider` for as long as this object lives (a run on a pool thread).
    explicit ProviderSettingsStorage(std::shared_ptr<StorageProvider> provider)
        : m_provider(*provider), m_kept(std::move(provider))
    {
    }

    std::optional<File> read(const QString &path) override;
    // A provider conflict becomes Conflict; other StorageErrors pass through.
    void write(const QString &path, const QByteArray &data, const Condition &condition) override;
    // Waits for a call in progress; later calls throw Cancelled. Whoever stops the place calls
    // it, so that no call outlives what the provider writes to.
    void close();

private:
    std::unique_lock<std::mutex> open();

    std::mutex m_lock; // held across each call
    bool m_closed = false;
    StorageProvider &m_provider;
    std::shared_ptr<StorageProvider> m_kept;
};

} // namespace tovra
