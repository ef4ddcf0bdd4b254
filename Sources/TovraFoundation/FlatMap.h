// A sorted map kept in one contiguous vector: the shape of JSON objects and node
// attributes, which are small, built once and read many times. Same interface as the
// std::map subset the model uses; keys unique and in ascending order. Inserting into
// the middle moves the later entries, so bulk building goes through `fromUnsorted`.
// Iterators are invalidated by any insertion or erasure.
#pragma once

#include <algorithm>
#include <initializer_list>
#include <stdexcept>
#include <tuple>
#include <utility>
#include <vector>

namespace tovra {

// Each lookup and insertion rests on binary search over m_items, so every change must leave the
// keys strictly ascending. Two keys count as equal when neither is less than the other; Key's own
// == plays no part in lookups. Less is default-constructed for each comparison, so it cannot carry
// state. Unlike std::map, the stored key is not const: code that writes through an iterator may
// change the value but must leave the key alone.
template <typename Key, typename Value, typename Less = std::less<Key>>
class FlatMap {
public:
    using key_type = Key;
    using mapped_type = Value;
    using value_type = std::pair<Key, Value>;
    using Storage = std::vector<value_type>;
    using iterator = typename Storage::iterator;
    using const_iterator = typename Storage::const_iterator;
    using reverse_iterator = typename Storage::reverse_iterator;
    using const_reverse_iterator = typename Storage::const_reverse_iterator;
    using size_type = std::size_t;

    FlatMap() = default;
    // A repeated key takes its last value here, because each entry is assigned over the earlier
    // one.
    FlatMap(std::initializer_list<value_type> init)
    {
        for (const auto &e : init)
            insert_or_assign(e.first, e.second);
    }
    // A repeated key keeps its first value here, the opposite of the initializer list, because
    // insert leaves an existing entry alone.
    template <typename It>
    FlatMap(It first, It last)
    {
        for (; first != last; ++first)
            insert(*first);
    }

    // Sorts the entries and keeps the last of repeated keys: O(n log n) whatever the order.
    static FlatMap fromUnsorted(Storage entries)
    {
        // The sort has to be stable: entries with equal keys stay in input order, and the loop
        // below relies on that to let the last one win.
        std::stable_sort(entries.begin(), entries.end(),
                         [](const value_type &a, const value_type &b) { return Less{}(a.first, b.first); });
        FlatMap m;
        m.m_items.reserve(entries.size());
        for (auto &e : entries) {
            // After sorting, a key that is not greater than the last one stored must equal it, so
            // the entry replaces it. Input b:1, a:2, b:3 sorts to a:2, b:1, b:3 and ends as a:2,
            // b:3.
            if (!m.m_items.empty() && !Less{}(m.m_items.back().first, e.first))
                m.m_items.back() = std::move(e);
            else
                m.m_items.push_back(std::move(e));
        }
        return m;
    }

    // REQUIRES: keys strictly ascending.
    static FlatMap fromSortedUnique(Storage entries)
    {
        // The order is taken on trust and not checked; entries out of order would make later
        // binary searches miss keys that are present.
        FlatMap m;
        m.m_items = std::move(entries);
        return m;
    }

    iterator begin() { return m_items.begin(); }
    iterator end() { return m_items.end(); }
    const_iterator begin() const { return m_items.begin(); }
    const_iterator end() const { return m_items.end(); }
    const_iterator cbegin() const { return m_items.cbegin(); }
    const_iterator cend() const { return m_items.cend(); }
    reverse_iterator rbegin() { return m_items.rbegin(); }
    reverse_iterator rend() { return m_items.rend(); }
    const_reverse_iterator rbegin() const { return m_items.rbegin(); }
    const_reverse_iterator rend() const { return m_items.rend(); }

    bool empty() const { return m_items.empty(); }
    size_type size() const { return m_items.size(); }
    void clear() { m_items.clear(); }
    void reserve(size_type n) { m_items.reserve(n); }

