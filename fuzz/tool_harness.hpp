// What the targets over the sona tool's readers share: the tool's
// surroundings made harmless (no terminal to ask a pass phrase on, standard
// output discarded), the pass phrase as an input's settings choose, and
// the tool's notes on stderr silenced while an input runs, so that the
// log keeps the fuzzer's own lines and sanitizer reports.
#pragma once

#include <fcntl.h>
#include <sanitizer/common_interface_defs.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>

#include "commands.hpp"
#include "fuzz_input.hpp"

namespace sona::fuzz {

// The tool's options as an input's settings byte (tool_input) chooses them.
inline sona::tool::CommonOptions common_options(uint8_t settings) {
    sona::tool::CommonOptions common;
    common.classic_key = (settings & tool_input::kClassicKey) != 0;
    common.allow_unkeyed = (settings & tool_input::kAllowUnkeyed) != 0;
    common.quiet = true;
    return common;
}

inline sona::tool::DecoderOptions decoder_options(uint8_t settings) {
    sona::tool::DecoderOptions dec;
    dec.comfort_noise = (settings & tool_input::kComfortNoise) != 0;
    return dec;
}

class ToolHarness {
public:
    // Standard input and output go to /dev/null for the whole run, and
    // sanitizer reports to a copy of stderr.
    ToolHarness() {
        null_ = open("/dev/null", O_RDWR | O_CLOEXEC);
        stderr_ = fcntl(STDERR_FILENO, F_DUPFD_CLOEXEC, 3);
        SONA_FUZZ_CHECK(null_ >= 0 && stderr_ >= 0);
        std::fflush(stdout);
        dup2(null_, STDIN_FILENO);
        dup2(null_, STDOUT_FILENO);
        __sanitizer_set_report_fd(reinterpret_cast<void *>(static_cast<intptr_t>(stderr_)));
    }

    // For one input: the pass phrase of kPassPhrase in SONA_PASSPHRASE or
    // none, and stderr discarded until the input is done.
    class Run {
    public:
        Run(const ToolHarness &h, bool passphrase) : h_(h) {
            if (passphrase)
                setenv("SONA_PASSPHRASE", kPassPhrase, 1);
            else
                unsetenv("SONA_PASSPHRASE");
            dup2(h_.null_, STDERR_FILENO);
        }
        Run(const Run &) = delete;
        Run &operator=(const Run &) = delete;
        ~Run() { dup2(h_.stderr_, STDERR_FILENO); }

    private:
        const ToolHarness &h_;
    };

private:
    int null_ = -1, stderr_ = -1;
};

}  // namespace sona::fuzz
