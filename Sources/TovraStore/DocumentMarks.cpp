#include "TovraStore/DocumentMarks.h"

#include <sodium.h>

#include <array>
#include <cstring>

namespace tovra {

namespace {

// Bumped whenever what validation accepts changes within one schema version, so marks made
// under the older rules stop vouching.
constexpr char kMarkPurpose[] = "tovranotes document mark 1";

using Digest = std::array<unsigned char, 32>;
constexpr std::size_t kBlock = 128;

struct Hash {
    Hash() { crypto_generichash_init(&state, nullptr, 0, Digest().size()); }
    void add(const void *data, std::size_t size)
    {
        crypto_generichash_update(&state, static_cast<const unsigned char *>(data), size);
    }
    Digest result()
    {
        Digest out;
        crypto_generichash_final(&state, out.data(), out.size());
        return out;
    }
    crypto_generichash_state state;
};

// HMAC over unkeyed BLAKE2b-256 (RFC 2104, 128-byte blocks), the marks libraries already hold,
// through libsodium's BLAKE2b: a long document's mark is on the path of every opening.
class Mac {
public:
    explicit Mac(const QByteArray &key)
    {
        // Once per process, and safe to repeat: it picks the fastest BLAKE2b for this processor.
        [[maybe_unused]] static const int ready = sodium_init();
        std::array<unsigned char, kBlock> block{};
        if (std::size_t(key.size()) > kBlock) {
            Hash reduced;
            reduced.add(key.constData(), std::size_t(key.size()));
            const Digest digest = reduced.result();
            std::memcpy(block.data(), digest.data(), digest.size());
        } else if (!key.isEmpty()) {
            std::memcpy(block.data(), key.constData(), std::size_t(key.size()));
        }
        std::array<unsigned char, kBlock> pad;
        for (std::size_t i = 0; i < kBlock; ++i)
            pad[i] = block[i] ^ 0x36;
        m_inner.add(pad.data(), pad.size());
        for (std::size_t i = 0; i < kBlock; ++i)
            m_outerPad[i] = block[i] ^ 0x5c;
        sodium_memzero(block.data(), block.size());
        sodium_memzero(pad.data(), pad.size());
    }
    ~Mac() { sodium_memzero(m_outerPad.data(), m_outerPad.size()); }
    Mac(const Mac &) = delete;
    Mac &operator=(const Mac &) = delete;

    void add(const void *data, std::size_t size) { m_inner.add(data, size); }
    QByteArray result()
    {
        const Digest inner = m_inner.result();
        Hash outer;
        outer.add(m_outerPad.data(), m_outerPad.size());
        outer.add(inner.data(), inner.size());
        const Digest out = outer.result();
        return QByteArray(reinterpret_cast<const char *>(out.data()), qsizetype(out.size()));
    }

private:
    Hash m_inner;
    std::array<unsigned char, kBlock> m_outerPad;
};

} // namespace

QByteArray DocumentMarks::mark(const QByteArray &json, std::int64_t schemaVersion) const
{
    if (!enabled())
        return {};
    Mac mac(m_key);
    mac.add(kMarkPurpose, sizeof kMarkPurpose);
    const QByteArray version = QByteArray::number(qint64(schemaVersion));
    mac.add(version.constData(), std::size_t(version.size()) + 1); // with its terminating zero
    mac.add(json.constData(), std::size_t(json.size()));
    return mac.result();
}

bool DocumentMarks::vouches(const QByteArray &given, const QByteArray &json, std::int64_t schemaVersion) const
{
    if (!enabled() || given.isEmpty())
        return false;
    const QByteArray expected = mark(json, schemaVersion);
    if (given.size() != expected.size())
        return false;
    unsigned char difference = 0;
    for (qsizetype i = 0; i < expected.size(); ++i)
        difference |= static_cast<unsigned char>(given[i] ^ expected[i]);
    return difference == 0;
}

} // namespace tovra
