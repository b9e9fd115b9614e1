// Outputs that appear only when complete. A file is written as an unnamed
// file (O_TMPFILE) in its target's directory and linked into place by
// commit(), so that a run that ends any other way, even by SIGKILL, leaves
// nothing behind. Where the filesystem makes no unnamed files, it is
// written under a temporary name beside its target and renamed into place;
// a run that fails, or is stopped by SIGINT or SIGTERM, then removes the
// temporary file. Either way the old target stays as it was, or none. "-"
// is standard output, which is written as it goes.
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
    bool is_stdout() const { return path_ == "-"; }
    // For libraries that write through the descriptor; buffered writes
    // through write() must not be mixed with them.
    int descriptor() const;
    bool seekable() const;

    void write(std::span<const uint8_t> bytes);  // throws host::Error on failure
    // Flushes, syncs and links or renames the file into place; throws on failure.
    void commit();

private:
    [[noreturn]] void fail_write();
    void remove_temp();  // the named temporary file, where there is one

    std::string path_, temp_;  // temp_ is empty for an unnamed file
    std::FILE *file_ = nullptr;
    bool committed_ = false;
};

}  // namespace sona::host
