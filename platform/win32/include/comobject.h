// The reference counting that every COM object of our layers shares: the
// Direct3D 9 objects, the XAudio2 engine and the XACT engine.
//
// An object derives from TComObject<Interface>. It is created with one
// reference and destroyed by the Release that takes the count to 0, through
// OnFinalRelease (deletes the object unless the class says otherwise).
// QueryInterface answers only the identifiers that AnswersInterface accepts,
// with the object's Interface pointer and one more reference; by default it
// answers none (E_NOINTERFACE). Counting is atomic, so AddRef and Release may
// come from any thread; everything else about the object's thread rules is
// its own class's.
#pragma once

#include "unknwn.h"

#include <atomic>

template <class Interface> class TComObject : public Interface
{
  public:
    HRESULT QueryInterface(REFIID riid, void** ppvObject) override
    {
        if (!ppvObject)
            return E_POINTER;
        *ppvObject = nullptr;
        if (!AnswersInterface(riid))
            return E_NOINTERFACE;
        AddRef();
        *ppvObject = static_cast<Interface*>(this);
        return S_OK;
    }
    ULONG AddRef() override { return ++m_refs; }
    ULONG Release() override
    {
        const ULONG left = --m_refs;
        if (left == 0)
            OnFinalRelease();
        return left;
    }

  protected:
    TComObject() = default;
    virtual ~TComObject() = default;
    TComObject(const TComObject&) = delete;
    TComObject& operator=(const TComObject&) = delete;

    // Whether QueryInterface hands out this object for riid.
    virtual bool AnswersInterface(REFIID riid) const
    {
        (void)riid;
        return false;
    }
    // The last reference is gone.
    virtual void OnFinalRelease() { delete this; }

    std::atomic<ULONG> m_refs{1};
};
