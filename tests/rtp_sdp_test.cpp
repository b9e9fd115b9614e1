// SDP: what Sona writes reads back, descriptions as ffmpeg and GStreamer
// write them read as they mean, and the reader refuses what it cannot take.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>

#include "rtp_support.hpp"

namespace {

using namespace sona::test;

// True only when the reader returns exactly 1. The text goes over with its length, not as a C
// string, so a NUL inside it reaches the reader. A caller that passes line gets the number of the
// refused line there.
bool read_sdp(const std::string &text, SonaSdp &sdp, int32_t *line = nullptr) {
    return sonaSdpRead(text.data(), static_cast<int32_t>(text.size()), &sdp, line) == 1;
}

// The count the writer returns leaves out the terminating NUL, so it is the length of the string.
// A refusal returns 0 and comes out here as an empty string, which the comparisons and reads of
// the callers then fail on.
std::string write_sdp(const SonaSdp &sdp) {
    char text[2048];
    const int32_t n = sonaSdpWrite(&sdp, text, sizeof text);
    return std::string(text, static_cast<size_t>(n));
}

// Takes one call through the whole chain: key, configuration, description, text, description read
// back, configuration, and at last a pair of sessions that must understand each other.
TEST(Sdp, SendingSessionIsDescribedAndReadBack) {
    uint8_t key[SONA_SRTP_MAX_KEY_BYTES];
    // The key is new on each run, so the expected crypto line below is put together from it and
    // cannot be a fixed string.
    ASSERT_EQ(sonaSrtpNewKey(SONA_SRTP_AES_CM_128_HMAC_SHA1_80, key), 1);
    SonaRtpConfig c =
        fixed_config(SONA_RTP_SEND, SONA_CODEC_GSM, 7, SONA_SRTP_AES_CM_128_HMAC_SHA1_80, key);
    SonaSdp sdp;
    ASSERT_EQ(sonaSdpInit(&sdp, &c, "192.0.2.10", 5004), 1);
    // These two fields are set after sonaSdpInit and before writing; they give the a=ptime:20 and
    // a=rtcp-mux lines of the expected text.
    sdp.ptime = 20;
    sdp.rtcp_mux = 1;
    const std::string text = write_sdp(sdp);
    // Room for exactly this suite: "inline:" is 7 characters, 30 bytes of key and salt take 40 in
    // base64, and the NUL makes 48.
    char inline_key[48];
    sonaSrtpKeyToInline(SONA_SRTP_AES_CM_128_HMAC_SHA1_80, key, inline_key, sizeof inline_key);
    // The whole text is compared, so the order of the lines counts too. The SRTP suite makes the
    // profile RTP/SAVP instead of RTP/AVP, and comfort noise adds payload type 13 behind GSM's 3.
    EXPECT_EQ(text,
              "v=0\r\n"
              "o=- 0 0 IN IP4 192.0.2.10\r\n"
              "s=Sona\r\n"
              "c=IN IP4 192.0.2.10\r\n"
              "t=0 0\r\n"
              "m=audio 5004 RTP/SAVP 3 13\r\n"
              "a=rtpmap:13 CN/8000\r\n"
              "a=rtpmap:3 GSM/8000\r\n"
              "a=ptime:20\r\n"
              "a=crypto:1 AES_CM_128_HMAC_SHA1_80 " +
                  std::string(inline_key) +
                  "\r\n"
                  "a=rtcp-mux\r\n"
                  "a=sendrecv\r\n");
    SonaSdp back;
    ASSERT_TRUE(read_sdp(text, back));
    EXPECT_STREQ(back.address, "192.0.2.10");
    EXPECT_EQ(back.ip_version, 4);
    EXPECT_EQ(back.port, 5004);
    EXPECT_EQ(back.ptime, 20);
    EXPECT_EQ(back.rtcp_mux, 1);
    EXPECT_EQ(back.srtp_suite, SONA_SRTP_AES_CM_128_HMAC_SHA1_80);
    // 30 bytes are what this suite uses: a 16-byte master key followed by a 14-byte salt.
    EXPECT_EQ(std::memcmp(back.srtp_key, key, 30), 0);
    ASSERT_EQ(back.format_count, 2);
    // Formats keep the order of the m= line, 3 before 13, although the rtpmap line for 13 comes
    // first in the text. The first entry is the preferred codec, so this order must survive.
    EXPECT_EQ(back.formats[0].codec, SONA_CODEC_GSM);
    EXPECT_EQ(back.formats[1].codec, SONA_CODEC_SILENCE);
    // The peer's receiving session, from the description: it opens our SRTP.
    SonaRtpConfig r;
    ASSERT_EQ(sonaSdpConfig(&back, SONA_RTP_RECEIVE, &r), 1);
    EXPECT_EQ(r.codec, SONA_CODEC_GSM);
    EXPECT_EQ(r.payload_type, 3);
    EXPECT_EQ(r.cn_payload_type, 13);
    // The sender is built from the original configuration and the receiver only from what was read
    // back. An SRTP packet that opens therefore shows that suite and key came through the text
    // intact.
    SonaRtpSession *send = sonaNewRtpSession(&c);
    SonaRtpSession *receive = sonaNewRtpSession(&r);
    EXPECT_EQ(from_rtp(receive, to_rtp(send, sona_packets(SONA_CODEC_GSM, 1)[0])).status,
              SONA_RTP_OK);
    sonaDeleteRtpSession(send);
    sonaDeleteRtpSession(receive);
}

TEST(Sdp, EveryFormatReadsBackAsItsCodec) {
    // Tries every codec number from 1 to 63, so a newly added codec is covered without a change
    // here.
    for (int codec = 1; codec < 64; ++codec) {
        SonaRtpConfig c;
        sonaRtpInitConfig(&c, SONA_RTP_SEND, codec);
        SonaSdp sdp;
        // Comfort noise is left out because it is no codec to send a stream in. Numbers that
        // sonaSdpInit refuses are passed over, so this test does not notice a codec that wrongly
        // loses its format.
        if (codec == SONA_CODEC_SILENCE || !sonaSdpInit(&sdp, &c, "2001:db8::1", 40000)) continue;
        SCOPED_TRACE(codec);
        SonaSdp back;
        ASSERT_TRUE(read_sdp(write_sdp(sdp), back));
        // The version comes from the address given above: a description written for an IPv6
        // address must say IP6 and read back as 6.
        EXPECT_EQ(back.ip_version, 6);
        SonaRtpConfig r;
        ASSERT_EQ(sonaSdpConfig(&back, SONA_RTP_RECEIVE, &r), 1);
        EXPECT_EQ(r.codec, codec);
        EXPECT_EQ(r.payload_type, sonaRtpDefaultPayloadType(codec));
    }
}

// As ffmpeg 5.1 writes them with -sdp_file: no rtpmap for static types, a
// tool line and a bandwidth line.
TEST(Sdp, ReadsWhatFfmpegWrites) {
    // Payload type 0 has no rtpmap line here, so codec and encoding name must come from the static
    // assignment. The profile is plain RTP/AVP, yet the crypto line still has to count.
    const std::string pcmu_srtp =
        "v=0\r\n"
        "o=- 0 0 IN IP4 127.0.0.1\r\n"
        "s=No Name\r\n"
        "c=IN IP4 127.0.0.1\r\n"
        "t=0 0\r\n"
        "a=tool:libavformat 59.27.100\r\n"
        "m=audio 5010 RTP/AVP 0\r\n"
        "b=AS:64\r\n"
        "a=crypto:1 AES_CM_128_HMAC_SHA1_80 "
        "inline:AwoRGB8mLTQ7QklQV15lbHN6gYiPlp2kq7K5wMfO\r\n";
    SonaSdp sdp;
    ASSERT_TRUE(read_sdp(pcmu_srtp, sdp));
    EXPECT_EQ(sdp.port, 5010);
    ASSERT_EQ(sdp.format_count, 1);
    EXPECT_EQ(sdp.formats[0].codec, SONA_CODEC_ULAW);
    EXPECT_STREQ(sdp.formats[0].encoding_name, "PCMU");
    EXPECT_EQ(sdp.srtp_suite, SONA_SRTP_AES_CM_128_HMAC_SHA1_80);
    // Looks at one byte of the decoded key, to see that the base64 text was turned into bytes and
    // not just copied.
    EXPECT_EQ(sdp.srtp_key[1], 10);
    // The text has no direction line; SDP then means sendrecv.
    EXPECT_EQ(sdp.direction, SONA_SDP_SENDRECV);
    const std::string opus =
        "v=0\r\n"
        "o=- 0 0 IN IP4 127.0.0.1\r\n"
        "s=No Name\r\n"
        "c=IN IP4 127.0.0.1\r\n"
        "t=0 0\r\n"
        "a=tool:libavformat 59.27.100\r\n"
        "m=audio 5006 RTP/AVP 97\r\n"
        "b=AS:64\r\n"
        "a=rtpmap:97 opus/48000/2\r\n";
    // Reads into the same structure as before, so nothing of the PCMU description may be left in
    // the first format.
    ASSERT_TRUE(read_sdp(opus, sdp));
    EXPECT_EQ(sdp.formats[0].codec, SONA_CODEC_OPUS);
    EXPECT_EQ(sdp.formats[0].channels, 2);
    SonaRtpConfig r;
    ASSERT_EQ(sonaSdpConfig(&sdp, SONA_RTP_RECEIVE, &r), 1);
    EXPECT_EQ(r.payload_type, 97);
    // The m= line offers no type 13, and -1 stands for a session without comfort noise.
    EXPECT_EQ(r.cn_payload_type, -1);
}

// G.722 on its 8 kHz clock under static type 9, read with or without its
// rtpmap line; wideband Opus as "opus/48000/2" with the rate in its fmtp.
TEST(Sdp, WidebandFormatsAreDescribedAsTheirRfcsHaveThem) {
    // The lines are looked for as one unbroken piece of the text, so the m= line must be followed
    // directly by its rtpmap and that by its fmtp.
    const struct {
        int codec;
        const char *lines;
    } cases[] = {{SONA_CODEC_G722, "m=audio 5004 RTP/AVP 9\r\na=rtpmap:9 G722/8000\r\n"},
                 {SONA_CODEC_OPUS_WB,
                  "m=audio 5004 RTP/AVP 110\r\na=rtpmap:110 opus/48000/2\r\n"
                  "a=fmtp:110 maxplaybackrate=16000;sprop-maxcapturerate=16000\r\n"},
                 {SONA_CODEC_OPUS_FB,
                  "m=audio 5004 RTP/AVP 109\r\na=rtpmap:109 opus/48000/2\r\n"
                  "a=fmtp:109 maxplaybackrate=48000;sprop-maxcapturerate=48000\r\n"}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.codec);
        SonaRtpConfig config = fixed_config(SONA_RTP_SEND, c.codec);
        // With comfort noise on, a second payload type could follow on the m= line, as in "3 13"
        // above, and the text searched for would not be found.
        config.cn_payload_type = -1;
        SonaSdp sdp;
        ASSERT_EQ(sonaSdpInit(&sdp, &config, "192.0.2.10", 5004), 1);
        const std::string text = write_sdp(sdp);
        EXPECT_NE(text.find(c.lines), std::string::npos) << text;
        SonaSdp back;
        ASSERT_TRUE(read_sdp(text, back));
        EXPECT_EQ(back.formats[0].codec, c.codec);
    }
    const std::string bare =
        "v=0\r\no=- 0 0 IN IP4 127.0.0.1\r\ns=-\r\nc=IN IP4 127.0.0.1\r\nt=0 0\r\n"
        "m=audio 5004 RTP/AVP 9 13\r\n";
    SonaSdp sdp;
    ASSERT_TRUE(read_sdp(bare, sdp));
    EXPECT_EQ(sdp.formats[0].codec, SONA_CODEC_G722);
    // The clock of the format is 8000 although G.722 samples at 16000; RTP keeps the lower figure
    // for this codec.
    EXPECT_EQ(sdp.formats[0].clock_rate, 8000);
}

