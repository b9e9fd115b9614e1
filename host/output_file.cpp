#include "output_file.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstring>
#include <random>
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

std::string directory_of(const std::string &path) {
    const size_t slash = path.rfind('/');
    if (slash == std::string::npos) return ".";
    return slash == 0 ? "/" : path.substr(0, slash);
}

// An unnamed file in the target's directory, which vanishes with the
// process unless linked into place; -1 where the filesystem refuses one,
// or where there is no /proc to link it through.
int open_unnamed(const std::string &path) {
    if (access("/proc/self/fd", X_OK) != 0) return -1;
    return open(directory_of(path).c_str(), O_TMPFILE | O_WRONLY | O_CLOEXEC, 0666);
}

// Holds SIGINT and SIGTERM for its lifetime, so that neither comes between
// two steps that must not be parted.
class SignalsHeld {
public:
    SignalsHeld() {
        sigset_t stop;
        sigemptyset(&stop);
        sigaddset(&stop, SIGINT);
        sigaddset(&stop, SIGTERM);
        sigprocmask(SIG_BLOCK, &stop, &before_);
    }
    SignalsHeld(const SignalsHeld &) = delete;
    SignalsHeld &operator=(const SignalsHeld &) = delete;
    ~SignalsHeld() { sigprocmask(SIG_SETMASK, &before_, nullptr); }

private:
    sigset_t before_;
};

// Links the unnamed file `fd` to `path`: straight there when nothing is
// there; over an old target under a fresh name beside it, then renamed, so
// the old target is replaced in one step. False (errno set) on failure.
bool link_into_place(int fd, const std::string &path) {
    const std::string from = "/proc/self/fd/" + std::to_string(fd);
    const auto link_to = [&](const std::string &to) {
        return linkat(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), AT_SYMLINK_FOLLOW) == 0;
    };
    if (link_to(path)) return true;
    if (errno != EEXIST) return false;
    const std::string pattern = temp_name_beside(path);
    std::random_device random;
    constexpr char kLetters[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
    const SignalsHeld held;  // the name is removed or renamed before either ends the run
    for (int attempt = 0; attempt < 100; ++attempt) {
        std::string name = pattern;
        for (size_t i = name.size() - 6; i < name.size(); ++i)
            name[i] = kLetters[random() % (sizeof kLetters - 1)];
        if (!link_to(name)) {
            if (errno == EEXIST) continue;
            return false;
        }
        if (std::rename(name.c_str(), path.c_str()) == 0) return true;
        const int error = errno;
        unlink(name.c_str());
        errno = error;
        return false;
    }
    return false;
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
    int fd = open_unnamed(path_);
    if (fd < 0) {
        std::string temp = temp_name_beside(path_);
        std::vector<char> name(temp.begin(), temp.end());
        name.push_back('\0');
        int error = 0;
        {
            const SignalsHeld held;  // the file is made and tracked with no signal between
            fd = mkstemp(name.data());
            error = errno;
            if (fd >= 0) {
                temp_ = name.data();
                track(temp_);
            }
        }
        if (fd < 0) throw input_error(path_, std::string("cannot write: ") + std::strerror(error));
        // mkstemp makes the file private; the output gets the usual permissions.
        const mode_t mask = umask(0);
        umask(mask);
        fchmod(fd, 0666 & ~mask);
    }
    file_ = fdopen(fd, "wb");
    if (!file_) {
        const int error = errno;
        close(fd);
        remove_temp();
        throw input_error(path_, std::string("cannot write: ") + std::strerror(error));
    }
}

OutputFile::~OutputFile() {
    if (is_stdout() || committed_) return;
    std::fclose(file_);  // an unnamed file goes with its last descriptor
    remove_temp();
}

void OutputFile::remove_temp() {
    if (temp_.empty()) return;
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
    // An unnamed file is linked through its descriptor, so before it is
    // closed; a named one is renamed once closed.
    bool placed = temp_.empty() && link_into_place(descriptor(), path_);
    int error = errno;
    const bool closed = std::fclose(file_) == 0;
    file_ = nullptr;
    if (!closed) {
        error = errno;
    } else if (!temp_.empty()) {
        placed = std::rename(temp_.c_str(), path_.c_str()) == 0;
        error = errno;
    }
    if (placed)
        untrack();
    else
        remove_temp();
    committed_ = true;  // nothing left to remove
    if (placed && closed) return;
    errno = error;
    fail_write();
}

}  // namespace sona::host
