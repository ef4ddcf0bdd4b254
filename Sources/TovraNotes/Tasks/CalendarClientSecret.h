// The user's own Google client secret: kept in the keyring's calendar item, or in memory only
// while no keyring takes it (the settings pane says so). Writes may be queued from the main
// thread; the last text written wins, whatever order the writers run in. Reads and writes
// block on the keyring: call them off the main thread. Copies share one secret, and queued work
// keeps it alive past the object that queued it.
#pragma once

#include <QtCore/QByteArray>
#include <QtCore/QFuture>
#include <QtCore/QString>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>

namespace tovra {

class CalendarClientSecret {
public:
    // The keyring item; `save` throws CalendarSyncError when the keyring doesn't take it.
    struct Keyring {
        std::function<std::optional<QByteArray>()> load;
        std::function<void(const QByteArray &)> save;
        std::function<void()> remove;
    };
    enum class Place : std::uint8_t { none, keyring, memory };

    // Over the calendar keychain service's "google.clientSecret".
    CalendarClientSecret();
    explicit CalendarClientSecret(Keyring keyring);

    // The secret in memory, else the keyring's; none when neither has one.
    std::optional<QString> value() const;
    // `value` on the shared pool.
    QFuture<std::optional<QString>> valueLater() const;
    // Trims the text; blank removes the secret, else it goes to the keyring, or stays in memory
    // when the keyring refuses it. Blocks.
    Place store(const QString &text);
    // `store` on the shared pool, skipped when a later text was queued meanwhile (the answer is
    // then that later text's place).
    QFuture<Place> storeLater(const QString &text);

private:
    struct State;
    std::shared_ptr<State> m_state;
};

} // namespace tovra
