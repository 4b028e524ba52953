/*
 * Checks creation of COM objects by class id against a small reference-counted object and a
 * factory registered only for an inner scope. CoInitializeEx has to come first, and
 * CoCreateInstance is tried before it, during the registration, after it and after the last
 * CoUninitialize, with a different result expected as the state changes. The object counts its
 * live instances in g_live, so a reference leaked or dropped by the creation path shows up as a
 * wrong count.
 */
#include "objbase.h"

#include <gtest/gtest.h>

namespace
{
DEFINE_GUID(CLSID_TestThing, 0x12345678, 0x1234, 0x5678, 0x9a, 0xbc, 0xde, 0xf0, 0x01, 0x02, 0x03, 0x04);
DEFINE_GUID(IID_ITestThing, 0x87654321, 0x4321, 0x8765, 0x01, 0x02, 0x03, 0x04, 0x05, 0x06, 0x07, 0x08);
DEFINE_GUID(CLSID_Unknown, 0x11111111, 0x2222, 0x3333, 0x44, 0x55, 0x66, 0x77, 0x88, 0x99, 0xaa, 0xbb);

int g_live = 0;

class CTestThing final : public IUnknown
{
  public:
    CTestThing() { ++g_live; }
    HRESULT QueryInterface(REFIID riid, void** object) override
    {
        if (!object)
            return E_POINTER;
        if (riid == IID_IUnknown || riid == IID_ITestThing)
        {
            *object = this;
            AddRef();
            return S_OK;
        }
        *object = nullptr;
        return E_NOINTERFACE;
    }
    ULONG AddRef() override { return ++m_refs; }
    ULONG Release() override
    {
        // The count is copied first because m_refs can't be read once the object has deleted
        // itself.
        const ULONG left = --m_refs;
        if (left == 0)
            delete this;
        return left;
    }

  private:
    ~CTestThing() { --g_live; }
    // The creator holds the first reference, so a new object must be released once even if no
    // interface was handed out.
    ULONG m_refs = 1;
};

HRESULT CreateTestThing(REFIID riid, void** object)
{
    CTestThing* thing = new CTestThing;
    const HRESULT hr = thing->QueryInterface(riid, object);
    // Drops the constructor's reference. After a successful query the count goes 2 to 1 and the
    // caller owns the object; after a failed one it goes 1 to 0 and the object is destroyed here.
    thing->Release();
    return hr;
}

TEST(Com, RegisteredClassesAreCreatedOthersAreNotRegistered)
{
    // Starts non-null so that the null check below proves the failed call cleared it.
    void* object = reinterpret_cast<void*>(1);
    EXPECT_EQ(CoCreateInstance(CLSID_TestThing, nullptr, CLSCTX_INPROC_SERVER, IID_ITestThing, &object),
              CO_E_NOTINITIALIZED);
    EXPECT_EQ(object, nullptr);

    ASSERT_EQ(CoInitializeEx(nullptr, COINIT_MULTITHREADED), S_OK);
    EXPECT_EQ(CoInitializeEx(nullptr, COINIT_MULTITHREADED), S_FALSE);
    EXPECT_EQ(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED), RPC_E_CHANGED_MODE);
    {
        const CoClassRegistration registration(CLSID_TestThing, CreateTestThing);
        ASSERT_EQ(CoCreateInstance(CLSID_TestThing, nullptr, CLSCTX_ALL, IID_ITestThing, &object), S_OK);
        ASSERT_NE(object, nullptr);
        EXPECT_EQ(g_live, 1);
        EXPECT_EQ(static_cast<IUnknown*>(object)->Release(), 0u);
        EXPECT_EQ(g_live, 0);

        EXPECT_EQ(CoCreateInstance(CLSID_TestThing, nullptr, CLSCTX_ALL, CLSID_Unknown, &object),
                  E_NOINTERFACE);
        EXPECT_EQ(object, nullptr);
        EXPECT_EQ(g_live, 0);
        int outer = 0;
        // The outer object is only a non-null address, not a real IUnknown, so the call has to be
        // refused without using it.
        EXPECT_EQ(CoCreateInstance(CLSID_TestThing, reinterpret_cast<IUnknown*>(&outer), CLSCTX_ALL,
                                   IID_IUnknown, &object),
                  CLASS_E_NOAGGREGATION);
        EXPECT_EQ(CoCreateInstance(CLSID_TestThing, nullptr, CLSCTX_ALL, IID_IUnknown, nullptr), E_POINTER);
        EXPECT_EQ(CoCreateInstance(CLSID_Unknown, nullptr, CLSCTX_ALL, IID_IUnknown, &object),
                  REGDB_E_CLASSNOTREG);

        // Another thread uses the multithreaded apartment implicitly.
        auto other = [](LPVOID) -> DWORD
        {
            void* o = nullptr;
            const HRESULT hr = CoCreateInstance(CLSID_TestThing, nullptr, CLSCTX_ALL, IID_IUnknown, &o);
            if (o)
                static_cast<IUnknown*>(o)->Release();
            return static_cast<DWORD>(hr);
        };
        HANDLE thread = CreateThread(nullptr, 0, other, nullptr, 0, nullptr);
        ASSERT_EQ(WaitForSingleObject(thread, 5000), WAIT_OBJECT_0);
        // Starts at 1 because S_OK is 0: a failed GetExitCodeThread can't pass for success.
        DWORD code = 1;
        GetExitCodeThread(thread, &code);
        EXPECT_EQ(static_cast<HRESULT>(code), S_OK);
        CloseHandle(thread);
    }
    EXPECT_EQ(CoCreateInstance(CLSID_TestThing, nullptr, CLSCTX_ALL, IID_IUnknown, &object),
              REGDB_E_CLASSNOTREG);
    EXPECT_EQ(CoRevokeClassFactoryFn(CLSID_TestThing), S_FALSE);
    // Two calls balance the S_OK and S_FALSE results above; the refused RPC_E_CHANGED_MODE call
    // added nothing to undo.
    CoUninitialize();
    CoUninitialize();
    EXPECT_EQ(CoCreateInstance(CLSID_Unknown, nullptr, CLSCTX_ALL, IID_IUnknown, &object),
              CO_E_NOTINITIALIZED);

    void* block = CoTaskMemAlloc(16);
    ASSERT_NE(block, nullptr);
    CoTaskMemFree(block);
}
} // namespace
