// Module-wide state of the game module and the helpers every entity class
// shares.
//
// g_pEngine: the engine's interface, stored by InitGameDll before any
// factory or notification runs; every entity reaches the engine only through
// it and through CBaseEntity. Module lifetime (it is replaced at each load).
//
// Models: the engine makes graphics models with or without a device (a
// dedicated server's have their skeleton and bounds only), so a model that
// cannot be made is the data fault each class answers: a message, and for
// some classes their own deletion.
#pragma once

#include "xmath.h"

#include <cstdarg>
#include <cstddef>

class IEngine2;
class IPhysics;
class CBaseEntity;
class CNetworkVarBase;

extern IEngine2* g_pEngine;

#define TAVMOR_EXPORT extern "C" __attribute__((visibility("default")))
// The module's entity classes are visible to its own tests.
#define TAVMOR_API __attribute__((visibility("default")))

// The car's body model under the data folder; also the name of its blocks in
// the vehicle and breakable scripts.
extern const char kCarBodyModel[];

// Entity text blocks are formatted into this many characters.
constexpr int kEntityTextChars = 260;

// Formats an entity text block into out (capacity bytes). False, with a log
// line naming what, when the text does not fit: a cut text is never used.
bool FormatEntityText(char* out, size_t capacity, const char* what, const char* format, ...)
    __attribute__((format(printf, 4, 5)));

// Creates an entity from a formatted text block; null when the text does not
// fit or the engine refuses it.
CBaseEntity* CreateEntityFromText(const char* what, const char* format, ...)
    __attribute__((format(printf, 2, 3)));

// Prints through the host's console, formatted into kEntityTextChars
// characters (a longer message is cut).
void PrintFormatted(const char* format, ...) __attribute__((format(printf, 1, 2)));

// The running game's physics world (null between games).
IPhysics* Physics();

// Releases an engine object (model, body, strip, emitter) the entity holds,
// when it holds one, and forgets it.
template <typename T> void ReleaseAndForget(T*& object)
{
    if (object)
        object->Release();
    object = nullptr;
}

// Bounded, terminated copy.
void CopyString(char* out, size_t capacity, const char* text);

// A name that no live entity has, for an entity that others find by its
// name: base itself when it is free, else base followed by "#2", "#3", ...,
// the first that is free. False (out empty) when none fits in capacity.
bool FreeEntityName(char* out, size_t capacity, const char* base);

// On the server, for a field that its owning client sends ('b'): a value
// that another client sent is replaced by the last accepted one (and not
// passed on to the other clients); then the accepted copy takes the field's
// value. Returns false when a value was refused.
bool TakeClientField(CNetworkVarBase* var, void* field, void* accepted, size_t size, int owner);
