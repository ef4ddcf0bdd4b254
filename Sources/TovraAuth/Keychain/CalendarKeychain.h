// The calendar and storage secrets (client secrets the user typed, tokens) on the shared
// keychain store. Same threading as KeychainStore: worker threads only.
#pragma once

#include <QtCore/QByteArray>
#include <QtCore/QString>

#include <optional>

namespace tovra::CalendarKeychain {

// "app.tovranotes.calendar" through KeychainNames::service with the process environment.
const QString &service();
void save(const QByteArray &data, const QString &account, const QString &service); // throws CalendarSyncError
bool update(const QByteArray &data, const QString &account, const QString &service);
std::optional<QByteArray> load(const QString &account, const QString &service);
void remove(const QString &account, const QString &service);

} // namespace tovra::CalendarKeychain
