// Symbol visibility of the engine library. The engine is built with hidden
// visibility; what the host, the game module and the engine's own tests call
// is marked with ENGINE_API (default visibility). ENGINE_C_API marks the
// plain C exports.
#pragma once

#define ENGINE_API __attribute__((visibility("default")))
#define ENGINE_C_API extern "C" __attribute__((visibility("default")))
