// Ogg Opus files (RFC 7845) through libogg: an OpusHead packet and an
// OpusTags packet on pages of their own, then one Opus packet per Ogg
// packet, with granule positions counted at 48000 samples/s.
#include <ogg/ogg.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <memory>
#include <random>

#include "audio_file.hpp"
#include "output_file.hpp"
#include "standard_file.hpp"
#include "tool_error.hpp"

namespace sona::tool {
namespace {

constexpr int64_t kGranuleRate = 48000;
// The division has to come out even, or positions would drift from the sample count. A library
// rate of 8000, for example, gives 6 steps per sample.
constexpr int64_t kPerSample = kGranuleRate / kLibraryRate;  // granule steps per sample
constexpr uint8_t kHeadVersion = 1;
// The fixed part of OpusHead: 8 bytes of magic, 1 version, 1 channel count, 2 pre-skip, 4 input
// rate, 2 gain and 1 mapping family.
constexpr size_t kHeadBytes = 19;
// The longest Opus packet (120 ms of 1275-byte frames with their lengths),
// and room for the tags packet, which may carry pictures.
constexpr long kMaxAudioPacket = 61298;
constexpr long kMaxTagsPacket = 16 << 20;

// Appends the lowest byte first; bits beyond the given width are dropped. 312 (0x138) in 2 bytes
// becomes 0x38, 0x01.
void put_le(std::vector<uint8_t> &out, uint64_t value, int bytes) {
    for (int i = 0; i < bytes; ++i) out.push_back(static_cast<uint8_t>(value >> (8 * i)));
}

// Starts from the highest byte and shifts down to the first: 0x38, 0x01 gives 1, then 1 << 8 |
// 0x38 = 312. The caller must have checked that the bytes are there.
uint64_t get_le(const unsigned char *p, int bytes) {
    uint64_t v = 0;
    for (int i = bytes - 1; i >= 0; --i) v = v << 8 | p[i];
    return v;
}

// libogg's states, released with their owner.
struct OggSync {
    ogg_sync_state state{};
    OggSync() { ogg_sync_init(&state); }
    // A copy would point to the same libogg buffers, and both destructors would release them.
    OggSync(const OggSync &) = delete;
    OggSync &operator=(const OggSync &) = delete;
    ~OggSync() { ogg_sync_clear(&state); }
};
struct OggStream {
    ogg_stream_state state{};
    // Set once the state is initialised. The reader can do that only when the first page has
    // supplied a serial number, so its destructor may run before then.
    bool ready = false;
    OggStream() = default;
    OggStream(const OggStream &) = delete;
    OggStream &operator=(const OggStream &) = delete;
    ~OggStream() {
        if (ready) ogg_stream_clear(&state);
    }
};
struct FileCloser {
    void operator()(std::FILE *f) const { std::fclose(f); }
};

// Runs one packet behind its caller: the final packet must carry the end-of-stream mark and a
// trimmed position, and which packet is final is known only when finish() is called. Without
// finish() the held packet is not written.
class OggOpusWriter final : public PacketWriter {
public:
    OggOpusWriter(OutputFile &out, const CodecInfo &codec)
        : out_(out), pre_skip_(codec.delay_samples * kPerSample), delay_(codec.delay_samples) {
        std::random_device random;
        // The number identifies the logical stream; a random one makes a clash unlikely when files
        // are joined or multiplexed.
        if (ogg_stream_init(&stream_.state, static_cast<int>(random())) != 0)
            throw ToolError(kBadInput, "out of memory creating an Ogg stream");
        stream_.ready = true;
    }

    void write(std::span<const uint8_t> payload, size_t coded, size_t audio) override {
        if (!headers_written_) write_headers(false);
        // The held packet goes out before granule_ is advanced, since granule_ is still the
        // position at its end. With 160-sample packets and 6 steps per sample, the first is
        // written with 960 when the second arrives, and granule_ then moves to 1920.
        if (held_)
            put(*held_, granule_, false);
        else
            held_.emplace();
        held_->assign(payload.begin(), payload.end());  // in the room of the packet before
        granule_ += static_cast<int64_t>(coded) * kPerSample;
        audio_ += audio;
    }

