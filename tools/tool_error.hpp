// Failures of the sona tool, each with the exit status it ends the program
// with: the host layer's errors (host_error.hpp) and the tool's own.
#pragma once

#include <string>

#include "host_error.hpp"

namespace sona::tool {

// The tool stands on the host layer: its names are the tool's.
using namespace sona::host;

enum Status { kOk = 0, kUsage = 1, kBadInput = 2 };

// An error of the tool's own, of the kind its exit status tells.
class ToolError : public host::Error {
public:
    ToolError(Status status, const std::string &message)
        : host::Error(status == kUsage ? Fault::argument : Fault::input, message) {}
};

// The exit status a failure ends the program with: 1 for bad arguments or
// options, 2 for input that cannot be read or is invalid, or output that
// cannot be written.
inline Status status_of(const host::Error &e) {
    return e.fault() == Fault::argument ? kUsage : kBadInput;
}

// A usage error: bad arguments or options (exit status 1).
inline ToolError usage_error(const std::string &message) { return {kUsage, message}; }

}  // namespace sona::tool
