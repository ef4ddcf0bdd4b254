// What one unlock of the high-risk mode costs with the real profile (128 MiB, 3 passes),
// for the private, the other and a wrong credential, beside its floor: the same derivations,
// agreements, one AES-256-GCM open and one durable keys-file write done with the libraries alone.
// Times are this thread's CPU time: on a shared machine wall time mostly measures the neighbours.
// Then the same unlock with the binding keys in a TPM (a software TPM the benchmark starts on
// 127.0.0.1), in wall time, whose floor adds the TPM commands the unlock asked for (key loads,
// agreements, key creations) through raw ESAPI calls on a second software TPM.
#include "BenchSupport.h"
#include "RawTpm.h"

#include "../../Tests/Support/SoftwareTpm.h"

#include "TovraPlatform/Tpm.h"

#include "TovraSecurityMode/AttemptLimiter.h"
#include "TovraSecurityMode/DeviceBinding.h"
#include "TovraSecurityMode/HRSMKeyManager.h"
#include "TovraSecurityMode/SecretStore.h"
#include "TovraSecurityMode/SecureCredential.h"

#include <QtCore/QDir>
#include <QtCore/QFileInfo>

#include <openssl/core_names.h>
#include <openssl/evp.h>
#include <sodium.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include <fcntl.h>
#include <unistd.h>

using namespace tovra;