    void finish() override {
        // No packet ever came, so the tags packet has to carry the end-of-stream mark.
        if (!headers_written_) return write_headers(true);
        if (!held_) return;
        // The last page's position ends the audio where the input ended.
        const int64_t end = pre_skip_ + static_cast<int64_t>(audio_) * kPerSample;
        // Example at 6 steps per sample: 400 input samples in three blocks of 160 put granule_ at
        // 2880. With a pre-skip of 312, end is 312 + 2400 = 2712, so a player drops the 80 samples
        // of padding less the codec's delay. The minimum keeps the position from passing what the
        // packets hold.
        put(*held_, std::min(end, granule_), true);
        held_.reset();
    }

    // The same delay as the pre-skip, counted in library samples and not in granule steps.
    size_t tail_samples() const override { return static_cast<size_t>(delay_); }

private:
    void write_headers(bool last) {
        std::vector<uint8_t> head{'O', 'p', 'u', 's', 'H', 'e', 'a', 'd', kHeadVersion, 1};
        put_le(head, static_cast<uint64_t>(pre_skip_), 2);
        put_le(head, kLibraryRate, 4);  // the input's rate
        put_le(head, 0, 2);             // output gain
        head.push_back(0);              // channel mapping family: mono or stereo
        put_packet(head, 0, false, true);
        // Forces the page out, so that OpusHead shares it with nothing else.
        flush();

        const std::string vendor = std::string("sona ") + sonaVersion();
        std::vector<uint8_t> tags{'O', 'p', 'u', 's', 'T', 'a', 'g', 's'};
        put_le(tags, vendor.size(), 4);
        tags.insert(tags.end(), vendor.begin(), vendor.end());
        put_le(tags, 0, 4);  // no comments
        put_packet(tags, 0, last, false);
        flush();
        headers_written_ = true;
    }

    // Pages end at least every second, as players seek and stream by them.
    void put(const std::vector<uint8_t> &payload, int64_t granule, bool last) {
        put_packet(payload, granule, last, false);
        // The second is counted from the last page flushed here, not from pages that drain()
        // writes. At 960 steps a packet, the 50th packet reaches 48000 and closes a page.
        if (last || granule - page_granule_ >= kGranuleRate) {
            flush();
            page_granule_ = granule;
        } else {
            drain();
        }
    }

    void put_packet(const std::vector<uint8_t> &bytes, int64_t granule, bool last, bool first) {
        ogg_packet p{};
        p.packet = const_cast<unsigned char *>(bytes.data());  // libogg copies, never writes
        p.bytes = static_cast<long>(bytes.size());
        p.b_o_s = first;
        p.e_o_s = last;
        p.granulepos = granule;
        p.packetno = packet_number_++;
        if (ogg_stream_packetin(&stream_.state, &p) != 0)
            throw ToolError(kBadInput, "out of memory writing an Ogg page");
    }

    // The page points into libogg's own buffers, which later calls on the stream may reuse, so it
    // is written out at once, header before body.
    void write_page(const ogg_page &page) {
        out_.write({page.header, static_cast<size_t>(page.header_len)});
        out_.write({page.body, static_cast<size_t>(page.body_len)});
    }
    // Takes only the pages libogg considers full, whereas flush() also forces out a partly filled
    // one.
    void drain() {
        ogg_page page;
        while (ogg_stream_pageout(&stream_.state, &page) != 0) write_page(page);
    }
    void flush() {
        ogg_page page;
        while (ogg_stream_flush(&stream_.state, &page) != 0) write_page(page);
    }

