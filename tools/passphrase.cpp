/*
 * Finds a pass phrase in a key file, then the environment, then at the terminal, and stops at the
 * first source that applies. A source that is present but empty or unreadable throws instead of
 * falling through to the next, so a mistake in one is not hidden by another. An empty optional
 * means that no source was there at all.
 */
#include "passphrase.hpp"

#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "tool_error.hpp"

namespace sona::tool {
namespace {

std::string reason(int error) {
    if (error == ENOENT) return "the key file does not exist";
    return std::string("cannot read the key file: ") + std::strerror(error);
}

// Reads a line from the terminal on standard input with its echo off.
std::optional<std::string> ask(const std::string &what) {
    termios saved{};
    // Without a terminal nothing is prompted for and no input is consumed.
    if (!isatty(STDIN_FILENO) || tcgetattr(STDIN_FILENO, &saved) != 0) return std::nullopt;
    termios quiet = saved;
    quiet.c_lflag &= ~static_cast<tcflag_t>(ECHO);
    // TCSAFLUSH discards input not yet read, so an answer typed between a prompt and this call
    // would vanish.
    tcsetattr(STDIN_FILENO, TCSAFLUSH, &quiet);  // before the prompt, so that no answer is lost
    std::fprintf(stderr, "Pass phrase for %s: ", what.c_str());
    std::fflush(stderr);
    std::string phrase;
    // `c` is an int so that EOF stays distinct from a byte of 0xFF; end of input finishes the
    // phrase just as a newline does.
    for (int c; (c = std::getchar()) != EOF && c != '\n';) phrase += static_cast<char>(c);
    // Restored before the empty check below, whose throw would otherwise leave the terminal
    // without echo.
    tcsetattr(STDIN_FILENO, TCSAFLUSH, &saved);
    std::fputc('\n', stderr);
    if (phrase.empty()) throw usage_error("an empty pass phrase is not a key");
    return phrase;
}

}  // namespace

std::optional<std::string> find_passphrase(const std::optional<std::string> &key_file) {
    if (!key_file) {
        const char *env = std::getenv(kPassphraseVariable);
        if (!env) return std::nullopt;
        if (!*env) throw usage_error(std::string(kPassphraseVariable) + " is set but empty");
        return std::string(env);
    }
    // Closes the file on every return and throw below; unique_ptr does not call it for a null
    // pointer.
    struct Closer {
        void operator()(std::FILE *f) const { std::fclose(f); }
    };
    const std::unique_ptr<std::FILE, Closer> in(std::fopen(key_file->c_str(), "rb"));
    if (!in) throw input_error(*key_file, reason(errno));
    struct stat st {};
    // Checks the open file, not its path, so the mode belongs to the file being read. If fstat
    // fails, the warning is skipped and reading goes on.
    if (fstat(fileno(in.get()), &st) == 0 && (st.st_mode & (S_IRGRP | S_IROTH)))
        std::fprintf(stderr, "sona: %s: warning: the key file is readable by group or others\n",
                     key_file->c_str());
    std::string phrase;
    char chunk[4096];
    size_t n;
    while ((n = std::fread(chunk, 1, sizeof chunk, in.get())) > 0) phrase.append(chunk, n);
    // fread returns 0 both at the end and on an error; only ferror tells them apart.
    if (std::ferror(in.get())) throw input_error(*key_file, reason(errno));
    if (phrase.empty()) throw input_error(*key_file, "the key file is empty");
    // The order takes off a whole CR LF: "abc\r\n" becomes "abc", while "abc\n\n" keeps its first
    // newline.
    if (phrase.ends_with('\n')) phrase.pop_back();
    if (phrase.ends_with('\r')) phrase.pop_back();
    if (phrase.empty()) throw input_error(*key_file, "the key file is empty but for a line break");
    if (const size_t nul = phrase.find('\0'); nul != std::string::npos)
        throw input_error(*key_file,
                          "offset " + std::to_string(nul) + ": NUL byte in the pass phrase");
    return phrase;
}

std::optional<std::string> find_or_ask_passphrase(const std::optional<std::string> &key_file,
                                                  const std::string &what) {
    if (auto phrase = find_passphrase(key_file)) return phrase;
    return ask(what);
}

}  // namespace sona::tool
