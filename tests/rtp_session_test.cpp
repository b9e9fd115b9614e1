// RTP sessions: the header a sending session writes, the payload formats
// in both directions, refusals that leave a session as it was, and a
// change of sender.
#include <gtest/gtest.h>

#include <cmath>
#include <memory>

#include "robustness_support.hpp"
#include "rtp_support.hpp"
#include "sona.hpp"

namespace {

using namespace sona::test;

// Sona's header: the first byte and, with sequence numbers, two more.
size_t sona_header(const Bytes &p) { return p[0] & SONA_PACKET_SEQUENCE ? 3 : 1; }

// The values expected here, sequence 1000, timestamp 5000 and SSRC 0x11223344, are those
// fixed_config sets. They make the output predictable, and the other sending tests count on from
// them.
TEST(RtpSend, WritesVersionMarkerSequenceTimestampAndSsrc) {
    auto send = make(fixed_config(SONA_RTP_SEND, SONA_CODEC_ULAW));
    ASSERT_TRUE(send);
    EXPECT_EQ(sonaRtpSessionSsrc(send.get()), 0x11223344u);
    const auto packets = sona_packets(SONA_CODEC_ULAW, 2);
    const Bytes first = to_rtp(send.get(), packets[0]);
    const Bytes second = to_rtp(send.get(), packets[1]);
    // 12 bytes of RTP header without CSRCs or extension, then 160 samples of mu-law at one byte
    // each.
    ASSERT_EQ(first.size(), 12u + 160u);
    ASSERT_EQ(second.size(), 12u + 160u);
    EXPECT_EQ(first[0], 0x80);                     // version 2, nothing else
    EXPECT_EQ(first[1], 0x80 | SONA_RTP_PT_PCMU);  // marker on the first packet
    EXPECT_EQ(second[1], SONA_RTP_PT_PCMU);
    EXPECT_EQ(be16(&first[2]), 1000);
    EXPECT_EQ(be16(&second[2]), 1001);
    EXPECT_EQ(be32(&first[4]), 5000u);
    // The timestamp counts samples, not packets: the first packet held 160, so the second starts
    // at 5000 + 160.
    EXPECT_EQ(be32(&second[4]), 5160u);
    EXPECT_EQ(be32(&first[8]), 0x11223344u);
    // Only the headers differ: Sona's 3 bytes are dropped, RTP's 12 take their place, and the
    // payload is copied unchanged.
    EXPECT_TRUE(std::equal(first.begin() + 12, first.end(), packets[0].begin() + 3));
}

TEST(RtpSend, RandomSsrcSequenceAndTimestampDiffer) {
    // sonaRtpInitConfig is used instead of fixed_config, so the sessions choose their own starting
    // values.
    SonaRtpConfig c;
    sonaRtpInitConfig(&c, SONA_RTP_SEND, SONA_CODEC_GSM);
    auto a = make(c), b = make(c);
    ASSERT_TRUE(a && b);
    const auto packets = sona_packets(SONA_CODEC_GSM, 1);
    const Bytes ra = to_rtp(a.get(), packets[0]), rb = to_rtp(b.get(), packets[0]);
    ASSERT_FALSE(ra.empty());
    // Bytes 2 to 11 hold sequence number, timestamp and SSRC, 80 bits in all, so an equal pair by
    // chance is out of the question. The first two bytes are the same in both sessions.
    EXPECT_FALSE(std::equal(ra.begin() + 2, ra.begin() + 12, rb.begin() + 2));
}

// Every codec of the build with a payload format: Sona's payload arrives as
// it left, the timestamp moves by the samples on the format's clock (six
// times for narrowband Opus, half for G.722), and the decoder takes the result.
TEST(RtpPayload, EveryCodecRoundTrips) {
    for (int codec : codecs_with_packets()) {
        SonaRtpFormat format{};
        // Codecs without an RTP payload format are passed over.
        if (!sonaRtpFormatOf(codec, &format)) continue;
        SCOPED_TRACE(codec_test_name(codec));
        auto send = make(fixed_config(SONA_RTP_SEND, codec));
        auto receive = make(fixed_config(SONA_RTP_RECEIVE, codec));
        ASSERT_TRUE(send && receive);
        // A decoder carries state from packet to packet, so the original and the converted stream
        // each need one of their own; sharing would mix the two histories.
        SonaDecState *direct = sonaNewDecState();
        SonaDecState *via_rtp = sonaNewDecState();
        uint32_t expected_timestamp = 5000;
        for (const Bytes &packet : sona_packets(codec, 6)) {
            const Bytes rtp = to_rtp(send.get(), packet);
            ASSERT_FALSE(rtp.empty());
            EXPECT_EQ(rtp[1] & 0x7F, format.payload_type);
            EXPECT_EQ(be32(&rtp[4]), expected_timestamp);
            const Received got = from_rtp(receive.get(), rtp);
            ASSERT_EQ(got.status, SONA_RTP_OK) << sonaRtpStatusText(got.status);
            // What comes out has the 3-byte header with a sequence number even if the packet that
            // went in had only the 1-byte form. That is why the two payloads are compared from
            // different offsets.
            EXPECT_EQ(got.packet[0], codec | SONA_PACKET_SEQUENCE);
            EXPECT_TRUE(std::equal(got.packet.begin() + 3, got.packet.end(),
                                   packet.begin() + static_cast<long>(sona_header(packet)),
                                   packet.end()));
            EXPECT_EQ(got.packet.size() - 3, packet.size() - sona_header(packet));
            EXPECT_EQ(got.info.codec, codec);
            EXPECT_TRUE(
                sonaPacketIsVoice(got.packet.data(), static_cast<int32_t>(got.packet.size())));
            SonaCodecInfo info{};
            ASSERT_TRUE(sonaCodecInfo(codec, &info));
            // Sets the expectation for the next packet. Narrowband Opus with 160 samples gives 160
            // * 48000 / 8000 = 960, G.722 with 320 gives 320 * 8000 / 16000 = 160. The product is
            // taken in 64 bits and multiplied before dividing, so nothing is lost to rounding
            // early.
            expected_timestamp += static_cast<uint32_t>(int64_t{got.info.samples} *
                                                        format.clock_rate / info.sample_rate);
            std::vector<int16_t> a(SONA_MAX_BLOCK_SAMPLES * 2), b(a.size());
            // Decoding works on copies, so it cannot alter the packets the test still compares.
            Bytes copy = packet, converted = got.packet;
            const int na =
                sonaPacketDecode(copy.data(), static_cast<int32_t>(copy.size()), a.data(),
                                 static_cast<int32_t>(a.size()), nullptr, direct);
            const int nb =
                sonaPacketDecode(converted.data(), static_cast<int32_t>(converted.size()), b.data(),
                                 static_cast<int32_t>(b.size()), nullptr, via_rtp);
            EXPECT_GT(na, 0);
            EXPECT_EQ(na, nb);
            // ADPCM codes come two to a byte, so the count from the RTP side is even, while the
            // decoder may give an odd one: 161 decoded samples would be expected as 160.
            EXPECT_EQ(got.info.samples, codec == SONA_CODEC_ADPCM ? na & ~1 : na);
        }
        sonaDeleteDecState(direct);
        sonaDeleteDecState(via_rtp);
    }
}

// 20 ms of each codec moves the timestamp by 20 ms of its format's clock:
// 160 for G.722 (16000 samples/s on an 8 kHz clock), 960 for every Opus on
// its 48 kHz clock; skipped samples and comfort noise count alike.
TEST(RtpPayload, TwentyMillisecondsOnEachFormatsClock) {
    // The block is in samples at the codec's own rate and the ticks are in the RTP clock; both
    // columns stand for the same 20 ms.
    const struct {
        int codec, block;
        uint32_t ticks;
    } cases[] = {{SONA_CODEC_ULAW, 160, 160},
                 {SONA_CODEC_OPUS, 160, 960},
                 {SONA_CODEC_OPUS_WB, 320, 960},
                 {SONA_CODEC_OPUS_FB, 960, 960},
                 {SONA_CODEC_G722, 320, 160}};
    for (const auto &c : cases) {
        if (!sonaCodecInfo(c.codec, nullptr)) continue;
        SCOPED_TRACE(codec_test_name(c.codec));
        auto send = make(fixed_config(SONA_RTP_SEND, c.codec));
        auto receive = make(fixed_config(SONA_RTP_RECEIVE, c.codec));
        const auto packets = sona_packets(c.codec, 2, c.block);
        const Bytes first = to_rtp(send.get(), packets[0]);
        const Bytes second = to_rtp(send.get(), packets[1]);
        ASSERT_FALSE(first.empty());
        EXPECT_EQ(be32(&second[4]) - be32(&first[4]), c.ticks);
        EXPECT_EQ(from_rtp(receive.get(), first).info.samples, c.block);
        // The skip is given in samples of the codec, not in ticks, and has to be scaled like a
        // packet: 320 for G.722 moves the timestamp by 160.
        sonaRtpSkip(send.get(), c.block);
        // Comfort noise where the session has it; else (Opus) the silence
        // only moves the timestamp on.
        const Bytes noise = to_rtp(send.get(), silence_packet(9, static_cast<int16_t>(c.block)));
        if (!noise.empty()) {
            // Two blocks lie between the second packet's start and the noise: the packet itself
            // and the skipped block.
            EXPECT_EQ(be32(&noise[4]) - be32(&second[4]), 2 * c.ticks);
        }
        const Bytes third = to_rtp(send.get(), sona_packets(c.codec, 1, c.block)[0]);
        // The silence counts as a third block whether or not it made a packet. For Opus that is 3
        // * 960 = 2880 ticks, for G.722 3 * 160 = 480.
        EXPECT_EQ(be32(&third[4]) - be32(&second[4]), 3 * c.ticks);
    }
}

// DVI4 carries the IMA ADPCM state in four bytes, the last reserved; the
// codes are packed first sample high, as Sona's are.
TEST(RtpPayload, Dvi4HeaderHasItsReservedByte) {
    auto send = make(fixed_config(SONA_RTP_SEND, SONA_CODEC_ADPCM));
    // The third packet is used, when the encoder has two blocks behind it, so the state in the
    // header need not be the one it started with.
    const Bytes packet = sona_packets(SONA_CODEC_ADPCM, 3)[2];
    const Bytes rtp = to_rtp(send.get(), packet);
    // Sona's 3 header bytes go and the 12 of RTP come; the payload grows by one because DVI4 has 4
    // bytes of state where Sona has 3.
    ASSERT_EQ(rtp.size(), 12 + packet.size() - 3 + 1);
    EXPECT_EQ(rtp[1] & 0x7F, SONA_RTP_PT_DVI4);
    // Bytes 3 to 5 of the Sona packet, the state, land at 12 to 14. The reserved byte at 15 is put
    // in between, so the codes start at 6 on one side and at 16 on the other.
    EXPECT_TRUE(std::equal(packet.begin() + 3, packet.begin() + 6, rtp.begin() + 12));
    EXPECT_EQ(rtp[15], 0);
    EXPECT_TRUE(std::equal(packet.begin() + 6, packet.end(), rtp.begin() + 16));
    // A receiver ignores the reserved byte.
    auto receive = make(fixed_config(SONA_RTP_RECEIVE, SONA_CODEC_ADPCM));
    Bytes marked = rtp;
    // A nonzero reserved byte from another sender must not cause a refusal or show up in the
    // converted packet.
    marked[15] = 0x5A;
    const Received got = from_rtp(receive.get(), marked);
    ASSERT_EQ(got.status, SONA_RTP_OK);
    EXPECT_TRUE(std::equal(got.packet.begin() + 3, got.packet.end(), packet.begin() + 3));
}

TEST(RtpPayload, SilenceBecomesComfortNoiseAndBack) {
    // sona_state is shared by the whole program and is changed near the end of this test, so it is
    // saved here and put back. No ASSERT stands between the change and the restoring, which an
    // early return would skip.
    const SonaSettings saved = sona_state;
    auto send = make(fixed_config(SONA_RTP_SEND, SONA_CODEC_GSM));
    auto receive = make(fixed_config(SONA_RTP_RECEIVE, SONA_CODEC_GSM));
    const auto voice = sona_packets(SONA_CODEC_GSM, 4, 320);
    // The receiver has to see a voice packet first: comfort noise carries a level but no length,
    // and the length of the last voice packet is used for it.
    EXPECT_FALSE(from_rtp(receive.get(), to_rtp(send.get(), voice[0])).packet.empty());
    const Bytes cn = to_rtp(send.get(), silence_packet(1, 480));
    // The 12 header bytes and a single byte with the noise level.
    ASSERT_EQ(cn.size(), 13u);
    EXPECT_EQ(cn[1], SONA_RTP_PT_CN);  // no marker on comfort noise
    // Noise uniform over +-304 has an RMS of 175.5: 45.4 dB below full scale.
    EXPECT_EQ(cn[12], 45);
    const Received silence = from_rtp(receive.get(), cn);
    ASSERT_EQ(silence.status, SONA_RTP_OK);
    EXPECT_EQ(silence.info.codec, SONA_CODEC_SILENCE);
    // As long as the last voice packet, in the shape of a Sona silence packet.
    EXPECT_EQ(silence.info.samples, 320);
    // 3 bytes of header and 2 with the number of samples, high byte first. The 480 samples that
    // were sent as silence are not known to the receiver, so it says 320.
    EXPECT_EQ(silence.packet.size(), 5u);
    EXPECT_EQ(silence.packet[0], SONA_CODEC_SILENCE | SONA_PACKET_SEQUENCE);
    EXPECT_EQ(be16(&silence.packet[3]), 320);
    EXPECT_TRUE(sonaPacketIsVoice(silence.packet.data(), 5));
    // The level travels in whole decibels, 45 for 45.4, so it comes back about 0.4 dB off; 0.6
    // leaves a little room beyond the half decibel that rounding can cost.
    EXPECT_NEAR(20 * std::log10(silence.info.noise_level / 304.0), 0, 0.6);
    // The timestamp moved over the silence, and speech starts a talkspurt.
    const Bytes next = to_rtp(send.get(), voice[1]);
    EXPECT_EQ(next[1], 0x80 | SONA_RTP_PT_GSM);
    // 320 samples of the first voice packet and 480 of silence, so the packet starts at 5800.
    EXPECT_EQ(be32(&next[4]), 5000u + 320 + 480);
    // A louder setting gives a smaller -dBov.
    sona_state.noise_level = 3000;
    // 3000 / sqrt(3) is an RMS of 1732, which is 25.5 dB below 32767 and rounds to 26.
    EXPECT_EQ(to_rtp(send.get(), silence_packet(3, 160))[12], 26);
    sona_state = saved;
}

TEST(RtpPayload, ComfortNoiseLevelsMapBothWays) {
    auto receive = make(fixed_config(SONA_RTP_RECEIVE, SONA_CODEC_ULAW));
    // Uniform noise at full scale is 4.8 dB below a full-scale square wave:
    // louder levels give the loudest noise.
    for (int level : {0, 4, 20, 45, 90, 127}) {
        // A comfort noise packet built by hand: version 2, type 13, timestamp 0, one SSRC for all
        // and the level as the only payload byte. The level also serves as sequence number, so the
        // numbers rise from packet to packet.
        Bytes cn = {0x80,
                    SONA_RTP_PT_CN,
                    0,
                    static_cast<uint8_t>(level),
                    0,
                    0,
                    0,
                    0,
                    1,
                    2,
                    3,
                    4,
                    static_cast<uint8_t>(level)};
        const Received got = from_rtp(receive.get(), cn);
        ASSERT_EQ(got.status, SONA_RTP_OK) << level;
        // Uniform noise between -n and n has an RMS of n / sqrt(3); this turns the peak value in
        // noise_level into what the level in the packet describes.
        const double rms = got.info.noise_level / std::sqrt(3.0);
        if (level < 5) {
            // Level 4 would need a peak of about 35800, more than 16 bits hold, so the result has
            // to stop at 32767 and not wrap.
            EXPECT_EQ(got.info.noise_level, 32767) << level;
        } else if (level < 80) {
            EXPECT_NEAR(-20 * std::log10(rms / 32767), level, 0.5) << level;
        } else {
            // At level 90 the peak is below 2, where one step of an integer is several decibels,
            // so only a small value is asked for.
            EXPECT_LE(got.info.noise_level, 2) << level;
        }
    }
}

TEST(RtpPayload, OpusSilenceOnlyMovesTheTimestamp) {
    if (!sonaCodecInfo(SONA_CODEC_OPUS, nullptr)) GTEST_SKIP() << "no Opus in this build";
    auto send = make(fixed_config(SONA_RTP_SEND, SONA_CODEC_OPUS));
    const auto voice = sona_packets(SONA_CODEC_OPUS, 2);
    const Bytes first = to_rtp(send.get(), voice[0]);
    EXPECT_EQ(first[1] & 0x7F, 111);
    Bytes out(100);
    int32_t n = -1;
    const Bytes silence = silence_packet(1, 160);
    // Called directly because the status matters here: success with a length of 0 means there is
    // nothing to send, so a host has to look at the length as well. The -1 set before shows that
    // the 0 was written.
    EXPECT_EQ(sonaRtpFromSona(send.get(), silence.data(), 5, 0, out.data(), 100, &n), SONA_RTP_OK);
    EXPECT_EQ(n, 0);
    const Bytes next = to_rtp(send.get(), voice[1]);
    // The voice packet and the silence are 160 samples each, 960 ticks each on the 48 kHz clock:
    // 5000 + 1920.
    EXPECT_EQ(be32(&next[4]), 5000u + 6 * 160 + 6 * 160);
    EXPECT_EQ(next[1], 0x80 | 111);
    // No packet went out for the silence, so no sequence number may be used up; a gap would look
    // like a lost packet to the receiver.
    EXPECT_EQ(be16(&next[2]), 1001);
}

TEST(RtpSend, SkipMovesTheTimestampAndMarksTheNextPacket) {
    auto send = make(fixed_config(SONA_RTP_SEND, SONA_CODEC_ULAW));
    const auto packets = sona_packets(SONA_CODEC_ULAW, 2);
    to_rtp(send.get(), packets[0]);
    sonaRtpSkip(send.get(), 800);
    const Bytes next = to_rtp(send.get(), packets[1]);
    // One packet of 160 samples and the 800 skipped give 5960. The mu-law clock runs at the sample
    // rate, so samples and ticks are the same here.
    EXPECT_EQ(be32(&next[4]), 5000u + 160 + 800);
    EXPECT_EQ(next[1], 0x80 | SONA_RTP_PT_PCMU);
    // The skip changes only the time, not the numbering: the next packet still follows 1000.
    EXPECT_EQ(be16(&next[2]), 1001);
}

// A refused Sona packet leaves the sequence number and timestamp alone.
TEST(RtpSend, RefusalsSayWhyAndChangeNothing) {
    const Bytes gsm = sona_packets(SONA_CODEC_GSM, 1)[0];
    Bytes signed_packet = gsm;
    signed_packet[0] |= SONA_PACKET_SIGNED;
    Bytes cut = gsm;
    // One byte less leaves 32 of the 33 bytes of a GSM frame.
    cut.pop_back();
    const Bytes ulaw = sona_packets(SONA_CODEC_ULAW, 1)[0];
    // The capacity is set apart from the packet for the sake of one case: 12 + 32 is a byte short
    // of the 12 + 33 that the GSM packet needs as RTP. The other cases have plenty of room, so
    // they fail for the reason in their name.
    const struct {
        const char *what;
        Bytes packet;
        int32_t capacity;
        SonaRtpStatus status;
    } cases[] = {
        {"empty", {}, 1500, SONA_RTP_SHORT},
        {"header cut",
         {static_cast<uint8_t>(SONA_CODEC_GSM | SONA_PACKET_SEQUENCE), 0},
         1500,
         SONA_RTP_SHORT},
        {"signed", signed_packet, 1500, SONA_RTP_NOT_CONVERTIBLE},
        {"other codec", ulaw, 1500, SONA_RTP_NOT_CONVERTIBLE},
        {"part of a frame", cut, 1500, SONA_RTP_BAD_PAYLOAD},
        {"no room", gsm, 12 + 32, SONA_RTP_NO_ROOM},
        {"silence of 0 samples", silence_packet(0, 0), 1500, SONA_RTP_BAD_PAYLOAD},
    };
    // One session takes all the refusals in a row, so any change one of them makes would still
    // show in the good packet at the end.
    auto send = make(fixed_config(SONA_RTP_SEND, SONA_CODEC_GSM));
    const uint8_t nothing = 0;
    for (const auto &c : cases) {
        Bytes out(1500);
        int32_t n = -7;
        // The data pointer of an empty vector may be null. Pointing at a real byte makes sure that
        // the length of 0 is what is refused.
        const uint8_t *bytes = c.packet.empty() ? &nothing : c.packet.data();
        EXPECT_EQ(sonaRtpFromSona(send.get(), bytes, static_cast<int32_t>(c.packet.size()), 0,
                                  out.data(), c.capacity, &n),
                  c.status)
            << c.what;
        // The length is written only on success; after a refusal the caller's value must stand.
        EXPECT_EQ(n, -7) << c.what;
    }
    int32_t n = 0;
    Bytes out(1500);
    EXPECT_EQ(sonaRtpFromSona(nullptr, gsm.data(), 36, 0, out.data(), 1500, &n),
              SONA_RTP_BAD_ARGUMENT);
    auto receive = make(fixed_config(SONA_RTP_RECEIVE, SONA_CODEC_GSM));
    // A session works in one direction only: a receiving one refuses to send, whatever the packet.
    EXPECT_EQ(sonaRtpFromSona(receive.get(), gsm.data(), 36, 0, out.data(), 1500, &n),
              SONA_RTP_BAD_ARGUMENT);
    const Bytes first = to_rtp(send.get(), gsm);
    // Sequence, timestamp and marker are those of a first packet, so none of the refusals above
    // moved the session on.
    EXPECT_EQ(be16(&first[2]), 1000);
    EXPECT_EQ(be32(&first[4]), 5000u);
    EXPECT_EQ(first[1], 0x80 | SONA_RTP_PT_GSM);
}

// Writes the 12 fixed header bytes, high byte first. The caller gives the first two bytes whole,
// so first holds version, padding, extension and CSRC count, and pt may carry the marker bit, as
// in 0x83. Whatever follows the fixed header, CSRCs and extension included, goes into rest.
Bytes rtp_packet(uint8_t first, uint8_t pt, uint16_t seq, uint32_t ts, uint32_t ssrc,
                 const Bytes &rest) {
    // Sized once and filled in place: g++ 12 misreads an insert after a
    // list initialisation as out of bounds.
    Bytes p(12 + rest.size());
    const uint8_t header[12] = {first,
                                pt,
                                static_cast<uint8_t>(seq >> 8),
                                static_cast<uint8_t>(seq),
                                static_cast<uint8_t>(ts >> 24),
                                static_cast<uint8_t>(ts >> 16),
                                static_cast<uint8_t>(ts >> 8),
                                static_cast<uint8_t>(ts),
                                static_cast<uint8_t>(ssrc >> 24),
                                static_cast<uint8_t>(ssrc >> 16),
                                static_cast<uint8_t>(ssrc >> 8),
                                static_cast<uint8_t>(ssrc)};
    std::copy(std::begin(header), std::end(header), p.begin());
    std::copy(rest.begin(), rest.end(), p.begin() + 12);
    return p;
}

// Each refused packet is followed by a good one, whose result must be what a
// session that never saw the refused packet gives.
TEST(RtpReceive, RefusalsSayWhyAndChangeNothing) {
    const Bytes frame = sona_packets(SONA_CODEC_GSM, 1)[0];
    // The bare GSM frame of 33 bytes, without Sona's 3-byte header, as it stands in an RTP packet.
    const Bytes gsm(frame.begin() + 3, frame.end());
    Bytes padded_zero = gsm;
    // With the padding bit set, the last byte says how many bytes to drop, itself included. So 0
    // is impossible, and 200 is more than the 33 bytes there are.
    padded_zero.back() = 0;
    Bytes padded_long = gsm;
    padded_long.back() = 200;
    // The first byte makes many of the cases: 0x8F announces 15 CSRCs, 60 bytes, where 20 follow,
    // and 0x90 an extension whose header asks for 9 words, 36 bytes, where 4 are left. In "no
    // room" the capacity of 3 + 32 is one byte short, and "too long" has room for 4000, so there
    // the length itself must be the reason.
    const struct {
        const char *what;
        Bytes rtp;
        int32_t capacity;
        SonaRtpStatus status;
    } cases[] = {
        {"11 bytes", Bytes(11, 0x80), 1500, SONA_RTP_SHORT},
        {"version 1", rtp_packet(0x40, 3, 7, 0, 9, gsm), 1500, SONA_RTP_BAD_VERSION},
        {"version 0", rtp_packet(0x00, 3, 7, 0, 9, gsm), 1500, SONA_RTP_BAD_VERSION},
        {"PCMA", rtp_packet(0x80, 8, 7, 0, 9, gsm), 1500, SONA_RTP_UNKNOWN_PAYLOAD_TYPE},
        {"RTCP", rtp_packet(0x80, 200, 7, 0, 9, gsm), 1500, SONA_RTP_UNKNOWN_PAYLOAD_TYPE},
        {"CSRCs past the end", rtp_packet(0x8F, 3, 7, 0, 9, Bytes(20, 0)), 1500, SONA_RTP_SHORT},
        {"extension past the end", rtp_packet(0x90, 3, 7, 0, 9, {0xBE, 0xDE, 0, 9, 0, 0, 0, 0}),
         1500, SONA_RTP_SHORT},
        {"no payload", rtp_packet(0x80, 3, 7, 0, 9, {}), 1500, SONA_RTP_BAD_PAYLOAD},
        {"part of a frame", rtp_packet(0x80, 3, 7, 0, 9, Bytes(gsm.begin(), gsm.end() - 1)), 1500,
         SONA_RTP_BAD_PAYLOAD},
        {"padding of 0", rtp_packet(0xA0, 3, 7, 0, 9, padded_zero), 1500, SONA_RTP_BAD_PAYLOAD},
        {"padding past the payload", rtp_packet(0xA0, 3, 7, 0, 9, padded_long), 1500,
         SONA_RTP_BAD_PAYLOAD},
        {"no room", rtp_packet(0x80, 3, 7, 0, 9, gsm), 3 + 32, SONA_RTP_NO_ROOM},
        {"too long", rtp_packet(0x80, 0, 7, 0, 9, Bytes(1500, 0xFF)), 4000, SONA_RTP_TOO_LONG},
    };
    auto receive = make(fixed_config(SONA_RTP_RECEIVE, SONA_CODEC_GSM));
    // The twin gets only the good packets and is the measure of what the other session should
    // give.
    auto twin = make(fixed_config(SONA_RTP_RECEIVE, SONA_CODEC_GSM));
    // Far from the sequence number 7 of the refused packets, so a session that had taken one of
    // them would be thrown off.
    uint16_t seq = 40000;
    for (const auto &c : cases) {
        Bytes out(4000);
        int32_t n = -7;
        EXPECT_EQ(sonaRtpToSona(receive.get(), c.rtp.data(), static_cast<int32_t>(c.rtp.size()), 0,
                                out.data(), c.capacity, &n, nullptr),
                  c.status)
            << c.what;
        EXPECT_EQ(n, -7) << c.what;
        // The next good packet comes from another sender than the refused one
        // named: had the session taken it, this would be a new stream.
        const Bytes good = rtp_packet(0x80, 3, seq, seq * 160u, 0xABCDEF01, gsm);
        // Both sessions get the same time, 20000 further with each packet. The product starts at
        // 800000000 and so stays within a 32-bit int.
        const Received a = from_rtp(receive.get(), good, seq * 20000);
        const Received b = from_rtp(twin.get(), good, seq * 20000);
        ++seq;
        ASSERT_EQ(a.status, SONA_RTP_OK) << c.what;
        EXPECT_EQ(a.packet, b.packet) << c.what;
        // True for the first good packet and false afterwards, if no refused packet started a
        // stream in between.
        EXPECT_EQ(a.info.new_stream, b.info.new_stream) << c.what;
    }
}

TEST(RtpReceive, CsrcsExtensionAndPaddingAreSkipped) {
    const Bytes frame = sona_packets(SONA_CODEC_GSM, 1)[0];
    const Bytes gsm(frame.begin() + 3, frame.end());
    // The CSRCs take 8 bytes. The extension has a 4-byte header whose last two bytes give its
    // length in words, here 1, so 4 more bytes follow.
    Bytes rest = {0,    0,    0, 1, 0,    0,    0, 2,   // two CSRCs
                  0xBE, 0xDE, 0, 1, 0x10, 0xAA, 0, 0};  // a one-word extension
    rest.insert(rest.end(), gsm.begin(), gsm.end());
    // The last byte is the count and includes itself, so 3 removes the two zeros and the 3.
    rest.insert(rest.end(), {0, 0, 3});  // three bytes of padding
    auto receive = make(fixed_config(SONA_RTP_RECEIVE, SONA_CODEC_GSM));
    // 0xB2 is version 2 with the padding and extension bits and a CSRC count of 2; 0x83 is the
    // marker bit with type 3, GSM.
    const Received got = from_rtp(receive.get(), rtp_packet(0xB2, 0x83, 500, 0, 9, rest));
    ASSERT_EQ(got.status, SONA_RTP_OK) << sonaRtpStatusText(got.status);
    // The sequence number 500 is 0x01F4, high byte first; on the first packet of a stream it is
    // passed on as it came.
    Bytes expected = {SONA_CODEC_GSM | SONA_PACKET_SEQUENCE, 0x01, 0xF4};
    expected.insert(expected.end(), gsm.begin(), gsm.end());
    EXPECT_EQ(got.packet, expected);
    EXPECT_EQ(got.info.marker, 1);
    EXPECT_EQ(got.info.samples, 160);
}

TEST(RtpReceive, PayloadTypesMapAsTheHostSays) {
    const Bytes ulaw(160, 0xFF);
    auto receive = make(fixed_config(SONA_RTP_RECEIVE, SONA_CODEC_ULAW));
    EXPECT_EQ(from_rtp(receive.get(), rtp_packet(0x80, 120, 1, 0, 9, ulaw)).status,
              SONA_RTP_UNKNOWN_PAYLOAD_TYPE);
    EXPECT_EQ(sonaRtpSetPayloadType(receive.get(), 120, SONA_CODEC_ULAW), 1);
    // The very packet that was refused before the mapping, with the same sequence number, is taken
    // after it: the refusal did not count it as seen.
    const Received got = from_rtp(receive.get(), rtp_packet(0x80, 120, 1, 0, 9, ulaw));
    EXPECT_EQ(got.status, SONA_RTP_OK);
    EXPECT_EQ(got.info.codec, SONA_CODEC_ULAW);
    // Codec 0 takes a mapping away, even the one for the session's own codec.
    EXPECT_EQ(sonaRtpSetPayloadType(receive.get(), 0, 0), 1);
    EXPECT_EQ(from_rtp(receive.get(), rtp_packet(0x80, 0, 2, 0, 9, ulaw)).status,
              SONA_RTP_UNKNOWN_PAYLOAD_TYPE);
    // Payload types have 7 bits, so 127 is the last one; the next line fails on a codec without a
    // format instead.
    EXPECT_EQ(sonaRtpSetPayloadType(receive.get(), 128, SONA_CODEC_ULAW), 0);
    EXPECT_EQ(sonaRtpSetPayloadType(receive.get(), 96, 63), 0);
    auto send = make(fixed_config(SONA_RTP_SEND, SONA_CODEC_ULAW));
    // A sending session has no table of incoming types to change.
    EXPECT_EQ(sonaRtpSetPayloadType(send.get(), 96, SONA_CODEC_ULAW), 0);
}

// A new sender's stream goes on where the old one stopped, though its
// sequence numbers are lower: every packet decodes.
TEST(RtpReceive, ChangeOfSsrcRestartsCleanly) {
    // All 40 packets come from one run of the encoder and only the sender changes after 20, so the
    // decoder should notice nothing.
    const auto packets = sona_packets(SONA_CODEC_GSM, 40);
    SonaRtpConfig a = fixed_config(SONA_RTP_SEND, SONA_CODEC_GSM, 0xAAAA0001);
    a.first_sequence = 30000;
    SonaRtpConfig b = fixed_config(SONA_RTP_SEND, SONA_CODEC_GSM, 0xBBBB0002);
    // The first sender ends at 30019 and the second begins at 29990, so numbers passed on
    // unchanged would go backwards and look like old packets.
    b.first_sequence = 29990;
    auto sender_a = make(a), sender_b = make(b);
    auto receive = make(fixed_config(SONA_RTP_RECEIVE, SONA_CODEC_GSM));
    SonaDecState *dec = sonaNewDecState();
    uint16_t last = 0;
    for (int i = 0; i < 40; ++i) {
        SCOPED_TRACE(i);
        Received got =
            from_rtp(receive.get(), to_rtp((i < 20 ? sender_a : sender_b).get(), packets[i]));
        ASSERT_EQ(got.status, SONA_RTP_OK);
        // The flag is up only on the packet that opens a stream: the very first one and the first
        // from the second sender.
        EXPECT_EQ(got.info.new_stream, i == 0 || i == 20 ? 1 : 0);
        EXPECT_EQ(got.info.ssrc, i < 20 ? 0xAAAA0001u : 0xBBBB0002u);
        const uint16_t seq = be16(&got.packet[1]);
        if (i > 0) {
            // Sona's numbering goes on across the change, from 30019 to 30020 here, whatever
            // number the RTP packet had. The cast makes the comparison hold where 65535 is
            // followed by 0.
            EXPECT_EQ(seq, static_cast<uint16_t>(last + 1));
        }
        last = seq;
        std::vector<int16_t> out(SONA_MAX_BLOCK_SAMPLES);
        // Every packet must give its full 160 samples, which a decoder that took one for late or
        // repeated would not do.
        EXPECT_EQ(sonaPacketDecode(got.packet.data(), static_cast<int32_t>(got.packet.size()),
                                   out.data(), SONA_MAX_BLOCK_SAMPLES, nullptr, dec),
                  160);
    }
    sonaDeleteDecState(dec);
}

TEST(RtpFormat, NamesMapToCodecs) {
    // Names match in either case, but the clock must fit: PCMU at 16000 is no codec. For Opus only
    // maxplaybackrate decides and sprop-maxcapturerate does not; a rate of 12000 goes to the
    // wideband codec. A Codec 2 format needs its mode, matched whole, so "mode=32000" must not
    // pass for a mode it merely begins with.
    const struct {
        const char *name;
        int clock;
        const char *fmtp;
        int codec;
    } cases[] = {
        {"PCMU", 8000, nullptr, SONA_CODEC_ULAW},
        {"pcmu", 8000, nullptr, SONA_CODEC_ULAW},
        {"PCMU", 16000, nullptr, 0},
        {"PCMA", 8000, nullptr, 0},
        {"GSM", 8000, nullptr, SONA_CODEC_GSM},
        {"DVI4", 8000, nullptr, SONA_CODEC_ADPCM},
        {"DVI4", 16000, nullptr, 0},
        {"CN", 8000, nullptr, SONA_CODEC_SILENCE},
        {"opus", 48000, "minptime=10;useinbandfec=1", SONA_CODEC_OPUS},
        {"OPUS", 48000, nullptr, SONA_CODEC_OPUS},
        // Opus by the rate its maxplaybackrate names; narrowband without one.
        {"opus", 48000, "maxplaybackrate=16000;sprop-maxcapturerate=16000", SONA_CODEC_OPUS_WB},
        {"opus", 48000, "useinbandfec=1; maxplaybackrate=12000", SONA_CODEC_OPUS_WB},
        {"opus", 48000, "maxplaybackrate=24000", SONA_CODEC_OPUS_FB},
        {"opus", 48000, "sprop-maxcapturerate=48000", SONA_CODEC_OPUS},
        {"opus", 48000, "maxplaybackrate=8000;sprop-maxcapturerate=16000", SONA_CODEC_OPUS},
        {"opus", 16000, nullptr, 0},
        {"G722", 8000, nullptr, SONA_CODEC_G722},
        {"G722", 16000, nullptr, 0},
        {"CODEC2", 8000, "mode=1200", SONA_CODEC_CODEC2_1200},
        {"codec2", 8000, "foo=1; mode=700c", SONA_CODEC_CODEC2_700C},
        {"CODEC2", 8000, "mode=32000", 0},
        {"CODEC2", 8000, nullptr, 0},
        {"SONA-CELP-3000", 8000, nullptr, SONA_CODEC_CELP_3000},
        {nullptr, 8000, nullptr, 0},
    };
    // Null pointers are replaced by text in the message, because a null char pointer must not be
    // written to a stream.
    for (const auto &c : cases)
        EXPECT_EQ(sonaRtpCodecOf(c.name, c.clock, c.fmtp), c.codec)
            << (c.name ? c.name : "null") << " " << (c.fmtp ? c.fmtp : "");
    // Every format reads back as its own codec.
    for (int codec = 0; codec < 64; ++codec) {
        SonaRtpFormat f{};
        if (!sonaRtpFormatOf(codec, &f)) continue;
        // Clock and fmtp go in along with the name, since the Opus codecs share one name and clock
        // and differ in their fmtp.
        EXPECT_EQ(sonaRtpCodecOf(f.encoding_name, f.clock_rate, f.fmtp), codec);
        EXPECT_EQ(sonaRtpDefaultPayloadType(codec), f.payload_type);
    }
    EXPECT_EQ(sonaRtpDefaultPayloadType(SONA_CODEC_ULAW), 0);
    // 0 is a valid payload type, PCMU's, so "none" has to be -1; a caller must not test the result
    // for zero.
    EXPECT_EQ(sonaRtpDefaultPayloadType(0), -1);
    EXPECT_EQ(sonaRtpFormatOf(12, nullptr), 0);
}

TEST(RtpFormat, RtcpIsToldFromRtp) {
    // The second byte decides. 201 is a receiver report, while 0x80 is an RTP packet with the
    // marker bit and type 0. 191 and 224 are the nearest values outside the range 192 to 223.
    const uint8_t rr[] = {0x81, 201}, rtp[] = {0x80, 0x80}, low[] = {0x80, 191},
                  high[] = {0x80, 224};
    EXPECT_EQ(sonaRtpIsRtcp(rr, 2), 1);
    EXPECT_EQ(sonaRtpIsRtcp(rtp, 2), 0);
    EXPECT_EQ(sonaRtpIsRtcp(low, 2), 0);
    EXPECT_EQ(sonaRtpIsRtcp(high, 2), 0);
    // One byte does not reach the one that decides, so the answer is no.
    EXPECT_EQ(sonaRtpIsRtcp(rr, 1), 0);
    EXPECT_STREQ(sonaRtpStatusText(SONA_RTP_REPLAYED), "SRTP packet replayed");
    // A number outside the list still gives a text, so a caller can print any status.
    EXPECT_STREQ(sonaRtpStatusText(static_cast<SonaRtpStatus>(99)), "unknown status");
}

TEST(RtpSession, BadConfigurationsMakeNoSession) {
    SonaRtpConfig c = fixed_config(SONA_RTP_SEND, SONA_CODEC_ULAW);
    EXPECT_EQ(sonaNewRtpSession(nullptr), nullptr);
    // Each entry spoils one field of a good configuration. The plus turns a lambda into a plain
    // function pointer; without it every lambda has its own type and the list could not be formed.
    // 1 << 32 and 65536 are the first values too big for an SSRC and a sequence number.
    for (auto change :
         {+[](SonaRtpConfig &x) { x.direction = 0; }, +[](SonaRtpConfig &x) { x.codec = 12; },
          +[](SonaRtpConfig &x) { x.codec = SONA_CODEC_SILENCE; },
          +[](SonaRtpConfig &x) { x.payload_type = 128; },
          +[](SonaRtpConfig &x) { x.cn_payload_type = -2; },
          +[](SonaRtpConfig &x) { x.ssrc = 1LL << 32; },
          +[](SonaRtpConfig &x) { x.first_sequence = 65536; },
          +[](SonaRtpConfig &x) { x.srtp_suite = 9; }}) {
        // A fresh copy each time, so that the errors do not add up and every check fails on its
        // own field.
        SonaRtpConfig bad = c;
        change(bad);
        EXPECT_EQ(sonaNewRtpSession(&bad), nullptr);
    }
    // Deleting null must do nothing, as with free, so cleanup code needs no check.
    sonaDeleteRtpSession(nullptr);
}

TEST(RtpSession, WrapperConvertsBothWays) {
    sona::RtpSession send(fixed_config(SONA_RTP_SEND, SONA_CODEC_ULAW));
    sona::RtpSession receive(fixed_config(SONA_RTP_RECEIVE, SONA_CODEC_ULAW, 77));
    ASSERT_TRUE(send && receive);
    EXPECT_EQ(send.ssrc(), 0x11223344u);
    EXPECT_EQ(receive.ssrc(), 77u);
    const Bytes packet = sona_packets(SONA_CODEC_ULAW, 1)[0];
    std::array<uint8_t, 400> rtp{}, back{};
    const auto sent = send.from_sona(packet, 0, rtp);
    ASSERT_EQ(sent.status, SONA_RTP_OK);
    EXPECT_EQ(sent.length, 172);
    SonaRtpPacketInfo info{};
    const auto got = receive.to_sona(std::span(rtp).first(172), 0, back, &info);
    // Only the 172 bytes written are handed over; the whole array would add its unused zeros to
    // the payload. The result is 3 bytes of Sona header and 160 of mu-law.
    ASSERT_EQ(got.status, SONA_RTP_OK);
    EXPECT_EQ(got.length, 163);
    EXPECT_EQ(info.ssrc, 0x11223344u);
    EXPECT_EQ(receive.to_sona(std::span(rtp).first(11), 0, back).status, SONA_RTP_SHORT);
    EXPECT_TRUE(receive.set_payload_type(99, sona::Codec::ulaw));
    EXPECT_FALSE(send.set_payload_type(99, sona::Codec::ulaw));
    // A default-made wrapper holds no session. Its calls answer with an error or 0, so using one
    // by mistake does not crash.
    sona::RtpSession empty;
    EXPECT_EQ(empty.from_sona(packet, 0, rtp).status, SONA_RTP_BAD_ARGUMENT);
    EXPECT_EQ(empty.ssrc(), 0u);
}

}  // namespace