    OutputFile &out_;
    OggStream stream_;
    const int64_t pre_skip_;
    const int32_t delay_;
    bool headers_written_ = false;
    std::optional<std::vector<uint8_t>> held_;  // written when the next one shows it is not last
    int64_t granule_ = 0;                       // after the held packet
    int64_t page_granule_ = 0;                  // at the end of the last page flushed
    uint64_t audio_ = 0;                        // input samples so far
    int64_t packet_number_ = 0;
};

class OggOpusReader final : public PacketSource {
public:
    explicit OggOpusReader(const std::string &path)
        : path_(path), file_(std::fopen(path.c_str(), "rb")) {
        if (!file_) throw input_error(path, std::string("cannot open: ") + std::strerror(errno));
        codec_ = SONA_CODEC_OPUS;
        if (!codec_by_id(SONA_CODEC_OPUS))
            throw input_error(path, "Opus is not in this build of the library");
        // The order matters: read_head assigns description_, and read_tags appends to it and
        // expects the second packet of the stream.
        read_head();
        read_tags();
    }

    std::optional<std::span<const uint8_t>> next() override {
        // Set by the end-of-stream packet, by a fault and by a stream that ends with its tags, so
        // later calls do not touch the file again.
        if (ended_) return std::nullopt;
        ogg_packet p;
        if (!next_packet(p, kMaxAudioPacket)) return std::nullopt;
        if (p.bytes < 1) {
            fail(bytes_read_, "an empty Opus packet");
            ended_ = true;
            return std::nullopt;
        }
        if (p.e_o_s) {
            ended_ = true;
            const int64_t after_skip = std::max<int64_t>(p.granulepos - pre_skip_, 0);
            // The reverse of the writer's finish(): a last position of 2712 with a pre-skip of 312
            // leaves 2400 steps, or 400 samples at 6 steps each. libogg gives -1 for a packet
            // without a position, and audio_ is then left alone.
            if (p.granulepos >= 0) audio_ = static_cast<uint64_t>(after_skip / kPerSample);
        }
        return packet({p.packet, static_cast<size_t>(p.bytes)});
    }

private:
    [[noreturn]] void bad_header(const std::string &what) const {
        throw input_error(path_, "not an Ogg Opus file this reader takes: " + what);
    }

    // The next packet of the Opus stream; false at the end of the file or a
    // fault (recorded, unless the header is being read).
    bool next_packet(ogg_packet &p, long longest) {
        // Each round tries the nearest source first: a packet already in the stream, then a page
        // already in the sync buffer, then 4096 more bytes from the file.
        for (;;) {
            const int got = stream_.ready ? ogg_stream_packetout(&stream_.state, &p) : 0;
            if (got == 1) return true;
            if (got < 0) return lost("a page is missing or damaged");
            ogg_page page;
            const int sync = ogg_sync_pageout(&sync_.state, &page);
            if (sync < 0) return lost("damaged data between pages");
            if (sync == 0) {
                char *buffer = ogg_sync_buffer(&sync_.state, 4096);
                const size_t n = buffer ? std::fread(buffer, 1, 4096, file_.get()) : 0;
                // A read error, a failed buffer and the end of the file all arrive here as 0
                // bytes. It counts as a fault, because after an end-of-stream packet next() no
                // longer calls this.
                if (n == 0) return lost("the file ends before its last page");
                ogg_sync_wrote(&sync_.state, static_cast<long>(n));
                bytes_read_ += n;
                continue;
            }
            if (!stream_.ready) {
                // The first page found decides which logical stream is read, through its serial
                // number.
                if (!ogg_page_bos(&page)) return lost("no first page");
                ogg_stream_init(&stream_.state, ogg_page_serialno(&page));
                stream_.ready = true;
            }
            // Pages of other streams multiplexed with this one are passed over.
            if (ogg_page_serialno(&page) != stream_.state.serialno) continue;
            if (ogg_stream_pagein(&stream_.state, &page) != 0) return lost("a page out of place");
            if (stream_.state.body_fill - stream_.state.body_returned > longest)
                return lost("a packet longer than an Opus file holds");
        }
    }

