// The floor of the TPM figures: the same TPM commands through raw ESAPI calls, in the same kind
// of session (salted HMAC, parameters encrypted both ways), with the key loaded once and no
// record, cache or checks of the application's own around them.
#pragma once

#include <tss2/tss2_esys.h>
#include <tss2/tss2_tctildr.h>

#include <QtCore/QByteArray>
#include <QtCore/QString>

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace tovra::bench {

class RawTpm {
public:
    explicit RawTpm(const QString &tcti)
    {
        must(Tss2_TctiLdr_Initialize(tcti.toUtf8().constData(), &m_tcti), "raw TCTI");
        must(Esys_Initialize(&m_esys, m_tcti, nullptr), "raw ESAPI");
        TPM2B_SENSITIVE_CREATE sensitive{};
        TPM2B_PUBLIC templ = eccTemplate(TPMA_OBJECT_RESTRICTED | TPMA_OBJECT_DECRYPT | TPMA_OBJECT_NODA);
        templ.publicArea.parameters.eccDetail.symmetric = {TPM2_ALG_AES, {128}, {TPM2_ALG_CFB}};
        TPM2B_DATA outside{};
        TPML_PCR_SELECTION pcrs{};
        must(Esys_CreatePrimary(m_esys, ESYS_TR_RH_OWNER, ESYS_TR_PASSWORD, ESYS_TR_NONE, ESYS_TR_NONE, &sensitive,
                                &templ, &outside, &pcrs, &m_primary, nullptr, nullptr, nullptr, nullptr),
             "raw primary");
        m_key = load(create());
        TPM2B_PUBLIC *pub = nullptr;
        must(Esys_ReadPublic(m_esys, m_key, ESYS_TR_NONE, ESYS_TR_NONE, ESYS_TR_NONE, &pub, nullptr, nullptr),
             "raw public");
        m_point.point = pub->publicArea.unique.ecc;
        Esys_Free(pub);
        const TPMT_SYM_DEF symmetric{TPM2_ALG_AES, {128}, {TPM2_ALG_CFB}};
        must(Esys_StartAuthSession(m_esys, m_primary, ESYS_TR_NONE, ESYS_TR_NONE, ESYS_TR_NONE, ESYS_TR_NONE, nullptr,
                                   TPM2_SE_HMAC, &symmetric, TPM2_ALG_SHA256, &m_session),
             "raw session");
        must(Esys_TRSess_SetAttributes(m_esys, m_session,
                                       TPMA_SESSION_CONTINUESESSION | TPMA_SESSION_DECRYPT | TPMA_SESSION_ENCRYPT, 0xFF),
             "raw session");
    }
    ~RawTpm()
    {
        Esys_FlushContext(m_esys, m_session);
        Esys_FlushContext(m_esys, m_key);
        Esys_FlushContext(m_esys, m_primary);
        Esys_Finalize(&m_esys);
        Tss2_TctiLdr_Finalize(&m_tcti);
    }
    RawTpm(const RawTpm &) = delete;
    RawTpm &operator=(const RawTpm &) = delete;

    struct Blob {
        TPM2B_PRIVATE priv{};
        TPM2B_PUBLIC pub{};
    };

    // TPM2_Create of an agreement key under the primary.
    Blob create()
    {
        TPM2B_SENSITIVE_CREATE sensitive{};
        const TPM2B_PUBLIC templ = eccTemplate(TPMA_OBJECT_DECRYPT);
        TPM2B_DATA outside{};
        TPML_PCR_SELECTION pcrs{};
        TPM2B_PRIVATE *priv = nullptr;
        TPM2B_PUBLIC *pub = nullptr;
        must(Esys_Create(m_esys, m_primary, ESYS_TR_PASSWORD, ESYS_TR_NONE, ESYS_TR_NONE, &sensitive, &templ, &outside,
                         &pcrs, &priv, &pub, nullptr, nullptr, nullptr),
             "raw create");
        Blob blob{*priv, *pub};
        Esys_Free(priv);
        Esys_Free(pub);
        return blob;
    }
    ESYS_TR load(const Blob &blob)
    {
        ESYS_TR object = ESYS_TR_NONE;
        must(Esys_Load(m_esys, m_primary, ESYS_TR_PASSWORD, ESYS_TR_NONE, ESYS_TR_NONE, &blob.priv, &blob.pub, &object),
             "raw load");
        return object;
    }
    void flush(ESYS_TR object) { Esys_FlushContext(m_esys, object); }

    // TPM2_ECDH_ZGen with the loaded key and its own public point.
    void agree()
    {
        TPM2B_ECC_POINT *out = nullptr;
        must(Esys_ECDH_ZGen(m_esys, m_key, m_session, ESYS_TR_NONE, ESYS_TR_NONE, &m_point, &out), "raw ZGen");
        Esys_Free(out);
    }

private:
    static void must(TSS2_RC rc, const char *what)
    {
        if (rc != TSS2_RC_SUCCESS) {
            std::fprintf(stderr, "benchmark check failed: %s (0x%x)\n", what, rc);
            std::exit(1);
        }
    }
    static TPM2B_PUBLIC eccTemplate(TPMA_OBJECT extra)
    {
        TPM2B_PUBLIC t{};
        t.publicArea.type = TPM2_ALG_ECC;
        t.publicArea.nameAlg = TPM2_ALG_SHA256;
        t.publicArea.objectAttributes = TPMA_OBJECT_USERWITHAUTH | TPMA_OBJECT_FIXEDTPM | TPMA_OBJECT_FIXEDPARENT
                                        | TPMA_OBJECT_SENSITIVEDATAORIGIN | extra;
        t.publicArea.parameters.eccDetail.symmetric.algorithm = TPM2_ALG_NULL;
        t.publicArea.parameters.eccDetail.scheme.scheme = TPM2_ALG_NULL;
        t.publicArea.parameters.eccDetail.curveID = TPM2_ECC_NIST_P256;
        t.publicArea.parameters.eccDetail.kdf.scheme = TPM2_ALG_NULL;
        return t;
    }

    TSS2_TCTI_CONTEXT *m_tcti = nullptr;
    ESYS_CONTEXT *m_esys = nullptr;
    ESYS_TR m_primary = ESYS_TR_NONE;
    ESYS_TR m_key = ESYS_TR_NONE;
    ESYS_TR m_session = ESYS_TR_NONE;
    TPM2B_ECC_POINT m_point{};
};

} // namespace tovra::bench
