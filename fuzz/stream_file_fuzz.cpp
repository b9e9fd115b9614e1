// The sona tool's stream-file reading over arbitrary files: every input is
// read as `sona info` and then `sona decode` (raw samples to a discarded
// standard output) read a .sona file, with the pass phrase and options its
// settings byte chooses (fuzz_input.hpp). The tool refuses a bad file with
// an error, which is caught here as its main() catches it; anything else
// it does with hostile bytes (a crash, an overrun, undefined behaviour, an
// exception of another kind) is a finding.
#include <sys/mman.h>
#include <unistd.h>

#include <string>

#include "commands.hpp"
#include "fuzz_input.hpp"
#include "tool_error.hpp"
#include "tool_harness.hpp"

namespace {

using namespace sona::fuzz;
namespace in_flags = sona::fuzz::tool_input;

// The file the tool reads: a memory file, named through /proc.
class MemoryFile {
public:
    MemoryFile() : fd_(memfd_create("stream", MFD_CLOEXEC)) { SONA_FUZZ_CHECK(fd_ >= 0); }
    void hold(std::span<const uint8_t> bytes) const {
        SONA_FUZZ_CHECK(ftruncate(fd_, 0) == 0);
        SONA_FUZZ_CHECK(pwrite(fd_, bytes.data(), bytes.size(), 0) ==
                        static_cast<ssize_t>(bytes.size()));
    }
    std::string path() const { return "/proc/self/fd/" + std::to_string(fd_); }

private:
    int fd_;
};

template <class Command>
void run_command(Command command) {
    try {
        command();
    } catch (const sona::host::Error &) {
        // a refusal, as the tool reports it
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    static const ToolHarness harness;
    static const MemoryFile file;
    Input in(data, size);
    const uint8_t settings = in.byte();
    file.hold(in.bytes(in.remaining()));
    const std::string path = file.path();

    const sona::tool::CommonOptions common = common_options(settings);
    sona::tool::StreamOptions options;
    options.partial = (settings & in_flags::kPartial) != 0;
    const sona::tool::DecoderOptions dec = decoder_options(settings);
    sona::tool::OutputOptions output;
    output.format = "raw";

    const ToolHarness::Run run(harness, (settings & in_flags::kPassphrase) != 0);
    run_command([&] { sona::tool::run_info(common, options, path); });
    run_command([&] { sona::tool::run_decode(dec, common, options, output, path, "-"); });
    return 0;
}
