// Compiled below C++20, where the wrapper must stop with a clear message.
#include "sona.hpp"
