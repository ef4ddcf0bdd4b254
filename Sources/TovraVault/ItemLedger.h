// The highest version of each sealed item file this device has read or written at a storage
// place (ItemLedger), kept in the library's sync_meta (StoreItemLedger). Calls may block on
// the store, so they are made from a sync engine's queue. Any thread.
#pragma once

#include <QtCore/QString>

#include <cstdint>
#include <memory>
#include <optional>

namespace tovra {

class NoteStore;

class ItemLedger {
public:
    virtual ~ItemLedger() = default;
    // Nothing when no version was recorded under the name.
    virtual std::optional<std::uint64_t> highest(const QString &name) = 0;
    // highest() when it can answer without the store: false when only the store could.
    virtual bool highestKnown(const QString &name, std::optional<std::uint64_t> &highest)
    {
        (void)name;
        (void)highest;
        return false;
    }
    // Remembers the version only when it is higher than the recorded one; kept when it returns.
    virtual void record(const QString &name, std::uint64_t version) = 0;
    // The same for a version this device just wrote to the place. It may return before the
    // store kept it, but the store keeps it before any store write issued after the call; a
    // failure is thrown by a later call.
    virtual void recordWritten(const QString &name, std::uint64_t version) { record(name, version); }
    // Waits until every version recorded so far is kept; throws the first failure.
    virtual void flush() {}
    // Records made since by another ledger over the same store count from the next call on.
    virtual void refresh() {}
};

// Names are "<group>/<rest>" (the repository, then the file): the first lookup in a group reads
// the whole group at once, and later lookups answer from memory. What this ledger recorded
// or read is never forgotten, so a lookup never answers less than the store held.
class StoreItemLedger final : public ItemLedger {
public:
    // Not owned: the store must outlive the ledger and every call in flight.
    explicit StoreItemLedger(NoteStore &store);
    ~StoreItemLedger() override;

    // Errors of the store pass through unchanged.
    std::optional<std::uint64_t> highest(const QString &name) override;
    bool highestKnown(const QString &name, std::optional<std::uint64_t> &highest) override;
    void record(const QString &name, std::uint64_t version) override;
    void recordWritten(const QString &name, std::uint64_t version) override;
    void flush() override;
    void refresh() override;

    // The sync_meta key of a name: "seen." + name.
    static QString key(const QString &name);
    // Decimal digits without sign or leading zeros that fit 64 bits; nothing for any other text.
    static std::optional<std::uint64_t> parse(const QString &text);

private:
    struct Memory;
    void remember(const QString &name, std::uint64_t version);
    // Throws the first failed record of those finished (of all, waiting, when `wait`).
    void rethrowFailed(bool wait);

    NoteStore &m_store;
    const std::shared_ptr<Memory> m_memory;
};

} // namespace tovra
