/*
 * Gives attribute keys their names, compares and hashes attribute values, and keeps one shared,
 * unchanging entry list for equal attribute sets that are alive together. Each way of building a
 * set gathers its entries in ascending key order with one entry per key, then hands them to the
 * interner, which returns the live data with that content or makes it. Sets own their data, while
 * the process-wide table refers to it weakly, so data dies with its last set and its slot can be
 * reused. The table is shared by all threads behind one mutex; reading a set takes no lock.
 */
#include "TovraText/Attributes.h"

#include <QtCore/QHash>

#include <algorithm>
#include <array>
#include <cstddef>
#include <iterator>
#include <memory>
#include <mutex>
#include <utility>
#include <vector>

namespace tovra {

namespace {

struct KeyName {
    AttributeKey key;
    const char *name;
};

// Must have one row per key: the row count also bounds how many entries a set can hold. Each name
// starts with the six characters that AttributeSet::debugText cuts off.
constexpr KeyName kKeyNames[] = {
    {AttributeKey::Block, "tovra.block"},
    {AttributeKey::Marks, "tovra.marks"},
    {AttributeKey::Link, "tovra.link"},
    {AttributeKey::TextColor, "tovra.textColor"},
    {AttributeKey::Highlight, "tovra.highlight"},
    {AttributeKey::FontFamily, "tovra.fontFamily"},
    {AttributeKey::FontSize, "tovra.fontSize"},
    {AttributeKey::ListMarker, "tovra.listMarker"},
    {AttributeKey::CodeLabel, "tovra.codeLabel"},
    {AttributeKey::FloatInset, "tovra.floatInset"},
    {AttributeKey::DetectedLanguage, "tovra.detectedLanguage"},
    {AttributeKey::FoldHover, "tovra.foldHover"},
    {AttributeKey::Display, "tovra.display"},
    {AttributeKey::SyntaxColor, "tovra.syntaxColor"},
    {AttributeKey::Attachment, "tovra.attachment"},
};

// The result depends on the order of the calls, so equal sets hash alike only because their
// entries come in key order.
std::size_t mix(std::size_t seed, std::size_t v)
{
    return seed ^ (v + 0x9e3779b97f4a7c15ULL + (seed << 6) + (seed >> 2));
}

} // namespace

QString attributeKeyName(AttributeKey key)
{
    for (const auto &k : kKeyNames)
        if (k.key == key)
            return QString::fromLatin1(k.name);
    return QString();
}

std::optional<AttributeKey> attributeKeyFromName(const QString &name)
{
    for (const auto &k : kKeyNames)
        if (name == QLatin1String(k.name))
            return k.key;
    return std::nullopt;
}

// Values of different kinds are never equal: the integer 1 is not the double 1.0. Objects compare
// by content through equals(), and a null object equals only another null one.
bool operator==(const AttributeValue &a, const AttributeValue &b)
{
    if (a.m_v.index() != b.m_v.index())
        return false;
    if (auto *x = std::get_if<AttributeValue::Object>(&a.m_v)) {
        const auto &y = std::get<AttributeValue::Object>(b.m_v);
        if (x->get() == y.get())
            return true;
        if (!*x || !y)
            return false;
        return (*x)->equals(*y);
    }
    return a.m_v == b.m_v;
}

// Equal values must hash equal, since the interner compares entries only when the hashes match. An
// object's hash() therefore has to agree with its equals().
std::size_t AttributeValue::hash() const
{
    std::size_t h = m_v.index();
    std::visit(
        [&](const auto &v) {
            using T = std::decay_t<decltype(v)>;
            // 0.0 and -0.0 compare equal, so both are hashed as 0.0. A null object counts as 0.
            if constexpr (std::is_same_v<T, QString>)
                h = mix(h, qHash(v));
            else if constexpr (std::is_same_v<T, Object>)
                h = mix(h, v ? v->hash() : 0);
            else if constexpr (std::is_same_v<T, double>)
                h = mix(h, std::hash<double>{}(v == 0 ? 0.0 : v));
            else
                h = mix(h, std::hash<T>{}(v));
        },
        m_v);
    return h;
}

QString AttributeValue::debugText() const
{
    return std::visit(
        [](const auto &v) -> QString {
            using T = std::decay_t<decltype(v)>;
            if constexpr (std::is_same_v<T, bool>)
                return v ? QStringLiteral("true") : QStringLiteral("false");
            else if constexpr (std::is_same_v<T, std::int64_t>)
                return QString::number(v);
            else if constexpr (std::is_same_v<T, double>)
                return QString::number(v);
            else if constexpr (std::is_same_v<T, QString>)
                return QLatin1Char('"') + v + QLatin1Char('"');
            else
                return v ? v->debugText() : QStringLiteral("null");
        },
        m_v);
}

// A set's entries live in the same allocation as the set and its count of owners: a read
// of a set is one step from the text's run, and a new set is one allocation.
struct AttributeSet::Data {
    std::size_t hash = 0;
    // Points into the storage of the InlineData this belongs to, so the data must stay where it
    // was made and never be copied or moved.
    std::span<const Entry> entries;
};

namespace {

using Entry = AttributeSet::Entry;

// A set has at most one entry per key.
constexpr std::size_t keyCount = std::size(kKeyNames);
// Attachment has to stay the last key. A key numbered before it without a row in kKeyNames stops
// the build here.
static_assert(keyCount == std::size_t(AttributeKey::Attachment) + 1);

// Has room for N entries, of which `entries` covers the used ones. make_shared remembers this
// concrete type, so Data needs no virtual destructor.
template <std::size_t N>
struct InlineData final : AttributeSet::Data {
    std::array<Entry, N> storage;
};

template <std::size_t N>
std::shared_ptr<const AttributeSet::Data> makeData(std::span<Entry> entries, std::size_t hash)
{
    auto data = std::make_shared<InlineData<N>>();
    std::move(entries.begin(), entries.end(), data->storage.begin());
    data->hash = hash;
    data->entries = std::span<const Entry>(data->storage.data(), entries.size());
    return data;
}

std::shared_ptr<const AttributeSet::Data> makeData(std::span<Entry> entries, std::size_t hash)
{
    // Room for exactly the entries up to six, the common sizes.
    switch (entries.size()) {
    case 0:
    case 1: return makeData<1>(entries, hash);
    case 2: return makeData<2>(entries, hash);
    case 3: return makeData<3>(entries, hash);
    case 4: return makeData<4>(entries, hash);
    case 5: return makeData<5>(entries, hash);
    case 6: return makeData<6>(entries, hash);
    case 7:
    case 8: return makeData<8>(entries, hash);
    case 9:
    case 10:
    case 11: return makeData<11>(entries, hash);
    // Sets of 12 entries or more get room for every key.
    default: return makeData<keyCount>(entries, hash);
    }
}

// The entries of a set being built, on the stack: no allocation until the set is new.
class EntryList {
public:
    EntryList() = default;
    EntryList(const EntryList &) = delete;
    EntryList &operator=(const EntryList &) = delete;
    ~EntryList()
    {
        for (std::size_t i = 0; i < m_count; ++i)
            std::destroy_at(at(i));
    }
    // REQUIRES: fewer than keyCount entries so far, which one entry per key ensures. The count
    // rises only after construction, so the destructor never meets an entry whose constructor
    // threw.
    template <typename... A>
    void add(A &&...args)
    {
        Q_ASSERT(m_count < keyCount);
        std::construct_at(at(m_count), std::forward<A>(args)...);
        ++m_count;
    }
    // The interner may move from these entries; they remain constructed and the destructor still
    // destroys them.
    std::span<Entry> span() { return {at(0), m_count}; }

private:
    Entry *at(std::size_t i) { return std::launder(reinterpret_cast<Entry *>(m_storage + i * sizeof(Entry))); }

