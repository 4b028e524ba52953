// libFuzzer entry for the GUI's style loader: each input is written as a
// style script in the scratch game root (the run's working folder) and
// loaded by CGUI2Style::load, as the manager loads a style. Then, as a
// styled control of 32 x 24 pixels does, every class and font class is
// evaluated and each draw object of its modes is painted into a canvas of
// that size, so hostile rectangles, radii and angles reach the painters.
// There is no device: textures a style names are not loaded (the image
// readers have a target of their own).
#include "GUI2Style.h"
#include "fuzz_input_file.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <vector>

namespace
{
constexpr int kWidth = 32;
constexpr int kHeight = 24;

void Paint(const GUI2List<GUI2ItemMode>& modes)
{
    static std::vector<uint32_t> pixels(size_t(kWidth) * kHeight);
    const int size[2] = {kWidth, kHeight};
    for (const GUI2ItemMode& mode : modes)
        for (const GUI2DrawObject& object : mode.drawObjects)
            if (object.render && object.painter)
                object.painter(&object, pixels.data(), size);
}
} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    // Unknown shapes raise a message box: it must go to the log.
    setenv("SDL_VIDEODRIVER", "offscreen", 1);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const char* path = WriteFuzzInputFile(data, size, "txt");
    if (!path)
        return 0;
    CGUI2Style style;
    style.load(path, nullptr);
    ScriptXPVariable vars[2] = {};
    std::snprintf(vars[0].name, sizeof vars[0].name, "$width");
    vars[0].value = kWidth;
    std::snprintf(vars[1].name, sizeof vars[1].name, "$height");
    vars[1].value = kHeight;
    for (int i = 0; i < style.getClassCount(); ++i)
    {
        style.evaluate(vars, 2, style.getClass(i).handle);
        Paint(style.getClass(i).modes);
    }
    for (int i = 0; i < style.getFontCount(); ++i)
    {
        style.evaluate(vars, 2, style.getFont(i).handle);
        Paint(style.getFont(i).modes);
    }
    return 0;
}
