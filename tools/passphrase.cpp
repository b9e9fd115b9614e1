#include "passphrase.hpp"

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

}  // namespace

std::optional<std::string> find_passphrase(const std::optional<std::string> &key_file) {
    if (!key_file) {
        const char *env = std::getenv(kPassphraseVariable);
        if (env && *env) return std::string(env);
        return std::nullopt;
    }
    struct Closer {
        void operator()(std::FILE *f) const { std::fclose(f); }
    };
    const std::unique_ptr<std::FILE, Closer> in(std::fopen(key_file->c_str(), "rb"));
    if (!in) throw input_error(*key_file, reason(errno));
    std::string phrase;
    char chunk[4096];
    size_t n;
    while ((n = std::fread(chunk, 1, sizeof chunk, in.get())) > 0) phrase.append(chunk, n);
    if (std::ferror(in.get())) throw input_error(*key_file, reason(errno));
    if (phrase.empty()) throw input_error(*key_file, "the key file is empty");
    if (phrase.ends_with('\n')) phrase.pop_back();
    if (phrase.ends_with('\r')) phrase.pop_back();
    if (phrase.empty()) throw input_error(*key_file, "the key file is empty but for a line break");
    if (const size_t nul = phrase.find('\0'); nul != std::string::npos)
        throw input_error(*key_file,
                          "offset " + std::to_string(nul) + ": NUL byte in the pass phrase");
    return phrase;
}

}  // namespace sona::tool
