// MD5 of a packet's parts, computed without allocating.
#pragma once

#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <span>

namespace sona::crypt {

using Digest = uint8_t[16];

// MD5 of the concatenation of the given byte ranges; false if OpenSSL fails.
bool md5(std::initializer_list<std::span<const uint8_t>> parts, Digest out);

}  // namespace sona::crypt
