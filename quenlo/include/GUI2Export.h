// Export marker of the GUI library: the library is built with hidden
// visibility, and only what carries QUENLO_API is visible to the engine,
// the game module and the tests.
#pragma once

#if defined(QUENLO_BUILD)
#define QUENLO_API __attribute__((visibility("default")))
#else
#define QUENLO_API
#endif
