#include "TovraPlatform/Tpm.h"

#include "TovraPlatform/SecureRandom.h"
#include "TovraPlatform/SystemTpm.h"

#include <tss2/tss2_esys.h>
#include <tss2/tss2_mu.h>
#include <tss2/tss2_rc.h>
#include <tss2/tss2_tctildr.h>

#include <cstdlib>
#include <cstring>
#include <map>
#include <mutex>

#include <fcntl.h>
#include <string.h>
#include <unistd.h>

namespace tovra {

namespace {

// This application's persistent handles: owner range, clear of the registered SRK and EK slots.
constexpr std::uint32_t firstHandle = 0x81544E00;
constexpr std::uint32_t handleCount = 0x100;
constexpr char magic[] = "TVT1";

std::uint32_t baseCode(TSS2_RC rc)
{
    const TSS2_RC tpm = rc & 0xFFFF;
    return (tpm & TPM2_RC_FMT1) ? (tpm & (TPM2_RC_FMT1 | 0x3F)) : (tpm & 0xFFFF);
}

bool tpmLayer(TSS2_RC rc)
{
    const TSS2_RC layer = rc & TSS2_RC_LAYER_MASK;
    return layer == TSS2_TPM_RC_LAYER || layer == TSS2_RESMGR_TPM_RC_LAYER;
}

// The TPM's answer for a handle that holds nothing: the only failure of a lookup that means gone.
bool emptyHandle(TSS2_RC rc) { return tpmLayer(rc) && (rc & TPM2_RC_FMT1) && baseCode(rc) == TPM2_RC_HANDLE; }

// A failure in the exchange itself rather than an answer of the TPM: ESAPI's context is left in
// its internal-error state and refuses every later command, so it is made again.
bool breaksContext(TSS2_RC rc)
{
    if (rc == TSS2_RC_SUCCESS || tpmLayer(rc))
        return false;
    switch (rc & 0xFFFF) {
    case TSS2_BASE_RC_GENERAL_FAILURE:
    case TSS2_BASE_RC_TRY_AGAIN:
    case TSS2_BASE_RC_NO_CONNECTION:
    case TSS2_BASE_RC_IO_ERROR:
    case TSS2_BASE_RC_MALFORMED_RESPONSE:
    case TSS2_BASE_RC_INSUFFICIENT_RESPONSE:
    case TSS2_BASE_RC_BAD_SEQUENCE:
    case TSS2_BASE_RC_RSP_AUTH_FAILED: return true;
    default: return false;
    }
}

// A failed load: a refusal of the blob itself (its integrity, size or values under this parent)
// means it isn't this TPM's; anything else keeps its general meaning.
TpmError::Kind loadKind(TSS2_RC rc)
{
    const TpmError::Kind kind = TpmError::kindOf(rc);
    if (kind == TpmError::Kind::failed && tpmLayer(rc) && (rc & TPM2_RC_FMT1))
        return TpmError::Kind::notThisTpm;
    return kind;
}

[[noreturn]] void fail(TSS2_RC rc, const char *step, std::optional<TpmError::Kind> kind = std::nullopt)
{
    throw TpmError(kind.value_or(TpmError::kindOf(rc)), rc, std::string("TPM ") + step + ": " + Tss2_RC_Decode(rc));
}

void ok(TSS2_RC rc, const char *step)
{
    if (rc != TSS2_RC_SUCCESS)
        fail(rc, step);
}

template <typename T> struct EsysOwned {
    T *p = nullptr;
    ~EsysOwned() { Esys_Free(p); }
    T **out() { return &p; }
    T *operator->() const { return p; }
};

void wipe(void *p, std::size_t n) { explicit_bzero(p, n); }

template <typename T> QByteArray marshal(const T &value, TSS2_RC (*fn)(const T *, uint8_t[], size_t, size_t *))
{
    uint8_t buffer[sizeof(T) + 16];
    size_t offset = 0;
    ok(fn(&value, buffer, sizeof buffer, &offset), "marshal");
    return QByteArray(reinterpret_cast<const char *>(buffer), qsizetype(offset));
}

template <typename T>
T unmarshal(const QByteArray &bytes, TSS2_RC (*fn)(const uint8_t[], size_t, size_t *, T *))
{
    T value{};
    size_t offset = 0;
    if (fn(reinterpret_cast<const uint8_t *>(bytes.constData()), size_t(bytes.size()), &offset, &value)
            != TSS2_RC_SUCCESS
        || offset != size_t(bytes.size()))
        throw TpmError(TpmError::Kind::malformed, 0, "TPM key record: a field doesn't decode");
    return value;
}

TPMT_SYM_DEF_OBJECT aes128cfb()
{
    TPMT_SYM_DEF_OBJECT s{};
    s.algorithm = TPM2_ALG_AES;
    s.keyBits.aes = 128;
    s.mode.aes = TPM2_ALG_CFB;
    return s;
}

TPM2B_PUBLIC storageTemplate()
{
    TPM2B_PUBLIC t{};
    TPMT_PUBLIC &p = t.publicArea;
    p.type = TPM2_ALG_ECC;
    p.nameAlg = TPM2_ALG_SHA256;
    p.objectAttributes = TPMA_OBJECT_USERWITHAUTH | TPMA_OBJECT_RESTRICTED | TPMA_OBJECT_DECRYPT | TPMA_OBJECT_FIXEDTPM
                         | TPMA_OBJECT_FIXEDPARENT | TPMA_OBJECT_SENSITIVEDATAORIGIN | TPMA_OBJECT_NODA;
    p.parameters.eccDetail.symmetric = aes128cfb();
    p.parameters.eccDetail.scheme.scheme = TPM2_ALG_NULL;
    p.parameters.eccDetail.curveID = TPM2_ECC_NIST_P256;
    p.parameters.eccDetail.kdf.scheme = TPM2_ALG_NULL;
    return t;
}

TPM2B_PUBLIC keyTemplate(Tpm::KeyUse use)
{
    TPM2B_PUBLIC t{};
    TPMT_PUBLIC &p = t.publicArea;
    p.type = TPM2_ALG_ECC;
    p.nameAlg = TPM2_ALG_SHA256;
    // Not NODA: wrong authorisation values count against the TPM's lockout.
    p.objectAttributes = TPMA_OBJECT_USERWITHAUTH | TPMA_OBJECT_FIXEDTPM | TPMA_OBJECT_FIXEDPARENT
                         | TPMA_OBJECT_SENSITIVEDATAORIGIN
                         | (use == Tpm::KeyUse::agreement ? TPMA_OBJECT_DECRYPT : TPMA_OBJECT_SIGN_ENCRYPT);
    p.parameters.eccDetail.symmetric.algorithm = TPM2_ALG_NULL;
    if (use == Tpm::KeyUse::signing) {
        p.parameters.eccDetail.scheme.scheme = TPM2_ALG_ECDSA;
        p.parameters.eccDetail.scheme.details.ecdsa.hashAlg = TPM2_ALG_SHA256;
    } else {
        p.parameters.eccDetail.scheme.scheme = TPM2_ALG_NULL;
    }
    p.parameters.eccDetail.curveID = TPM2_ECC_NIST_P256;
    p.parameters.eccDetail.kdf.scheme = TPM2_ALG_NULL;
    return t;
}

QByteArray fixed32(const TPM2B_ECC_PARAMETER &v)
{
    if (v.size > 32)
        throw TpmError(TpmError::Kind::failed, 0, "TPM: a coordinate longer than 32 bytes");
    QByteArray out(32 - v.size, '\0');
    out.append(reinterpret_cast<const char *>(v.buffer), v.size);
    return out;
}

void putLength(QByteArray &out, const QByteArray &field)
{
    out.append(char(field.size() >> 8)).append(char(field.size() & 0xFF)).append(field);
}

} // namespace

TpmError::TpmError(Kind kind, std::uint32_t code, const std::string &what)
    : AppError(what), m_kind(kind), m_code(code)
{
}

TpmError::Kind TpmError::kindOf(std::uint32_t rc)
{
    if (!tpmLayer(rc)) {
        // The connection's layers: the device, the resource manager, the TSS reading an answer.
        // Once a command's exchange broke, ESAPI answers every later one as out of sequence.
        if (rc == TSS2_ESYS_RC_BAD_SEQUENCE)
            return Kind::unavailable;
        switch (rc & 0xFFFF) {
        case TSS2_BASE_RC_TRY_AGAIN: return Kind::busy;
        case TSS2_BASE_RC_NO_CONNECTION:
        case TSS2_BASE_RC_IO_ERROR:
        case TSS2_BASE_RC_NOT_PERMITTED:
        case TSS2_BASE_RC_MALFORMED_RESPONSE:
        case TSS2_BASE_RC_INSUFFICIENT_RESPONSE: return Kind::unavailable;
        default: return Kind::failed;
        }
    }
    switch (baseCode(rc)) {
    // In failure mode, not started or needing a restart or its self-test: the TPM can't be used
    // now, which says nothing about the key or the credential.
    case TPM2_RC_FAILURE:
    case TPM2_RC_INITIALIZE:
    case TPM2_RC_REBOOT:
    case TPM2_RC_NEEDS_TEST: return Kind::unavailable;
    case TPM2_RC_AUTH_FAIL:
    case TPM2_RC_BAD_AUTH: return Kind::authorisation;
    case TPM2_RC_LOCKOUT: return Kind::lockedOut;
    case TPM2_RC_RETRY:
    case TPM2_RC_YIELDED:
    case TPM2_RC_TESTING:
    case TPM2_RC_CANCELED:
    case TPM2_RC_CONTEXT_GAP:
    case TPM2_RC_OBJECT_MEMORY:
    case TPM2_RC_SESSION_MEMORY:
    case TPM2_RC_MEMORY:
    case TPM2_RC_SESSION_HANDLES:
    case TPM2_RC_OBJECT_HANDLES:
    case TPM2_RC_NV_RATE:
    case TPM2_RC_NV_UNAVAILABLE: return Kind::busy;
    default: return Kind::failed;
    }
}

bool TpmError::isTemporary() const
{
    return m_kind == Kind::unavailable || m_kind == Kind::busy || m_kind == Kind::lockedOut;
}

QByteArray TpmKeyRecord::encode() const
{
    QByteArray out(magic, 4);
    for (int shift = 24; shift >= 0; shift -= 8)
        out.append(char((parent >> shift) & 0xFF));
    for (const QByteArray *field : {&parentName, &auth, &publicArea, &privateArea})
        putLength(out, *field);
    return out;
}

bool TpmKeyRecord::looksLikeRecord(const QByteArray &bytes) { return bytes.startsWith(QByteArray(magic, 4)); }

std::optional<TpmKeyRecord> TpmKeyRecord::decode(const QByteArray &bytes)
{
    if (!looksLikeRecord(bytes) || bytes.size() < 8)
        return std::nullopt;
    const auto *b = reinterpret_cast<const unsigned char *>(bytes.constData());
    TpmKeyRecord record;
    record.parent = std::uint32_t(b[4]) << 24 | std::uint32_t(b[5]) << 16 | std::uint32_t(b[6]) << 8 | b[7];
    qsizetype at = 8;
    for (QByteArray *field : {&record.parentName, &record.auth, &record.publicArea, &record.privateArea}) {
        if (at + 2 > bytes.size())
            return std::nullopt;
        const qsizetype n = qsizetype(b[at]) << 8 | b[at + 1];
        at += 2;
        if (at + n > bytes.size())
            return std::nullopt;
        *field = bytes.mid(at, n);
        at += n;
    }
    if (at != bytes.size() || record.auth.size() > 32)
        return std::nullopt;
    return record;
}

QByteArray TpmKeyRecord::publicKey() const
{
    const TPM2B_PUBLIC pub = unmarshal<TPM2B_PUBLIC>(publicArea, Tss2_MU_TPM2B_PUBLIC_Unmarshal);
    if (pub.publicArea.type != TPM2_ALG_ECC || pub.publicArea.parameters.eccDetail.curveID != TPM2_ECC_NIST_P256)
        throw TpmError(TpmError::Kind::malformed, 0, "TPM key record: not a P-256 key");
    return QByteArray(1, '\x04') + fixed32(pub.publicArea.unique.ecc.x) + fixed32(pub.publicArea.unique.ecc.y);
}

void TpmKeyRecord::wipe()
{
    if (!auth.isEmpty())
        tovra::wipe(auth.data(), size_t(auth.size()));
    auth.clear();
}

struct Tpm::Impl {
    std::mutex lock;
    TSS2_TCTI_CONTEXT *tcti = nullptr;
    ESYS_CONTEXT *esys = nullptr;
    ESYS_TR primary = ESYS_TR_NONE;
    ESYS_TR session = ESYS_TR_NONE;
    // Storage keys met so far, by handle, and the one key kept loaded between uses (opening a
    // sealed note tries the same key on every slot).
    struct Parent {
        QByteArray name;
        ESYS_TR tr = ESYS_TR_NONE;
    };
    std::map<std::uint32_t, Parent> parents;
    struct Loaded {
        std::uint32_t parent = 0;
        QByteArray parentName;
        QByteArray privateArea;
        ESYS_TR object = ESYS_TR_NONE;
    } loaded;