// In the form GStreamer's SDP library writes for an RTSP description: a
// media-level address, port 0, control and range lines, and a video stream
// before the audio.
TEST(Sdp, ReadsWhatGstreamerWrites) {
    // Lines end in a bare LF here, which must read like CR LF. Payload type 96 is used twice, for
    // H264 in the video part and OPUS in the audio part, so an rtpmap must stay with its own m=
    // line.
    const std::string text =
        "v=0\n"
        "o=- 1188340656180883 1 IN IP4 127.0.0.1\n"
        "s=Session streamed with GStreamer\n"
        "i=rtsp-server\n"
        "t=0 0\n"
        "a=tool:GStreamer\n"
        "a=type:broadcast\n"
        "a=control:*\n"
        "a=range:npt=now-\n"
        "m=video 0 RTP/AVP 96\n"
        "c=IN IP4 0.0.0.0\n"
        "a=rtpmap:96 H264/90000\n"
        "a=control:stream=0\n"
        "m=audio 0 RTP/AVP 96 0\n"
        "c=IN IP4 0.0.0.0\n"
        "b=AS:20\n"
        "a=rtpmap:96 OPUS/48000/2\n"
        "a=fmtp:96 sprop-stereo=0;sprop-maxcapturerate=48000\n"
        "a=control:stream=1\n"
        "a=recvonly\n";
    SonaSdp sdp;
    ASSERT_TRUE(read_sdp(text, sdp));
    // The number does not fit in 32 bits, so the session id must be read as a 64-bit value.
    EXPECT_EQ(sdp.session_id, 1188340656180883u);
    EXPECT_STREQ(sdp.session_name, "Session streamed with GStreamer");
    EXPECT_STREQ(sdp.address, "0.0.0.0");
    // The reader takes port 0, as RTSP descriptions have it, while sonaSdpInit refuses to describe
    // a session with it.
    EXPECT_EQ(sdp.port, 0);
    EXPECT_EQ(sdp.direction, SONA_SDP_RECVONLY);
    ASSERT_EQ(sdp.format_count, 2);
    EXPECT_EQ(sdp.formats[0].codec, SONA_CODEC_OPUS);
    EXPECT_STREQ(sdp.formats[0].fmtp, "sprop-stereo=0;sprop-maxcapturerate=48000");
    EXPECT_EQ(sdp.formats[1].codec, SONA_CODEC_ULAW);
    SonaRtpConfig c;
    // The receiving session starts with codec 0, no particular one; its formats come from the
    // description.
    sonaRtpInitConfig(&c, SONA_RTP_RECEIVE, 0);
    SonaRtpSession *receive = sonaNewRtpSession(&c);
    // Both audio formats have a codec in Sona, Opus and PCMU, hence 2.
    EXPECT_EQ(sonaSdpApply(&sdp, receive), 2);
    sonaDeleteRtpSession(receive);
}

