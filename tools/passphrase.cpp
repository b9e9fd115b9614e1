#include "passphrase.hpp"

#include <cstdlib>
#include <fstream>
#include <iterator>

#include "tool_error.hpp"

namespace sona::tool {

std::optional<std::string> find_passphrase(const std::optional<std::string> &key_file) {
    if (!key_file) {
        const char *env = std::getenv(kPassphraseVariable);
        if (env && *env) return std::string(env);
        return std::nullopt;
    }
    std::ifstream in(*key_file, std::ios::binary);
    if (!in) throw input_error(*key_file, "cannot read the key file");
    std::string phrase((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (in.bad()) throw input_error(*key_file, "cannot read the key file");
    if (phrase.ends_with('\n')) phrase.pop_back();
    if (phrase.ends_with('\r')) phrase.pop_back();
    if (phrase.empty()) throw input_error(*key_file, "the key file holds no pass phrase");
    if (const size_t nul = phrase.find('\0'); nul != std::string::npos)
        throw input_error(*key_file,
                          "offset " + std::to_string(nul) + ": NUL byte in the pass phrase");
    return phrase;
}

}  // namespace sona::tool
