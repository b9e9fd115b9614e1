/*
 * Rewrites one percentage line in place on stderr, at most every 200 ms and not within the first
 * second, and blanks it on destruction.
 */
#include "progress.hpp"

#include <unistd.h>

#include <algorithm>
#include <cstdio>

namespace sona::tool {

Progress::Progress(std::string label, bool quiet)
    : label_(std::move(label)), enabled_(!quiet && isatty(STDERR_FILENO) == 1) {}

Progress::~Progress() {
    // Beyond the label the line takes 11 columns, "sona: " plus " 100%", so 12 spaces cover it.
    if (shown_) std::fprintf(stderr, "\r%*s\r", static_cast<int>(label_.size() + 12), "");
}

void Progress::update(uint64_t done, uint64_t total) {
    if (!enabled_ || total == 0) return;
    const auto now = Clock::now();
    if (now - start_ < std::chrono::seconds(1) || now - last_ < std::chrono::milliseconds(200))
        return;
    last_ = now;
    shown_ = true;
    std::fprintf(stderr, "\rsona: %s %3u%%", label_.c_str(),
                 static_cast<unsigned>(std::min<uint64_t>(done * 100 / total, 100)));
    std::fflush(stderr);
}

}  // namespace sona::tool
