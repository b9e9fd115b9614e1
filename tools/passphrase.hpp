// The pass phrase of keyed streams. It is never taken from the command
// line, where other users of the machine could read it.
#pragma once

#include <optional>
#include <string>

namespace sona::tool {

inline constexpr const char *kPassphraseVariable = "SONA_PASSPHRASE";

// The pass phrase from `key_file` when one is named (its whole contents but
// one final line break), else from SONA_PASSPHRASE when that is set, else
// nothing. Throws ToolError for an unreadable or empty key file or an empty
// SONA_PASSPHRASE; warns on stderr when the key file is readable by group
// or others.
std::optional<std::string> find_passphrase(const std::optional<std::string> &key_file);

// find_passphrase, and without either source but with a terminal on
// standard input, the pass phrase typed there without echo for `what`.
std::optional<std::string> find_or_ask_passphrase(const std::optional<std::string> &key_file,
                                                  const std::string &what);

}  // namespace sona::tool
