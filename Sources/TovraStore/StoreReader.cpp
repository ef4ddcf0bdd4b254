#include "TovraStore/StoreReader.h"

#include <sqlite3.h>

namespace tovra {

std::uint64_t SearchInterrupter::nextToken()
{
    std::lock_guard lock(m_mutex);
    return ++m_state.next;
}

void SearchInterrupter::setActive(std::optional<std::uint64_t> token)
{
    std::lock_guard lock(m_mutex);
    m_state.active = token;
}

void SearchInterrupter::interrupt(std::uint64_t token)
{
    std::lock_guard lock(m_mutex);
    if (m_state.active != token)
        return;
    sqlite3_interrupt(m_handle);
    ++m_state.interrupts;
}

SearchInterrupter::State SearchInterrupter::state() const
{
    std::lock_guard lock(m_mutex);
    return m_state;
}

StoreReader::StoreReader(std::unique_ptr<Connection> db)
    : m_db(std::move(db)), m_interrupter(std::make_unique<SearchInterrupter>(m_db->handle())),
      m_queue(std::make_unique<SerialQueue>(QStringLiteral("tovranotes.store.reader")))
{
}

StoreReader::~StoreReader()
{
    m_queue.reset();
    m_db.reset();
}

} // namespace tovra
