// The packet stream file (.sona): a short header, then one record per
// packet, a 16-bit big-endian length followed by the packet's bytes exactly
// as the library produced them. docs/stream-format.md describes the format.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace sona::tool {

inline constexpr std::array<uint8_t, 4> kStreamMagic{'S', 'O', 'N', 'A'};
inline constexpr uint8_t kStreamVersion = 1;
inline constexpr uint8_t kStreamKeyed = 0x01;  // header flag: a salt follows
inline constexpr uint32_t kStreamRate = 8000;
inline constexpr size_t kMaxRecord = 65535;

struct StreamHeader {
    bool keyed = false;
    std::array<uint8_t, 16> salt{};  // meaningful when keyed
    uint32_t sample_rate = kStreamRate;
};

// The header's bytes, to which records are appended.
std::vector<uint8_t> stream_header_bytes(const StreamHeader &header);

// Appends one record; false (nothing appended) for an empty packet or one
// longer than kMaxRecord.
bool append_record(std::vector<uint8_t> &stream, std::span<const uint8_t> packet);

struct StreamFault {
    size_t offset;  // byte offset in the file where the fault starts
    std::string what;
};

struct ParsedStream {
    StreamHeader header;
    std::vector<std::span<const uint8_t>> records;  // views into the parsed bytes
    std::vector<size_t> offsets;                    // file offset of each record
    std::optional<StreamFault> fault;               // set when parsing stopped early
    bool header_ok = false;                         // false: no records were read
};

// Parses a whole file. Every whole record before a fault is returned.
ParsedStream parse_stream(std::span<const uint8_t> bytes);

}  // namespace sona::tool
