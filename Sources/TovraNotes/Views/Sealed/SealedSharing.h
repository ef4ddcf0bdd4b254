// Handing one sealed file to one person: by Mail (xdg-email starts the mail program with the
// file attached; it reads the file when the mail goes) or by Save As (a copy where the user
// chooses), picked from a small menu at the Send button unless the person goes by Mail. The
// outcome reaches `done` once; a failure the user should see runs `failed` first, a cancel
// doesn't. The Send button that hands its own widget to the press. Main thread.
#pragma once

#include "TovraNotes/Library/SealedSending.h"

#include <QtCore/QFuture>
#include <QtCore/QObject>
#include <QtCore/QPointer>
#include <QtWidgets/QPushButton>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace tovra {

// The desktop's ways out, as the sharing takes them; tests give their own.
class SealedDeliveryServices {
public:
    enum class Service { mail, saveAs };

    virtual ~SealedDeliveryServices() = default;
    virtual bool mailAvailable() const = 0;
    // A new mail to `email` with the file attached; true once the mail program took it.
    virtual QFuture<bool> mail(const QString &email, const QString &subject, const QString &body,
                               const QString &file) = 0;
    // Where the user wants a copy; none when they cancelled.
    virtual QFuture<std::optional<QString>> saveLocation(QWidget *anchor) = 0;
    // The user's choice of `offered` in a menu at the anchor; none when it closed without one.
    virtual QFuture<std::optional<Service>> pick(QWidget *anchor, const std::vector<Service> &offered) = 0;

    // xdg-email (found on the PATH), a file dialog and a menu.
    static std::shared_ptr<SealedDeliveryServices> desktop();
};

class SealedSharing : public QObject {
    Q_OBJECT
public:
    using Delivery = SealedSending::Delivery;
    using Service = SealedDeliveryServices::Service;

    static inline const QString messageText = QStringLiteral(
        "A sealed TovraNotes note is attached. Open it in TovraNotes; you'll get the PIN from me separately.");
    static inline const QString subject = QStringLiteral("A sealed TovraNotes note");

    SealedSharing(QString file, std::optional<QString> email, bool byMail,
                  std::shared_ptr<SealedDeliveryServices> services, QObject *parent = nullptr);

    const QString &file() const { return m_file; }
    // Records a failure for the person; not cleared after it runs.
    std::function<void()> failed;

    // Mail straight away when the person goes by Mail and it can; else the menu. Once.
    void start(QWidget *anchor, std::function<void(Delivery)> done);
    // Ends the delivery: `done` runs once with `how`, later calls find it gone.
    void finish(Delivery how);
    // What the menu offers: Mail (with an address and a mail program), then Save As.
    std::vector<Service> services() const;

    // Copies the sealed file to `target` through a temporary file beside it; whether it worked.
    static bool saveCopy(const QString &file, const QString &target);

private:
    void run(Service service, QWidget *anchor);
    void fail();

    QString m_file;
    std::optional<QString> m_email;
    bool m_byMail;
    std::shared_ptr<SealedDeliveryServices> m_services;
    std::function<void(Delivery)> m_done;
};

// The Send button: hands its own widget to the press, and answers Return while default.
class SharingButton : public QPushButton {
    Q_OBJECT
public:
    explicit SharingButton(QWidget *parent = nullptr);
    void update(const QString &title, bool enabled, bool isDefault, std::function<void(QWidget *)> press);

private:
    std::function<void(QWidget *)> m_press;
};

} // namespace tovra