    // The TCTI configuration, to connect again after a broken exchange.
    QByteArray conf;
    bool broken = false;

    ~Impl() { close(); }

    // Connects and makes the storage primary; throws TpmError unavailable, leaving nothing open.
    void open()
    {
        TSS2_RC rc = Tss2_TctiLdr_Initialize(conf.constData(), &tcti);
        if (rc != TSS2_RC_SUCCESS) {
            tcti = nullptr;
            fail(rc, "connection", TpmError::Kind::unavailable);
        }
        rc = Esys_Initialize(&esys, tcti, nullptr);
        if (rc != TSS2_RC_SUCCESS) {
            esys = nullptr;
            close();
            fail(rc, "connection", TpmError::Kind::unavailable);
        }
        try {
            makePrimary();
        } catch (...) {
            close();
            throw;
        }
        broken = false;
    }

    // Flushes what it loaded unless the exchange broke (the context refuses every command then;
    // a resource manager flushes a closed connection's objects itself).
    void close()
    {
        if (esys) {
            if (!broken) {
                flushLoaded();
                if (session != ESYS_TR_NONE)
                    Esys_FlushContext(esys, session);
                if (primary != ESYS_TR_NONE)
                    Esys_FlushContext(esys, primary);
            }
            Esys_Finalize(&esys);
        }
        esys = nullptr;
        if (tcti)
            Tss2_TctiLdr_Finalize(&tcti);
        tcti = nullptr;
        // Every object of the old context is gone with it.
        parents.clear();
        loaded = {};
        session = ESYS_TR_NONE;
        primary = ESYS_TR_NONE;
    }

