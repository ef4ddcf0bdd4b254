/*
 * Hashes a message to a point on the P-256 curve and adds or subtracts encoded points. The message
 * is expanded to 96 uniform bytes, these become two field elements, each is mapped to a curve
 * point, and the sum of the two is encoded as 65 bytes. Field elements are kept reduced below p
 * and in Montgomery form (value * 2^256 mod p), so bytes enter through reducing() and leave
 * through encode(). Choices inside the field arithmetic and the map use masks in place of
 * branches. OpenSSL serves to check that encoded input lies on the curve.
 */
#include "TovraCrypto/HashToCurve.h"

#include "TovraCrypto/Primitives.h"
#include "TovraCrypto/Zeroize.h"

#include <openssl/ec.h>
#include <openssl/obj_mac.h>

#include <cstring>
#include <memory>
#include <ostream>

namespace tovra {

namespace {

using Words = FieldElement::Words;
using u128 = unsigned __int128;

// The prime p = 2^256 - 2^224 + 2^192 + 2^96 - 1, least significant word first, as in all Words
// values here.
constexpr Words pWords = {0xFFFFFFFFFFFFFFFFull, 0x00000000FFFFFFFFull, 0x0000000000000000ull,
                          0xFFFFFFFF00000001ull};

// 0 - (bit), for bit in {0, 1}.
inline std::uint64_t maskOf(std::uint64_t bit) { return std::uint64_t(0) - bit; }

// All-ones when the value is 0, else 0.
inline std::uint64_t zeroMask(std::uint64_t v)
{
    // (v | -v) has its top bit set exactly when v != 0.
    return ((v | (std::uint64_t(0) - v)) >> 63) - 1;
}

// The carry is output alone: it is overwritten with bit 256 of the sum, and a value passed in is
// ignored.
Words addWords(const Words &a, const Words &b, std::uint64_t &carry)
{
    Words r;
    u128 acc = 0;
    for (int i = 0; i < 4; ++i) {
        acc += u128(a[i]) + b[i];
        r[i] = std::uint64_t(acc);
        acc >>= 64;
    }
    carry = std::uint64_t(acc);
    return r;
}

Words subWords(const Words &a, const Words &b, std::uint64_t &borrow)
{
    Words r;
    std::uint64_t br = 0;
    for (int i = 0; i < 4; ++i) {
        const u128 d = u128(a[i]) - b[i] - br;
        r[i] = std::uint64_t(d);
        // A negative difference wraps in 128 bits and leaves the upper half all ones, so its
        // lowest bit is the borrow for the next word.
        br = std::uint64_t(d >> 64) & 1;
    }
    borrow = br;
    return r;
}

// Needs bits from 1 to 63: with 0, the shift by 64 - bits would be undefined.
Words shiftRight(const Words &v, int bits)
{
    Words r{};
    for (int i = 0; i < 4; ++i) {
        r[i] = v[i] >> bits;
        if (i < 3)
            r[i] |= v[i + 1] << (64 - bits);
    }
    return r;
}

// The first 8 bytes are the most significant and land in w[3]; bytes 24 to 31 land in w[0].
Words fromBigEndian(const std::uint8_t *bytes)
{
    Words w{};
    for (int i = 0; i < 4; ++i) {
        std::uint64_t v = 0;
        for (int k = 0; k < 8; ++k)
            v = (v << 8) | bytes[(3 - i) * 8 + k];
        w[i] = v;
    }
    return w;
}

// Left-to-right square-and-multiply; branches only on the public exponent bits.
FieldElement powerWith(const FieldElement &base, const Words &exponent, const FieldElement &one)
{
    // The one is a parameter because the Constants constructor calls this function, and
    // constants() must not be re-entered while its static is still being built. For exponent 5
    // (binary 101) the result goes base, base^2, base^4 * base = base^5; the leading zero bits
    // just square one.
    FieldElement result = one;
    for (int w = 3; w >= 0; --w) {
        for (int bit = 63; bit >= 0; --bit) {
            result = result * result;
            if ((exponent[w] >> bit) & 1)
                result = result * base;
        }
    }
    return result;
}

// Values derived once from p and shared by the whole field and curve code. The exponents are plain
// integers, while the FieldElement members are in Montgomery form. The constructor's order
// matters: r2 comes first because the conversions need it, and sqrtMinusZ needs one and
// sqrtExponent.
struct Constants {
    Words r2;
    FieldElement one;
    FieldElement zero;
    Words inverseExponent; // p - 2
    Words c1;              // (p - 3) / 4
    Words sqrtExponent;    // (p + 1) / 4
    FieldElement a, b, z, sqrtMinusZ;

