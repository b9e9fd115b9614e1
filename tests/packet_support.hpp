// Helpers for packet-level tests.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "sona.h"

namespace sona::test {

// Restores the process-wide settings after each test.
class PacketTest : public ::testing::Test {
protected:
    // Members are initialised in this order before any SetUp runs, so the settings are saved
    // before a test can change them, and a derived SetUp can already use both states.
    SonaSettings saved = sona_state;
    SonaEncState *enc = sonaNewEncState();
    SonaDecState *dec = sonaNewDecState();
    void TearDown() override {
        sona_state = saved;
        sonaDeleteEncState(enc);
        sonaDeleteDecState(dec);
    }
    // The result is cut to the returned length, so a refused block, which returns 0, gives an
    // empty vector.
    std::vector<uint8_t> encode(const std::vector<int16_t> &samples, const SonaKey *key = nullptr,
                                int capacity = 4096) {
        std::vector<uint8_t> packet(std::max(capacity, 0));
        const int n = sonaPacketEncode(packet.data(), static_cast<int>(samples.size()),
                                       samples.data(), capacity, key, enc);
        packet.resize(n);
        return packet;
    }
    // Takes the packet by value, so the caller's bytes stay unchanged whatever decoding does to
    // its buffer.
    std::vector<int16_t> decode(std::vector<uint8_t> packet, const SonaKey *key = nullptr,
                                int capacity = 8192) {
        std::vector<int16_t> out(std::max(capacity, 0));
        const int n = sonaPacketDecode(packet.data(), static_cast<int>(packet.size()), out.data(),
                                       capacity, key, dec);
        out.resize(n);
        return out;
    }
};

}  // namespace sona::test
