// Sealing and opening a note with a 1 MB attachment for 10 recipient devices, beside the floor
// of the same run: the one Argon2id stretching (libsodium, 64 MiB, 3 passes) and one OpenSSL
// AES-256-GCM pass over the same padded bytes, which no sealing can do without. Then the same
// with this computer's keys in a TPM (a software TPM the benchmark starts on 127.0.0.1), in wall
// time, whose floor adds the same number of key agreements through raw ESAPI calls on a second
// software TPM.
#include "BenchSupport.h"
#include "RawTpm.h"

#include "../../Tests/Support/SoftwareTpm.h"

#include "TovraSeal/SealedFile.h"
#include "TovraSeal/SealedNote.h"
#include "TovraSecurityMode/AttemptLimiter.h"
#include "TovraSecurityMode/SecretStore.h"
#include "TovraSecurityMode/VaultEnvelope.h"
#include "TovraPlatform/Tpm.h"

#include <openssl/evp.h>
#include <sodium.h>

#include <cstdio>
#include <cstdlib>

using namespace tovra;

namespace {

// Ends the whole process with status 1 on a failed condition, so no figure is reported after a
// step that went wrong. It is also called inside the timed opening closures, where it adds only a
// comparison.
void check(bool ok, const char *what)
{
    if (!ok) {
        std::fprintf(stderr, "benchmark check failed: %s\n", what);
        std::exit(1);
    }
}

// Returns exactly 1,000,000 bytes, whatever length the paragraphs come to, because openOnce later
// checks for that size.
QByteArray attachment()
{
    const QStringList text = bench::paragraphs(bench::fortunes(), 1 << 20);
    QByteArray out = text.join(QLatin1Char('\n')).toUtf8();
    // Tops up short text in 4096-byte blocks, then cuts the excess: 990,000 bytes take three
    // blocks to reach 1,002,288 and are truncated to 1,000,000. Text that is already long enough
    // skips the loop.
    while (out.size() < 1000000)
        out.append(QByteArray(4096, 'x'));
    out.truncate(1000000);
    return out;
}

// Every reading is constant, so the limiter sees no time pass and no reboot between openings, and
// the runs do not depend on the machine's clock.
class ZeroClock : public LimiterClock {
public:
    double now() const override { return 8e8; }
    std::optional<QString> bootID() const override { return QStringLiteral("bench"); }
    double monotonic() const override { return 0; }
};

// The floor: crypto_pwhash at the format's cost, then AES-256-GCM over `length` bytes.
void floorWork(qsizetype length, bool decrypt)
{
    unsigned char key[32];
    const char pin[] = "482916";
    unsigned char salt[crypto_pwhash_SALTBYTES] = {1};
    // The length 6 counts the PIN's digits without the terminating zero. The key derived here
    // feeds the cipher below, so both halves of the floor run in sequence, as one piece of work.
    check(crypto_pwhash(key, sizeof key, pin, 6, salt, 3, 64ull * 1024 * 1024, crypto_pwhash_ALG_ARGON2ID13) == 0,
          "crypto_pwhash");
    QByteArray in(length, 'p');
    // Left uninitialized so that filling the output buffer adds no time to the floor; the input
    // has to be filled because the cipher reads it.
    QByteArray out(length + 16, Qt::Uninitialized);
    unsigned char nonce[12] = {2};
    EVP_CIPHER_CTX *context = EVP_CIPHER_CTX_new();
    int n = 0;
    auto *o = reinterpret_cast<unsigned char *>(out.data());
    const auto *i = reinterpret_cast<const unsigned char *>(in.constData());
    if (decrypt) {
        // The 12-byte nonce is OpenSSL's default IV length for GCM, so no call to set the length
        // is needed.
        EVP_DecryptInit_ex(context, EVP_aes_256_gcm(), nullptr, key, nonce);
        EVP_DecryptUpdate(context, o, &n, i, int(length));
    } else {
        EVP_EncryptInit_ex(context, EVP_aes_256_gcm(), nullptr, key, nonce);
        EVP_EncryptUpdate(context, o, &n, i, int(length));
        // GCM has no partial block left to write at this point; this call completes the
        // authentication tag. The old n is used for the offset before the call overwrites it.
        EVP_EncryptFinal_ex(context, o + n, &n);
    }
    EVP_CIPHER_CTX_free(context);
}

// Counts the key agreements an operation asks of the keys, so the floor makes as many.
class CountingKeys : public SealingKeyPair {
public:
    explicit CountingKeys(std::shared_ptr<const SealingKeyPair> inner) : m_inner(std::move(inner)) {}
    QByteArray agreementPublicKey() const override { return m_inner->agreementPublicKey(); }
    QByteArray signingPublicKey() const override { return m_inner->signingPublicKey(); }
    QByteArray sharedSecret(const QByteArray &peer) const override
    {
        // Counted before forwarding, so an agreement that throws is included too.
        ++agreements;
        return m_inner->sharedSecret(peer);
    }
    QByteArray signature(const QByteArray &data) const override { return m_inner->signature(data); }
    // Mutable because sharedSecret is const. It only grows until a caller resets it.
    mutable int agreements = 0;

private:
    std::shared_ptr<const SealingKeyPair> m_inner;
};

SealingIdentity counted(const SealingIdentity &identity, std::shared_ptr<CountingKeys> &counter)
{
    // The aliasing constructor with an empty owner gives a pointer that does not own the keys. The
    // identity passed in must therefore outlive the returned one, as tpmSender and tpmMe do in
    // main.
    counter = std::make_shared<CountingKeys>(
        std::shared_ptr<const SealingKeyPair>(std::shared_ptr<const SealingKeyPair>(), &identity.keys()));
    return SealingIdentity(identity.id(), identity.created(), identity.storage(), counter);
}

} // namespace

