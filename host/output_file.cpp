#include "output_file.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstring>
#include <vector>

#include "host_error.hpp"

namespace sona::host {
namespace {

// The temporary file being written, for the signal handler: a fixed buffer,
// since the handler may only call async-signal-safe functions.
char pending_temp[4096];
volatile std::sig_atomic_t pending = 0;

void track(const std::string &temp) {
    if (temp.size() >= sizeof pending_temp)
        return;  // too long to track: mkstemp's own limit is near
    std::memcpy(pending_temp, temp.c_str(), temp.size() + 1);
    pending = 1;
}

void untrack() { pending = 0; }

extern "C" void remove_and_reraise(int signal) {
    if (pending) unlink(pending_temp);
    std::signal(signal, SIG_DFL);
    std::raise(signal);
}

std::string temp_name_beside(const std::string &path) {
    const size_t slash = path.rfind('/');
    const std::string dir = slash == std::string::npos ? "" : path.substr(0, slash + 1);
    const std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
    return dir + "." + name + ".XXXXXX";
}

}  // namespace

void remove_outputs_on_signals() {
    struct sigaction action {};
    action.sa_handler = remove_and_reraise;
    sigemptyset(&action.sa_mask);
    sigaction(SIGINT, &action, nullptr);
    sigaction(SIGTERM, &action, nullptr);
}

OutputFile::OutputFile(std::string path) : path_(std::move(path)) {
    if (path_ == "-") {
        file_ = stdout;
        return;
    }
    std::string temp = temp_name_beside(path_);
    std::vector<char> name(temp.begin(), temp.end());
    name.push_back('\0');
    // SIGINT and SIGTERM wait while the file is made and tracked, so that
    // neither can come between the two and leave it behind.
    sigset_t stop, before;
    sigemptyset(&stop);
    sigaddset(&stop, SIGINT);
    sigaddset(&stop, SIGTERM);
    sigprocmask(SIG_BLOCK, &stop, &before);
    const int fd = mkstemp(name.data());
    const int error = errno;
    if (fd >= 0) {
        temp_ = name.data();
        track(temp_);
    }
    sigprocmask(SIG_SETMASK, &before, nullptr);
    if (fd < 0) throw input_error(path_, std::string("cannot write: ") + std::strerror(error));
    // mkstemp makes the file private; the output gets the usual permissions.
    const mode_t mask = umask(0);
    umask(mask);
    fchmod(fd, 0666 & ~mask);
    file_ = fdopen(fd, "wb");
    if (!file_) {
        close(fd);
        unlink(temp_.c_str());
        untrack();
        throw input_error(path_, std::string("cannot write: ") + std::strerror(errno));
    }
}

OutputFile::~OutputFile() {
    if (is_stdout() || committed_) return;
    std::fclose(file_);
    unlink(temp_.c_str());
    untrack();
}

int OutputFile::descriptor() const { return fileno(file_); }

bool OutputFile::seekable() const { return lseek(descriptor(), 0, SEEK_CUR) >= 0; }

void OutputFile::fail_write() {
    throw input_error(path_, std::string("cannot write: ") + std::strerror(errno));
}

void OutputFile::write(std::span<const uint8_t> bytes) {
    if (std::fwrite(bytes.data(), 1, bytes.size(), file_) != bytes.size()) fail_write();
}

void OutputFile::commit() {
    if (std::fflush(file_) != 0) fail_write();
    if (is_stdout()) return;
    if (fsync(descriptor()) != 0) fail_write();
    const int closed = std::fclose(file_);
    file_ = nullptr;
    if (closed != 0 || std::rename(temp_.c_str(), path_.c_str()) != 0) {
        const int error = errno;
        unlink(temp_.c_str());
        untrack();
        committed_ = true;  // nothing left to remove
        errno = error;
        fail_write();
    }
    untrack();
    committed_ = true;
}

}  // namespace sona::host
