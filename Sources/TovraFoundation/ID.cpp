/*
 * Makes and checks identifier text. Making one picks a stamp and counter greater than the previous
 * pair, stores them in the state, and formats them ahead of random bytes, so text order follows
 * creation order. The process-wide state and the replacement generator share one mutex, which the
 * parameterless make holds across the whole step. The checks read only their argument and take no
 * lock.
 */
#include "TovraFoundation/ID.h"

#include "TovraPlatform/SecureRandom.h"

#include <chrono>
#include <mutex>

namespace tovra {

namespace {

std::mutex &stateMutex()
{
    static std::mutex m;
    return m;
}

ID::State &sharedState()
{
    static ID::State s;
    return s;
}

std::function<QString()> &generator()
{
    static std::function<QString()> g;
    return g;
}

bool isHex(char16_t c)
{
    return (c >= u'0' && c <= u'9') || (c >= u'a' && c <= u'f') || (c >= u'A' && c <= u'F');
}

QString format(std::uint64_t stamp, std::uint16_t counter)
{
    unsigned char b[16];
    // The 48-bit stamp goes in highest byte first, so comparing the text compares the time.
    for (int i = 0; i < 6; ++i)
        b[i] = static_cast<unsigned char>(stamp >> (8 * (5 - i)));
    // The high half of this byte is the version, 7; the low half holds the top four counter bits.
    // Counter 0x123 gives bytes 71 23.
    b[6] = static_cast<unsigned char>(0x70 | ((counter >> 8) & 0x0F));
    b[7] = static_cast<unsigned char>(counter & 0xFF);
    SecureRandom::fill(b + 8, 8);
    // Fixes the top two bits to 10, so the first digit of this group is 8, 9, a or b, as isValid
    // requires.
    b[8] = static_cast<unsigned char>((b[8] & 0x3F) | 0x80);
    static const char hex[] = "0123456789abcdef";
    char16_t out[36];
    int o = 0;
    for (int i = 0; i < 16; ++i) {
        if (i == 4 || i == 6 || i == 8 || i == 10)
            out[o++] = u'-';
        out[o++] = char16_t(hex[b[i] >> 4]);
        out[o++] = char16_t(hex[b[i] & 0x0F]);
    }
    return QString(reinterpret_cast<const QChar *>(out), 36);
}

} // namespace

QString ID::make(State &state, std::uint64_t now)
{
    std::uint64_t stamp;
    std::uint16_t counter;
    // The stamp never goes back. When the clock stands still or is set back, the last stamp is
    // kept and the counter rises; once it reaches 4095, the stamp moves one millisecond ahead of
    // the last and the counter restarts. After 5000/4095 comes stamp 5001, even if the clock still
    // reads 5000.
    if (state.lastMillis < now) {
        stamp = now;
        counter = static_cast<std::uint16_t>(SecureRandom::uniform(1024));
    } else if (state.counter < 4095) {
        stamp = state.lastMillis;
        counter = static_cast<std::uint16_t>(state.counter + 1);
    } else {
        stamp = state.lastMillis + 1;
        counter = static_cast<std::uint16_t>(SecureRandom::uniform(1024));
    }
    state.lastMillis = stamp;
    state.counter = counter;
    return format(stamp, counter);
}

QString ID::make()
{
    using namespace std::chrono;
    const double seconds = duration<double>(system_clock::now().time_since_epoch()).count();
    // A clock before 1970 counts as 1970; identifiers then borrow stamps forward as usual.
    const std::uint64_t now = seconds > 0 ? static_cast<std::uint64_t>(seconds * 1000.0) : 0;
    std::lock_guard lock(stateMutex());
    // The generator runs with the mutex held, and the mutex is not recursive, so a generator must
    // not call make() or the other locking functions here.
    if (generator())
        return generator()();
    return make(sharedState(), now);
}

void ID::setGeneratorForTesting(std::function<QString()> g)
{
    std::lock_guard lock(stateMutex());
    generator() = std::move(g);
}

bool ID::isValid(QStringView t)
{
    if (t.size() != 36)
        return false;
    for (qsizetype i = 0; i < 36; ++i) {
        const char16_t c = t[i].unicode();
        if (i == 8 || i == 13 || i == 18 || i == 23) {
            if (c != u'-')
                return false;
        } else if (i == 14) {
            if (c < u'1' || c > u'8')
                return false;
        } else if (i == 19) {
            if (!(c == u'8' || c == u'9' || c == u'a' || c == u'b' || c == u'A' || c == u'B'))
                return false;
        } else if (!isHex(c)) {
            return false;
        }
    }
    return true;
}

bool ID::isCanonical(QStringView t)
{
    if (!isValid(t))
        return false;
    for (QChar c : t)
        if (c.unicode() >= u'A' && c.unicode() <= u'F')
            return false;
    return true;
}

ID::State ID::currentState()
{
    std::lock_guard lock(stateMutex());
    return sharedState();
}

void ID::setState(State state)
{
    std::lock_guard lock(stateMutex());
    sharedState() = state;
}

} // namespace tovra
