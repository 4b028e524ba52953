// COM basics: apartment set-up, task memory and CoCreateInstance over a
// class table that our layers fill.
//
// A layer that provides a COM class (the audio and video layers) registers
// a creation function for its CLSID, usually from a static object in the
// layer's library:
//
//     static HRESULT CreateEngine(REFIID riid, void** object);
//     static const CoClassRegistration g_engine(CLSID_XAudio2, CreateEngine);
//
// The function makes the object, queries it for riid into *object (null on
// failure) and returns that result. CoCreateInstance calls it for the
// registered CLSID; an unknown CLSID gives REGDB_E_CLASSNOTREG.
#pragma once

#include "unknwn.h"
#include "winbase.h"

#define COINIT_MULTITHREADED 0x0
#define COINIT_APARTMENTTHREADED 0x2
#define COINIT_DISABLE_OLE1DDE 0x4
#define COINIT_SPEED_OVER_MEMORY 0x8
#define RPC_E_CHANGED_MODE ((HRESULT)0x80010106)

#define CLSCTX_INPROC_SERVER 0x1
#define CLSCTX_INPROC_HANDLER 0x2
#define CLSCTX_LOCAL_SERVER 0x4
#define CLSCTX_REMOTE_SERVER 0x10
#define CLSCTX_INPROC (CLSCTX_INPROC_SERVER | CLSCTX_INPROC_HANDLER)
#define CLSCTX_ALL (CLSCTX_INPROC_SERVER | CLSCTX_INPROC_HANDLER | CLSCTX_LOCAL_SERVER | CLSCTX_REMOTE_SERVER)

// Per thread, counted: S_OK the first time, S_FALSE again in the same mode,
// RPC_E_CHANGED_MODE in another. Each success needs one CoUninitialize.
HRESULT CoInitializeEx(LPVOID reserved, DWORD coInit);
HRESULT CoInitialize(LPVOID reserved);
void CoUninitialize();

// CO_E_NOTINITIALIZED unless this thread, or some thread in the
// multithreaded mode, has initialised COM; CLASS_E_NOAGGREGATION for an
// outer object; E_POINTER for a null out pointer; only in-process classes.
HRESULT CoCreateInstance(REFCLSID clsid, LPUNKNOWN outer, DWORD context, REFIID riid, LPVOID* object);

LPVOID CoTaskMemAlloc(SIZE_T bytes);
LPVOID CoTaskMemRealloc(LPVOID block, SIZE_T bytes);
void CoTaskMemFree(LPVOID block);

typedef HRESULT (*CoClassCreateFn)(REFIID riid, void** object);
// E_INVALIDARG for a null function; a second registration of the same
// CLSID replaces the first. Thread-safe.
HRESULT CoRegisterClassFactoryFn(REFCLSID clsid, CoClassCreateFn create);
// S_FALSE when the CLSID was not registered.
HRESULT CoRevokeClassFactoryFn(REFCLSID clsid);

// Registers for its lifetime (a static object registers while its library
// is loaded).
class CoClassRegistration
{
  public:
    CoClassRegistration(REFCLSID clsid, CoClassCreateFn create) : m_clsid(clsid)
    {
        CoRegisterClassFactoryFn(clsid, create);
    }
    ~CoClassRegistration() { CoRevokeClassFactoryFn(m_clsid); }
    CoClassRegistration(const CoClassRegistration&) = delete;
    CoClassRegistration& operator=(const CoClassRegistration&) = delete;

  private:
    CLSID m_clsid;
};
