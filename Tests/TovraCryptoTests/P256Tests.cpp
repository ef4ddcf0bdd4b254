#include "TestSupport.h"

#include "TovraCrypto/P256.h"

#include <gtest/gtest.h>

#include <sstream>

using namespace tovra;
using namespace tovra::test;

namespace {

// The 256-bit random ECP group exchange of RFC 5903, section 8.1.
const char *const initiator = "c88f01f510d9ac3f70a292daa2316de544e9aab8afe84049c62a9c57862d1433";
const char *const initiatorPublic = "04dad0b65394221cf9b051e1feca5787d098dfe637fc90b9ef945d0c3772581180"
                                    "5271a0461cdb8252d61f1c456fa3e59ab1f45b33accf5f58389e0577b8990bb3";
const char *const responder = "c6ef9c5d78ae012a011164acb397ce2088685d8f06bf9be0b283ab46476bee53";
const char *const responderPublic = "04d12dfb5289c8d4f81208b70270398c342296970a0bccb74c736fc7554494bf63"
                                    "56fbf3ca366cc23e8157854c13c58d6aac23f046ada30f8353e74f33039872ab";
const char *const shared = "d6840f6b42f6edafd13116e0e12565202fef8e9ece7dce03812464d04b9442de";

} // namespace

TEST(P256, KnownExchangeGivesItsPublicKeysAndSecretBothWays)
{
    const auto i = P256KeyAgreementPrivateKey::fromRaw(hex(initiator));
    const auto r = P256KeyAgreementPrivateKey::fromRaw(hex(responder));
    EXPECT_EQ(i.publicKey().x963Representation(), hex(initiatorPublic));
    EXPECT_EQ(r.publicKey().x963Representation(), hex(responderPublic));
    EXPECT_EQ(i.sharedSecret(r.publicKey()), hex(shared));
    EXPECT_EQ(r.sharedSecret(i.publicKey()), hex(shared));
    EXPECT_EQ(i.rawRepresentation(), hex(initiator));
}

TEST(P256, GeneratedKeysAgreeAndRoundTripTheirScalar)
{
    const auto a = P256KeyAgreementPrivateKey::generate();
    const auto b = P256KeyAgreementPrivateKey::generate();
    EXPECT_NE(a.publicKey(), b.publicKey());
    EXPECT_EQ(a.sharedSecret(b.publicKey()), b.sharedSecret(a.publicKey()));
    EXPECT_EQ(P256KeyAgreementPrivateKey::fromRaw(a.rawRepresentation()).publicKey(), a.publicKey());
}

TEST(P256, ScalarsOutsideTheGroupAreRefused)
{
    const char *const bad[] = {
        "",
        "00",
        "0000000000000000000000000000000000000000000000000000000000000000",
        // the order n, and n + 1
        "ffffffff00000000ffffffffffffffffbce6faada7179e84f3b9cac2fc632551",
        "ffffffff00000000ffffffffffffffffbce6faada7179e84f3b9cac2fc632552",
        "c88f01f510d9ac3f70a292daa2316de544e9aab8afe84049c62a9c57862d143300",
    };
    for (const char *scalar : bad) {
        EXPECT_EQ(errorOf([&] { (void)P256KeyAgreementPrivateKey::fromRaw(hex(scalar)); }),
                  malformed("P-256 private key"))
            << scalar;
        EXPECT_EQ(errorOf([&] { (void)P256SigningPrivateKey::fromRaw(hex(scalar)); }), malformed("P-256 private key"))
            << scalar;
    }
    // n - 1 is the largest valid scalar.
    EXPECT_NO_THROW(
        (void)P256KeyAgreementPrivateKey::fromRaw(hex("ffffffff00000000ffffffffffffffffbce6faada7179e84f3b9cac2fc632550")));
}

TEST(P256, SigningKeysKeepTheirScalarAndSignInTheRawForm)
{
    const auto key = P256SigningPrivateKey::fromRaw(hex(initiator));
    EXPECT_EQ(key.publicKey().x963Representation(), hex(initiatorPublic));
    EXPECT_EQ(key.rawRepresentation(), hex(initiator));
    const auto fresh = P256SigningPrivateKey::generate();
    EXPECT_EQ(P256SigningPrivateKey::fromRaw(fresh.rawRepresentation()).publicKey(), fresh.publicKey());
    // Randomised signatures: two over the same bytes differ, each is r || s of 32 bytes.
    const QByteArray a = key.signature("device list"), b = key.signature("device list");
    EXPECT_EQ(a.size(), 64);
    EXPECT_EQ(b.size(), 64);
    EXPECT_NE(a, b);
    EXPECT_EQ(key.signature({}).size(), 64);
}

TEST(P256, PrintsRedacted)
{
    std::ostringstream out;
    PrintTo(P256KeyAgreementPrivateKey::fromRaw(hex(initiator)), &out);
    EXPECT_EQ(out.str(), "P256KeyAgreementPrivateKey(redacted)");
    std::ostringstream signing;
    PrintTo(P256SigningPrivateKey::fromRaw(hex(initiator)), &signing);
    EXPECT_EQ(signing.str(), "P256SigningPrivateKey(redacted)");
}
