// CGUI2Style: one loaded style script (control classes and font classes)
// and the records every styled control reads.
//
// Rectangles. A class's rect, total_rect and client_rect, and a client
// position's four values, are (x, y, width, height): they are copied into
// GUI2Rect fields. A draw object's rect and uv are (left, top, right,
// bottom), in canvas pixels and texels. Values are expressions over the
// variables the evaluating control passes ("$width", "$height", ...):
// call evaluate() with the class's handle before reading them.
//
// Records are zeroed before parsing, so keys a block leaves out read 0
// (empty strings), except "render" (true) and "texture" ("").
#pragma once

#include "GUI2Canvas.h"
#include "GUI2Export.h"
#include "ScriptXP.h"
#include "growarray.h"

#include <cstdint>

class CGUI2Manager;
struct GUI2DrawObject;

// An array as the script parser delivers it (layout of `buffer`).
template <typename T> struct GUI2List
{
    T* data;
    int count;
    const T* begin() const { return data; }
    const T* end() const { return data + count; }
};

// A lockable canvas holding an image file, shared by the draw objects that
// name it; owned by the style's cache.
struct texture_resource
{
    CGUI2Canvas canvas;
    char name[260];
};

// Writes one draw object into a locked 32-bit canvas of size[0] x size[1].
typedef void (*GUI2Painter)(const GUI2DrawObject* object, uint32_t* pixels, const int size[2]);

struct GUI2DrawObject
{
    char shape[260];
    float rect[4]; // left, top, right, bottom
    uint32_t color;
    uint32_t dest_color;
    float uv[4]; // left, top, right, bottom, texels
    char interpolation[260];
    float ray_start[2];
    float ray_end[2];
    int center[2];
    float radius;
    float inner_radius;
    float angles[2];
    char texture_name[260];
    bool render;
    texture_resource* texture;
    GUI2Painter painter;
};

struct GUI2ItemMode
{
    char name[260];
    GUI2List<GUI2DrawObject> drawObjects;
    float transitionTime;
    float offset_client_rect[4];
    float offset_rect[4];
};

struct GUI2ClientPosition
{
    char name[260];
    float rect[4]; // x, y, w, h
};

struct GUI2ItemDef
{
    float total_rect[4];  // x, y, w, h
    float client_rect[4]; // x, y, w, h
    GUI2List<GUI2ClientPosition> clientPositions;
    char name[260];
    GUI2List<GUI2ItemMode> modes;
    float rect[4]; // x, y, w, h
    int handle;
};

struct GUI2FontDef
{
    char font[260];
    int size;
    bool mono;
    char name[260];
    GUI2List<GUI2ItemMode> modes;
    float rect[4]; // x, y, w, h; w and h size the colour canvases
    int handle;
};

static_assert(sizeof(GUI2List<int>) == sizeof(buffer) &&
              offsetof(GUI2List<int>, count) == offsetof(buffer, count));

class QUENLO_API CGUI2Style
{
  public:
    CGUI2Style();
    virtual ~CGUI2Style();
    CGUI2Style(const CGUI2Style&) = delete;
    CGUI2Style& operator=(const CGUI2Style&) = delete;

    // First class of that exact name, in file order; null when none.
    virtual const GUI2ItemDef* getStyleOf(const char* name) const;
    virtual const GUI2FontDef* getFontOf(const char* name) const;
    // Reads the script and prepares painters and textures. Call once.
    // Returns true when the file parsed (a missing or broken file leaves
    // what was read, possibly nothing).
    virtual bool load(const char* path, CGUI2Manager* manager);
    // Re-evaluates the class with this handle (its modes and draw objects
    // included) for count variables.
    virtual void evaluate(const ScriptXPVariable* vars, int count, int handle);

    // The cache holds lockable canvases only; they survive a device reset.
    void reset() {}
    void lost() {}

    int getClassCount() const { return m_Classes.count; }
    int getFontCount() const { return m_Fonts.count; }
    // Class or font class i in file order; 0 <= i < the count.
    const GUI2ItemDef& getClass(int i) const { return m_Classes.data[i]; }
    const GUI2FontDef& getFont(int i) const { return m_Fonts.data[i]; }

  protected:
    void loadTexture(const char* name, texture_resource** out, CGUI2Manager* manager);

  private:
    void prepareModes(const GUI2List<GUI2ItemMode>& modes, CGUI2Manager* manager);
    void freeModes(GUI2List<GUI2ItemMode>& modes);

    GUI2List<GUI2ItemDef> m_Classes;
    GUI2List<GUI2FontDef> m_Fonts;
    CScriptXP m_Script;
    GrowArray<texture_resource*> m_Textures;
};

// Lookups in a class's records by exact, case-sensitive name; the first
// match wins. Null (or -1) when the class is null or has no such record.
QUENLO_API int findModeIndex(const GUI2List<GUI2ItemMode>& modes, const char* name);
QUENLO_API const GUI2ItemMode* findControlMode(const GUI2ItemDef* def, const char* name);
QUENLO_API const GUI2ItemMode* findFontMode(const GUI2FontDef* def, const char* name);
// The four floats x, y, w, h of a client position.
QUENLO_API const float* findClientPosition(const GUI2ItemDef* def, const char* name);

// The painter of a shape name; null for "eclipse_gradient" and for names
// that are not shapes (*known tells them apart).
GUI2Painter GUI2PainterByName(const char* shape, bool* known);
// The ramp of an interpolation name; "linear" for unknown names.
typedef float (*GUI2Ramp)(float);
GUI2Ramp GUI2RampByName(const char* name);
