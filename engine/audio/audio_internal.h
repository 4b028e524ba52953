// Helpers of the audio object shared between its source files.
#pragma once

#include <cwchar>

// True when an argument after the program name (argv[0]) equals
// "-audition" ignoring case; arguments of 256 characters or more never
// match.
bool ArgumentsContainAuditionSwitch(int argc, const wchar_t* const* argv);
