#pragma once

// Version string of the Kelvra programs.
const char* kelvraVersion();
