#include "TovraAuth/Keychain/DocumentMarkKey.h"

#include "TovraAuth/Keychain/KeychainNames.h"
#include "TovraAuth/Keychain/KeychainStore.h"
#include "TovraCalendarModel/Calendar.h"

#include <QtCore/QRandomGenerator>

#include <array>
#include <future>
#include <memory>
#include <thread>

namespace tovra::DocumentMarkKey {

namespace {

constexpr int keySize = 32;

QByteArray loadOrMake(KeychainStore &keychain)
{
    const QString service = KeychainNames::service(QStringLiteral("app.tovranotes.document-marks"));
    const QString account = QStringLiteral("library");
    if (std::optional<QByteArray> stored = keychain.load(account, service)) {
        // Anything else was not written by us: marks made with it would prove nothing.
        return stored->size() == keySize ? *stored : QByteArray();
    }
    std::array<quint32, keySize / 4> words{};
    QRandomGenerator::system()->fillRange(words.data(), words.size());
    QByteArray key(reinterpret_cast<const char *>(words.data()), keySize);
    try {
        keychain.save(key, account, service);
    } catch (const CalendarSyncError &) {
        return {};
    }
    return key;
}

} // namespace

QByteArray load(std::shared_ptr<KeychainStore> keychain, std::chrono::milliseconds limit)
{
    auto promise = std::make_shared<std::promise<QByteArray>>();
    std::future<QByteArray> answer = promise->get_future();
    // Detached: a keyring that never answers must not hold the caller, nor its exit.
    std::thread([promise, keychain = std::move(keychain)] { promise->set_value(loadOrMake(*keychain)); }).detach();
    if (answer.wait_for(limit) != std::future_status::ready)
        return {};
    return answer.get();
}

} // namespace tovra::DocumentMarkKey