    alignas(Entry) std::byte m_storage[keyCount * sizeof(Entry)];
    std::size_t m_count = 0;
};

bool sameEntries(std::span<const Entry> a, std::span<const Entry> b)
{
    if (a.size() != b.size())
        return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (a[i].first != b[i].first || a[i].second != b[i].second)
            return false;
    return true;
}

// Sets alive anywhere, by content hash, in one open table probed in line. A set no longer
// alive leaves its slot to the next set that probes past it; the table is built again from
// the live sets once half its slots were ever taken, so no visit walks the whole table.
class Interner {
public:
    // The live set with these entries, else a new one made from them (moved from).
    std::shared_ptr<const AttributeSet::Data> intern(std::span<Entry> entries)
    {
        std::size_t h = 0;
        // REQUIRES: ascending keys without duplicates. The same content in another order would
        // hash differently and get a second set.
        for (const auto &[k, v] : entries)
            h = mix(mix(h, std::size_t(k)), v.hash());
        std::lock_guard lock(m_mutex);
        if (m_slots.empty())
            m_slots.resize(minimumSlots);
        // The slot count is always a power of two (1024, doubled as needed), so the mask wraps an
        // index round the table.
        const std::size_t mask = m_slots.size() - 1;
        std::size_t free = std::size_t(-1);
        std::size_t i = home(h);
        // Ends at a slot never taken; one always exists, because a rebuild follows as soon as more
        // than half are taken.
        for (; m_slots[i].taken; i = (i + 1) & mask) {
            Slot &slot = m_slots[i];
            if (slot.hash == h) {
                // Owning the data during the comparison keeps it alive even if another thread
                // drops its last set meanwhile.
                if (auto live = slot.data.lock()) {
                    if (sameEntries(live->entries, entries))
                        return live;
                    // Same hash but other entries: the slot is in use, so the search goes on.
                    continue;
                }
            } else if (!slot.data.expired()) {
                continue;
            }
            // Remembers the first dead slot but keeps probing, as a live equal set may lie further
            // along.
            if (free == std::size_t(-1))
                free = i;
        }
        std::shared_ptr<const AttributeSet::Data> data = makeData(entries, h);
        // Only a slot never taken before raises the count; a reused dead slot was counted already.
        if (free == std::size_t(-1)) {
            free = i;
            m_slots[free].taken = true;
            ++m_taken;
        }
        m_slots[free].hash = h;
        m_slots[free].data = data;
        // With 1024 slots the 513th taken slot triggers this. `data` still owns the new set, so
        // the rebuild keeps it.
        if (m_taken * 2 > m_slots.size())
            rebuild();
        return data;
    }

