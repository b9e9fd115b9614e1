// The library's version at run time, which a host compares with the
// header it was built with.
#include "sona.h"

extern "C" const char *sonaVersion(void) { return SONA_VERSION_STRING; }
