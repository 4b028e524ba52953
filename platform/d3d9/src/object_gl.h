// Device children of the layer: the binding count beside the COM count
// (comobject.h), and the device calls they need.
#pragma once

#include "comobject.h"

#include <atomic>
#include <mutex>

class CDevice;
std::recursive_mutex& DeviceMutex(CDevice* device);
void DeviceAddRef(CDevice* device);
void DeviceRelease(CDevice* device);

// A process-unique number for each GL-backed object, so that caches keyed
// by it never confuse an object with a later one at the same address.
unsigned long long NextObjectSerial();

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
template <class Interface> class TResource : public TComObject<Interface>, public IBindable
{
  public:
    ULONG Release() override
    {
        CDevice* device = m_owner;
        const bool holds = m_holdsDevice;
        std::unique_lock<std::recursive_mutex> lock(DeviceMutex(device));
        const ULONG left = --this->m_refs;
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
        if (--m_binds == 0 && this->m_refs == 0)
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
