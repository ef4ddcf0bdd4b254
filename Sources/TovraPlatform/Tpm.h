// This computer's TPM 2.0 as a holder of P-256 keys that never leave it: each key is made in
// the TPM under a storage key of its own, which lives only inside the TPM at a persistent
// handle, so the process keeps nothing but the TPM-wrapped blob and the key's authorisation
// value. Evicting that storage key makes every copy of the blob useless for good. Keys are
// authorised through a salted HMAC session with parameter encryption, so neither the
// authorisation value nor a shared secret crosses to the TPM in the clear, and they are not
// exempt from the TPM's dictionary-attack lockout. One connection serialises its commands;
// any thread.
#pragma once

#include "TovraPlatform/AppError.h"

#include <QtCore/QByteArray>
#include <QtCore/QString>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>

namespace tovra {

class TpmError : public AppError {
public:
    enum class Kind {
        unavailable,   // no TPM answered (no device, a broken connection), or it refused to make the keys' storage
        busy,          // the TPM asked to be asked again later (retry, yielded, self-test, out of memory)
        authorisation, // the key's authorisation value was wrong (counted by the lockout)
        lockedOut,     // the TPM's dictionary-attack lockout refuses keys for now
        notThisTpm,    // the blob wasn't made by this TPM, or its storage key is gone (its handle empty, or
                       // another object there)
        malformed,     // the stored record doesn't decode
        failed,        // any other refusal
    };
    TpmError(Kind kind, std::uint32_t code, const std::string &what);
    // What a TSS return code says in general: never notThisTpm, which only a lookup or load can tell.
    static Kind kindOf(std::uint32_t code);
    // Whether the error says nothing about the key itself: the TPM can't be used now and a later
    // try may work (unavailable, busy, lockedOut).
    bool isTemporary() const;
    Kind kind() const { return m_kind; }
    // The TSS return code, 0 when none.
    std::uint32_t code() const { return m_code; }

private:
    Kind m_kind;
    std::uint32_t m_code;
};

// A key's stored form: which storage key it sits under, its authorisation value and the TPM's
// public and wrapped private areas. Bytes: "TVT1", handle (4, big-endian), then four
// length-prefixed (2 bytes, big-endian) fields: the storage key's name, the authorisation
// value, the marshalled public area and the marshalled private area.
struct TpmKeyRecord {
    std::uint32_t parent = 0;
    QByteArray parentName;
    QByteArray auth;
    QByteArray publicArea;
    QByteArray privateArea;

    QByteArray encode() const;
    // Nothing when the bytes aren't a record.
    static std::optional<TpmKeyRecord> decode(const QByteArray &bytes);
    static bool looksLikeRecord(const QByteArray &bytes);
    // The key's 65-byte uncompressed public point; throws TpmError malformed.
    QByteArray publicKey() const;
    // Wipes the authorisation value.
    void wipe();
};

// A storage key held only inside the TPM; handle 0 is the owner hierarchy's storage primary,
// under which a key lasts as long as the TPM's owner seed (for keys stored nowhere).
struct TpmParent {
    std::uint32_t handle = 0;
    QByteArray name;
};

class Tpm {
public:
    enum class KeyUse { agreement, signing };

    // A TCTI configuration such as "device:/dev/tpmrm0" or "swtpm:host=127.0.0.1,port=2321".
    // Throws TpmError unavailable when nothing answers or the storage primary can't be made.
    static std::shared_ptr<Tpm> connect(const QString &tcti);
    // The kernel's resource manager when this user may open it and it answers, null otherwise:
    // SystemTpm::instance().forThisThread(), so never a wait on the window thread (null there
    // while the TPM isn't known yet).
    static std::shared_ptr<Tpm> system();
    // What system() would try: "device:/dev/tpmrm0" when that opens read-write, else nothing.
    // TOVRANOTES_TPM_DEVICE names another device instead; set but empty, it means none.
    static std::optional<QString> systemDevice();

    ~Tpm();
    Tpm(const Tpm &) = delete;
    Tpm &operator=(const Tpm &) = delete;

    // A new storage key made persistent at a free handle of this application's range. Before it
    // becomes persistent, beforePersisting gets its handle and name (to note it where a later
    // start finds it); when that throws, nothing is made. A failure after it leaves nothing
    // persistent that this call can still evict.
    TpmParent makeParent(const std::function<void(const TpmParent &)> &beforePersisting = {});
    // Evicts the storage key when it is still there under that name; an empty handle or another
    // object there is fine (nothing of ours to evict). Any other failure throws and the key may
    // still be there. Every key made under it can't be loaded any more, from any copy of its blob.
    void destroyParent(const TpmParent &parent);

    // A new P-256 key under the parent, with a fresh random authorisation value.
    TpmKeyRecord createKey(const TpmParent &parent, KeyUse use);
    // Loads the key and flushes it again: throws unless it works in this TPM.
    void check(const TpmKeyRecord &key);
    // The raw ECDH secret (32-byte x-coordinate) with a 65-byte uncompressed peer point.
    QByteArray sharedSecret(const TpmKeyRecord &key, const QByteArray &peerX963);
    // ECDSA over the 32-byte digest, raw r || s (64 bytes).
    QByteArray sign(const TpmKeyRecord &key, const QByteArray &digest);

    // The TPM's count of authorisation failures and the count at which it locks out.
    std::uint32_t lockoutCounter();
    std::uint32_t lockoutLimit();

    struct Impl;

private:
    explicit Tpm(std::unique_ptr<Impl> impl);
    std::unique_ptr<Impl> m_impl;
};

} // namespace tovra