    // Gives the first entry whose key is not less than the given one, or end() when all are less.
    // That is also the place where a missing key has to be inserted.
    iterator lower_bound(const Key &key)
    {
        return std::lower_bound(m_items.begin(), m_items.end(), key,
                                [](const value_type &e, const Key &k) { return Less{}(e.first, k); });
    }
    const_iterator lower_bound(const Key &key) const
    {
        return std::lower_bound(m_items.begin(), m_items.end(), key,
                                [](const value_type &e, const Key &k) { return Less{}(e.first, k); });
    }
    iterator find(const Key &key)
    {
        auto it = lower_bound(key);
        // The entry found is already not less than the key, so one comparison the other way
        // settles equality.
        return (it != m_items.end() && !Less{}(key, it->first)) ? it : m_items.end();
    }
    const_iterator find(const Key &key) const
    {
        auto it = lower_bound(key);
        return (it != m_items.end() && !Less{}(key, it->first)) ? it : m_items.end();
    }
    bool contains(const Key &key) const { return find(key) != end(); }
    size_type count(const Key &key) const { return contains(key) ? 1 : 0; }

    Value &at(const Key &key)
    {
        auto it = find(key);
        if (it == end())
            throw std::out_of_range("FlatMap::at");
        return it->second;
    }
    const Value &at(const Key &key) const
    {
        auto it = find(key);
        if (it == end())
            throw std::out_of_range("FlatMap::at");
        return it->second;
    }
    // A missing key is inserted with a value-initialized Value, so a number starts at 0. Reading
    // this way can therefore grow the map and invalidate iterators; find or at leave it unchanged.
    Value &operator[](const Key &key) { return try_emplace(key).first->second; }

    // When the key is present, nothing is constructed and the arguments are left unused; the bool
    // tells whether an entry was added.
    template <typename... Args>
    std::pair<iterator, bool> try_emplace(const Key &key, Args &&...args)
    {
        auto it = lower_bound(key);
        if (it != m_items.end() && !Less{}(key, it->first))
            return {it, false};
        // Piecewise construction builds the value in place from any number of arguments, including
        // none. The iterator is taken anew because the insertion may reallocate the vector.
        it = m_items.emplace(it, std::piecewise_construct, std::forward_as_tuple(key),
                             std::forward_as_tuple(std::forward<Args>(args)...));
        return {it, true};
    }
    template <typename K, typename V>
    std::pair<iterator, bool> emplace(K &&key, V &&value)
    {
        // The search needs a real Key, so it is built first, and a key passed as an rvalue is
        // consumed even if the entry exists. The value is forwarded only on insertion.
        Key k(std::forward<K>(key));
        auto it = lower_bound(k);
        if (it != m_items.end() && !Less{}(k, it->first))
            return {it, false};
        it = m_items.emplace(it, std::move(k), Value(std::forward<V>(value)));
        return {it, true};
    }
    // The hint is ignored; the position always comes from a binary search, so a wrong hint does no
    // harm and a right one saves nothing.
    template <typename K, typename V>
    iterator emplace_hint(const_iterator, K &&key, V &&value)
    {
        return emplace(std::forward<K>(key), std::forward<V>(value)).first;
    }
    std::pair<iterator, bool> insert(const value_type &entry) { return emplace(entry.first, entry.second); }
    std::pair<iterator, bool> insert(value_type &&entry) { return emplace(std::move(entry.first), std::move(entry.second)); }
    template <typename It>
    void insert(It first, It last)
    {
        for (; first != last; ++first)
            insert(*first);
    }
    template <typename V>
    std::pair<iterator, bool> insert_or_assign(const Key &key, V &&value)
    {
        auto it = lower_bound(key);
        if (it != m_items.end() && !Less{}(key, it->first)) {
            // Only the value is replaced; the stored key object stays, which matters when keys
            // that compare equal can still differ.
            it->second = std::forward<V>(value);
            return {it, false};
        }
        it = m_items.emplace(it, key, Value(std::forward<V>(value)));
        return {it, true};
    }

    size_type erase(const Key &key)
    {
        auto it = find(key);
        if (it == end())
            return 0;
        m_items.erase(it);
        return 1;
    }
    // Returns the entry after the erased one. A loop that erases while walking must continue from
    // this result, since later entries have moved down.
    iterator erase(const_iterator pos) { return m_items.erase(pos); }
    iterator erase(iterator pos) { return m_items.erase(pos); }
    iterator erase(const_iterator first, const_iterator last) { return m_items.erase(first, last); }

    // Both sides are in key order, so maps filled in different orders compare equal when their
    // entries match.
    friend bool operator==(const FlatMap &a, const FlatMap &b) { return a.m_items == b.m_items; }
    friend bool operator!=(const FlatMap &a, const FlatMap &b) { return !(a == b); }

private:
    Storage m_items;
};

} // namespace tovra
