// The library's single reader: reads run one at a time on the reader's own serial
// queue over a read-only connection, beside the writer (WAL). Call its methods only on
// `queue()`; the interrupter may be used from any thread.
#pragma once

#include "TovraPlatform/SerialQueue.h"
#include "TovraStore/SQLite.h"

#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>

namespace tovra {

// Cancels a superseded search on the reader's connection with SQLite's interrupt. Thread-safe.
class SearchInterrupter {
public:
    explicit SearchInterrupter(sqlite3 *handle) : m_handle(handle) {}

    struct State {
        std::uint64_t next = 0;
        std::optional<std::uint64_t> active;
        int interrupts = 0;
    };

    // A new search token.
    std::uint64_t nextToken();
    void setActive(std::optional<std::uint64_t> token);
    // Interrupts the reader when `token` is the running search; otherwise nothing.
    void interrupt(std::uint64_t token);
    State state() const;

private:
    sqlite3 *m_handle; // Not owned: the reader connection's.
    mutable std::mutex m_mutex;
    State m_state;
};

class StoreReader {
public:
    explicit StoreReader(std::unique_ptr<Connection> db);
    ~StoreReader();
    StoreReader(const StoreReader &) = delete;
    StoreReader &operator=(const StoreReader &) = delete;

    SerialQueue &queue() { return *m_queue; }
    SearchInterrupter &interrupter() { return *m_interrupter; }
    Connection &db() { return *m_db; }

private:
    std::unique_ptr<Connection> m_db;
    std::unique_ptr<SearchInterrupter> m_interrupter;
    std::unique_ptr<SerialQueue> m_queue; // destroyed before the connection
};

} // namespace tovra
