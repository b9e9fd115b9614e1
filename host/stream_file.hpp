// The packet stream file (.sona): a header, then one record per packet (a
// 16-bit big-endian length and the packet's bytes exactly as the library
// produced them), then an end record with the packet and sample counts.
// docs/stream-format.md describes the format.
#pragma once

#include <array>
#include <cstdint>
#include <cstdio>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "sona.hpp"

namespace sona::host {

class OutputFile;

inline constexpr std::array<uint8_t, 4> kStreamMagic{'S', 'O', 'N', 'A'};
inline constexpr uint8_t kStreamVersion = 2;   // the version written
inline constexpr uint8_t kStreamVersion1 = 1;  // still read: no header fields, no end record
inline constexpr uint8_t kStreamKeyed = 0x01;  // header flag: packets are encrypted and signed
inline constexpr uint32_t kStreamRate = 8000;
inline constexpr size_t kMaxRecord = 65535;
// Header fields.
inline constexpr uint8_t kFieldSalt = 1;       // the 16-byte salt of a keyed stream
inline constexpr uint8_t kFieldKeyKind = 2;    // a keyed stream's kind of key (KeyKind)
inline constexpr uint8_t kFieldScrypt = 3;     // a secure key's scrypt parameters
inline constexpr uint8_t kFieldHeaderTag = 4;  // last: the tag of the header bytes before it

enum class KeyKind : uint8_t { classic = 1, secure = 2 };
// What sonacryptNewSecureKey uses: log2 of N, r, p.
inline constexpr std::array<uint8_t, 3> kScryptParameters{15, 8, 1};

struct StreamHeader {
    uint8_t version = kStreamVersion;
    bool keyed = false;
    KeyKind key_kind = KeyKind::secure;  // meaningful when keyed; version 1 is classic
    std::array<uint8_t, 16> salt{};      // meaningful when keyed
    uint32_t sample_rate = kStreamRate;
};

// What the packets of a stream stand for: the end record's counts.
struct StreamTotals {
    uint64_t packets = 0;
    uint64_t samples = 0;  // the samples the packets decode to
};

// The bytes of a version-2 header (the header's version is not consulted);
// a keyed one ends with its tag under `key`. Throws host::Error when the key
// cannot make it.
std::vector<uint8_t> stream_header_bytes(const StreamHeader &header, const sona::Key *key);

// Appends one record; false (nothing appended) for an empty packet or one
// longer than kMaxRecord.
bool append_record(std::vector<uint8_t> &stream, std::span<const uint8_t> packet);

// Appends the end record; `key` (the stream's key, null for an unkeyed
// stream) tags it. Throws host::Error when the key cannot tag.
void append_end_record(std::vector<uint8_t> &stream, const StreamTotals &totals,
                       const sona::Key *key);

// Writes a version-2 stream to `out` record by record: the header at
// construction, the end record at finish(). Write failures throw host::Error.
class StreamWriter {
public:
    StreamWriter(OutputFile &out, const StreamHeader &header, const sona::Key *key);
    // One record for `packet`, which decodes to `samples` samples.
    void write(std::span<const uint8_t> packet, size_t samples);
    void finish();
    const StreamTotals &totals() const { return totals_; }

private:
    OutputFile &out_;
    const sona::Key *key_;
    StreamTotals totals_;
    std::vector<uint8_t> buffer_;
};

struct StreamFault {
    uint64_t offset;  // byte offset in the file where the fault starts
    std::string what;
};

// Reads a stream from `in` record by record, in bounded memory. A fault in
// the header means nothing is read; a fault after it ends the stream there,
// after every whole record before it.
class StreamReader {
public:
    // `partial`: the file is a capture still being written, so an end of
    // file without the end record, or inside a record, is where the writer
    // has got to rather than a fault.
    StreamReader(std::FILE *in, bool partial);

    // Reads and checks the header; false (with fault()) when it is not a
    // stream this reader understands.
    bool read_header();
    const StreamHeader &header() const { return header_; }

    // The next record's packet, valid until the next call; nullopt at the
    // end record, the end of the file or a fault.
    std::optional<std::span<const uint8_t>> next();

    uint64_t record_offset() const { return record_offset_; }  // of the last record returned
    uint64_t records() const { return records_; }
    uint64_t bytes_read() const { return offset_; }
    const std::optional<StreamFault> &fault() const { return fault_; }
    // The end record's counts, once it has been read.
    const std::optional<StreamTotals> &end() const { return end_; }
    // Whether the end record's tag is that of `key`.
    bool end_authentic(const sona::Key &key) const;
    // Whether a keyed version-2 header's tag is that of `key`.
    bool header_authentic(const sona::Key &key) const;

private:
    size_t read_up_to(std::span<uint8_t> out);  // bytes read, fewer only at the end of the file
    bool read_fields(size_t length);
    void read_end_record();
    bool fail(uint64_t offset, std::string what);  // false

    std::FILE *in_;
    bool partial_;
    StreamHeader header_;
    uint64_t offset_ = 0, record_offset_ = 0, records_ = 0;
    bool done_ = false;
    std::optional<StreamFault> fault_;
    std::optional<StreamTotals> end_;
    std::vector<uint8_t> record_, end_bytes_;
    std::vector<uint8_t> tagged_header_;  // the header bytes before its tag field
    std::array<uint8_t, SONA_TAG_BYTES> header_tag_{};
};

}  // namespace sona::host