    // Runs one operation under the lock, on a context made again when the last one broke.
    template <typename F> auto run(F operation)
    {
        std::lock_guard guard(lock);
        if (broken || !esys) {
            close();
            open();
        }
        try {
            return operation();
        } catch (const TpmError &e) {
            if (breaksContext(e.code()))
                broken = true;
            throw;
        }
    }

    // The owner hierarchy's storage primary: the same key from the same seed each time.
    void makePrimary()
    {
        TPM2B_SENSITIVE_CREATE sensitive{};
        const TPM2B_PUBLIC templ = storageTemplate();
        TPM2B_DATA outside{};
        TPML_PCR_SELECTION pcrs{};
        const TSS2_RC rc = Esys_CreatePrimary(esys, ESYS_TR_RH_OWNER, ESYS_TR_PASSWORD, ESYS_TR_NONE, ESYS_TR_NONE,
                                              &sensitive, &templ, &outside, &pcrs, &primary, nullptr, nullptr,
                                              nullptr, nullptr);
        if (rc != TSS2_RC_SUCCESS)
            fail(rc, "storage primary", TpmError::Kind::unavailable);
    }

    // A salted HMAC session with parameter encryption both ways, made again after a failure.
    ESYS_TR hmacSession()
    {
        if (session != ESYS_TR_NONE)
            return session;
        const TPMT_SYM_DEF symmetric{TPM2_ALG_AES, {128}, {TPM2_ALG_CFB}};
        ok(Esys_StartAuthSession(esys, primary, ESYS_TR_NONE, ESYS_TR_NONE, ESYS_TR_NONE, ESYS_TR_NONE, nullptr,
                                    TPM2_SE_HMAC, &symmetric, TPM2_ALG_SHA256, &session),
              "session");
        const TSS2_RC rc = Esys_TRSess_SetAttributes(
            esys, session, TPMA_SESSION_CONTINUESESSION | TPMA_SESSION_DECRYPT | TPMA_SESSION_ENCRYPT, 0xFF);
        if (rc != TSS2_RC_SUCCESS) {
            dropSession();
            fail(rc, "session");
        }
        return session;
    }

