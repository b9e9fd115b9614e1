// Codec 2 packets through the packet layer: each mode's frame geometry as
// libcodec2 states it, round trips with and without keys and sequence
// numbers, and payloads that libcodec2 decodes directly to the same samples.
#include <codec2/codec2.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <string>
#include <vector>

#include "packet_support.hpp"
#include "sona.hpp"
#include "support/signals.hpp"

namespace {

// Pairs Sona's codec id with the libcodec2 mode it must match; the name becomes the ending of the
// test's name.
struct Mode {
    int codec;
    int library_mode;
    const char *name;
};

class Codec2Packets : public sona::test::PacketTest, public testing::WithParamInterface<Mode> {
protected:
    static constexpr std::array<uint8_t, 16> kSalt = {3, 1, 4, 1, 5, 9, 2, 6,
                                                      5, 3, 5, 8, 9, 7, 9, 3};
    std::vector<int16_t> speech = sona::test::speech_like(1.0);
};

INSTANTIATE_TEST_SUITE_P(Modes, Codec2Packets,
                         testing::Values(Mode{SONA_CODEC_CODEC2_3200, CODEC2_MODE_3200, "3200"},
                                         Mode{SONA_CODEC_CODEC2_2400, CODEC2_MODE_2400, "2400"},
                                         Mode{SONA_CODEC_CODEC2_1200, CODEC2_MODE_1200, "1200"},
                                         Mode{SONA_CODEC_CODEC2_700C, CODEC2_MODE_700C, "700C"}),
                         [](const auto &info) { return std::string(info.param.name); });

// libcodec2 draws its phases from one generator for the whole process, so
// the two decoders must start from the same point of it: the reference
// decodes in a child process forked just before Sona decodes.
std::vector<int16_t> decode_in_child(int library_mode, const std::vector<uint8_t> &frames) {
    // The child decodes and sends its samples through this pipe. If no pipe can be made, the
    // result is empty and the caller's comparison fails.
    int fds[2];
    if (pipe(fds) != 0) return {};
    const pid_t child = fork();
    if (child == 0) {
        close(fds[0]);
        CODEC2 *c2 = codec2_create(library_mode);
        const int frame = codec2_samples_per_frame(c2);
        const int bytes = codec2_bytes_per_frame(c2);
        std::vector<int16_t> pcm(static_cast<size_t>(frame));
        // Bytes at the end that do not fill a frame are left out.
        for (size_t at = 0; at + bytes <= frames.size(); at += static_cast<size_t>(bytes)) {
            codec2_decode(c2, pcm.data(), frames.data() + at);
            if (write(fds[1], pcm.data(), pcm.size() * 2) < 0) _exit(1);
        }
        // _exit skips the exit handlers and output buffers copied from the test process, which
        // would otherwise run or be printed a second time.
        _exit(0);
    }
    // The parent has to close its copy of the write end: while that is open, read never reports
    // the end of the data and the loop below would wait forever.
    close(fds[1]);
    std::vector<int16_t> out;
    int16_t buffer[512];
    // read counts bytes, hence n / 2 samples.
    for (ssize_t n; (n = read(fds[0], buffer, sizeof buffer)) > 0;)
        out.insert(out.end(), buffer, buffer + n / 2);
    close(fds[0]);
    // Waiting comes after the pipe is drained. The other way round, a child blocked on a full pipe
    // and a waiting parent would hold each other up.
    waitpid(child, nullptr, 0);
    return out;
}

TEST_P(Codec2Packets, FramesAreLibcodec2sAndDecodeAlike) {
    // This instance serves only to ask for the frame geometry and is destroyed before any coding.
    CODEC2 *reference = codec2_create(GetParam().library_mode);
    ASSERT_NE(reference, nullptr);
    const int frame = codec2_samples_per_frame(reference);
    const int bytes = codec2_bytes_per_frame(reference);
    codec2_destroy(reference);
    SonaCodecInfo info{};
    ASSERT_EQ(sonaCodecInfo(GetParam().codec, &info), 1);
    EXPECT_EQ(info.samples_per_frame, frame);
    EXPECT_EQ(info.bytes_per_frame, bytes);
    ASSERT_EQ(sonaEncStateSetCodec(enc, GetParam().codec), frame);

    sona_state.use_sequence = 0;
    std::vector<std::vector<uint8_t>> packets;
    std::vector<uint8_t> frames;
    // Each packet carries two frames; samples at the end that do not fill both are not coded.
    for (size_t at = 0; at + 2 * frame <= speech.size(); at += 2 * static_cast<size_t>(frame)) {
        const std::vector<int16_t> block(speech.begin() + static_cast<long>(at),
                                         speech.begin() + static_cast<long>(at + 2 * frame));
        packets.push_back(encode(block));
        ASSERT_EQ(packets.back().size(), 1u + 2u * static_cast<size_t>(bytes));
        frames.insert(frames.end(), packets.back().begin() + 1, packets.back().end());
    }
    // All encoding is finished by now and no packet has been decoded yet, so the child inherits
    // the generator exactly as Sona's decoder will find it. Decoding a packet before this line
    // would advance it and make the samples differ.
    const std::vector<int16_t> direct = decode_in_child(GetParam().library_mode, frames);
    std::vector<int16_t> decoded;
    for (const auto &packet : packets) {
        const auto pcm = decode(packet);
        decoded.insert(decoded.end(), pcm.begin(), pcm.end());
    }
    EXPECT_EQ(decoded, direct);
}

TEST_P(Codec2Packets, RoundTripsWithKeysAndSequenceNumbers) {
    sona::Key key("codec 2 pass phrase", kSalt);
    const int frame = sonaEncStateSetCodec(enc, GetParam().codec);
    ASSERT_GT(frame, 0);
    // Runs the four combinations of sequence numbers and key on the same encoder and decoder, so
    // each has to work after the one before it.
    for (int sequence : {0, 1})
        for (const SonaKey *k : std::array<const SonaKey *, 2>{nullptr, key.get()}) {
            sona_state.use_sequence = sequence;
            size_t decoded = 0;
            for (size_t at = 0; at + frame <= speech.size(); at += static_cast<size_t>(frame)) {
                const std::vector<int16_t> block(speech.begin() + static_cast<long>(at),
                                                 speech.begin() + static_cast<long>(at + frame));
                // Only the number of samples is added up, since the test above compares their
                // values. Both directions get the same key, or none.
                decoded += decode(encode(block, k), k).size();
            }
            // Dividing and multiplying again rounds down to whole frames: 1000 samples with a
            // frame of 320 would count as 960.
            EXPECT_EQ(decoded, speech.size() / frame * frame)
                << "sequence " << sequence << (k ? ", keyed" : "");
        }
    // A block short of a frame makes no packet.
    EXPECT_TRUE(encode(std::vector<int16_t>(static_cast<size_t>(frame) - 1, 0)).empty());
}

}  // namespace
