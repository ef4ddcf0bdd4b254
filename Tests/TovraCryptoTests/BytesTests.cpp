/*
 * Checks the big-endian reader and writer and the hex and UUID helpers against hand-written byte
 * strings, so a change in field width or byte order shows up directly.
 */
#include "TestSupport.h"

#include "TovraCrypto/Bytes.h"

#include <gtest/gtest.h>

using namespace tovra;
using namespace tovra::test;

TEST(ByteReader, ReadsBigEndianAndFailsWithoutMoving)
{
    ByteReader short3(hex("010203"));
    EXPECT_EQ(errorOf([&] { short3.u32(); }), malformed("truncated"));
    // The failed four-byte read consumed nothing, so all three bytes are still there.
    EXPECT_EQ(short3.bytes(3), hex("010203"));
    EXPECT_EQ(errorOf([&] { short3.bytes(-1); }), malformed("truncated"));

    ByteReader r(hex("00000001" "0000000000000002"));
    EXPECT_EQ(r.u32(), 1u);
    EXPECT_EQ(r.u64(), 2u);
    EXPECT_TRUE(r.bytes(0).isEmpty());
    EXPECT_EQ(errorOf([&] { r.bytes(1); }), malformed("truncated"));

    const QByteArray big = QByteArray(10, 'x') + hex("2a");
    // Reading starts at index 10 of the 11 bytes, not at the start of the larger array.
    ByteReader slice(big.mid(10));
    EXPECT_EQ(slice.byte(), 0x2a);
}

TEST(ByteWriter, WritesFieldsInOrder)
{
    ByteWriter w;
    w.byte(1);
    w.u32(2);
    w.u64(3);
    // One length byte comes first, so aabb is written as 02aabb.
    w.shortBytes(hex("aabb"));
    EXPECT_EQ(w.data(), hex("01" "00000002" "0000000000000003" "02aabb"));
}

TEST(Bytes, HexAndUuid)
{
    EXPECT_EQ(Bytes::hex(hex("00ab0f")), "00ab0f");
    for (const char *text : {"00ab0f", "00AB0F", "00Ab0F"})
        EXPECT_EQ(Bytes::fromHex(QString::fromLatin1(text)), hex("00ab0f")) << text;
    EXPECT_EQ(Bytes::fromHex("abc"), std::nullopt);
    EXPECT_EQ(Bytes::fromHex("zz"), std::nullopt);
    // Empty text is valid and gives an empty array, unlike the nullopt for odd length or non-hex
    // digits.
    EXPECT_EQ(Bytes::fromHex(""), QByteArray());

    EXPECT_EQ(Bytes::uuid(QByteArray(15, 0)), std::nullopt);
    EXPECT_EQ(Bytes::uuid(QByteArray(17, 0)), std::nullopt);
    const auto id = Bytes::uuid(hex("00112233445566778899aabbccddeeff"));
    ASSERT_TRUE(id);
    EXPECT_EQ(Bytes::uuidText(*id), "00112233-4455-6677-8899-AABBCCDDEEFF");
    ByteWriter w;
    w.uuid(*id);
    EXPECT_EQ(w.data(), hex("00112233445566778899aabbccddeeff"));
}
