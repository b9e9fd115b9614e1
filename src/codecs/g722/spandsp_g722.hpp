// spandsp's G.722 interface, for the module and its tests. g722.h needs the
// fixed-width types and the declarations of telephony.h before it; and
// telephony.h, when included from C++, defines lrint() and lrintf() as
// truncating macros, which would hide the math library's rounding: they are
// undone here.
#pragma once

// clang-format off
#include <cstdint>
#include <spandsp/telephony.h>
#include <spandsp/g722.h>
// clang-format on

#undef lrint
#undef lrintf
