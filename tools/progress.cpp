#include "progress.hpp"

#include <unistd.h>

#include <cstdio>

namespace sona::tool {

Progress::Progress(std::string label, bool quiet)
    : label_(std::move(label)), enabled_(!quiet && isatty(STDERR_FILENO) == 1) {}

Progress::~Progress() {
    if (shown_) std::fprintf(stderr, "\r%*s\r", static_cast<int>(label_.size() + 12), "");
}

void Progress::update(size_t done, size_t total) {
    if (!enabled_ || total == 0) return;
    const auto now = Clock::now();
    if (now - start_ < std::chrono::seconds(1) || now - last_ < std::chrono::milliseconds(200))
        return;
    last_ = now;
    shown_ = true;
    std::fprintf(stderr, "\rsona: %s %3zu%%", label_.c_str(), done * 100 / total);
    std::fflush(stderr);
}

}  // namespace sona::tool
