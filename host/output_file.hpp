// Outputs that appear only when complete. A file is written under a
// temporary name beside its target and renamed into place by commit(); a
// run that fails, or is stopped by SIGINT or SIGTERM, removes the temporary
// file and leaves the old target, or none. "-" is standard output, which
// is written as it goes.
#pragma once

#include <cstdint>
#include <cstdio>
#include <span>
#include <string>

namespace sona::host {

// Has SIGINT and SIGTERM remove the temporary file of the output being
// written before the process ends as the signal would end it.
void remove_outputs_on_signals();

class OutputFile {
public:
    // Creates the temporary file; throws host::Error when it cannot.
    explicit OutputFile(std::string path);
    OutputFile(const OutputFile &) = delete;
    OutputFile &operator=(const OutputFile &) = delete;
    ~OutputFile();  // removes the temporary file unless committed

    const std::string &path() const { return path_; }  // as named, for messages
    bool is_stdout() const { return temp_.empty(); }
    // For libraries that write through the descriptor; buffered writes
    // through write() must not be mixed with them.
    int descriptor() const;
    bool seekable() const;

    void write(std::span<const uint8_t> bytes);  // throws host::Error on failure
    // Flushes, syncs and renames the file into place; throws on failure.
    void commit();

private:
    [[noreturn]] void fail_write();

    std::string path_, temp_;
    std::FILE *file_ = nullptr;
    bool committed_ = false;
};

}  // namespace sona::host
