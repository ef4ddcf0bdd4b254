// The highest version of each sealed item file this device has read or written at a storage
// place (ItemLedger), kept in the library's sync_meta (StoreItemLedger). Calls block until
// the store has done the work, so they are made from a sync engine's queue. Any thread.
#pragma once

#include <QtCore/QString>

#include <cstdint>
#include <optional>

namespace tovra {

class NoteStore;

class ItemLedger {
public:
    virtual ~ItemLedger() = default;
    // Nothing when no version was recorded under the name.
    virtual std::optional<std::uint64_t> highest(const QString &name) = 0;
    // Remembers the version only when it is higher than the recorded one.
    virtual void record(const QString &name, std::uint64_t version) = 0;
};

class StoreItemLedger final : public ItemLedger {
public:
    // Not owned: the store must outlive the ledger and every call in flight.
    explicit StoreItemLedger(NoteStore &store) : m_store(store) {}

    // Errors of the store pass through unchanged.
    std::optional<std::uint64_t> highest(const QString &name) override;
    void record(const QString &name, std::uint64_t version) override;

    // The sync_meta key of a name: "seen." + name.
    static QString key(const QString &name);
    // Decimal digits without sign or leading zeros that fit 64 bits; nothing for any other text.
    static std::optional<std::uint64_t> parse(const QString &text);

private:
    NoteStore &m_store;
};

} // namespace tovra
