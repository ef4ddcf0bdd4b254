// What turning encryption on asks of the open library: save every editor, pause it (jobs
// stopped, the store refusing writes, the window covered) and, after a change that was rolled
// back, resume it. Main thread.
#pragma once

#include <QtCore/QFuture>
#include <QtCore/QString>

#include <optional>

namespace tovra {

class AppModel;

class EncryptionHost {
public:
    virtual ~EncryptionHost() = default;
    // Every editor saves: first as they do, then once more synchronously.
    virtual QFuture<void> flushAll() = 0;
    virtual void flushAllSynchronously() = 0;
    // Background jobs stop and the store refuses writes from here on.
    virtual QFuture<void> pause() = 0;
    // The store writable again and the jobs running again.
    virtual QFuture<void> resume() = 0;
    // The main window's cover while the library changes; none takes it away.
    virtual void setMaintenance(const std::optional<QString> &text) = 0;
};

class ModelEncryptionHost final : public EncryptionHost {
public:
    explicit ModelEncryptionHost(AppModel &model) : m_model(model) {}
    QFuture<void> flushAll() override;
    void flushAllSynchronously() override;
    QFuture<void> pause() override;
    QFuture<void> resume() override;
    void setMaintenance(const std::optional<QString> &text) override;

private:
    AppModel &m_model;
};

} // namespace tovra