    // Also frees memory: the weak reference in a slot holds a dead set's allocation until the slot
    // is reused or dropped.
    void releaseUnused()
    {
        std::lock_guard lock(m_mutex);
        if (!m_slots.empty())
            rebuild();
    }

    std::size_t slotCount()
    {
        std::lock_guard lock(m_mutex);
        return m_slots.size();
    }

private:
    struct Slot {
        std::size_t hash = 0;
        std::weak_ptr<const AttributeSet::Data> data;
        // Stays true after the set dies. Clearing it alone would cut the probe line to sets stored
        // past this slot.
        bool taken = false;
    };
    static constexpr std::size_t minimumSlots = 1024;

    // The hash's high bits spread over the table: sets that differ only by an object keyed by
    // its address share their low bits.
    std::size_t home(std::size_t hash) const
    {
        return std::size_t((std::uint64_t(hash) * 0x9e3779b97f4a7c15ULL) >> 32) & (m_slots.size() - 1);
    }

    // REQUIRES: m_mutex is held. Drops the dead slots and places the live ones anew, since home()
    // depends on the table's size.
    void rebuild()
    {
        std::size_t live = 0;
        for (const Slot &slot : m_slots)
            live += slot.taken && !slot.data.expired();
        std::size_t size = minimumSlots;
        // Leaves at most a quarter of the slots taken: 300 live sets need 1200, so the table gets
        // 2048.
        while (size < live * 4)
            size *= 2;
        std::vector<Slot> old = std::exchange(m_slots, std::vector<Slot>(size));
        const std::size_t mask = size - 1;
        m_taken = 0;
        for (Slot &slot : old) {
            // Sets may die on other threads after the count above, but none can be added under the
            // lock, so the chosen size still suffices.
            if (!slot.taken || slot.data.expired())
                continue;
            std::size_t i = home(slot.hash);
            while (m_slots[i].taken)
                i = (i + 1) & mask;
            m_slots[i] = std::move(slot);
            ++m_taken;
        }
    }

