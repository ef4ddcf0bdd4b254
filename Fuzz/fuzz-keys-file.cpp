// The high-risk mode's stored formats: the first byte picks the reader (keys file, envelope,
// payload, limiter record, state record); the rest is read as such. Only refusals may come out,
// and whatever is accepted writes back to the same bytes.
#include "FuzzSupport.h"

#include "TovraSecurityMode/AttemptLimiter.h"
#include "TovraSecurityMode/DeviceBinding.h"
#include "TovraSecurityMode/HRSMKeyManager.h"
#include "TovraSecurityMode/SecretStore.h"
#include "TovraSecurityMode/VaultEnvelope.h"

#include "TovraCrypto/VaultCryptoError.h"

using namespace tovra;

namespace {

// Every reading is a constant, so a limiter's answer depends on the stored record and the schedule
// alone, and an input gives the same result on each run.
class FixedClock final : public LimiterClock {
public:
    double now() const override { return 800000000; }
    std::optional<QString> bootID() const override { return QStringLiteral("boot"); }
    double monotonic() const override { return 5000; }
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    // The first byte is the selector, so there must be one: with size 0, data[0] would lie outside
    // the input and size - 1 would wrap to a huge length.
    if (size == 0)
        return 0;
    const QByteArray input = fuzz::bytes(data + 1, size - 1);
    try {
        // The remainder gives every byte value a reader: 7 picks case 2, the payload. A refusal
        // thrown in a case goes to the one catch below the switch, so only accepted input reaches
        // a comparison.
        switch (data[0] % 5) {
        case 0: {
            const Keyring ring = Keyring::parse(input);
            FUZZ_CHECK(ring.encoded() == input);
            break;
        }
        case 1: {
            const VaultEnvelope envelope = VaultEnvelope::parse(input);
            FUZZ_CHECK(envelope.encoded() == input);
            break;
        }
        case 2: {
            const VaultPayload payload = VaultPayload::parse(input);
            FUZZ_CHECK(payload.encoded() == input);
            break;
        }
        case 3: {
            auto store = std::make_shared<MemorySecretStore>();
            // The raw input is put under the limiter's own account before a limiter exists, so
            // retryAfter() finds it as the stored record. Both schedules work on this one store.
            store->write(input, AttemptLimiter::account());
            for (const auto schedule : {AttemptLimiter::Schedule::highRisk(), AttemptLimiter::Schedule::failuresSinceSuccess()}) {
                AttemptLimiter limiter(store, std::make_shared<FixedClock>(), AttemptLimiter::account(), schedule);
                const std::optional<double> wait = limiter.retryAfter();
                // No value means no wait. A wait that is given must be above 0 and at most 3600,
                // so a wait of 0 fails.
                FUZZ_CHECK(!wait || (*wait > 0 && *wait <= 3600));
                // Something unreadable never counts as nothing spent.
                if (!AttemptLimiter::State::decode(input))
                    FUZZ_CHECK(wait.has_value());
            }
            break;
        }
        case 4: {
            auto store = std::make_shared<MemorySecretStore>();
            store->write(input, HRSMKeyManager::stateAccount());
            auto limiter = std::make_shared<AttemptLimiter>(store, std::make_shared<FixedClock>(),
                                                            AttemptLimiter::account(), AttemptLimiter::Schedule::highRisk());
            HRSMKeyManager manager(QStringLiteral("/nonexistent/hrsm"), std::make_shared<SoftwareBindingStore>(store),
                                   limiter, std::make_shared<LibsodiumKeyDerivation>(), HRSMProfile::current);
            const std::optional<QSet<QByteArray>> targets = manager.recordedTargets();
            // A target takes 16 bytes, and the division rounds down: 40 bytes of input allow at
            // most 2 targets. An empty optional fails too.
            FUZZ_CHECK(targets && targets->size() <= input.size() / 16);
            for (const QByteArray &t : *targets)
                FUZZ_CHECK(t.size() == 16);
            break;
        }
        }
    } catch (const VaultCryptoError &) {
    }
    return 0;
}
