// The pass phrase of keyed streams. It is never taken from the command
// line, where other users of the machine could read it.
#pragma once

#include <optional>
#include <string>

namespace sona::tool {

inline constexpr const char *kPassphraseVariable = "SONA_PASSPHRASE";

// The pass phrase from `key_file` when one is named (its whole contents but
// one final line break), else from SONA_PASSPHRASE when that is set and not
// empty, else nothing. Throws ToolError for an unreadable or empty key file.
std::optional<std::string> find_passphrase(const std::optional<std::string> &key_file);

}  // namespace sona::tool