TEST(Sdp, RefusesWhatItCannotTake) {
    const std::string head =
        "v=0\r\no=- 1 1 IN IP4 10.0.0.1\r\ns=x\r\nc=IN IP4 10.0.0.1\r\nt=0 0\r\n";
    // The line is the one the reader must blame, counted from 1. It is 0 where no single line is
    // wrong but the description as a whole lacks something: an audio stream, an address or a time
    // line. The NUL case gives its length explicitly, since the string would otherwise end at the
    // NUL.
    const struct {
        const char *what;
        std::string text;
        int line;
    } cases[] = {
        {"no version first", "o=- 1 1 IN IP4 10.0.0.1\r\nv=0\r\n", 1},
        {"version 1", "v=1\r\n", 1},
        {"no '='", head + "m audio 5004 RTP/AVP 0\r\n", 6},
        {"upper-case type", head + "M=audio 5004 RTP/AVP 0\r\n", 6},
        {"bad origin", "v=0\r\no=- 1 IN IP4 10.0.0.1\r\n", 2},
        {"two names", "v=0\r\no=- 1 1 IN IP4 a\r\ns=x\r\ns=y\r\n", 4},
        {"bad address", head + "m=audio 5004 RTP/AVP 0\r\nc=IN IP4 10.0.0.1;rm\r\n", 7},
        {"port too high", head + "m=audio 65536 RTP/AVP 0\r\n", 6},
        {"other profile", head + "m=audio 5004 UDP/TLS/RTP/SAVPF 0\r\n", 6},
        {"payload type 128", head + "m=audio 5004 RTP/AVP 128\r\n", 6},
        {"no formats", head + "m=audio 5004 RTP/AVP\r\n", 6},
        {"bad rtpmap", head + "m=audio 5004 RTP/AVP 96\r\na=rtpmap:96 opus\r\n", 7},
        {"bad clock", head + "m=audio 5004 RTP/AVP 96\r\na=rtpmap:96 opus/x/2\r\n", 7},
        {"bad ptime", head + "m=audio 5004 RTP/AVP 0\r\na=ptime:0\r\n", 7},
        {"bad crypto tag",
         head + "m=audio 5004 RTP/AVP 0\r\na=crypto:x AES_CM_128_HMAC_SHA1_80 inline:AAAA\r\n", 7},
        {"blank line inside", head + "\r\nm=audio 5004 RTP/AVP 0\r\n", 6},
        {"direction with a value", head + "m=audio 5004 RTP/AVP 0\r\na=sendrecv:1\r\n", 7},
        {"a NUL", head + std::string("i=a\0b\r\n", 8), 6},
        {"a CR inside", head + "m=audio 5004 RTP/AVP 0\ra=x\r\n", 6},
        {"no audio", head + "m=video 5004 RTP/AVP 96\r\n", 0},
        {"no address", "v=0\r\no=- 1 1 IN IP4 a\r\ns=x\r\nt=0 0\r\nm=audio 5004 RTP/AVP 0\r\n", 0},
        {"no time", "v=0\r\no=- 1 1 IN IP4 a\r\ns=x\r\nc=IN IP4 a\r\nm=audio 5004 RTP/AVP 0\r\n",
         0},
    };
    for (const auto &c : cases) {
        SonaSdp sdp;
        // Both start with values the reader would not produce. The port must still be -5 after a
        // refusal, so a caller's structure is not left half changed, and the line must have been
        // set, even where it is 0.
        sdp.port = -5;
        int32_t line = -1;
        EXPECT_FALSE(read_sdp(c.text, sdp, &line)) << c.what;
        EXPECT_EQ(line, c.line) << c.what;
        EXPECT_EQ(sdp.port, -5) << c.what;
    }
    // Unknown lines and attributes, keys of unknown suites, and types
    // without a format pass.
    SonaSdp sdp;
    // The first crypto line names an unknown suite and is passed over, so the second is used, with
    // its "|2^31" lifetime behind the key. The rtpmap for 97 describes a type the m= line does not
    // offer.
    ASSERT_TRUE(read_sdp(head + "m=audio 5004 RTP/SAVP 0 8\r\nb=AS:64\r\na=foo:bar\r\n"
                                "a=crypto:1 F8_128_HMAC_SHA1_80 inline:AAAA\r\n"
                                "a=crypto:2 AES_CM_128_HMAC_SHA1_32 "
                                "inline:AwoRGB8mLTQ7QklQV15lbHN6gYiPlp2kq7K5wMfO|2^31\r\n"
                                "a=rtpmap:97 telephone-event/8000\r\n"
                                "a=rtcp:5005\r\n",
                         sdp));
    EXPECT_EQ(sdp.srtp_suite, SONA_SRTP_AES_CM_128_HMAC_SHA1_32);
    // The tag belongs to the crypto line that was chosen, not to the first one seen.
    EXPECT_EQ(sdp.crypto_tag, 2);
    EXPECT_EQ(sdp.rtcp_port, 5005);
    // A type without a codec keeps its place in the list with codec 0, so code that walks the
    // formats must check for 0.
    EXPECT_EQ(sdp.formats[1].codec, 0);  // PCMA
}

