// What the account service asks of the open library: whether it is in high-risk mode or
// encrypted, its storage and store for the location review, the settings that follow the
// account, and where its notices go. A QObject so the service notices the library closing.
// Main thread.
#pragma once

#include <QtCore/QObject>
#include <QtCore/QString>

namespace tovra {

class AppModel;
class NoteStore;
class SettingsSync;
class StorageService;

class AccountHost : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;
    ~AccountHost() override = default;

    virtual bool highRisk() const = 0;
    virtual bool encrypted() const = 0;
    virtual StorageService &storage() = 0;
    virtual NoteStore &store() = 0;
    // The settings that follow the account start following this library.
    virtual void attachSettings(SettingsSync &sync) = 0;
    virtual void showNotice(const QString &text) = 0;
    virtual void showError(const QString &text) = 0;
};

// The library model as the account service's host; a child of the model, so it goes with it.
class ModelAccountHost final : public AccountHost {
    Q_OBJECT
public:
    // The model's host, made on first use.
    static ModelAccountHost &of(AppModel &model);

    bool highRisk() const override;
    bool encrypted() const override;
    StorageService &storage() override;
    NoteStore &store() override;
    void attachSettings(SettingsSync &sync) override;
    void showNotice(const QString &text) override;
    void showError(const QString &text) override;

private:
    explicit ModelAccountHost(AppModel &model);
    AppModel &m_model;
};

} // namespace tovra
