// The model of the high-risk mode's unlock window: one typed credential at a time goes to the
// key manager (off the main thread, with its attempt limiting and any armed destruction), and
// is answered with a short refusal or with the opened library's model, its role, destruction
// flag and export setting. Both credentials take the same path and show the same texts.
// Main thread.
#pragma once

#include "TovraSecurityMode/CredentialPolicy.h"
#include "TovraSecurityMode/SecurityModeError.h"

#include <QtCore/QFuture>
#include <QtCore/QObject>
#include <QtCore/QString>

#include <functional>
#include <memory>
#include <optional>

class QSettings;

namespace tovra {

class AppModel;
class HRSMKeyManager;
class NoteStore;
class PinSettings;

class HighRiskGate : public QObject {
    Q_OBJECT
public:
    // A library opened (`model`), opened but its model couldn't be built (`failure`), or
    // nothing (refused or ignored; `message` says why, or nothing changed).
    struct Result {
        std::shared_ptr<AppModel> model;
        std::optional<QString> failure;
    };
    // Builds the library model of an opened store; throws when it can't.
    using ModelMaker = std::function<std::shared_ptr<AppModel>(std::unique_ptr<NoteStore>)>;

    static inline const QString modelFailure =
        QStringLiteral("TovraNotes couldn't open the unlocked library. Nothing was changed.");

    // `pinsFile`: the mode's own settings file, which holds its libraries' rollback pins.
    HighRiskGate(QString data, CredentialKind kind, std::shared_ptr<HRSMKeyManager> manager, QString pinsFile,
                 ModelMaker makeModel, QObject *parent = nullptr);
    ~HighRiskGate() override;

    const QString &data() const { return m_data; }
    CredentialKind kind() const { return m_kind; }
    bool unlocking() const { return m_unlocking; }
    const std::optional<QString> &message() const { return m_message; }
    const std::shared_ptr<QSettings> &pins() const { return m_pins; }
    HRSMKeyManager &manager() const { return *m_manager; }

    // Relaunches the application; the opened library's session locks through it too.
    std::function<void()> restart;

    // An empty text, or a try while one runs, gives nothing at once and changes nothing.
    QFuture<Result> unlock(const QString &text);

    // "Try again in a minute." up to 60 s, else the minutes rounded up.
    static QString waitMessage(double seconds);
    // What a try that stopped at a device key the TPM can't use now tells: never a wrong credential.
    static QString deviceKeyMessage(DeviceKeyProblem problem);

signals:
    void changed();

private:
    void setUnlocking(bool unlocking);
    void setMessage(const std::optional<QString> &message);

    QString m_data;
    CredentialKind m_kind;
    std::shared_ptr<HRSMKeyManager> m_manager;
    std::shared_ptr<QSettings> m_pins;
    std::shared_ptr<PinSettings> m_pinSettings;
    ModelMaker m_makeModel;
    bool m_unlocking = false;
    std::optional<QString> m_message;
};

} // namespace tovra