    std::mutex m_mutex;
    std::vector<Slot> m_slots;
    std::size_t m_taken = 0;
};

Interner &interner()
{
    static Interner *i = new Interner; // lives for the process; sets may outlive static destruction
    return *i;
}

} // namespace

void AttributeSet::releaseUnused() { interner().releaseUnused(); }

std::size_t AttributeSet::internSlots() { return interner().slotCount(); }

namespace {

const std::shared_ptr<const AttributeSet::Data> &emptyData()
{
    // This owner keeps the empty set alive, so default construction copies a pointer instead of
    // searching the table.
    static const std::shared_ptr<const AttributeSet::Data> e = interner().intern({});
    return e;
}

} // namespace

AttributeSet::AttributeSet() : m_data(emptyData()) {}

// Takes entries in any order; the last one given for a key wins. Keys 2, 1, 2 with values a, b, c
// become 1=b, 2=c.
AttributeSet::AttributeSet(std::vector<Entry> entries)
{
    // Builders that already write keys in order skip the sort.
    if (std::adjacent_find(entries.begin(), entries.end(),
                           [](const Entry &a, const Entry &b) { return a.first >= b.first; })
        == entries.end()) {
        m_data = interner().intern(entries);
        return;
    }
    // The sort must be stable: equal keys keep their given order, which decides which one is last.
    std::stable_sort(entries.begin(), entries.end(), [](const Entry &a, const Entry &b) { return a.first < b.first; });
    // Keep the last entry of each key.
    EntryList unique;
    for (std::size_t i = 0; i < entries.size(); ++i)
        if (i + 1 == entries.size() || entries[i + 1].first != entries[i].first)
            unique.add(std::move(entries[i]));
    m_data = interner().intern(unique.span());
}

bool AttributeSet::isEmpty() const { return m_data->entries.empty(); }
qsizetype AttributeSet::size() const { return qsizetype(m_data->entries.size()); }
std::span<const AttributeSet::Entry> AttributeSet::entries() const { return m_data->entries; }
std::size_t AttributeSet::hash() const { return m_data->hash; }

// The pointer leads into the shared data and is valid while some set owns that data. Null when the
// key is absent.
const AttributeValue *AttributeSet::value(AttributeKey key) const
{
    for (const auto &[k, v] : m_data->entries) {
        if (k == key)
            return &v;
        if (k > key)
            break;
    }
    return nullptr;
}

// Copies the old entries, as other sets may share them. Writing a value equal to the present one
// returns the same data.
AttributeSet AttributeSet::with(AttributeKey key, AttributeValue value) const
{
    // Built in key order, the key's old entry replaced: no sort, and no allocation when
    // the set is alive already.
    const std::span<const Entry> old = m_data->entries;
    EntryList e;
    auto it = old.begin();
    for (; it != old.end() && it->first < key; ++it)
        e.add(*it);
    e.add(key, std::move(value));
    if (it != old.end() && it->first == key)
        ++it;
    for (; it != old.end(); ++it)
        e.add(*it);
    return AttributeSet(interner().intern(e.span()));
}

AttributeSet AttributeSet::without(AttributeKey key) const
{
    // An absent key costs neither a new list nor the interner's lock.
    if (!contains(key))
        return *this;
    EntryList e;
    for (const auto &entry : m_data->entries)
        if (entry.first != key)
            e.add(entry);
    return AttributeSet(interner().intern(e.span()));
}

AttributeSet AttributeSet::merged(const AttributeSet &other) const
{
    if (other.isEmpty())
        return *this;
    std::vector<Entry> e(m_data->entries.begin(), m_data->entries.end());
    // Placed after this set's own entries, so for a key in both the constructor keeps the value
    // from `other`.
    e.insert(e.end(), other.entries().begin(), other.entries().end());
    return AttributeSet(std::move(e));
}

QString AttributeSet::debugText() const
{
    QString out = QStringLiteral("{");
    bool first = true;
    for (const auto &[k, v] : m_data->entries) {
        if (!first)
            out += QStringLiteral(", ");
        first = false;
        // Cuts the common prefix: "tovra.link" prints as "link".
        out += attributeKeyName(k).mid(6) + QLatin1Char('=') + v.debugText();
    }
    out += QLatin1Char('}');
    return out;
}

} // namespace tovra
