/*
 * Sorts incoming datagrams into headers, which supply the key, and packets, which go to a playout
 * buffer made on demand. Until a header has been accepted, take() drops packets; take_rtp() skips
 * that step and goes straight to the buffer. A refused header or first packet leaves the state as
 * it was, so a later good one can still start the stream.
 */
#include "reception.hpp"

#include <algorithm>
#include <cstdio>

#include "command_support.hpp"
#include "passphrase.hpp"

namespace sona::tool {
namespace {

// The rates a playout buffer plays at.
constexpr int32_t kPlayoutRates[] = {8000, 16000, 24000, 48000};

// The size is tested first because first() needs that many bytes to be present.
bool is_header(std::span<const uint8_t> datagram) {
    return datagram.size() >= kStreamMagic.size() &&
           std::ranges::equal(datagram.first(kStreamMagic.size()), kStreamMagic);
}

}  // namespace

Reception::Reception(const DecoderOptions &dec, const CommonOptions &common,
                     std::optional<int32_t> rate)
    : common_(common), decoder_(sona::Decoder::make()) {
    if (rate && std::ranges::find(kPlayoutRates, *rate) != std::end(kPlayoutRates)) rate_ = rate;
    if (!decoder_) throw ToolError(kBadInput, "out of memory creating a decoder");
    apply_decoder_settings(decoder_, dec);
    find_passphrase(common.key_file);  // a bad key file is an error now, not at a header
}

bool Reception::take(std::span<const uint8_t> datagram, const UdpSocket::Address &from,
                     int64_t now_ms) {
    // This comes before the header test, so once an unkeyed sender is latched, headers from other
    // addresses count as theirs too.
    if (latched_ && !same_address(from, sender_)) {
        if (others_++ == 0)
            std::fprintf(stderr, "sona: receive: ignoring datagrams from %s (not the sender, %s)\n",
                         address_text(from).c_str(), address_text(sender_).c_str());
        return false;
    }
    if (is_header(datagram)) {
        take_header(datagram);
        return false;
    }
    if (header_.empty()) {
        ++ignored_;  // a packet before any header: nothing to play it with
        return false;
    }
    // The count before the attempt shows afterwards whether a refused packet was at least received
    // by the buffer, in which case it is not counted as ignored as well.
    const int64_t received = playout_ ? playout_.stats().packets_received : 0;
    if (put(datagram, key_ ? &key_ : nullptr, now_ms)) {
        // A keyed link does not latch: its packets are told apart by the key, so the sender's
        // address may change.
        if (!key_ && !latched_) {
            sender_ = from;
            latched_ = true;
        }
        return true;
    }
    // Authentic but refused (a duplicate, too late, no room) counts in
    // the playout statistics; anything else is ignored here.
    if (!playout_ || playout_.stats().packets_received == received) ++ignored_;
    return false;
}

bool Reception::take_rtp(std::span<const uint8_t> packet, int64_t now_ms) {
    return put(packet, nullptr, now_ms);
}

bool Reception::put(std::span<const uint8_t> packet, const sona::Key *key, int64_t now_ms) {
    // `key` matters only for the packet that makes the buffer; after that the buffer works with
    // what it was built with.
    if (playout_) return playout_.put(packet, now_ms);
    // An empty packet or an id outside the catalog gives no codec, and the rate falls back to
    // kLibraryRate unless one was asked for.
    const CodecInfo *codec =
        packet.empty() ? nullptr : codec_by_id(packet[0] & SONA_PACKET_CODEC_MASK);
    playout_rate_ = rate_.value_or(codec ? codec->sample_rate : kLibraryRate);
    playout_ = sona::Playout(decoder_, key, playout_rate_);
    if (!playout_) throw ToolError(kBadInput, "out of memory creating the playout buffer");
    if (playout_.put(packet, now_ms)) return true;
    // Puts ready() back to false, and the next packet chooses the rate afresh.
    playout_ = sona::Playout();
    return false;
}

void Reception::take_header(std::span<const uint8_t> datagram) {
    if (!header_.empty()) {
        // A sender may repeat its header: an identical copy is neither counted nor reported.
        if (std::ranges::equal(datagram, header_)) return;
        ++ignored_;
        if (!other_sender_)
            std::fprintf(stderr, "sona: receive: ignoring a second sender's header\n");
        other_sender_ = true;
        return;
    }
    // A writable copy, since fmemopen takes a non-const buffer; it must outlive `in`, which reads
    // from it.
    std::vector<uint8_t> bytes(datagram.begin(), datagram.end());
    std::FILE *in = fmemopen(bytes.data(), bytes.size(), "rb");
    if (!in) throw ToolError(kBadInput, "out of memory reading a header");
    // `stream` goes out of scope with this block, before either path closes the file under it.
    try {
        InputStream stream(in, "a sender's header");
        check_stream_keying(stream, common_);
        key_ = stream_key(stream, common_);
    } catch (const host::Error &e) {
        std::fclose(in);
        ignore_header(e.what());
        return;
    }
    std::fclose(in);
    // Set last, so that a header refused above leaves header_ empty and the wait goes on.
    header_ = std::move(bytes);
}

void Reception::ignore_header(const std::string &why) {
    ++ignored_;
    constexpr size_t kMostNotes = 8;
    // Every refusal is counted, but a reason is printed once, and after eight different ones no
    // more are, which bounds both the output and notes_.
    if (std::ranges::find(notes_, why) != notes_.end() || notes_.size() == kMostNotes) return;
    notes_.push_back(why);
    std::fprintf(stderr, "sona: receive: ignoring %s\n", why.c_str());
}

}  // namespace sona::tool
