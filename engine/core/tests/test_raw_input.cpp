// Raw mouse and keyboard records into the engine's input state, and the
// frame's latch of the mouse sums.
#include "local_game_support.h"

#include "windows.h"

namespace
{
RAWINPUT Mouse(USHORT flags, LONG x, LONG y, USHORT buttons = 0, USHORT data = 0)
{
    RAWINPUT r{};
    r.header.dwType = RIM_TYPEMOUSE;
    r.header.dwSize = sizeof(RAWINPUT);
    r.data.mouse.usFlags = flags;
    r.data.mouse.lLastX = x;
    r.data.mouse.lLastY = y;
    r.data.mouse.usButtonFlags = buttons;
    r.data.mouse.usButtonData = data;
    return r;
}

RAWINPUT Key(USHORT vkey, bool released)
{
    RAWINPUT r{};
    r.header.dwType = RIM_TYPEKEYBOARD;
    r.header.dwSize = sizeof(RAWINPUT);
    r.data.keyboard.VKey = vkey;
    r.data.keyboard.Flags = static_cast<USHORT>((released ? RI_KEY_BREAK : RI_KEY_MAKE) | RI_KEY_E0);
    return r;
}
} // namespace

TEST_F(LocalGameFixture, RawInputFillsTheStateAndTheFrameLatchesIt)
{
    engine->StartLocalGame("maps/test.mapa");
    ASSERT_EQ(engine->GetState(), EngineState::Running);

    // Relative moves add up; absolute positions add their difference.
    engine->ApplyRawInput(Mouse(MOUSE_MOVE_RELATIVE, 3, -4));
    engine->ApplyRawInput(Mouse(MOUSE_ATTRIBUTES_CHANGED, 1, 1));
    engine->ApplyRawInput(Mouse(MOUSE_MOVE_ABSOLUTE, 100, 50));
    engine->ApplyRawInput(Mouse(MOUSE_MOVE_ABSOLUTE, 110, 40));
    // A backward wheel notch replaces the wheel value.
    engine->ApplyRawInput(Mouse(MOUSE_MOVE_RELATIVE, 0, 0, RI_MOUSE_WHEEL, 120));
    engine->ApplyRawInput(Mouse(MOUSE_MOVE_RELATIVE, 0, 0, RI_MOUSE_WHEEL, static_cast<USHORT>(-120)));
    engine->ApplyRawInput(Mouse(MOUSE_MOVE_RELATIVE, 0, 0,
                                RI_MOUSE_LEFT_BUTTON_DOWN | RI_MOUSE_BUTTON_5_DOWN | RI_MOUSE_BUTTON_5_UP));
    engine->ApplyRawInput(Key(VK_LEFT, false));
    engine->ApplyRawInput(Key('W', false));
    engine->ApplyRawInput(Key(VK_LEFT, true));
    EXPECT_EQ(engine->GetMouseDelta(0), 0); // nothing latched yet

    Frames(1, 0.125f);
    EXPECT_EQ(engine->GetMouseDelta(0), 3 + 1 + 100 + 10);
    EXPECT_EQ(engine->GetMouseDelta(1), -4 + 1 + 50 - 10);
    EXPECT_EQ(engine->GetMouseDelta(2), -120);
    EXPECT_TRUE(engine->IsMouseButtonDown(0));
    EXPECT_FALSE(engine->IsMouseButtonDown(4));
    EXPECT_TRUE(engine->IsKeyDown('W'));
    EXPECT_FALSE(engine->IsKeyDown(VK_LEFT));
    // The next frame without records latches empty sums.
    Frames(1, 0.125f);
    EXPECT_EQ(engine->GetMouseDelta(0), 0);
    EXPECT_EQ(engine->GetMouseDelta(2), 0);
    EXPECT_TRUE(engine->IsKeyDown('W'));

    // Input switched off clears keys, buttons and deltas at every latch.
    engine->SetInputEnabled(false);
    engine->ApplyRawInput(Mouse(MOUSE_MOVE_RELATIVE, 5, 5));
    Frames(1, 0.125f);
    EXPECT_FALSE(engine->IsKeyDown('W'));
    EXPECT_FALSE(engine->IsMouseButtonDown(0));
    EXPECT_EQ(engine->GetMouseDelta(0), 0);
    engine->SetInputEnabled(true);

    // Messages other than WM_INPUT, and a WM_INPUT naming no record, change nothing.
    EXPECT_EQ(engine->HandleMessage(nullptr, WM_KEYDOWN, 'Q', 0), 0);
    EXPECT_EQ(engine->HandleMessage(nullptr, WM_INPUT, 0, 12345), 0);
    EXPECT_FALSE(engine->IsKeyDown('Q'));
    engine->EndLocalGame();
}

// A keyboard record's virtual-key code is 16 bits wide; codes beyond the
// 256-entry key table used to be written past its end.
TEST_F(LocalGameFixture, RegressionRawKeyOutsideTheKeyTableIsIgnored)
{
    for (USHORT vkey : {USHORT(256), USHORT(1000), USHORT(0xFFFF)})
        engine->ApplyRawInput(Key(vkey, false));
    for (int k = 0; k < 256; ++k)
        EXPECT_FALSE(engine->IsKeyDown(k)) << k;
    // Code 256 would land on the first mouse button's entry.
    for (int b = 0; b < 5; ++b)
        EXPECT_FALSE(engine->IsMouseButtonDown(b)) << b;
    // Hostile positions saturate instead of overflowing the sums.
    engine->StartLocalGame("maps/test.mapa");
    engine->ApplyRawInput(Mouse(MOUSE_MOVE_RELATIVE, 0x7FFFFFFF, -0x7FFFFFFF - 1));
    engine->ApplyRawInput(Mouse(MOUSE_MOVE_RELATIVE, 0x7FFFFFFF, -0x7FFFFFFF - 1));
    Frames(1, 0.125f);
    EXPECT_EQ(engine->GetMouseDelta(0), 0x7FFFFFFF);
    EXPECT_EQ(engine->GetMouseDelta(1), -0x7FFFFFFF - 1);
    engine->EndLocalGame();
}
