// Reference counting shared by every object of the layer.
#pragma once

#include "unknwn.h"

#include <atomic>
#include <mutex>

class CDevice;
std::recursive_mutex& DeviceMutex(CDevice* device);
void DeviceAddRef(CDevice* device);
void DeviceRelease(CDevice* device);

// A process-unique number for each GL-backed object, so that caches keyed
// by it never confuse an object with a later one at the same address.
unsigned long long NextObjectSerial();

// COM-style counting: created with one reference, destroyed by the last
// Release.
template <class Interface> class TRefCounted : public Interface
{
  public:
    HRESULT QueryInterface(REFIID, void** ppvObject) override
    {
        if (!ppvObject)
            return E_POINTER;
        *ppvObject = nullptr;
        return E_NOINTERFACE;
    }
    ULONG AddRef() override { return ++m_refs; }
    ULONG Release() override
    {
        const ULONG left = --m_refs;
        if (left == 0)
            delete this;
        return left;
    }

  protected:
    TRefCounted() = default;
    virtual ~TRefCounted() = default;
    TRefCounted(const TRefCounted&) = delete;
    TRefCounted& operator=(const TRefCounted&) = delete;

    std::atomic<ULONG> m_refs{1};
};

// What the device holds while an object is bound (set as a texture,
// stream, render target...): bound objects outlive the caller's last
// Release, as in Direct3D, without counting as caller references.
struct IBindable
{
    virtual void Bind() = 0;
    virtual void Unbind() = 0;

  protected:
    ~IBindable() = default;
};

// A device child: holds a reference to its device while the caller holds
// it, and is destroyed when neither the caller nor the device's bindings
// hold it. Counting runs under the device lock.
template <class Interface> class TResource : public Interface, public IBindable
{
  public:
    HRESULT QueryInterface(REFIID, void** ppvObject) override
    {
        if (!ppvObject)
            return E_POINTER;
        *ppvObject = nullptr;
        return E_NOINTERFACE;
    }
    ULONG AddRef() override { return ++m_refs; }
    ULONG Release() override
    {
        CDevice* device = m_owner;
        const bool holds = m_holdsDevice;
        std::unique_lock<std::recursive_mutex> lock(DeviceMutex(device));
        const ULONG left = --m_refs;
        if (left == 0)
        {
            if (m_binds == 0)
                delete this;
            lock.unlock();
            if (holds)
                DeviceRelease(device);
        }
        return left;
    }
    void Bind() override { ++m_binds; }
    void Unbind() override
    {
        if (--m_binds == 0 && m_refs == 0)
            delete this;
    }

  protected:
    TResource(CDevice* device, bool holdsDevice) : m_owner(device), m_holdsDevice(holdsDevice)
    {
        if (holdsDevice)
            DeviceAddRef(device);
    }
    virtual ~TResource() = default;
    TResource(const TResource&) = delete;
    TResource& operator=(const TResource&) = delete;

    CDevice* m_owner;
    bool m_holdsDevice;
    std::atomic<ULONG> m_refs{1};
    unsigned m_binds = 0;
};

// Binding helpers: bind the new object, unbind the old one, in that order
// (so that rebinding the same object never destroys it).
inline void Rebind(IBindable* newObject, IBindable* oldObject)
{
    if (newObject)
        newObject->Bind();
    if (oldObject)
        oldObject->Unbind();
}