TEST(Sdp, WriterRefusesWhatSdpCannotCarry) {
    SonaRtpConfig c = fixed_config(SONA_RTP_SEND, SONA_CODEC_ULAW);
    SonaSdp sdp;
    // The space would split the address into two fields of the c= line.
    EXPECT_EQ(sonaSdpInit(&sdp, &c, "bad address", 5004), 0);
    EXPECT_EQ(sonaSdpInit(&sdp, &c, "10.0.0.1", 0), 0);
    ASSERT_EQ(sonaSdpInit(&sdp, &c, "10.0.0.1", 5004), 1);
    char text[512];
    EXPECT_GT(sonaSdpWrite(&sdp, text, sizeof text), 0);
    const int32_t needed = static_cast<int32_t>(std::strlen(text));
    // The capacity has to include the NUL: a buffer of exactly the text's length is refused, and
    // one byte more is enough and returns the length without the NUL.
    EXPECT_EQ(sonaSdpWrite(&sdp, text, needed), 0);
    EXPECT_EQ(sonaSdpWrite(&sdp, text, needed + 1), needed);
    // A line break in the name would end the s= line early and turn the rest into a line of its
    // own, so the writer must refuse it.
    std::strcpy(sdp.session_name, "two\r\nlines");
    EXPECT_EQ(sonaSdpWrite(&sdp, text, sizeof text), 0);
}

