// Failures of the sona tool, each with the exit status it ends the program with.
#pragma once

#include <stdexcept>
#include <string>

namespace sona::tool {

enum Status { kOk = 0, kUsage = 1, kBadInput = 2 };

class ToolError : public std::runtime_error {
public:
    ToolError(Status status, const std::string &message)
        : std::runtime_error(message), status_(status) {}
    Status status() const noexcept { return status_; }

private:
    Status status_;
};

// A usage error: bad arguments or options (exit status 1).
inline ToolError usage_error(const std::string &message) { return {kUsage, message}; }

// A file that cannot be read, is invalid, or cannot be written (exit status 2).
inline ToolError input_error(const std::string &file, const std::string &message) {
    return {kBadInput, file + ": " + message};
}

}  // namespace sona::tool
