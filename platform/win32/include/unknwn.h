// COM's base interface. Objects of our layers that Windows exposes through
// COM derive from it and count their references.
#pragma once

#include "winerror.h"

#ifndef interface
#define interface struct
#endif
#define STDMETHOD(method) virtual HRESULT method
#define STDMETHOD_(type, method) virtual type method
#define PURE = 0
#define THIS_
#define THIS void
#define DECLSPEC_UUID(x)
#define DECLSPEC_NOVTABLE

struct IUnknown
{
    virtual HRESULT QueryInterface(REFIID riid, void** ppvObject) = 0;
    virtual ULONG AddRef() = 0;
    virtual ULONG Release() = 0;

  protected:
    // COM objects are destroyed through Release, never through delete on
    // the interface.
    ~IUnknown() = default;
};
typedef IUnknown* LPUNKNOWN;
DEFINE_GUID(IID_IUnknown, 0x00000000, 0x0000, 0x0000, 0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46);
