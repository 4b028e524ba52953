// Device recovery of the stand-alone manager. A process of its own: the
// GUI thread's device is the first of the process, as in the editor tool
// (after several devices have come and gone in one process, a reset that
// uploads textures made on another thread crashes inside the software
// rasteriser under AddressSanitizer).
#include "standalone_fixture.h"

namespace
{
TEST_F(StandAloneTest, RegressionALostDeviceIsResetAndTheWindowsDrawAgain)
{
    CGUI2OSWindow* w = openWindow(0, 0, 220, 120);
    ASSERT_NE(w, nullptr);
    ASSERT_TRUE(painted(w));
    {
        CHold hold(manager);
        ASSERT_EQ(D3D9ForceDeviceLost(manager->getDevice()), D3D_OK);
        w->setRepaint(nullptr);
    }
    // The next present reports the loss; the thread resets the device and
    // the window is drawn again.
    ASSERT_TRUE(waitFor([&] { return manager->isDeviceLost(); }));
    ASSERT_TRUE(waitFor([&] { return !manager->isDeviceLost(); }));
    EXPECT_EQ(manager->getDevice()->TestCooperativeLevel(), D3D_OK);
    {
        CHold hold(manager);
        w->setRepaint(nullptr);
    }
    EXPECT_TRUE(painted(w));
    EXPECT_TRUE(manager->isRunning());
    // The device's own chain was reset to the screen's size, not to the
    // manager's empty rect.
    IDirect3DSurface9* back = nullptr;
    ASSERT_EQ(manager->getDevice()->GetBackBuffer(0, 0, D3DBACKBUFFER_TYPE_MONO, &back), D3D_OK);
    D3DSURFACE_DESC desc{};
    back->GetDesc(&desc);
    back->Release();
    D3DDISPLAYMODE mode{};
    IDirect3D9* d3d = nullptr;
    manager->getDevice()->GetDirect3D(&d3d);
    d3d->GetAdapterDisplayMode(0, &mode);
    d3d->Release();
    EXPECT_EQ(desc.Width, mode.Width);
    EXPECT_EQ(desc.Height, mode.Height);
}
} // namespace
