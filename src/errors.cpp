// The texts of the SONA_ERROR_ reasons.
#include <array>
#include <cstddef>

#include "sona.h"

namespace {

// A code's value is its text's index, so the order must follow the SONA_ERROR_ values; a text
// missing at the end would leave a null pointer.
constexpr std::array<const char *, SONA_ERROR_COUNT> kTexts = {
    "none",
    "bad argument",
    "malformed packet",
    "unknown codec",
    "codec not in this build",
    "no room for the samples",
    "forged or wrong key",
    "replayed packet",
    "late packet",
    "sequence restarted",
    "too many senders",
    "out of memory",
    "nothing to conceal",
    "duplicate packet",
    "too early for the buffer",
    "packet too long for the buffer",
};

}  // namespace

extern "C" const char *sonaErrorString(int32_t code) {
    // The range check comes before the cast, which would turn a negative code into a huge index.
    return code >= 0 && code < SONA_ERROR_COUNT ? kTexts[static_cast<std::size_t>(code)]
                                                : "unknown error";
}
