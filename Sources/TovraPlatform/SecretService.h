// The desktop's keyring over the Secret Service (libsecret): generic secrets filed under the
// attributes "service" and "account". Blocking D-Bus calls: call from a worker thread, never
// the GUI thread (an unlock prompt could take as long as the user does). Thread-safe.
// Results are the keychain's status codes, so one vocabulary covers every backend.
#pragma once

#include <QtCore/QByteArray>
#include <QtCore/QList>
#include <QtCore/QString>
#include <QtCore/QStringList>

namespace tovra::SecretService {

enum Status : int {
    ok = 0,
    itemNotFound = -25300,
    notAvailable = -25291,          // no session bus, or no Secret Service on it
    userCanceled = -128,            // an unlock prompt was dismissed
    interactionNotAllowed = -25308, // the item is locked and the read may not ask
    failed = -25293,                // the service answered with another error
};

struct Lookup {
    int status = itemNotFound;
    QByteArray secret; // when status is ok
};

// Reads one item. When `mayUnlock` is false a locked collection gives interactionNotAllowed;
// when true the service may ask the user to unlock it.
Lookup read(const QString &service, const QString &account, bool mayUnlock);
// Adds the item or replaces the one with the same attributes, in one call.
int store(const QString &label, const QString &service, const QString &account, const QByteArray &secret);
// Removes the item; itemNotFound when there was none.
int remove(const QString &service, const QString &account);

struct Accounts {
    int status = ok;
    QStringList accounts;
};
// The account attribute of every item of a service, without reading their secrets.
Accounts accounts(const QString &service);

// One item of a service described without its secret: the secret is loaded only to count its
// bytes. Times are seconds since the epoch, 0 when the service gives none.
struct ItemInfo {
    QString account;
    qint64 size = 0;
    qint64 created = 0;
    qint64 modified = 0;
};
struct Items {
    int status = ok;
    QList<ItemInfo> items;
};
// Every item of a service; a locked item counts 0 bytes (nothing here asks to unlock).
Items items(const QString &service);
// Removes every item of a service; none at all is not an error.
int removeAll(const QString &service);

} // namespace tovra::SecretService