    // Returns false so that next_packet can record the fault and leave in one statement. The
    // position is the number of bytes read so far, which can lie beyond the damage itself.
    bool lost(const std::string &what) {
        fail(bytes_read_, what);
        ended_ = true;
        return false;
    }

    void read_head() {
        ogg_packet p;
        if (!next_packet(p, kHeadBytes * 16)) bad_header(fault_->what);
        const auto *b = p.packet;
        // The length is tested before the memory is compared, and it also covers the fixed offsets
        // up to b[18] used below.
        if (!p.b_o_s || p.bytes < static_cast<long>(kHeadBytes) || std::memcmp(b, "OpusHead", 8))
            bad_header("the first packet is not OpusHead");
        // Only the upper four bits count as an incompatible version: 1 to 15 pass, 16 is refused.
        if ((b[8] & 0xF0) != 0) bad_header("OpusHead version " + std::to_string(b[8]));
        const int channels = b[9];
        pre_skip_ = static_cast<int64_t>(get_le(b + 10, 2));
        const auto input_rate = static_cast<uint32_t>(get_le(b + 12, 4));
        // The cast restores the sign: 0xFF00 becomes -256, which is -1 dB in steps of 1/256 dB.
        const auto gain_q8 = static_cast<int16_t>(get_le(b + 16, 2));
        const int family = b[18];
        if (family != 0) bad_header("channel mapping family " + std::to_string(family));
        if (channels < 1 || channels > 2) bad_header(std::to_string(channels) + " channels");
        // Rounded to the nearest sample: at 6 steps per sample, 312 gives 52 and 315 gives 53.
        leading_ = static_cast<uint64_t>((pre_skip_ + kPerSample / 2) / kPerSample);
        // Turns decibels into an amplitude factor: 256 is 1 dB, or about 1.122.
        gain_ = std::pow(10.0, gain_q8 / (20.0 * 256.0));
        char text[160];
        std::snprintf(text, sizeof text,
                      "Ogg Opus, %d channel%s, pre-skip %lld (%.1f ms), input %u samples/s, "
                      "output gain %.2f dB",
                      channels, channels > 1 ? "s" : "", static_cast<long long>(pre_skip_),
                      static_cast<double>(pre_skip_) * 1000.0 / kGranuleRate, input_rate,
                      gain_q8 / 256.0);
        description_ = text;
    }

    void read_tags() {
        ogg_packet p;
        if (!next_packet(p, kMaxTagsPacket)) bad_header(fault_->what);
        if (p.bytes < 16 || std::memcmp(p.packet, "OpusTags", 8))
            bad_header("the second packet is not OpusTags");
        const uint64_t vendor = get_le(p.packet + 8, 4);
        // The 16 bytes are the magic, the vendor length and the comment count, so the subtraction
        // cannot wrap after the check above. A vendor length that does not fit is left out of the
        // description and does not fail the file.
        if (vendor <= static_cast<uint64_t>(p.bytes) - 16)
            description_ +=
                ", made by " + std::string(reinterpret_cast<const char *>(p.packet) + 12,
                                           static_cast<size_t>(vendor));
        if (p.e_o_s) ended_ = true;
    }

    std::string path_;
    std::unique_ptr<std::FILE, FileCloser> file_;
    OggSync sync_;
    OggStream stream_;
    bool ended_ = false;
    int64_t pre_skip_ = 0;
};

}  // namespace

// The writer keeps a reference to `out`, which must outlive it.
std::unique_ptr<PacketWriter> make_ogg_opus_writer(OutputFile &out, const CodecInfo &codec) {
    return std::make_unique<OggOpusWriter>(out, codec);
}

// Both header packets are read before this returns, so a file that cannot be opened or is not Ogg
// Opus throws here and not at the first next().
std::unique_ptr<PacketSource> open_ogg_opus(const std::string &path) {
    return std::make_unique<OggOpusReader>(path);
}

}  // namespace sona::tool