    void dropSession()
    {
        if (session != ESYS_TR_NONE)
            Esys_FlushContext(esys, session);
        session = ESYS_TR_NONE;
    }

    // Calls a command authorised through the session; a failed one leaves the session behind.
    void authorised(TSS2_RC rc, const char *step)
    {
        if (rc != TSS2_RC_SUCCESS) {
            dropSession();
            fail(rc, step);
        }
    }

    void flushLoaded()
    {
        if (loaded.object != ESYS_TR_NONE)
            Esys_FlushContext(esys, loaded.object);
        loaded = {};
    }

    void forgetParent(std::uint32_t handle)
    {
        if (loaded.object != ESYS_TR_NONE && loaded.parent == handle)
            flushLoaded();
        const auto it = parents.find(handle);
        if (it == parents.end())
            return;
        Esys_TR_Close(esys, &it->second.tr);
        parents.erase(it);
    }

    // The storage key at the handle when it has the name; the object stays ESAPI's and cached.
    ESYS_TR parentObject(std::uint32_t handle, const QByteArray &name)
    {
        if (handle == 0)
            return primary;
        const auto known = parents.find(handle);
        if (known != parents.end()) {
            if (known->second.name == name)
                return known->second.tr;
            forgetParent(handle); // it may have changed since: ask the TPM again
        }
        ESYS_TR tr = ESYS_TR_NONE;
        const TSS2_RC rc = Esys_TR_FromTPMPublic(esys, handle, ESYS_TR_NONE, ESYS_TR_NONE, ESYS_TR_NONE, &tr);
        // Only an empty handle means the key is gone; a TPM that doesn't answer or asks to be
        // asked later says nothing about it.
        if (emptyHandle(rc))
            fail(rc, "storage key", TpmError::Kind::notThisTpm);
        if (rc != TSS2_RC_SUCCESS)
            fail(rc, "storage key");
        EsysOwned<TPM2B_NAME> actual;
        const TSS2_RC named = Esys_TR_GetName(esys, tr, actual.out());
        if (named != TSS2_RC_SUCCESS) {
            Esys_TR_Close(esys, &tr);
            fail(named, "storage key");
        }
        const QByteArray actualName(reinterpret_cast<const char *>(actual->name), actual->size);
        parents[handle] = {actualName, tr};
        if (actualName != name)
            throw TpmError(TpmError::Kind::notThisTpm, 0, "TPM storage key: another object holds its handle");
        return tr;
    }