// Binary mode keeps CR LF as it stands in the file. A file that cannot be opened gives an empty
// string, which the reader then refuses.
std::string slurp(const std::string &path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// ffmpeg itself, when installed: the descriptions it writes for PCMU under
// SRTP and for Opus.
TEST(Sdp, ReadsFfmpegsOwnFiles) {
    if (std::system("ffmpeg -hide_banner -version >/dev/null 2>&1") != 0)
        GTEST_SKIP() << "ffmpeg is not installed";
    const std::string dir = testing::TempDir();
    const std::string key = "AwoRGB8mLTQ7QklQV15lbHN6gYiPlp2kq7K5wMfO";
    const struct {
        const char *options;
        int codec;
        int suite;
    } cases[] = {
        {"-c:a pcm_mulaw -ar 8000 -f rtp -srtp_out_suite AES_CM_128_HMAC_SHA1_80 -srtp_out_params "
         "AwoRGB8mLTQ7QklQV15lbHN6gYiPlp2kq7K5wMfO srtp://127.0.0.1:45010",
         SONA_CODEC_ULAW, SONA_SRTP_AES_CM_128_HMAC_SHA1_80},
        {"-c:a libopus -ar 48000 -f rtp rtp://127.0.0.1:45012", SONA_CODEC_OPUS, SONA_SRTP_NONE},
    };
    for (const auto &c : cases) {
        const std::string file = dir + "/sona_ffmpeg.sdp";
        // Both cases write to the same path, so the old file goes first; otherwise the description
        // of the case before could be read as this one's.
        std::remove(file.c_str());
        const std::string command =
            "ffmpeg -hide_banner -loglevel error -y -f lavfi -i sine=frequency=440:duration=0.1 "
            "-ac 1 " +
            std::string(c.options) + " -sdp_file " + file + " >/dev/null 2>&1";
        // A failed run is reported without ending the test, so the next case still gets its turn,
        // for example when only one of the encoders is there.
        if (std::system(command.c_str()) != 0) {
            ADD_FAILURE() << command;
            continue;
        }
        SonaSdp sdp;
        int32_t line = -1;
        ASSERT_TRUE(read_sdp(slurp(file), sdp, &line)) << slurp(file) << "line " << line;
        ASSERT_GE(sdp.format_count, 1);
        EXPECT_EQ(sdp.formats[0].codec, c.codec);
        EXPECT_EQ(sdp.srtp_suite, c.suite);
        // SONA_SRTP_NONE counts as false here, so the key is compared only for the SRTP case.
        // Writing the key back as text and comparing it with the option given to ffmpeg checks
        // every byte.
        if (c.suite) {
            char text[48];
            sonaSrtpKeyToInline(c.suite, sdp.srtp_key, text, sizeof text);
            EXPECT_EQ(text, "inline:" + key);
        }
    }
}

}  // namespace
