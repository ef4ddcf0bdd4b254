/*
 * Keeps the list of noted TPM keys as one secret-store item that is read and written whole. Each
 * change loads the list with entries(), edits it in memory and hands it to save(), so two changes
 * that interleave would lose one of the edits. The order of note and eviction matters more than
 * the list itself: a note may outlive its key, but a key shouldn't outlive its note, because
 * reclaim() works from the notes alone.
 */
#include "TovraSecurityMode/TpmStorageKeys.h"

#include "TovraSecurityMode/SecretStore.h"

#include <algorithm>

namespace tovra {

namespace {

// "TSK1", then per key: handle (4, big-endian), name and account (each 2-byte big-endian length,
// then the bytes; the account in UTF-8).
constexpr char magic[] = "TSK1";

void putField(QByteArray &out, const QByteArray &field)
{
    // Two length bytes hold at most 65535, so a field must stay within that. A 300-byte name is
    // written as 0x01 0x2C, then its bytes.
    out.append(char(field.size() >> 8)).append(char(field.size() & 0xFF)).append(field);
}

// The account is left out: a key noted under another account is still the same key.
bool sameKey(const TpmParent &a, const TpmParent &b) { return a.handle == b.handle && a.name == b.name; }

} // namespace

QList<TpmStorageKeys::Entry> TpmStorageKeys::entries() const
{
    const std::optional<QByteArray> item = m_secrets.read(m_account);
    QList<Entry> out;
    // A missing item and one with another prefix both read as an empty list.
    if (!item || !item->startsWith(QByteArray(magic, 4)))
        return out;
    const auto *b = reinterpret_cast<const unsigned char *>(item->constData());
    const qsizetype size = item->size();
    qsizetype at = 4;
    // Moves `at` past the field only on success, and checks both the length bytes and the body
    // against the item's end before reading them.
    const auto field = [&](QByteArray &into) {
        if (at + 2 > size)
            return false;
        const qsizetype n = qsizetype(b[at]) << 8 | b[at + 1];
        if (at + 2 + n > size)
            return false;
        into = item->mid(at + 2, n);
        at += 2 + n;
        return true;
    };
    while (at + 4 <= size) {
        Entry entry;
        entry.parent.handle = std::uint32_t(b[at]) << 24 | std::uint32_t(b[at + 1]) << 16
                              | std::uint32_t(b[at + 2]) << 8 | b[at + 3];
        at += 4;
        QByteArray account;
        // An entry cut short ends the reading; the complete ones before it are still returned.
        if (!field(entry.parent.name) || !field(account))
            break;
        entry.account = QString::fromUtf8(account);
        out.append(entry);
    }
    return out;
}

void TpmStorageKeys::save(const QList<Entry> &entries)
{
    // No keys means no item, rather than one holding the prefix alone.
    if (entries.isEmpty()) {
        m_secrets.remove(m_account);
        return;
    }
    QByteArray out(magic, 4);
    for (const Entry &e : entries) {
        for (int shift = 24; shift >= 0; shift -= 8)
            out.append(char((e.parent.handle >> shift) & 0xFF));
        putField(out, e.parent.name);
        putField(out, e.account.toUtf8());
    }
    m_secrets.write(out, m_account);
}

TpmParent TpmStorageKeys::make(Tpm &tpm, const QString &recordAccount)
{
    return tpm.makeParent([&](const TpmParent &parent) {
        QList<Entry> list = entries();
        list.append(Entry{parent, recordAccount});
        save(list);
    });
}

void TpmStorageKeys::destroy(Tpm &tpm, const TpmParent &parent, const QString &recordAccount)
{
    QList<Entry> list = entries();
    const auto noted = [&](const Entry &e) { return sameKey(e.parent, parent); };
    // Evicts first and drops the note after: a crash in between leaves a note without a key, which
    // is harmless next to a key without a note.
    try {
        tpm.destroyParent(parent);
    } catch (const TpmError &) {
        if (std::none_of(list.cbegin(), list.cend(), noted)) {
            list.append(Entry{parent, recordAccount});
            save(list);
        }
        throw;
    }
    if (list.removeIf(noted) > 0)
        save(list);
}

void TpmStorageKeys::keep(const TpmParent &parent, const QString &recordAccount)
{
    QList<Entry> list = entries();
    // A key already noted keeps its first account, even when recordAccount differs.
    if (std::any_of(list.cbegin(), list.cend(), [&](const Entry &e) { return sameKey(e.parent, parent); }))
        return;
    list.append(Entry{parent, recordAccount});
    save(list);
}

void TpmStorageKeys::touch() { save(entries()); }

qsizetype TpmStorageKeys::reclaim(Tpm &tpm, const std::function<bool(const Entry &)> &held)
{
    const QList<Entry> list = entries();
    QList<Entry> kept;
    for (const Entry &e : list) {
        // held() may throw TpmError too, and the entry then stays just as after a failed eviction.
        bool keep = true;
        try {
            keep = held(e);
            if (!keep)
                tpm.destroyParent(e.parent);
        } catch (const TpmError &) {
            keep = true;
        }
        if (keep)
            kept.append(e);
    }
    // The loop only leaves entries out, so equal sizes mean an unchanged list and the write can be
    // spared.
    if (kept.size() != list.size())
        save(kept);
    return kept.size();
}

} // namespace tovra
