/*
 * Exercises packet encryption, stream encryption and packet signing, partly through sona::Key and
 * partly through the C functions that take its raw pointer. Packet calls work on a const key and
 * start over each time, while stream calls move a position kept in the key, so stream tests give
 * each independent run a key of its own. Most tests derive their keys from a phrase and the shared
 * salt, so equal inputs can be compared byte for byte.
 */
#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <string>
#include <vector>

#include "sona.hpp"

namespace {

using Bytes = std::vector<uint8_t>;

std::string hex(const uint8_t *p, size_t n) {
    static const char digits[] = "0123456789abcdef";
    std::string s;
    for (size_t i = 0; i < n; ++i) s += {digits[p[i] >> 4], digits[p[i] & 15]};
    return s;
}

constexpr std::array<uint8_t, 16> kSalt = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15};

// Fixed vectors: peers of other builds must produce exactly these bytes.
TEST(Crypt, InteroperabilityVector) {
    const sona::Key key("sona test pass phrase", kSalt);
    ASSERT_TRUE(key);
    Bytes payload(20);
    for (int i = 0; i < 20; ++i) payload[i] = static_cast<uint8_t>(i * 11);
    Bytes cipher(20);
    key.encrypt_packet(payload, cipher);
    EXPECT_EQ(hex(cipher.data(), cipher.size()), "c1570efd6c6d1ade8a7b2394bc17197844745500");

    // The first 6 bytes are the content to sign, and the 4 zero bytes after them are room for the
    // signature; authenticate then takes all 10.
    Bytes packet = {0xC5, 0x00, 0x01, 0x10, 0x20, 0x30, 0, 0, 0, 0};
    ASSERT_TRUE(key.sign(packet, 6));
    EXPECT_EQ(hex(packet.data() + 6, 4), "c9e1e201");
    EXPECT_TRUE(key.authenticate(packet));
}

TEST(Crypt, SameInputsGiveTheSameKeyAndOtherSaltsAnother) {
    Bytes p = {1, 2, 3, 4, 5, 6, 7, 8, 9};
    auto cipher = [&](const sona::Key &k) {
        Bytes c(p.size());
        k.encrypt_packet(p, c);
        return c;
    };
    auto other_salt = kSalt;
    // One flipped bit, 15 becoming 14, must be enough to change the key.
    other_salt[15] ^= 1;
    const sona::Key a("phrase", kSalt), b("phrase", kSalt), c("phrase", other_salt), d("phrase"),
        e("phrase"), empty("");
    ASSERT_TRUE(a && b && c && d && e && empty);
    EXPECT_EQ(cipher(a), cipher(b));
    EXPECT_NE(cipher(a), cipher(c));
    EXPECT_EQ(cipher(d), cipher(e));
    EXPECT_NE(cipher(a), cipher(d));
    EXPECT_NE(cipher(empty), cipher(d));
    // A null phrase makes no key, whereas the empty phrase above makes a working one.
    EXPECT_EQ(sonacryptNewKey(nullptr, kSalt.data()), nullptr);

    Bytes signed_packet = {5, 6, 7, 0, 0, 0, 0};
    ASSERT_TRUE(a.sign(signed_packet, 3));
    EXPECT_TRUE(b.authenticate(signed_packet));
    EXPECT_FALSE(c.authenticate(signed_packet));
}

TEST(Crypt, PacketEncryptionIsFreshEveryCallAndInvertible) {
    const sona::Key key("phrase", kSalt);
    Bytes p(37);
    for (size_t i = 0; i < p.size(); ++i) p[i] = static_cast<uint8_t>(i);
    Bytes c1(37), c2(37), back(37);
    key.encrypt_packet(p, c1);
    key.encrypt_packet(p, c2);
    // No position carries over between calls, so a packet can be decrypted without regard to those
    // before it.
    EXPECT_EQ(c1, c2);
    EXPECT_NE(c1, p);
    key.decrypt_packet(c1, back);
    EXPECT_EQ(back, p);
    // In place, as the packet layer works.
    Bytes inplace = p;
    sonacryptEncryptPacket(inplace.data(), inplace.data(), 37, key.get());
    EXPECT_EQ(inplace, c1);
}

TEST(Crypt, StreamCallsChainLikeOneCall) {
    Bytes p(16);
    for (int i = 0; i < 16; ++i) p[i] = static_cast<uint8_t>(200 - i);
    sona::Key once("phrase", kSalt), split("phrase", kSalt), reader("phrase", kSalt);
    Bytes whole(16), parts(16), back(16);
    once.encrypt_stream(p, whole);
    split.encrypt_stream(std::span(p).first(5), std::span(parts).first(5));
    split.encrypt_stream(std::span(p).subspan(5), std::span(parts).subspan(5));
    EXPECT_EQ(parts, whole);
    // The reader cuts at 11 where the writer cut at 5: chunk borders need not match, only the
    // order of the bytes.
    reader.decrypt_stream(std::span(whole).first(11), std::span(back).first(11));
    reader.decrypt_stream(std::span(whole).subspan(11), std::span(back).subspan(11));
    EXPECT_EQ(back, p);
}

TEST(Crypt, NonPositiveCountsDoNothing) {
    sona::Key key("phrase", kSalt), fresh("phrase", kSalt);
    uint8_t b[8] = {1, 2, 3, 4, 5, 6, 7, 8}, copy[8];
    std::memcpy(copy, b, 8);
    for (int n : {0, -1}) {
        sonacryptEncryptPacket(b, b, n, key.get());
        sonacryptDecryptPacket(b, b, n, key.get());
        sonacryptEncryptStream(b, b, n, key.get());
        sonacryptDecryptStream(b, b, n, key.get());
        sonacryptSignPacket(b, n, key.get());
    }
    EXPECT_EQ(0, std::memcmp(b, copy, 8));
    // The stream fields did not move.
    Bytes x(8, 9), y(8), z(8);
    // Only key went through the empty stream calls, so equal output from both shows that its
    // position stayed at the start.
    key.encrypt_stream(x, y);
    fresh.encrypt_stream(x, z);
    EXPECT_EQ(y, z);
    // A count of 3 is shorter than the 4-byte signature alone, so it must be refused like the
    // counts below 1.
    for (int n : {-1, 0, 3}) EXPECT_EQ(sonacryptAuthenticatePacket(b, n, key.get()), 0) << n;
}

TEST(Crypt, SaltsDiffer) {
    auto a = sona::Salt::make(), b = sona::Salt::make();
    ASSERT_TRUE(a && b);
    EXPECT_NE(0, std::memcmp(a.get(), b.get(), 16));
}

}  // namespace