int main()
{
    // sodium_init returns 0 the first time, 1 if already initialized and -1 on failure, so both
    // non-negative results are accepted.
    check(sodium_init() >= 0, "sodium_init");
    const LibsodiumKeyDerivation kdf;
    std::vector<SealingIdentity> devices;
    std::vector<SealingPublicKey> keys;
    for (int i = 0; i < 10; ++i) {
        devices.emplace_back(CryptoProvider::randomBytes(16), Instant::now(), SealingKeyStorage::software,
                             SoftwareKeyPair::generate());
        keys.push_back(devices.back().publicKey());
    }
    const SealingIdentity sender(CryptoProvider::randomBytes(16), Instant::now(), SealingKeyStorage::software,
                                 SoftwareKeyPair::generate());
    const SealedNote::Note note{QStringLiteral("Benchmark"), SealedNote::Kind::text, R"({"type":"doc"})",
                                Instant(1.7e9), Instant(1.7e9)};
    const std::vector<SealedNote::Resource> resources{
        {QStringLiteral("r1"), QStringLiteral("text/plain"), QStringLiteral("text.txt"), attachment()}};
    const SealedNote::Sender from{QStringLiteral("bench@example.org"), QStringLiteral("Bench"), sender};
    const QString pin = QStringLiteral("482916");

    QByteArray sealed;
    const auto sealOnce = [&] { sealed = SealedNote::seal(note, resources, from, keys, pin, kdf); };
    // One untimed seal fills the buffer that the size calculation and the openings below read.
    sealOnce();
    const SealedFile parsed = SealedFile::parse(sealed);
    // Sizes the floor's cipher pass from the real file: a file of 1,100,000 bytes with a
    // 2,000-byte prefix would give 1,097,984.
    const qsizetype padded = sealed.size() - parsed.prefixLength() - 16;

    const int runs = 7;
    // This pair and the opening pair pass true and are printed at the end as CPU figures; the TPM
    // pairs leave it out and are printed as wall time.
    const auto [sealMs, sealFloor] = bench::interleavedMedians(runs, sealOnce, [&] { floorWork(padded, false); }, true);
    bench::report("seal_1mb_ms", sealMs, "ms");
    bench::report("seal_floor_1mb_ms", sealFloor, "ms");
    bench::report("seal_ratio", sealMs / sealFloor, "x");

    auto secrets = std::make_shared<MemorySecretStore>();
    const SealedNoteLimiter limiter(secrets, std::make_shared<ZeroClock>());
    // A reference into the vector, so devices must not grow from here on. This device's key is the
    // last one in the recipient list.
    const SealingIdentity &last = devices.back();
    // Parsing is timed together with opening, since a reader has to do both.
    const auto openOnce = [&] {
        const SealedFile::Opened opened = SealedFile::parse(sealed).open(last, pin, limiter, kdf);
        check(opened.resources.size() == 1 && opened.resources[0].data.size() == 1000000, "opened note");
    };
    const auto [openMs, openFloor] = bench::interleavedMedians(runs, openOnce, [&] { floorWork(padded, true); }, true);
    bench::report("open_1mb_ms", openMs, "ms");
    bench::report("open_floor_1mb_ms", openFloor, "ms");
    bench::report("open_ratio", openMs / openFloor, "x");

    QString why;
    const auto storeTpm = swtpm::SoftwareTpm::start(&why);
    const auto floorTpm = swtpm::SoftwareTpm::start(&why);
    // Without both TPMs the run still succeeds with status 0, as the software figures have already
    // been reported.
    if (!storeTpm || !floorTpm) {
        std::printf("seal_tpm_ratio: not measured (%s)\n", qPrintable(why));
        return 0;
    }
    const auto tpm = Tpm::connect(storeTpm->tcti());
    bench::RawTpm raw(floorTpm->tcti());
    // Two computers' identities in one TPM, each in a secret store of its own (a new identity in
    // the same store would replace, and destroy, the one before).
    const auto tpmIdentity = [&] {
        return SealingIdentity::create(
            SealingIdentityStore(std::make_shared<MemorySecretStore>(), SealingKeyStorage::secureEnclave, tpm));
    };
    const SealingIdentity tpmSender = tpmIdentity();
    const SealingIdentity tpmMe = tpmIdentity();
    std::shared_ptr<CountingKeys> senderCount, meCount;
    const SealingIdentity countedSender = counted(tpmSender, senderCount);
    const SealingIdentity countedMe = counted(tpmMe, meCount);
    // Swaps the last software key for the TPM key: nine plus one keeps ten recipients, with the
    // opener again in last place.
    std::vector<SealingPublicKey> tpmKeys(keys.begin(), keys.end() - 1);
    tpmKeys.push_back(tpmMe.publicKey());
    const SealedNote::Sender tpmFrom{QStringLiteral("bench@example.org"), QStringLiteral("Bench"), countedSender};

    QByteArray tpmSealed;
    const auto tpmSealOnce = [&] { tpmSealed = SealedNote::seal(note, resources, tpmFrom, tpmKeys, pin, kdf); };
    tpmSealOnce();
    // Read after exactly one seal, because the timed runs below keep raising the counter.
    const int sealAgreements = senderCount->agreements;
    const auto tpmOpenOnce = [&] {
        const SealedFile::Opened opened = SealedFile::parse(tpmSealed).open(countedMe, pin, limiter, kdf);
        check(opened.resources.size() == 1, "opened note");
    };
    // Restarts the count so that it covers just the single opening that follows.
    meCount->agreements = 0;
    tpmOpenOnce();
    const int openAgreements = meCount->agreements;
    const auto agreeTimes = [&](int n) {
        for (int i = 0; i < n; ++i)
            raw.agree();
    };
    // Agreements run on the second TPM, so the floor puts no load on the one that holds the
    // identities' keys.
    const auto [tpmSealMs, tpmSealFloor] = bench::interleavedMedians(runs, tpmSealOnce, [&] {
        floorWork(padded, false);
        agreeTimes(sealAgreements);
    });
    bench::ratio("seal_tpm_1mb", tpmSealMs, "argon2id+aes-gcm+ESAPI ECDH_ZGen", tpmSealFloor, 1.5);
    const auto [tpmOpenMs, tpmOpenFloor] = bench::interleavedMedians(runs, tpmOpenOnce, [&] {
        floorWork(padded, true);
        agreeTimes(openAgreements);
    });
    bench::ratio("open_tpm_1mb", tpmOpenMs, "argon2id+aes-gcm+ESAPI ECDH_ZGen", tpmOpenFloor, 1.5);
    std::printf("seal_ratio (keyring store, CPU): %.2f; seal_tpm_ratio (TPM store, wall): %.2f; %d and %d TPM "
                "agreements per seal and open\n",
                sealMs / sealFloor, tpmSealMs / tpmSealFloor, sealAgreements, openAgreements);
    return 0;
}
