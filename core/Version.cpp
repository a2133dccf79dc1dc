/*
 * Returns a string literal, which the caller must not free.
 */
#include "Version.h"

const char* kelvraVersion() { return "2011.6.17"; }
