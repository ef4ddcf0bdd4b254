// Hashing bytes to a P-256 point (the RFC 9380 suite P256_XMD:SHA-256_SSWU_RO_) on a
// constant-time field element type of its own. Pure functions on values; any thread.
// No branch or table index in the field and point arithmetic depends on the values.
#pragma once

#include "TovraPlatform/AppError.h"

#include <QtCore/QByteArray>

#include <array>
#include <cstdint>
#include <exception>
#include <iosfwd>
#include <optional>

namespace tovra {

// An element of the P-256 base field in Montgomery form (x·2^256 mod p), always below p.
struct FieldElement {
    using Words = std::array<std::uint64_t, 4>; // least significant word first

    Words words{}; // Montgomery form

    // The Montgomery form of a big-endian integer of at most 64 bytes, reduced mod p.
    static FieldElement reducing(const std::uint8_t *bytes, std::size_t count);
    static FieldElement reducing(const QByteArray &bytes);
    // The plain value as 32 big-endian bytes.
    void encode(std::uint8_t out[32]) const;
    QByteArray encoded() const;
    // Low bit of the plain value.
    std::uint64_t sgn0() const;

    static const Words &modulus();
    static const FieldElement &one();
    static const FieldElement &zero();
    // Montgomery product a·b·2^-256 mod p of two four-word values.
    static Words montgomery(const Words &a, const Words &b);
    // Subtracts p once when value + carry·2^256 >= p; chosen by masks.
    static Words reduceOnce(const Words &value, std::uint64_t carry);
    // Raised to a public exponent (least significant word first).
    FieldElement power(const Words &exponent) const;
    FieldElement inverse() const; // 0 for 0

    friend FieldElement operator+(const FieldElement &a, const FieldElement &b);
    friend FieldElement operator-(const FieldElement &a, const FieldElement &b);
    friend FieldElement operator*(const FieldElement &a, const FieldElement &b);
    FieldElement negated() const;
    // All-ones when equal, else 0; no branch.
    static std::uint64_t equalMask(const FieldElement &a, const FieldElement &b);
    // b where mask is all-ones, a where it is 0.
    static FieldElement select(std::uint64_t mask, const FieldElement &a, const FieldElement &b);

    friend bool operator==(const FieldElement &, const FieldElement &) = default;
};

void PrintTo(const FieldElement &element, std::ostream *os);

// A P-256 public key: the checked 65-byte uncompressed encoding of a point on the curve.
class P256PublicKey {
public:
    // Throws P256Point::Failure(notAPoint) unless the bytes are a point on the curve.
    static P256PublicKey fromX963(const QByteArray &bytes);
    const QByteArray &x963Representation() const { return m_bytes; }
    friend bool operator==(const P256PublicKey &, const P256PublicKey &) = default;

private:
    QByteArray m_bytes;
};

struct P256HashToCurve {
    class Failure : public AppError {
    public:
        enum class Kind { emptyTag, tagTooLong, lengthTooLarge, identity };
        explicit Failure(Kind kind) : m_kind(kind) {}
        Kind kind() const { return m_kind; }
        const char *what() const noexcept override;
        friend bool operator==(const Failure &a, const Failure &b) { return a.m_kind == b.m_kind; }

    private:
        Kind m_kind;
    };

    struct AffinePoint {
        FieldElement x, y;
        friend bool operator==(const AffinePoint &, const AffinePoint &) = default;
    };

    struct ProjectivePoint {
        FieldElement x, y, z; // z = 0 is the point at infinity
        static ProjectivePoint lifted(const AffinePoint &p) { return {p.x, p.y, FieldElement::one()}; }
        // Complete addition (doubling and infinity need no special case).
        static ProjectivePoint sum(const ProjectivePoint &p, const ProjectivePoint &q);
        std::optional<AffinePoint> affine() const;
    };

    struct Points {
        FieldElement u0, u1;
        AffinePoint q0, q1, point;
    };

    static const FieldElement &a();
    static const FieldElement &b();
    static const FieldElement &z();

    // Throws Failure.
    static P256PublicKey hash(const QByteArray &message, const QByteArray &dst);
    // expand_message_xmd with SHA-256. Throws emptyTag, tagTooLong, lengthTooLarge in that order.
    static QByteArray expandMessageXMD(const QByteArray &message, const QByteArray &dst, int length);
    // REQUIRES: 96 uniform bytes. Throws identity when the mapped points sum to infinity.
    static Points points(const QByteArray &uniform);
    static AffinePoint mapToCurve(const FieldElement &u);
    static QByteArray digest(const QByteArray &bytes);
};

void PrintTo(const P256HashToCurve::AffinePoint &point, std::ostream *os);

struct P256Point {
    class Failure : public AppError {
    public:
        enum class Kind { notAPoint };
        explicit Failure(Kind kind = Kind::notAPoint) : m_kind(kind) {}
        Kind kind() const { return m_kind; }
        const char *what() const noexcept override { return "notAPoint"; }
        friend bool operator==(const Failure &a, const Failure &b) { return a.m_kind == b.m_kind; }

    private:
        Kind m_kind;
    };

    // The hashed point as 65 bytes (0x04 || x || y). Throws P256HashToCurve::Failure.
    static QByteArray hashToCurve(const QByteArray &message, const QByteArray &dst);
    // P + Q, nothing for the point at infinity. Throws Failure for an input that is no point.
    static std::optional<QByteArray> sum(const QByteArray &p, const QByteArray &q);
    // P − Q, nothing when P = Q.
    static std::optional<QByteArray> difference(const QByteArray &p, const QByteArray &q);
    // Reads an uncompressed encoding: 65 bytes, 0x04, on the curve, coordinates below p.
    static P256HashToCurve::AffinePoint affine(const QByteArray &encoded);
    static QByteArray encode(const P256HashToCurve::AffinePoint &point);
};

} // namespace tovra