namespace {

// Ends the process at once, so a failed step cannot leave a figure that looks valid. std::exit
// does not unwind main, so the work folder stays behind until the next run removes it.
void check(bool ok, const char *what)
{
    if (!ok) {
        std::fprintf(stderr, "benchmark check failed: %s\n", what);
        std::exit(1);
    }
}

// Takes a copy, so the caller's samples keep their order. The list must not be empty. Samples 4,
// 1, 3, 2, 5 sort to 1 to 5 and index 2 gives 3; an even count gives the upper of the two middle
// values.
double median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

// The caller owns the key and releases it with EVP_PKEY_free.
EVP_PKEY *ecKey()
{
    return EVP_PKEY_Q_keygen(nullptr, nullptr, "EC", "P-256");
}

// Two Argon2id runs, two ECDH, one AES-256-GCM open, and a keys file written, flushed, renamed
// and its folder flushed.
void floorUnlock(const QString &folder, EVP_PKEY *mine, EVP_PKEY *peer, const QByteArray &sealed,
                 const unsigned char *key, const unsigned char *nonce, const QByteArray &file)
{
    // The same profile main hands to the key manager, so the floor's derivation cost follows any
    // change to it.
    const Argon2Parameters p = HRSMProfile::current;
    unsigned char out[32], salt[16] = {};
    const char secret[] = "397150284613";
    for (int i = 0; i < 2; ++i) {
        // libsodium wants the memory in bytes while the profile holds KiB: 128 MiB is 131,072 KiB,
        // times 1024 makes 134,217,728 bytes. The 12 is the secret's length without its
        // terminating null.
        check(crypto_pwhash(out, 32, secret, 12, salt, p.iterations, std::size_t(p.memoryKiB) * 1024,
                            crypto_pwhash_ALG_ARGON2ID13) == 0, "crypto_pwhash");
        EVP_PKEY_CTX *ctx = EVP_PKEY_CTX_new(mine, nullptr);
        // Goes in as the size of the buffer and comes back as the size of the secret, so it is set
        // again for each agreement. A P-256 secret takes 32 bytes.
        std::size_t length = 32;
        check(EVP_PKEY_derive_init(ctx) > 0 && EVP_PKEY_derive_set_peer(ctx, peer) > 0
                  && EVP_PKEY_derive(ctx, out, &length) > 0, "ECDH");
        EVP_PKEY_CTX_free(ctx);
    }
    unsigned char plain[128];
    int n = 0;
    EVP_CIPHER_CTX *c = EVP_CIPHER_CTX_new();
    EVP_DecryptInit_ex(c, EVP_aes_256_gcm(), nullptr, key, nonce);
    // The last 16 bytes are the tag, not ciphertext. Of the 83 bytes main prepares, 67 are
    // decrypted here, which fits the 128-byte buffer.
    EVP_DecryptUpdate(c, plain, &n, reinterpret_cast<const unsigned char *>(sealed.constData()), int(sealed.size() - 16));
    // The tag must be set before the final call, because that call is what verifies it.
    EVP_CIPHER_CTX_ctrl(c, EVP_CTRL_GCM_SET_TAG, 16, const_cast<char *>(sealed.constData() + sealed.size() - 16));
    check(EVP_DecryptFinal_ex(c, plain + n, &n) == 1, "AES-GCM open");
    EVP_CIPHER_CTX_free(c);

    // Written in the target's own folder, so the rename stays within one file system and replaces
    // the old file in one step.
    const QByteArray temporary = QFile::encodeName(folder + "/.floor-keys");
    const int fd = ::open(temporary.constData(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    // Flushed before the rename, so the final name cannot come to point at contents that have not
    // reached the disk.
    check(fd >= 0 && ::write(fd, file.constData(), std::size_t(file.size())) == file.size() && ::fsync(fd) == 0,
          "floor write");
    ::close(fd);
    check(::rename(temporary.constData(), QFile::encodeName(folder + "/floor-keys").constData()) == 0, "rename");
    // The rename is a change to the folder, so it is durable only once the folder itself is
    // flushed.
    const int dir = ::open(QFile::encodeName(folder).constData(), O_RDONLY | O_DIRECTORY);
    ::fsync(dir);
    ::close(dir);
}

// Counts what the key manager asks of its binding keys, so the floor makes as many TPM commands.
class CountingBindings final : public DeviceBindingStore {
public:
    explicit CountingBindings(std::shared_ptr<DeviceBindingStore> inner) : m_inner(std::move(inner)) {}
    bool isHardwareBacked() const override { return m_inner->isHardwareBacked(); }
    // Passed on without a count of its own, though the key it returns still counts its agreements.
    std::shared_ptr<DeviceBindingKey> create(const QString &label) override { return counted(m_inner->create(label)); }
    std::shared_ptr<DeviceBindingKey> load(const QString &label) override
    {
        // Counted before the inner call, so a load that finds no key counts as well.
        ++loads;
        return counted(m_inner->load(label));
    }
    std::shared_ptr<DeviceBindingKey> rewrite(const QString &label, bool renew) override
    {
        // A rewrite counts as one creation and one load. One plain load and two rewrites thus make
        // 3 loads and 2 creations.
        ++creates;
        ++loads;
        return counted(m_inner->rewrite(label, renew));
    }
    void destroy(const QString &label) override { m_inner->destroy(label); }

    // Totals since main last set them to zero, which it does before each TPM round.
    int loads = 0, creates = 0, agreements = 0;

private:
    // Wraps one key and adds to the store's agreement total through a reference, so the store must
    // outlive the keys it hands out.
    class Key final : public DeviceBindingKey {
    public:
        Key(std::shared_ptr<DeviceBindingKey> inner, int &count) : m_inner(std::move(inner)), m_count(count) {}
        QByteArray sharedSecret(const P256PublicKey &peer) const override
        {
            // Allowed in a const method because the member is a reference: the number it refers to
            // lies outside this object.
            ++m_count;
            return m_inner->sharedSecret(peer);
        }
        const P256PublicKey &publicKey() const override { return m_inner->publicKey(); }

    private:
        std::shared_ptr<DeviceBindingKey> m_inner;
        int &m_count;
    };
    std::shared_ptr<DeviceBindingKey> counted(std::shared_ptr<DeviceBindingKey> key)
    {
        // A missing key stays null, so the manager gets the same answer as from the inner store.
        return key ? std::make_shared<Key>(std::move(key), agreements) : nullptr;
    }
    std::shared_ptr<DeviceBindingStore> m_inner;
};

} // namespace

int main(int, char **argv)
{
    // sodium_init returns 0 the first time, 1 when the library was already set up and -1 on
    // failure, so both 0 and 1 pass.
    check(sodium_init() >= 0, "libsodium");
    // Placed beside the executable's folder: a program in build/bin works in build/bench-highrisk.
    const QString folder = QFileInfo(QString::fromLocal8Bit(argv[0])).absolutePath() + "/../bench-highrisk";
    QDir(folder).removeRecursively();
    QDir().mkpath(folder);

    // Held in memory and shared by the limiter and the binding keys, so this part needs no secret
    // service.
    auto store = std::make_shared<MemorySecretStore>();
    auto limiter = std::make_shared<AttemptLimiter>(store, std::make_shared<SystemLimiterClock>(),
                                                    AttemptLimiter::account(),
                                                    AttemptLimiter::Schedule::failuresSinceSuccess());
    HRSMKeyManager manager(folder + "/hrsm", std::make_shared<SoftwareBindingStore>(store), limiter,
                           std::make_shared<LibsodiumKeyDerivation>(), HRSMProfile::current);
    // All three have twelve digits, so the length of the input cannot set their times apart.
    const QString privatePin = "397150284613", otherPin = "850261937402", wrongPin = "618204739552";
    {
        SecureCredential p(privatePin, CredentialKind::numeric), o(otherPin, CredentialKind::numeric);
        manager.provisionVaults(p, o, false);
    }

    std::vector<double> privateTimes, otherTimes, wrongTimes, floorTimes;
    // Takes one sample per call; the median over the rounds comes later. Building the credential
    // is part of the timed work, and an unexpected outcome ends the benchmark.
    const auto time = [&](const QString &pin, UnlockOutcome::Kind expected, std::vector<double> &into) {
        into.push_back(bench::medianCpuMillis(1, [&] {
            SecureCredential c(pin, CredentialKind::numeric);
            check(manager.unlock(c).kind == expected, "unlock outcome");
        }));
        // Outside the timed part. It puts the manager back to locked, so every unlock does the
        // full work.
        manager.lockAndEvictKeys();
    };

    EVP_PKEY *mine = ecKey(), *peer = ecKey();
    unsigned char key[32] = {}, nonce[12] = {};
    // Holds 67 bytes of ciphertext followed by the 16-byte tag, the layout floorUnlock expects.
    QByteArray sealed(83, Qt::Uninitialized);
    {
        int n = 0;
        unsigned char plain[67] = {};
        EVP_CIPHER_CTX *c = EVP_CIPHER_CTX_new();
        EVP_EncryptInit_ex(c, EVP_aes_256_gcm(), nullptr, key, nonce);
        EVP_EncryptUpdate(c, reinterpret_cast<unsigned char *>(sealed.data()), &n, plain, 67);
        EVP_EncryptFinal_ex(c, reinterpret_cast<unsigned char *>(sealed.data()) + n, &n);
        // The tag exists only after the final call, and goes right behind the ciphertext.
        EVP_CIPHER_CTX_ctrl(c, EVP_CTRL_GCM_GET_TAG, 16, sealed.data() + 67);
        EVP_CIPHER_CTX_free(c);
    }
    const QByteArray file(296, 'k');

    // Interleaved, so load on a shared machine falls on all four alike.
    for (int round = 0; round < 5; ++round) {
        time(privatePin, UnlockOutcome::Kind::privateSession, privateTimes);
        time(otherPin, UnlockOutcome::Kind::decoySession, otherTimes);
        // An accepted credential follows in the next round, so there are never two rejected tries
        // in a row.
        time(wrongPin, UnlockOutcome::Kind::rejected, wrongTimes);
        floorTimes.push_back(bench::medianCpuMillis(1, [&] { floorUnlock(folder, mine, peer, sealed, key, nonce, file); }));
    }

    const double p = median(privateTimes), o = median(otherTimes), w = median(wrongTimes), f = median(floorTimes);
    bench::report("unlock_private_ms", p, "ms");
    bench::report("unlock_other_ms", o, "ms");
    bench::report("unlock_wrong_ms", w, "ms");
    // The slowest median over the fastest: 400, 410 and 420 ms give 1.05. A value near 1 means the
    // time hardly tells which kind of credential was entered.
    bench::report("unlock_spread", std::max({p, o, w}) / std::min({p, o, w}), "x (<= 1.1)");
    bench::report("unlock_floor_ms", f, "ms");
    bench::report("unlock_ratio", p / f, "x (<= 1.25)");
    manager.discardSetup();

    QString why;
    // Two separate devices, so the floor's commands do not load or change the one that holds the
    // manager's keys.
    const auto storeTpm = swtpm::SoftwareTpm::start(&why);
    const auto floorTpm = swtpm::SoftwareTpm::start(&why);
    // Without a software TPM the figures above still stand, so the run ends with success. It
    // returns early and has to do the cleanup from the end of main here.
    if (!storeTpm || !floorTpm) {
        std::printf("unlock_tpm_ratio: not measured (%s)\n", qPrintable(why));
        EVP_PKEY_free(mine);
        EVP_PKEY_free(peer);
        QDir(folder).removeRecursively();
        return 0;
    }
    // A new store, so the limiter starts with no record of the attempts made in the first part.
    auto tpmStore = std::make_shared<MemorySecretStore>();
    // The manager sees only the counting wrapper; this pointer is kept to read and reset its
    // totals.
    auto counting = std::make_shared<CountingBindings>(
        std::make_shared<TpmBindingStore>(tpmStore, Tpm::connect(storeTpm->tcti())));
    auto tpmLimiter = std::make_shared<AttemptLimiter>(tpmStore, std::make_shared<SystemLimiterClock>(),
                                                       AttemptLimiter::account(),
                                                       AttemptLimiter::Schedule::failuresSinceSuccess());
    HRSMKeyManager tpmManager(folder + "/hrsm-tpm", counting, tpmLimiter, std::make_shared<LibsodiumKeyDerivation>(),
                              HRSMProfile::current);
    {
        // Provisioning comes before the first reset of the counters, so the keys it creates are
        // not charged to an unlock.
        SecureCredential p(privatePin, CredentialKind::numeric), o(otherPin, CredentialKind::numeric);
        tpmManager.provisionVaults(p, o, false);
    }
    bench::RawTpm raw(floorTpm->tcti());
    // Created once, ahead of the timing; every load in the floor uses this same blob.
    const bench::RawTpm::Blob blob = raw.create();
    std::vector<double> tpmTimes, tpmFloorTimes;
    int loads = 0, creates = 0, agreements = 0;
    for (int round = 0; round < 5; ++round) {
        // Reset each round, so the floor repeats what the unlock just before it asked for.
        counting->loads = counting->creates = counting->agreements = 0;
        // Wall time, because the TPM works in another process whose effort this thread's CPU clock
        // would not show.
        tpmTimes.push_back(bench::medianMillis(1, [&] {
            SecureCredential c(privatePin, CredentialKind::numeric);
            check(tpmManager.unlock(c).kind == UnlockOutcome::Kind::privateSession, "TPM unlock outcome");
        }));
        tpmManager.lockAndEvictKeys();
        // Read after the lock, so any binding call made while locking would be counted too.
        loads = counting->loads, creates = counting->creates, agreements = counting->agreements;
        tpmFloorTimes.push_back(bench::medianMillis(1, [&] {
            floorUnlock(folder, mine, peer, sealed, key, nonce, file);
            // Each key is flushed before the next is loaded, since a TPM has room for only a few
            // loaded objects.
            for (int i = 0; i < loads; ++i)
                raw.flush(raw.load(blob));
            for (int i = 0; i < agreements; ++i)
                raw.agree();
            for (int i = 0; i < creates; ++i)
                (void)raw.create();
        }));
    }
    const double t = median(tpmTimes), tf = median(tpmFloorTimes);
    bench::ratio("unlock_tpm_private", t, "argon2id+aes-gcm+write+ESAPI load/ECDH_ZGen/create", tf, 1.5);
    // The first ratio comes from the CPU times of the first part, the second from the wall times
    // here. The counts are those of the last round.
    std::printf("unlock_ratio (keyring store, CPU): %.2f; unlock_tpm_ratio (TPM store, wall): %.2f; "
                "%d loads, %d agreements, %d key creations per unlock\n",
                p / f, t / tf, loads, agreements, creates);
    tpmManager.discardSetup();
    EVP_PKEY_free(mine);
    EVP_PKEY_free(peer);
    QDir(folder).removeRecursively();
    return 0;
}
