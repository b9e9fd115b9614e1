// The sona tool's subcommands. Each returns the exit status; failures that
// end a command early are thrown as ToolError.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace sona::tool {

inline constexpr double kDefaultMaxDuration = 4 * 3600.0;  // seconds of decoded audio per stream

struct EncoderOptions {
    std::string codec;
    std::string quality;  // "high", "medium", "low", or empty for the library's default
    std::optional<int32_t> vox_level;
    std::optional<int32_t> hangover;
    bool silence_packets = false;
    bool no_sequence = false;
    std::optional<int32_t> block;
    // Opus only: bit rate in bit/s, expected loss in percent, encoder effort.
    std::optional<int32_t> bit_rate;
    std::optional<int32_t> expected_loss;
    std::optional<int32_t> complexity;
};

struct DecoderOptions {
    bool comfort_noise = false;
    std::optional<int32_t> noise_level;
};

// Packets the roundtrip and send commands drop at random, concealed by the decoder.
struct LossOptions {
    double percent = 0.0;
    uint32_t seed = 1;
    bool playout = false;  // roundtrip: the packets go through a playout buffer
};

struct CommonOptions {
    std::optional<std::string> key_file;
    bool classic_key = false;    // new streams and expected streams use the classic key mode
    bool allow_unkeyed = false;  // decode an unkeyed stream though a pass phrase is given
    bool quiet = false;
};

// How audio inputs are read: headerless 16-bit little-endian PCM at
// raw_rate samples/s when it is set, else whatever libsndfile recognises.
struct InputOptions {
    std::optional<int32_t> raw_rate;
};

// How audio outputs are written.
struct OutputOptions {
    std::optional<int32_t> rate;  // samples/s; when not given, the rate decoded at
    std::string format;           // a libsndfile format name; empty: from the file name
};

// How stream files are read.
struct StreamOptions {
    bool partial = false;  // a capture still being written: read up to where it is
    double max_duration = kDefaultMaxDuration;  // seconds of decoded audio at most
};

// The live link over RTP instead of Sona's own datagrams.
struct RtpOptions {
    bool enabled = false;
    std::string sdp;    // the SDP file send writes or receive reads; empty: none
    bool srtp = false;  // send: SRTP, its key in the SDP file
    std::string suite = "AES_CM_128_HMAC_SHA1_80";
};

// How `send` sends: the network faults it simulates.
struct SendOptions {
    LossOptions loss;
    int32_t jitter = 0;  // each packet delayed by a random 0..jitter ms
    RtpOptions rtp;
};

// How `receive` listens and when it stops.
struct ReceiveOptions {
    std::string address;  // the address to receive on; empty: every interface
    double idle = 5;      // seconds without a datagram that end the reception
    double stats = 5;     // seconds between statistics lines; 0: only at the end
    RtpOptions rtp;
};

int run_codecs(bool names_only);
int run_encode(const EncoderOptions &enc, const CommonOptions &common, const InputOptions &input,
               const std::string &in, const std::string &out);
int run_decode(const DecoderOptions &dec, const CommonOptions &common, const StreamOptions &stream,
               const OutputOptions &output, const std::string &in, const std::string &out);
// The quality figures are measured at the codec's rate (roundtrip), or at
// `rate` (compare; the test file's own rate when not given); `max_delay`
// is in samples at that rate, 200 ms when not given.
int run_roundtrip(const EncoderOptions &enc, const DecoderOptions &dec, const CommonOptions &common,
                  const InputOptions &input, const OutputOptions &output, const LossOptions &loss,
                  std::optional<int> max_delay, const std::string &in, const std::string &out);
int run_compare(const InputOptions &input, std::optional<int32_t> rate, const std::string &ref,
                const std::string &test, std::optional<int> max_delay);
int run_info(const CommonOptions &common, const StreamOptions &stream, const std::string &in);
int run_bench(double seconds, bool quiet);
int run_send(const EncoderOptions &enc, const CommonOptions &common, const InputOptions &input,
             const SendOptions &send, const std::string &destination, const std::string &in);
int run_receive(const DecoderOptions &dec, const CommonOptions &common, const OutputOptions &output,
                const ReceiveOptions &receive, uint16_t port, const std::string &out);
int run_convert(const InputOptions &input, const OutputOptions &output, const std::string &in,
                const std::string &out);

}  // namespace sona::tool
