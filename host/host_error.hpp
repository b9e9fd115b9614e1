// Failures of the host layer, of two kinds, so that each program on it
// reports them its own way (the sona tool by its exit status, the Python
// package by the exception it raises).
#pragma once

#include <stdexcept>
#include <string>

namespace sona::host {

enum class Fault {
    argument,  // a value the caller gave that cannot be taken
    input,     // a file that cannot be read, is invalid or cannot be written; memory run out
};

class Error : public std::runtime_error {
public:
    Error(Fault fault, const std::string &message) : std::runtime_error(message), fault_(fault) {}
    Fault fault() const noexcept { return fault_; }

private:
    Fault fault_;
};

inline Error argument_error(const std::string &message) { return {Fault::argument, message}; }

inline Error input_error(const std::string &file, const std::string &message) {
    return {Fault::input, file + ": " + message};
}

inline Error input_failure(const std::string &message) { return {Fault::input, message}; }

}  // namespace sona::host
