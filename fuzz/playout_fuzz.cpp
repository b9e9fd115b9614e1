// The playout buffer fed arbitrary packets at arbitrary arrival times, and
// asked for audio at arbitrary times and counts, through one buffer per
// input. With the key, the target signs the packets it is told to so that
// they get past the signature check; with the secure key it seals them, as
// one sender with the counter the record gives. Checked: a get writes exactly the
// count asked for (1 to 32000) or nothing, the buffer never holds more than
// its room, the target delay stays within its bounds, and the counters add up.
#include <cstdint>
#include <limits>
#include <vector>

#include "fuzz_input.hpp"
#include "packet/format.hpp"
#include "playout_state.hpp"
#include "secure_record.hpp"
#include "sona.h"

namespace {

using namespace sona::fuzz;
namespace in_flags = sona::fuzz::playout_input;
namespace pl = sona::playout;

constexpr int16_t kCanary = 0x5A5A;
constexpr size_t kCanarySamples = 16;

const SonaKey *fixed_key() {
    static SonaKey *key = sonacryptNewKey(kPassPhrase, kSalt);
    return key;
}

// The clock after a step, held within the 64-bit range.
int64_t step(int64_t clock, uint16_t raw) {
    using limits = std::numeric_limits<int64_t>;
    const auto delta = static_cast<int16_t>(raw);
    if (delta == std::numeric_limits<int16_t>::min())
        return clock < 0 ? limits::max() : limits::min();
    if (delta > 0 && clock > limits::max() - delta) return limits::max();
    if (delta < 0 && clock < limits::min() - delta) return limits::min();
    return clock + delta;
}

void check_bounds(const SonaPlayout &pb) {
    SONA_FUZZ_CHECK(pb.held >= 0 && pb.held <= pl::kSlots);
    SONA_FUZZ_CHECK(pb.held_samples >= 0 && pb.held_samples <= pl::kMaxDelayMs * pl::kSamplesPerMs);
    SONA_FUZZ_CHECK(pb.delay.target_ms >= 0 && pb.delay.target_ms <= pl::kMaxDelayMs);
    SonaPlayoutStats st;
    sonaPlayoutGetStats(&pb, &st);
    SONA_FUZZ_CHECK(st.silent_concealed_samples >= 0 &&
                    st.silent_concealed_samples <= st.concealed_samples);
    // Samples taken out to catch up count as emitted, though never handed out.
    SONA_FUZZ_CHECK(st.concealed_samples + st.jitter_buffer_emitted_count -
                        st.removed_samples_for_acceleration <=
                    st.total_samples_received);
    SONA_FUZZ_CHECK(st.packets_discarded <= st.packets_received);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    Input in(data, size);
    const uint8_t settings = in.byte();
    sona_state.silence = (settings & in_flags::kSilenceOn) ? 1 : 0;
    const bool secure = settings & in_flags::kSecureKey;
    const SonaKey *key = secure                           ? &secure_key()
                         : (settings & in_flags::kUseKey) ? fixed_key()
                                                          : nullptr;
    static sona::crypt::SecureSender sender;
    SonaDecState *dec = sonaNewDecState();
    SonaPlayout *pb = sonaNewPlayout(dec, key);
    if (!dec || !pb) return 0;
    std::vector<int16_t> out;
    int64_t arrival = 0, now = 0;
    while (!in.empty()) {
        const uint8_t op = in.byte();
        if (op & in_flags::kGet) {
            now = step(now, in.be16());
            const int32_t count = in.be16();
            out.assign(static_cast<size_t>(count) + kCanarySamples, kCanary);
            const int32_t n = sonaPlayoutGet(pb, out.data(), count, now);
            SONA_FUZZ_CHECK(n == (count >= 1 && count <= 32000 ? count : 0));
            for (size_t i = static_cast<size_t>(count); i < out.size(); ++i)
                SONA_FUZZ_CHECK(out[i] == kCanary);
        } else {
            arrival = step(arrival, in.be16());
            const uint16_t length = in.be16();
            const auto bytes = in.bytes(length);
            std::vector<uint8_t> packet(bytes.begin(), bytes.end());
            if (secure && (op & in_flags::kSign) && bytes.size() >= 5) {
                packet = sealed_packet(sender, bytes);
            } else if (key && !secure && (op & in_flags::kSign) && !packet.empty()) {
                packet[0] |= SONA_PACKET_SIGNED;
                packet.resize(packet.size() + sona::packet::kSignatureBytes);
                sonacryptSignPacket(packet.data(), static_cast<int32_t>(bytes.size()), key);
            }
            const int32_t taken =
                sonaPlayoutPut(pb, packet.data(), static_cast<int32_t>(packet.size()), arrival);
            SONA_FUZZ_CHECK(taken == 0 || taken == 1);
        }
        check_bounds(*pb);
    }
    sonaDeletePlayout(pb);
    sonaDeleteDecState(dec);
    return 0;
}
