// The receiving end of the sona tool's live link over arbitrary datagrams
// from two addresses, without sockets: each record of the input
// (fuzz_input.hpp) is one datagram handed to the tool's reception at a
// clock that steps on, optionally followed by 20 ms of playout. Checked
// beyond the sanitizers: no datagram counts as the sender's before a
// header has made the playout buffer.
#include <netinet/in.h>

#include <cstring>
#include <vector>

#include "fuzz_input.hpp"
#include "reception.hpp"
#include "tool_error.hpp"
#include "tool_harness.hpp"

namespace {

using namespace sona::fuzz;
namespace in_flags = sona::fuzz::tool_input;
using Address = sona::tool::UdpSocket::Address;

Address loopback(uint16_t port) {
    Address a;
    sockaddr_in in{};
    in.sin_family = AF_INET;
    in.sin_port = htons(port);
    in.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    std::memcpy(&a.storage, &in, sizeof in);
    a.length = sizeof in;
    return a;
}

constexpr size_t kTick = 160;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    static const ToolHarness harness;
    static const Address peers[2] = {loopback(4000), loopback(4001)};
    Input in(data, size);
    const uint8_t settings = in.byte();
    const sona::tool::CommonOptions common = common_options(settings);
    const sona::tool::DecoderOptions dec = decoder_options(settings);

    const ToolHarness::Run run(harness, (settings & in_flags::kPassphrase) != 0);
    try {
        sona::tool::Reception reception(dec, common);
        std::vector<int16_t> tick(kTick);
        int64_t now = 0;
        while (!in.empty()) {
            const uint8_t op = in.byte();
            now += in.byte();
            const auto datagram = in.bytes(in.be16());
            const bool accepted =
                reception.take(datagram, peers[(op & in_flags::kSecondPeer) ? 1 : 0], now);
            // The playout buffer is made for the first packet accepted.
            SONA_FUZZ_CHECK(!accepted || reception.ready());
            if ((op & in_flags::kRead) && reception.ready()) {
                reception.playout().read(tick, now);
            }
        }
    } catch (const sona::host::Error &) {
        // the tool's refusal of its settings, as its main() reports it
    }
    return 0;
}
