// A table of values worked out once per shared immutable object, found again by the object's
// address, for the main thread. Each entry holds its object weakly, so a table that lives for
// the process keeps nothing alive: a closed note's style takes its display values and fonts with
// it. Entries whose object is gone are dropped once the table has doubled since the last sweep.
#pragma once

#include <algorithm>
#include <cstddef>
#include <memory>
#include <unordered_map>

namespace tovra {

template <typename Value>
class WeakKeyedCache {
public:
    // The value kept for the object at `key`, which the caller holds alive; null if none.
    const Value *find(const void *key) const
    {
        const auto it = m_entries.find(key);
        // A gone object's address may have been given to another by now.
        if (it == m_entries.end() || it->second.object.expired())
            return nullptr;
        return &it->second.value;
    }

    // Keeps `value` for `object`, whose address is `key` (the address it is looked up by).
    const Value &insert(const void *key, const std::shared_ptr<const void> &object, Value value)
    {
        if (m_entries.size() >= m_sweepAt)
            sweep();
        Entry &entry = m_entries[key];
        entry.object = object;
        entry.value = std::move(value);
        return entry.value;
    }

    // Entries, gone objects' among them until the next sweep.
    std::size_t size() const { return m_entries.size(); }

private:
    struct Entry {
        std::weak_ptr<const void> object;
        Value value;
    };
    static constexpr std::size_t minimumSweep = 64;

    void sweep()
    {
        std::erase_if(m_entries, [](const auto &entry) { return entry.second.object.expired(); });
        m_sweepAt = std::max(minimumSweep, m_entries.size() * 2);
    }

    std::unordered_map<const void *, Entry> m_entries;
    std::size_t m_sweepAt = minimumSweep;
};

} // namespace tovra