    Constants()
    {
        // R^2 mod p by doubling 1 five hundred and twelve times.
        Words v = {1, 0, 0, 0};
        for (int i = 0; i < 512; ++i) {
            std::uint64_t carry = 0;
            const Words d = addWords(v, v, carry);
            // v is below p before each doubling, so the sum is below 2p and one conditional
            // subtraction is enough.
            v = FieldElement::reduceOnce(d, carry);
        }
        r2 = v;
        // Multiplying R^2 by plain 1 divides by R once and leaves R mod p, which is 1 in
        // Montgomery form.
        one.words = FieldElement::montgomery(r2, {1, 0, 0, 0});
        std::uint64_t borrow = 0;
        inverseExponent = subWords(pWords, {2, 0, 0, 0}, borrow);
        // p ends in binary 11, so p - 3 is divisible by 4 and the shift loses nothing.
        c1 = shiftRight(subWords(pWords, {3, 0, 0, 0}, borrow), 2);
        std::uint64_t carry = 0;
        const Words pPlusOne = addWords(pWords, {1, 0, 0, 0}, carry);
        sqrtExponent = shiftRight(pPlusOne, 2);
        // Bit 256 of p + 1 would belong at bit 254 after the shift. For this p the sum fits in 256
        // bits and the carry is 0.
        sqrtExponent[3] |= carry << 62;

        auto small = [&](std::uint64_t n) {
            FieldElement e;
            // Converts n to Montgomery form: n * R^2 / R = n * R.
            e.words = FieldElement::montgomery({n, 0, 0, 0}, r2);
            return e;
        };
        // The subtraction wraps through p, so these hold -3 and -10, that is p - 3 and p - 10.
        a = zero - small(3);
        z = zero - small(10);
        static const std::uint8_t bBytes[32] = {
            0x5a, 0xc6, 0x35, 0xd8, 0xaa, 0x3a, 0x93, 0xe7, 0xb3, 0xeb, 0xbd, 0x55, 0x76, 0x98, 0x86, 0xbc,
            0x65, 0x1d, 0x06, 0xb0, 0xcc, 0x53, 0xb0, 0xf6, 0x3b, 0xce, 0x3c, 0x3e, 0x27, 0xd2, 0x60, 0x4b,
        };
        b.words = FieldElement::montgomery(fromBigEndian(bBytes), r2);
        // Since p is 3 mod 4, x^((p + 1) / 4) is a square root of a square x. Here -Z = 10 is a
        // square, because Z and -1 are both non-squares.
        sqrtMinusZ = powerWith(small(10), sqrtExponent, one);
    }
};

const Constants &constants()
{
    static const Constants c; // thread-safe one-time initialisation
    return c;
}

} // namespace

// ---------------------------------------------------------------- FieldElement

const Words &FieldElement::modulus() { return pWords; }
const FieldElement &FieldElement::one() { return constants().one; }
const FieldElement &FieldElement::zero() { return constants().zero; }

// Needs carry * 2^256 + value below 2p, and returns it reduced below p. The value p itself gives
// 0, since subtracting p borrows nothing. With the carry set, the subtraction's borrow cancels it,
// so the wrapped difference is right.
Words FieldElement::reduceOnce(const Words &value, std::uint64_t carry)
{
    std::uint64_t borrow = 0;
    const Words d = subWords(value, pWords, borrow);
    // Take the difference when the carry is set or nothing was borrowed.
    const std::uint64_t take = maskOf(carry | (borrow ^ 1));
    Words r;
    for (int i = 0; i < 4; ++i)
        r[i] = (d[i] & take) | (value[i] & ~take);
    return r;
}

// Returns a * b / 2^256 mod p. The final single subtraction is enough when a * b is below p *
// 2^256, so one operand may be any 256-bit number as long as the other is below p; reducing()
// depends on that.
Words FieldElement::montgomery(const Words &a, const Words &b)
{
    // Word-by-word Montgomery multiplication; -p^-1 mod 2^64 is 1, so m = t[0].
    std::uint64_t t[6] = {};
    for (int i = 0; i < 4; ++i) {
        u128 acc = 0;
        for (int j = 0; j < 4; ++j) {
            acc += u128(a[j]) * b[i] + t[j];
            t[j] = std::uint64_t(acc);
            acc >>= 64;
        }
        acc += t[4];
        t[4] = std::uint64_t(acc);
        t[5] = std::uint64_t(acc >> 64);

        const std::uint64_t m = t[0];
        // The low word of p is 2^64 - 1, so m * (2^64 - 1) + m = m * 2^64: the low word becomes 0
        // and the carry is m. That zero word is dropped by storing each later word one place
        // lower, which is the division by 2^64.
        acc = u128(m) * pWords[0] + t[0];
        acc >>= 64;
        for (int j = 1; j < 4; ++j) {
            acc += u128(m) * pWords[j] + t[j];
            t[j - 1] = std::uint64_t(acc);
            acc >>= 64;
        }
        acc += t[4];
        t[3] = std::uint64_t(acc);
        t[4] = t[5] + std::uint64_t(acc >> 64);
    }
    return reduceOnce({t[0], t[1], t[2], t[3]}, t[4]);
}

FieldElement operator+(const FieldElement &a, const FieldElement &b)
{
    std::uint64_t carry = 0;
    const Words s = addWords(a.words, b.words, carry);
    return {FieldElement::reduceOnce(s, carry)};
}

FieldElement operator-(const FieldElement &a, const FieldElement &b)
{
    std::uint64_t borrow = 0;
    const Words d = subWords(a.words, b.words, borrow);
    const std::uint64_t mask = maskOf(borrow);
    // After a borrow p is added back, and the carry out of that addition cancels the wrap. For 2 -
    // 5 the words hold 2^256 - 3, and adding p gives p - 3.
    const Words back = {pWords[0] & mask, pWords[1] & mask, pWords[2] & mask, pWords[3] & mask};
    std::uint64_t carry = 0;
    return {addWords(d, back, carry)};
}

FieldElement operator*(const FieldElement &a, const FieldElement &b)
{
    // One factor of R drops out: aR * bR / R = abR, so the product stays in Montgomery form.
    return {FieldElement::montgomery(a.words, b.words)};
}

// Zero stays zero: 0 - 0 borrows nothing, so p is not added and the result remains below p.
FieldElement FieldElement::negated() const { return zero() - *this; }

FieldElement FieldElement::power(const Words &exponent) const
{
    return powerWith(*this, exponent, one());
}

// By Fermat, x^(p - 2) is the inverse for a nonzero x. Zero gives zero instead of an error, so
// callers must rule it out where it matters.
FieldElement FieldElement::inverse() const { return power(constants().inverseExponent); }

// Comparing words is enough because each value below p has one Montgomery form. Returns all ones
// for equal, else 0.
std::uint64_t FieldElement::equalMask(const FieldElement &a, const FieldElement &b)
{
    std::uint64_t diff = 0;
    for (int i = 0; i < 4; ++i)
        diff |= a.words[i] ^ b.words[i];
    return zeroMask(diff);
}

// Mind the order: an all-ones mask picks b and a zero mask picks a. Any other mask would mix bits
// of both.
FieldElement FieldElement::select(std::uint64_t mask, const FieldElement &a, const FieldElement &b)
{
    FieldElement r;
    for (int i = 0; i < 4; ++i)
        r.words[i] = (b.words[i] & mask) | (a.words[i] & ~mask);
    return r;
}

FieldElement FieldElement::reducing(const std::uint8_t *bytes, std::size_t count)
{
    Q_ASSERT(count <= 64);
    // In builds without assertions this clamp keeps 64 - count from wrapping, and input past 64
    // bytes is ignored.
    count = std::min<std::size_t>(count, 64);
    std::uint8_t padded[64] = {};
    // Right-aligning keeps the big-endian value. With 48 bytes, the first 16 end up in the low
    // half of hi and the last 32 fill lo.
    std::memcpy(padded + (64 - count), bytes, count);
    const Words hi = fromBigEndian(padded);
    const Words lo = fromBigEndian(padded + 32);
    const Words &r2 = constants().r2;
    // The value is hi * 2^256 + lo. The first multiplication by r2 brings hi into Montgomery form
    // and the second also multiplies it by 2^256. Neither hi nor lo need be below p, since r2 is.
    FieldElement high{montgomery(montgomery(hi, r2), r2)};
    FieldElement low{montgomery(lo, r2)};
    secureWipe(padded, sizeof padded);
    return high + low;
}

FieldElement FieldElement::reducing(const QByteArray &bytes)
{
    return reducing(reinterpret_cast<const std::uint8_t *>(bytes.constData()), std::size_t(bytes.size()));
}

void FieldElement::encode(std::uint8_t out[32]) const
{
    // Multiplying by plain 1 removes the factor R, so the bytes show the ordinary value below p,
    // big-endian.
    const Words plain = montgomery(words, {1, 0, 0, 0});
    for (int i = 0; i < 4; ++i)
        for (int k = 0; k < 8; ++k)
            out[(3 - i) * 8 + k] = std::uint8_t(plain[i] >> (56 - 8 * k));
}

QByteArray FieldElement::encoded() const
{
    std::uint8_t out[32];
    encode(out);
    return QByteArray(reinterpret_cast<const char *>(out), 32);
}

// The parity must be taken from the ordinary value; the low bit of the Montgomery form says
// nothing about it.
std::uint64_t FieldElement::sgn0() const { return montgomery(words, {1, 0, 0, 0})[0] & 1; }

// Field elements may be derived from secrets (a hashed PIN key): never printed.
void PrintTo(const FieldElement &, std::ostream *os) { *os << "FieldElement(redacted)"; }
void PrintTo(const P256HashToCurve::AffinePoint &, std::ostream *os) { *os << "AffinePoint(redacted)"; }

// ---------------------------------------------------------------- P256PublicKey

namespace {

struct ECGroup {
    EC_GROUP *group = EC_GROUP_new_by_curve_name(NID_X9_62_prime256v1);
    ~ECGroup() { EC_GROUP_free(group); }
};

// Callers check for 65 bytes and a leading 0x04 first, because the OpenSSL decoder also takes
// compressed points and the one-byte point at infinity. If the group could not be created, every
// input is refused.
bool isCurvePoint(const QByteArray &bytes)
{
    static const ECGroup g;
    if (g.group == nullptr)
        return false;
    EC_POINT *point = EC_POINT_new(g.group);
    const bool ok = point != nullptr
        && EC_POINT_oct2point(g.group, point, reinterpret_cast<const unsigned char *>(bytes.constData()),
                              std::size_t(bytes.size()), nullptr)
            == 1
        && EC_POINT_is_on_curve(g.group, point, nullptr) == 1;
    EC_POINT_free(point);
    return ok;
}

} // namespace

P256PublicKey P256PublicKey::fromX963(const QByteArray &bytes)
{
    // The size test has to come first, since the next one reads byte 0.
    if (bytes.size() != 65 || std::uint8_t(bytes[0]) != 0x04 || !isCurvePoint(bytes))
        throw P256Point::Failure();
    P256PublicKey key;
    key.m_bytes = bytes;
    return key;
}

// ---------------------------------------------------------------- P256HashToCurve

const char *P256HashToCurve::Failure::what() const noexcept
{
    switch (m_kind) {
    case Kind::emptyTag: return "emptyTag";
    case Kind::tagTooLong: return "tagTooLong";
    case Kind::lengthTooLarge: return "lengthTooLarge";
    case Kind::identity: return "identity";
    }
    return "Failure";
}

const FieldElement &P256HashToCurve::a() { return constants().a; }
const FieldElement &P256HashToCurve::b() { return constants().b; }
const FieldElement &P256HashToCurve::z() { return constants().z; }

QByteArray P256HashToCurve::digest(const QByteArray &bytes) { return CryptoProvider::sha256(bytes); }

QByteArray P256HashToCurve::expandMessageXMD(const QByteArray &message, const QByteArray &dst, int length)
{
    if (dst.isEmpty())
        throw Failure(Failure::Kind::emptyTag);
    // The tag length is appended as a single byte below, which limits it to 255.
    if (dst.size() > 255)
        throw Failure(Failure::Kind::tagTooLong);
    // 8160 is 255 blocks of 32 bytes, so the block counter always fits its one byte.
    if (length < 1 || length > 8160)
        throw Failure(Failure::Kind::lengthTooLarge);
    // Rounds up to whole digests: 96 bytes need (96 + 31) / 32 = 3 blocks, 40 bytes need 2.
    const int ell = (length + 31) / 32;
    const QByteArray dstPrime = dst + char(dst.size());

    // The leading 64 zero bytes fill one SHA-256 input block ahead of the message.
    QByteArray padded(64, '\0');
    padded += message;
    padded += char((length >> 8) & 0xff);
    padded += char(length & 0xff);
    padded += '\0';
    padded += dstPrime;
    QByteArray b0 = digest(padded);
    zeroize(padded);

    QByteArray out;
    out.reserve(ell * 32);
    QByteArray previous;
    for (int i = 1; i <= ell; ++i) {
        // Block 1 hashes b0 itself, and later blocks hash b0 XOR the previous block. Appending to
        // input detaches it from b0, so wiping input leaves b0 intact for the next round.
        QByteArray input = b0;
        if (i > 1)
            for (int k = 0; k < 32; ++k)
                input[k] = char(input[k] ^ previous[k]);
        input += char(i);
        input += dstPrime;
        zeroize(previous);
        previous = digest(input);
        zeroize(input);
        out += previous;
    }
    zeroize(previous);
    zeroize(b0);
    // Cuts the surplus of the last digest: for 40 bytes, 64 were produced.
    out.truncate(length);
    return out;
}

// Simplified SWU map, with the step numbers at the right. Two candidate x values are derived from
// u, and at least one of them has a square on the right side of the curve equation. Both are
// computed and masks pick the result. Fractions are carried as numerator and denominator, so a
// single inversion at the end is enough.
P256HashToCurve::AffinePoint P256HashToCurve::mapToCurve(const FieldElement &u)
{
    const Constants &c = constants();
    const FieldElement &A = c.a;
    const FieldElement &B = c.b;
    const FieldElement &Z = c.z;

    FieldElement tv1 = u * u;                                                 // 1
    tv1 = Z * tv1;                                                            // 2
    FieldElement tv2 = tv1 * tv1;                                             // 3
    tv2 = tv2 + tv1;                                                          // 4
    FieldElement tv3 = tv2 + c.one;                                           // 5
    tv3 = B * tv3;                                                            // 6
    const std::uint64_t tv2IsZero = FieldElement::equalMask(tv2, c.zero);
    // The denominator must not be 0. For u = 0, tv2 is 0 and Z takes its place, which makes x
    // equal to B / (Z * A); otherwise the negated tv2 is used.
    FieldElement tv4 = FieldElement::select(~tv2IsZero, Z, tv2.negated());    // 7
    tv4 = A * tv4;                                                            // 8
    // Steps 9 to 16 evaluate the curve equation at x = tv3 / tv4 as a fraction: tv2 becomes tv3^3
    // + A * tv3 * tv4^2 + B * tv4^3, and tv6 becomes tv4^3.
    tv2 = tv3 * tv3;                                                          // 9
    FieldElement tv6 = tv4 * tv4;                                             // 10
    FieldElement tv5 = A * tv6;                                               // 11
    tv2 = tv2 + tv5;                                                          // 12
    tv2 = tv2 * tv3;                                                          // 13
    tv6 = tv6 * tv4;                                                          // 14
    tv5 = B * tv6;                                                            // 15
    tv2 = tv2 + tv5;                                                          // 16
    // Numerator of the second candidate, Z * u^2 times the first, over the same denominator tv4.
    FieldElement x = tv1 * tv3;                                               // 17

    // 18: sqrt_ratio(tv2, tv6) for q = 3 mod 4.
    FieldElement s1 = tv6 * tv6;
    const FieldElement s2 = tv2 * tv6;
    s1 = s1 * s2;
    // With n = tv2 and d = tv6 this yields (n * d^3)^c1 * n * d, which is a root of n / d if one
    // exists. Otherwise multiplying by sqrtMinusZ gives a root of Z * n / d.
    FieldElement y1 = s1.power(c.c1);
    y1 = y1 * s2;
    const FieldElement y2 = y1 * c.sqrtMinusZ;
    FieldElement s3 = y1 * y1;
    s3 = s3 * tv6;
    // Squaring the trial root and multiplying by the denominator tells the two cases apart: it
    // gives tv2 back exactly when the ratio is a square.
    const std::uint64_t isQR = FieldElement::equalMask(s3, tv2);
    y1 = FieldElement::select(isQR, y2, y1);

    FieldElement y = tv1 * u;                                                 // 19
    y = y * y1;                                                               // 20
    // A square ratio keeps the first candidate, tv3 with y1. Otherwise x and the y from steps 19
    // and 20 belong to the second one.
    x = FieldElement::select(isQR, x, tv3);                                   // 21
    y = FieldElement::select(isQR, y, y1);                                    // 22
    // The mask is all ones when u and y have equal parity, and then y is kept; otherwise it is
    // negated. This fixes which of the two roots is returned.
    const std::uint64_t e1 = zeroMask(u.sgn0() ^ y.sgn0());                   // 23
    y = FieldElement::select(e1, y.negated(), y);                             // 24
    x = x * tv4.inverse();                                                    // 25
    return {x, y};
}

// Complete projective addition for a curve with a = -3, where x = X / Z and y = Y / Z. The same
// steps hold for equal points, opposite points and the identity, so no case needs a branch.
// Temporaries are reused heavily, so the statement order is part of the formula.
P256HashToCurve::ProjectivePoint P256HashToCurve::ProjectivePoint::sum(const ProjectivePoint &p,
                                                                       const ProjectivePoint &q)
{
    const FieldElement &b = constants().b;
    const FieldElement &X1 = p.x, &Y1 = p.y, &Z1 = p.z;
    const FieldElement &X2 = q.x, &Y2 = q.y, &Z2 = q.z;
    FieldElement X3, Y3, Z3;
    FieldElement t0 = X1 * X2;
    FieldElement t1 = Y1 * Y2;
    FieldElement t2 = Z1 * Z2;
    FieldElement t3 = X1 + Y1;
    FieldElement t4 = X2 + Y2;
    t3 = t3 * t4;
    t4 = t0 + t1;
    // (X1 + Y1) * (X2 + Y2) less the two plain products leaves X1 * Y2 + X2 * Y1. The same trick
    // puts the Y and Z cross terms in t4 and the X and Z ones in Y3.
    t3 = t3 - t4;
    t4 = Y1 + Z1;
    X3 = Y2 + Z2;
    t4 = t4 * X3;
    X3 = t1 + t2;
    t4 = t4 - X3;
    X3 = X1 + Z1;
    Y3 = X2 + Z2;
    X3 = X3 * Y3;
    Y3 = t0 + t2;
    Y3 = X3 - Y3;
    Z3 = b * t2;
    X3 = Y3 - Z3;
    // Doubling and then adding multiplies by 3 without a field multiplication; the pairs on t2, Y3
    // and t0 further down do the same.
    Z3 = X3 + X3;
    X3 = X3 + Z3;
    Z3 = t1 - X3;
    X3 = t1 + X3;
    Y3 = b * Y3;
    t1 = t2 + t2;
    t2 = t1 + t2;
    Y3 = Y3 - t2;
    Y3 = Y3 - t0;
    t1 = Y3 + Y3;
    Y3 = t1 + Y3;
    t1 = t0 + t0;
    t0 = t1 + t0;
    t0 = t0 - t2;
    // The final products read the old Y3, X3 and Z3, so each must be used here before it is
    // overwritten.
    t1 = t4 * Y3;
    t2 = t0 * Y3;
    Y3 = X3 * Z3;
    Y3 = Y3 + t2;
    X3 = t3 * X3;
    X3 = X3 - t1;
    Z3 = t4 * Z3;
    t1 = t3 * t0;
    Z3 = Z3 + t1;
    return {X3, Y3, Z3};
}

std::optional<P256HashToCurve::AffinePoint> P256HashToCurve::ProjectivePoint::affine() const
{
    // Z = 0 marks the identity, which has no affine form. Without this test the inverse of 0 would
    // be 0 and the result a false point (0, 0).
    if (FieldElement::equalMask(z, FieldElement::zero()))
        return std::nullopt;
    const FieldElement zInverse = z.inverse();
    return AffinePoint{x * zInverse, y * zInverse};
}

P256HashToCurve::Points P256HashToCurve::points(const QByteArray &uniform)
{
    Q_ASSERT(uniform.size() == 96);
    const auto *bytes = reinterpret_cast<const std::uint8_t *>(uniform.constData());
    Points r;
    // 48 bytes are 384 bits, 128 more than p has, so reducing them mod p leaves a negligible bias.
    r.u0 = FieldElement::reducing(bytes, 48);
    r.u1 = FieldElement::reducing(bytes + 48, 48);
    r.q0 = mapToCurve(r.u0);
    r.q1 = mapToCurve(r.u1);
    const auto p = ProjectivePoint::sum(ProjectivePoint::lifted(r.q0), ProjectivePoint::lifted(r.q1)).affine();
    // The sum is the identity when the two mapped points are opposites. The intermediate values
    // are wiped before the throw because the caller never receives them.
    if (!p) {
        secureWipe(&r, sizeof r);
        throw Failure(Failure::Kind::identity);
    }
    r.point = *p;
    return r;
}

P256PublicKey P256HashToCurve::hash(const QByteArray &message, const QByteArray &dst)
{
    return P256PublicKey::fromX963(P256Point::hashToCurve(message, dst));
}

// ---------------------------------------------------------------- P256Point

QByteArray P256Point::encode(const P256HashToCurve::AffinePoint &point)
{
    // One format byte, then x at 1 and y at 33: 1 + 32 + 32 = 65. The identity cannot reach this
    // function, as AffinePoint has no form for it.
    std::uint8_t buffer[65];
    buffer[0] = 0x04;
    point.x.encode(buffer + 1);
    point.y.encode(buffer + 33);
    QByteArray out(reinterpret_cast<const char *>(buffer), 65);
    secureWipe(buffer, sizeof buffer);
    return out;
}

QByteArray P256Point::hashToCurve(const QByteArray &message, const QByteArray &dst)
{
    QByteArray uniform = P256HashToCurve::expandMessageXMD(message, dst, 96);
    try {
        // A throw from points() passes through the handler below, which wipes the expanded bytes
        // before passing it on.
        P256HashToCurve::Points p = P256HashToCurve::points(uniform);
        zeroize(uniform);
        QByteArray out = encode(p.point);
        secureWipe(&p, sizeof p);
        return out;
    } catch (...) {
        zeroize(uniform);
        throw;
    }
}

P256HashToCurve::AffinePoint P256Point::affine(const QByteArray &encoded)
{
    if (encoded.size() != 65 || std::uint8_t(encoded[0]) != 0x04 || !isCurvePoint(encoded))
        throw Failure();
    QByteArray xBytes = encoded.mid(1, 32);
    QByteArray yBytes = encoded.mid(33, 32);
    const P256HashToCurve::AffinePoint point{FieldElement::reducing(xBytes), FieldElement::reducing(yBytes)};
    // Reduction would quietly turn a coordinate of p + 5 into 5. Encoding it again and comparing
    // with the input exposes that, so one point has one accepted encoding.
    const bool canonical = point.x.encoded() == xBytes && point.y.encoded() == yBytes;
    zeroize(xBytes);
    zeroize(yBytes);
    if (!canonical)
        throw Failure();
    return point;
}

std::optional<QByteArray> P256Point::sum(const QByteArray &p, const QByteArray &q)
{
    using PP = P256HashToCurve::ProjectivePoint;
    const auto a = affine(p);
    const auto b = affine(q);
    const auto s = PP::sum(PP::lifted(a), PP::lifted(b)).affine();
    // Adding a point to its opposite gives no result, because the identity has no 65-byte form.
    // Bad input throws from affine() instead.
    if (!s)
        return std::nullopt;
    return encode(*s);
}

std::optional<QByteArray> P256Point::difference(const QByteArray &p, const QByteArray &q)
{
    using PP = P256HashToCurve::ProjectivePoint;
    auto negQ = affine(q);
    // The opposite of (x, y) is (x, -y), so p - q is computed as p + (-q). Equal inputs therefore
    // return nullopt.
    negQ.y = negQ.y.negated();
    const auto a = affine(p);
    const auto s = PP::sum(PP::lifted(a), PP::lifted(negQ)).affine();
    if (!s)
        return std::nullopt;
    return encode(*s);
}

} // namespace tovra
