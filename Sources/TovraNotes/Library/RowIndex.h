// Each loaded row's place in the list, by note id. An open-addressing table of row numbers and
// hashes only: the ids are read back from the rows themselves, so adding a page costs a hash
// and a probe a row (no string copies, no nodes) and growing moves integers, where a
// QHash<QString, int> copied each id and hashed every one again as it grew.
#pragma once

#include <QtCore/QHashFunctions>
#include <QtCore/QStringView>

#include <cstdint>
#include <vector>

namespace tovra {

class RowIndex {
public:
    // `idAt(row)` gives the id of a row already added: the table keeps no keys of its own.
    template <typename IdAt>
    int find(QStringView id, IdAt &&idAt) const
    {
        return find(id, hashOf(id), idAt);
    }
    // The same with the id's hashOf worked out before.
    template <typename IdAt>
    int find(QStringView id, std::uint32_t hash, IdAt &&idAt) const
    {
        if (m_count == 0)
            return -1;
        for (std::size_t at = hash & mask();; at = (at + 1) & mask()) {
            const Slot &slot = m_slots[at];
            if (slot.row < 0)
                return -1;
            if (slot.hash == hash && idAt(slot.row) == id)
                return slot.row;
        }
    }

    // Adds `row` under `id` unless the id is there already: then its row is returned, else -1.
    template <typename IdAt>
    int insert(QStringView id, int row, IdAt &&idAt)
    {
        return insert(id, hashOf(id), row, idAt);
    }
    template <typename IdAt>
    int insert(QStringView id, std::uint32_t hash, int row, IdAt &&idAt)
    {
        if ((m_count + 1) * kSpread > m_slots.size())
            grow(m_count + 1);
        for (std::size_t at = hash & mask();; at = (at + 1) & mask()) {
            Slot &slot = m_slots[at];
            if (slot.row < 0) {
                slot = Slot{hash, row};
                ++m_count;
                return -1;
            }
            if (slot.hash == hash && idAt(slot.row) == id)
                return slot.row;
        }
    }

    // Takes out `row`, added under `id`; nothing when it isn't there. The run of entries after
    // it closes up, so no lookup ever passes a hole where one of them should be.
    void erase(QStringView id, int row) { erase(hashOf(id), row); }
    // By the hash the row was added under: the id itself isn't read again.
    void erase(std::uint32_t hash, int row)
    {
        if (m_count == 0)
            return;
        std::size_t hole = hash & mask();
        while (m_slots[hole].row != row || m_slots[hole].hash != hash) {
            if (m_slots[hole].row < 0)
                return;
            hole = (hole + 1) & mask();
        }
        for (std::size_t next = (hole + 1) & mask(); m_slots[next].row >= 0; next = (next + 1) & mask()) {
            // An entry moves back into the hole unless its own slot lies after the hole, up to it.
            const std::size_t home = m_slots[next].hash & mask();
            const bool homeBetween = hole < next ? (home > hole && home <= next) : (home > hole || home <= next);
            if (!homeBetween) {
                m_slots[hole] = m_slots[next];
                hole = next;
            }
        }
        m_slots[hole] = Slot{};
        --m_count;
    }

    void clear()
    {
        m_slots.clear();
        m_count = 0;
    }
    // Room for `count` rows without growing.
    void reserve(std::size_t count)
    {
        if (count * kSpread > m_slots.size())
            grow(count);
    }
    std::size_t size() const { return m_count; }

    // The process's random seed, as QHash uses: ids can come from other people's notebooks.
    static std::uint32_t hashOf(QStringView id) { return std::uint32_t(qHash(id, QHashSeed::globalSeed())); }

private:
    // Slots for each row, at least: a page's rows go in, and as many leave, on every page read
    // while scrolling, and each of those walks the run of taken slots it lands in. At a third
    // full the runs stay about one slot long; at half full they were two or three. A full
    // window of a thousand rows, with the page that left it still in, takes 32 KB.
    static constexpr std::size_t kSpread = 3;

    struct Slot {
        std::uint32_t hash = 0;
        std::int32_t row = -1; // -1: empty
    };

    std::size_t mask() const { return m_slots.size() - 1; }

    void grow(std::size_t count)
    {
        std::size_t capacity = 16;
        while (capacity < count * kSpread)
            capacity *= 2;
        std::vector<Slot> old(capacity);
        old.swap(m_slots);
        for (const Slot &slot : old) {
            if (slot.row < 0)
                continue;
            std::size_t at = slot.hash & mask();
            while (m_slots[at].row >= 0)
                at = (at + 1) & mask();
            m_slots[at] = slot;
        }
    }

    std::vector<Slot> m_slots; // a power of two long, at most a third full
    std::size_t m_count = 0;
};

} // namespace tovra