    // Runs use on the key, loaded now unless it is the one still loaded.
    template <typename F> auto withKey(const TpmKeyRecord &key, F use)
    {
        if (key.auth.size() > 32)
            throw TpmError(TpmError::Kind::malformed, 0, "TPM key record: authorisation value too long");
        if (loaded.object == ESYS_TR_NONE || loaded.parent != key.parent || loaded.parentName != key.parentName
            || loaded.privateArea != key.privateArea) {
            const TPM2B_PUBLIC pub = unmarshal<TPM2B_PUBLIC>(key.publicArea, Tss2_MU_TPM2B_PUBLIC_Unmarshal);
            const TPM2B_PRIVATE priv = unmarshal<TPM2B_PRIVATE>(key.privateArea, Tss2_MU_TPM2B_PRIVATE_Unmarshal);
            flushLoaded();
            const ESYS_TR parent = parentObject(key.parent, key.parentName);
            ESYS_TR object = ESYS_TR_NONE;
            const TSS2_RC rc = Esys_Load(esys, parent, ESYS_TR_PASSWORD, ESYS_TR_NONE, ESYS_TR_NONE, &priv, &pub, &object);
            if (rc != TSS2_RC_SUCCESS) {
                forgetParent(key.parent);
                fail(rc, "load key", loadKind(rc));
            }
            loaded = {key.parent, key.parentName, key.privateArea, object};
        }
        // Each use brings its own record's value: a wrong one is refused and counted.
        TPM2B_AUTH auth{};
        auth.size = UINT16(key.auth.size());
        std::memcpy(auth.buffer, key.auth.constData(), size_t(key.auth.size()));
        const TSS2_RC set = Esys_TR_SetAuth(esys, loaded.object, &auth);
        wipe(&auth, sizeof auth);
        ok(set, "key authorisation");
        // ESAPI keeps the value with the object while it stays loaded: it goes after each use.
        struct ClearAuth {
            ESYS_CONTEXT *esys;
            ESYS_TR object;
            ~ClearAuth()
            {
                const TPM2B_AUTH none{};
                Esys_TR_SetAuth(esys, object, &none);
            }
        } clear{esys, loaded.object};
        return use(loaded.object);
    }
};

Tpm::Tpm(std::unique_ptr<Impl> impl) : m_impl(std::move(impl)) {}
Tpm::~Tpm() = default;

std::shared_ptr<Tpm> Tpm::connect(const QString &tcti)
{
    // The TSS writes every refusal to standard error; a refusal here is an answer, not news.
    static std::once_flag quiet;
    std::call_once(quiet, [] { ::setenv("TSS2_LOG", "all+NONE", 0); });
    auto impl = std::make_unique<Impl>();
    impl->conf = tcti.toUtf8();
    impl->open();
    return std::shared_ptr<Tpm>(new Tpm(std::move(impl)));
}

std::optional<QString> Tpm::systemDevice()
{
    // TOVRANOTES_TPM_DEVICE names another device, or, set empty, keeps the keys in the keyring.
    const QByteArray path = qEnvironmentVariableIsSet("TOVRANOTES_TPM_DEVICE") ? qgetenv("TOVRANOTES_TPM_DEVICE")
                                                                              : QByteArray("/dev/tpmrm0");
    if (path.isEmpty())
        return std::nullopt;
    const int fd = ::open(path.constData(), O_RDWR | O_CLOEXEC);
    if (fd < 0)
        return std::nullopt;
    ::close(fd);
    return QStringLiteral("device:") + QString::fromLocal8Bit(path);
}

std::shared_ptr<Tpm> Tpm::system() { return SystemTpm::instance().forThisThread(); }

TpmParent Tpm::makeParent(const std::function<void(const TpmParent &)> &beforePersisting)
{
    return m_impl->run([&] {
        ESYS_CONTEXT *esys = m_impl->esys;
        EsysOwned<TPMS_CAPABILITY_DATA> handles;
        TPMI_YES_NO more = TPM2_NO;
        ok(Esys_GetCapability(esys, ESYS_TR_NONE, ESYS_TR_NONE, ESYS_TR_NONE, TPM2_CAP_HANDLES, firstHandle,
                                 handleCount, &more, handles.out()),
              "persistent handles");
        std::uint32_t handle = 0;
        for (std::uint32_t candidate = firstHandle; candidate < firstHandle + handleCount && !handle; ++candidate) {
            bool used = false;
            for (UINT32 i = 0; i < handles->data.handles.count; ++i)
                used = used || handles->data.handles.handle[i] == candidate;
            if (!used)
                handle = candidate;
        }
        if (!handle)
            throw TpmError(TpmError::Kind::failed, 0, "TPM: every persistent handle of TovraNotes is taken");
        m_impl->flushLoaded();

        const ESYS_TR session = m_impl->hmacSession();
        TPM2B_SENSITIVE_CREATE sensitive{};
        const TPM2B_PUBLIC templ = storageTemplate();
        TPM2B_DATA outside{};
        TPML_PCR_SELECTION pcrs{};
        EsysOwned<TPM2B_PRIVATE> priv;
        EsysOwned<TPM2B_PUBLIC> pub;
        m_impl->authorised(Esys_Create(esys, m_impl->primary, session, ESYS_TR_NONE, ESYS_TR_NONE, &sensitive, &templ,
                                       &outside, &pcrs, priv.out(), pub.out(), nullptr, nullptr, nullptr),
                           "storage key");
        ESYS_TR transient = ESYS_TR_NONE;
        ok(Esys_Load(esys, m_impl->primary, ESYS_TR_PASSWORD, ESYS_TR_NONE, ESYS_TR_NONE, priv.p, pub.p, &transient),
              "storage key");
        // The wrapped form is dropped: the key exists only inside the TPM from here on.
        wipe(priv.p, sizeof *priv.p);
        // The persistent copy has the transient one's name: it is known, and noted, before it exists.
        EsysOwned<TPM2B_NAME> name;
        const TSS2_RC named = Esys_TR_GetName(esys, transient, name.out());
        if (named != TSS2_RC_SUCCESS) {
            Esys_FlushContext(esys, transient);
            fail(named, "storage key");
        }
        const TpmParent made{handle, QByteArray(reinterpret_cast<const char *>(name->name), name->size)};
        if (beforePersisting) {
            try {
                beforePersisting(made);
            } catch (...) {
                Esys_FlushContext(esys, transient);
                throw;
            }
        }
        ESYS_TR persistent = ESYS_TR_NONE;
        const TSS2_RC rc = Esys_EvictControl(esys, ESYS_TR_RH_OWNER, transient, ESYS_TR_PASSWORD, ESYS_TR_NONE,
                                             ESYS_TR_NONE, handle, &persistent);
        Esys_FlushContext(esys, transient);
        // A failure here may still have made it persistent (an answer lost on the way back): the
        // note made above finds it again.
        ok(rc, "persistent storage key");
        m_impl->forgetParent(handle);
        m_impl->parents[handle] = {made.name, persistent};
        return made;
    });
}

void Tpm::destroyParent(const TpmParent &parent)
{
    if (parent.handle == 0)
        return; // the primary is the TPM owner's, never ours to evict
    return m_impl->run([&] {
        // Asked of the TPM afresh: a remembered object may have gone or changed since.
        m_impl->forgetParent(parent.handle);
        ESYS_TR tr = ESYS_TR_NONE;
        try {
            tr = m_impl->parentObject(parent.handle, parent.name);
        } catch (const TpmError &e) {
            if (e.kind() == TpmError::Kind::notThisTpm)
                return; // gone already, or someone else's object: nothing of ours to evict
            throw;
        }
        ESYS_TR none = ESYS_TR_NONE;
        const TSS2_RC rc = Esys_EvictControl(m_impl->esys, ESYS_TR_RH_OWNER, tr, ESYS_TR_PASSWORD, ESYS_TR_NONE,
                                             ESYS_TR_NONE, parent.handle, &none);
        // ESAPI keeps the evicted object's name under its handle unless told to forget it; the
        // next storage key at that handle would then not be found.
        m_impl->forgetParent(parent.handle);
        if (rc != TSS2_RC_SUCCESS)
            fail(rc, "evict storage key");
    });
}

TpmKeyRecord Tpm::createKey(const TpmParent &parent, KeyUse use)
{
    return m_impl->run([&] {
        ESYS_CONTEXT *esys = m_impl->esys;
        TpmKeyRecord record;
        record.parent = parent.handle;
        record.parentName = parent.name;
        record.auth = SecureRandom::bytes(32);

        // Making a key takes an object slot of its own, beside the primary and the storage key.
        m_impl->flushLoaded();
        ESYS_TR parentTR = m_impl->parentObject(parent.handle, parent.name);
        TPM2B_SENSITIVE_CREATE sensitive{};
        sensitive.sensitive.userAuth.size = 32;
        std::memcpy(sensitive.sensitive.userAuth.buffer, record.auth.constData(), 32);
        const TPM2B_PUBLIC templ = keyTemplate(use);
        TPM2B_DATA outside{};
        TPML_PCR_SELECTION pcrs{};
        EsysOwned<TPM2B_PRIVATE> priv;
        EsysOwned<TPM2B_PUBLIC> pub;
        ESYS_TR session = ESYS_TR_NONE;
        TSS2_RC rc = TSS2_RC_SUCCESS;
        try {
            session = m_impl->hmacSession();
            // The session encrypts the new key's authorisation value on its way in.
            rc = Esys_Create(esys, parentTR, session, ESYS_TR_NONE, ESYS_TR_NONE, &sensitive, &templ, &outside, &pcrs,
                             priv.out(), pub.out(), nullptr, nullptr, nullptr);
        } catch (...) {
            wipe(&sensitive, sizeof sensitive);
            throw;
        }
        wipe(&sensitive, sizeof sensitive);
        m_impl->authorised(rc, "create key");
        record.publicArea = marshal<TPM2B_PUBLIC>(*pub.p, Tss2_MU_TPM2B_PUBLIC_Marshal);
        record.privateArea = marshal<TPM2B_PRIVATE>(*priv.p, Tss2_MU_TPM2B_PRIVATE_Marshal);
        return record;
    });
}

void Tpm::check(const TpmKeyRecord &key)
{
    return m_impl->run([&] {
        m_impl->withKey(key, [](ESYS_TR) { return 0; });
    });
}

QByteArray Tpm::sharedSecret(const TpmKeyRecord &key, const QByteArray &peerX963)
{
    if (peerX963.size() != 65 || peerX963[0] != '\x04')
        throw TpmError(TpmError::Kind::failed, 0, "TPM agreement: the peer isn't an uncompressed P-256 point");
    return m_impl->run([&] {
        return m_impl->withKey(key, [&](ESYS_TR object) {
            TPM2B_ECC_POINT peer{};
            peer.point.x.size = 32;
            peer.point.y.size = 32;
            std::memcpy(peer.point.x.buffer, peerX963.constData() + 1, 32);
            std::memcpy(peer.point.y.buffer, peerX963.constData() + 33, 32);
            EsysOwned<TPM2B_ECC_POINT> shared;
            const ESYS_TR session = m_impl->hmacSession();
            m_impl->authorised(Esys_ECDH_ZGen(m_impl->esys, object, session, ESYS_TR_NONE, ESYS_TR_NONE, &peer, shared.out()),
                               "key agreement");
            QByteArray x = fixed32(shared->point.x);
            wipe(shared.p, sizeof *shared.p);
            return x;
        });
    });
}

QByteArray Tpm::sign(const TpmKeyRecord &key, const QByteArray &digest)
{
    if (digest.size() != 32)
        throw TpmError(TpmError::Kind::failed, 0, "TPM signing: the digest isn't 32 bytes");
    return m_impl->run([&] {
        return m_impl->withKey(key, [&](ESYS_TR object) {
            TPM2B_DIGEST in{};
            in.size = 32;
            std::memcpy(in.buffer, digest.constData(), 32);
            TPMT_SIG_SCHEME scheme{};
            scheme.scheme = TPM2_ALG_ECDSA;
            scheme.details.ecdsa.hashAlg = TPM2_ALG_SHA256;
            TPMT_TK_HASHCHECK validation{};
            validation.tag = TPM2_ST_HASHCHECK;
            validation.hierarchy = TPM2_RH_NULL;
            EsysOwned<TPMT_SIGNATURE> signature;
            const ESYS_TR session = m_impl->hmacSession();
            m_impl->authorised(Esys_Sign(m_impl->esys, object, session, ESYS_TR_NONE, ESYS_TR_NONE, &in, &scheme,
                                         &validation, signature.out()),
                               "signing");
            return fixed32(signature->signature.ecdsa.signatureR) + fixed32(signature->signature.ecdsa.signatureS);
        });
    });
}

namespace {

std::uint32_t property(ESYS_CONTEXT *esys, TPM2_PT which)
{
    EsysOwned<TPMS_CAPABILITY_DATA> data;
    TPMI_YES_NO more = TPM2_NO;
    ok(Esys_GetCapability(esys, ESYS_TR_NONE, ESYS_TR_NONE, ESYS_TR_NONE, TPM2_CAP_TPM_PROPERTIES, which, 1, &more,
                             data.out()),
          "properties");
    const TPML_TAGGED_TPM_PROPERTY &list = data->data.tpmProperties;
    if (list.count < 1 || list.tpmProperty[0].property != which)
        throw TpmError(TpmError::Kind::failed, 0, "TPM properties: not reported");
    return list.tpmProperty[0].value;
}

} // namespace

std::uint32_t Tpm::lockoutCounter()
{
    return m_impl->run([&] {
        return property(m_impl->esys, TPM2_PT_LOCKOUT_COUNTER);
    });
}

std::uint32_t Tpm::lockoutLimit()
{
    return m_impl->run([&] {
        return property(m_impl->esys, TPM2_PT_MAX_AUTH_FAIL);
    });
}

} // namespace tovra
