// The sona tool's subcommands. Each returns the exit status; failures that
// end a command early are thrown as ToolError.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace sona::tool {

struct EncoderOptions {
    std::string codec;
    std::string quality;  // "high", "medium", "low", or empty for the library's default
    std::optional<int32_t> vox_level;
    std::optional<int32_t> hangover;
    bool silence_packets = false;
    bool no_sequence = false;
    std::optional<int32_t> block;
};

struct DecoderOptions {
    bool comfort_noise = false;
    std::optional<int32_t> noise_level;
    std::optional<int32_t> rate;  // output rate; 8000 when not given
};

struct CommonOptions {
    std::optional<std::string> key_file;
    bool quiet = false;
};

int run_codecs(bool names_only);
int run_encode(const EncoderOptions &enc, const CommonOptions &common, const std::string &in,
               const std::string &out);
int run_decode(const DecoderOptions &dec, const CommonOptions &common, const std::string &in,
               const std::string &out);
int run_roundtrip(const EncoderOptions &enc, const DecoderOptions &dec, const CommonOptions &common,
                  int max_delay, const std::string &in, const std::string &out);
int run_compare(const std::string &ref, const std::string &test, int max_delay);
int run_info(const CommonOptions &common, const std::string &in);
int run_bench(double seconds, bool quiet);
int run_convert(const std::string &in, const std::string &out, std::optional<int32_t> rate);

}  // namespace sona::tool
