// A percentage on stderr for work that runs longer than a second, shown
// only when stderr is a terminal.
#pragma once

#include <chrono>
#include <cstdint>
#include <string>

namespace sona::tool {

class Progress {
public:
    Progress(std::string label, bool quiet);
    Progress(const Progress &) = delete;
    Progress &operator=(const Progress &) = delete;
    ~Progress();  // clears the line if anything was shown

    // `total` 0: unknown (a pipe), nothing is shown.
    void update(uint64_t done, uint64_t total);

private:
    using Clock = std::chrono::steady_clock;
    std::string label_;
    bool enabled_;
    bool shown_ = false;
    Clock::time_point start_ = Clock::now();
    Clock::time_point last_{};
};

}  // namespace sona::tool
