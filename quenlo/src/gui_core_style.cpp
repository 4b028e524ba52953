// Style scripts: the schema registered with the script parser, the class
// lookups, painter choice and the texture cache.
#include "GUI2Style.h"

#include "GUI2Manager.h"
#include "logging.h"

#include <cstdio>
#include <cstring>

namespace
{
// Turns a style script into tables of control and font classes whose draw objects are ready to
// paint. load registers the layout of every struct with the script parser, parses, then takes a
// handle for each class and lets prepareModes resolve shape names to painters and texture names to
// entries of m_Textures. The lookups then search those tables by name and hand out pointers into
// them, so a result lives no longer than the style and its tables. Textures are shared between
// draw objects and belong to m_Textures, while the tables are plain malloc-style blocks released
// with std::free.
template <typename T> void* Offset(size_t offset)
{
    return reinterpret_cast<void*>(offset);
}
buffer* ListAt(size_t offset)
{
    // The pointer carries a byte offset, not an address, because a nested list sits inside each
    // element of its parent; it must never be dereferenced here. The two top-level lists in load
    // pass their real address instead.
    return reinterpret_cast<buffer*>(offset);
}

// Serves both control and font classes: only modesOffset depends on the owning struct, while the
// offsets below it are relative to GUI2ItemMode or GUI2DrawObject.
void RegisterModes(CScriptXP& s, int parent, size_t modesOffset)
{
    const int mode = s.addArrayOfSpaces(parent, "control_mode", ListAt(modesOffset), sizeof(GUI2ItemMode));
    s.addGlobal(mode, "", Offset<char>(offsetof(GUI2ItemMode, name)), 260, 1, "%s");
    // Registered under mode, so this offset counts from the start of a GUI2ItemMode, not from the
    // class that holds the modes.
    const int obj = s.addArrayOfSpaces(mode, "draw_object", ListAt(offsetof(GUI2ItemMode, drawObjects)),
                                       sizeof(GUI2DrawObject));
    s.addGlobal(obj, "", Offset<char>(offsetof(GUI2DrawObject, shape)), 260, 1, "%s");
    s.addGlobal(obj, "rect", Offset<float>(offsetof(GUI2DrawObject, rect)), 4, 4, "%f");
    s.addGlobal(obj, "uv", Offset<float>(offsetof(GUI2DrawObject, uv)), 4, 4, "%f");
    s.addGlobal(obj, "color", Offset<uint32_t>(offsetof(GUI2DrawObject, color)), 4, 1, "%x");
    s.addGlobal(obj, "dest_color", Offset<uint32_t>(offsetof(GUI2DrawObject, dest_color)), 4, 1, "%x");
    s.addGlobal(obj, "interpolation", Offset<char>(offsetof(GUI2DrawObject, interpolation)), 260, 1, "%s");
    s.addGlobal(obj, "ray_start", Offset<float>(offsetof(GUI2DrawObject, ray_start)), 4, 2, "%f");
    s.addGlobal(obj, "ray_end", Offset<float>(offsetof(GUI2DrawObject, ray_end)), 4, 2, "%f");
    s.addGlobal(obj, "center", Offset<int>(offsetof(GUI2DrawObject, center)), 4, 2, "%d");
    s.addGlobal(obj, "radius", Offset<float>(offsetof(GUI2DrawObject, radius)), 4, 1, "%f");
    s.addGlobal(obj, "inner_radius", Offset<float>(offsetof(GUI2DrawObject, inner_radius)), 4, 1, "%f");
    s.addGlobal(obj, "angles", Offset<float>(offsetof(GUI2DrawObject, angles)), 4, 2, "%f");
    s.addGlobal(obj, "texture", Offset<char>(offsetof(GUI2DrawObject, texture_name)), 260, 1, "%s", "");
    const bool yes = true;
    s.addGlobal(obj, "render", Offset<bool>(offsetof(GUI2DrawObject, render)), 1, 1, "%b", &yes);
    const float zero = 0.0f;
    s.addGlobal(mode, "transition_time", Offset<float>(offsetof(GUI2ItemMode, transitionTime)), 4, 1, "%f");
    s.addGlobal(mode, "offset_rect", Offset<float>(offsetof(GUI2ItemMode, offset_rect)), 4, 4, "%f", &zero);
    s.addGlobal(mode, "offset_client_rect", Offset<float>(offsetof(GUI2ItemMode, offset_client_rect)), 4, 4,
                "%f", &zero);
}
} // namespace

CGUI2Style::CGUI2Style() : m_Classes{nullptr, 0}, m_Fonts{nullptr, 0} {}

// Each mode owns its draw object array, so those go before the array of modes that points to them.
// Textures are left alone, since several draw objects may share one. The list ends empty, which
// makes a second call harmless.
void CGUI2Style::freeModes(GUI2List<GUI2ItemMode>& modes)
{
    for (int i = 0; i < modes.count; ++i)
        std::free(modes.data[i].drawObjects.data);
    std::free(modes.data);
    modes = {nullptr, 0};
}

CGUI2Style::~CGUI2Style()
{
    // Client positions exist only in control classes, so the font loop below has just modes to
    // free.
    for (int i = 0; i < m_Classes.count; ++i)
    {
        freeModes(m_Classes.data[i].modes);
        std::free(m_Classes.data[i].clientPositions.data);
    }
    for (int i = 0; i < m_Fonts.count; ++i)
        freeModes(m_Fonts.data[i].modes);
    for (int i = 0; i < m_Textures.count; ++i)
    {
        // The canvas is released explicitly before its entry is deleted, as loadTexture also does
        // when it gives up on an entry.
        m_Textures[i]->canvas.release();
        delete m_Textures[i];
    }
    std::free(m_Classes.data);
    std::free(m_Fonts.data);
}

// Linear search by exact, case-sensitive name; with duplicates the first in the table wins. A null
// or unknown name gives null.
const GUI2ItemDef* CGUI2Style::getStyleOf(const char* name) const
{
    if (!name)
        return nullptr;
    for (const GUI2ItemDef& d : m_Classes)
        if (std::strcmp(d.name, name) == 0)
            return &d;
    return nullptr;
}

const GUI2FontDef* CGUI2Style::getFontOf(const char* name) const
{
    if (!name)
        return nullptr;
    for (const GUI2FontDef& d : m_Fonts)
        if (std::strcmp(d.name, name) == 0)
            return &d;
    return nullptr;
}

// The list is const but its data is not: this writes painter and texture into the draw objects in
// place. It has to run after parsing, when shape and texture_name hold their text.
void CGUI2Style::prepareModes(const GUI2List<GUI2ItemMode>& modes, CGUI2Manager* manager)
{
    for (const GUI2ItemMode& m : modes)
        for (int i = 0; i < m.drawObjects.count; ++i)
        {
            GUI2DrawObject& o = m.drawObjects.data[i];
            bool known = false;
            o.painter = GUI2PainterByName(o.shape, &known);
            o.texture = nullptr;
            // A null painter alone does not mean an unknown name: "eclipse_gradient" is in the
            // shape table with a null painter and passes without a warning. An unknown shape is
            // reported and the loop goes on.
            if (!known)
            {
                LogPrintf(LogLevel::Warning, "CGUI2Style: unknown shape \"%s\"", o.shape);
                MessageBoxW(nullptr, L"unknown shape", L"error", MB_OK);
            }
            // Only these two painters read a texture, so a texture name given to another shape
            // loads nothing and its pointer stays null.
            if (std::strcmp(o.shape, "rectangle_texture") == 0 ||
                std::strcmp(o.shape, "rectangle_texture_simple") == 0)
                loadTexture(o.texture_name, &o.texture, manager);
        }
}

bool CGUI2Style::load(const char* path, CGUI2Manager* manager)
{
    m_Classes = {nullptr, 0};
    const int cls = m_Script.addArrayOfSpaces(-1, "control_class", reinterpret_cast<buffer*>(&m_Classes),
                                              sizeof(GUI2ItemDef));
    m_Script.addGlobal(cls, "", Offset<char>(offsetof(GUI2ItemDef, name)), 260, 1, "%s");
    m_Script.addGlobal(cls, "rect", Offset<float>(offsetof(GUI2ItemDef, rect)), 4, 4, "%f");
    m_Script.addGlobal(cls, "total_rect", Offset<float>(offsetof(GUI2ItemDef, total_rect)), 4, 4, "%f");
    m_Script.addGlobal(cls, "client_rect", Offset<float>(offsetof(GUI2ItemDef, client_rect)), 4, 4, "%f");
    const int pos = m_Script.addArrayOfSpaces(
        cls, "client_position", ListAt(offsetof(GUI2ItemDef, clientPositions)), sizeof(GUI2ClientPosition));
    m_Script.addGlobal(pos, "", Offset<char>(offsetof(GUI2ClientPosition, name)), 260, 1, "%s");
    m_Script.addGlobal(pos, "", Offset<float>(offsetof(GUI2ClientPosition, rect)), 4, 4, "%f");
    // Passes the place of modes within GUI2ItemDef; the font class makes the same call with the
    // offset in GUI2FontDef.
    RegisterModes(m_Script, cls, offsetof(GUI2ItemDef, modes));

    const int font =
        m_Script.addArrayOfSpaces(-1, "font_class", reinterpret_cast<buffer*>(&m_Fonts), sizeof(GUI2FontDef));
    m_Script.addGlobal(font, "", Offset<char>(offsetof(GUI2FontDef, name)), 260, 1, "%s");
    m_Script.addGlobal(font, "font", Offset<char>(offsetof(GUI2FontDef, font)), 260, 1, "%s");
    m_Script.addGlobal(font, "size", Offset<int>(offsetof(GUI2FontDef, size)), 4, 1, "%d");
    m_Script.addGlobal(font, "mono", Offset<bool>(offsetof(GUI2FontDef, mono)), 1, 1, "%b");
    m_Script.addGlobal(font, "rect", Offset<float>(offsetof(GUI2FontDef, rect)), 4, 4, "%f");
    RegisterModes(m_Script, font, offsetof(GUI2FontDef, modes));

    // Parse returns 0 for success. A failure is logged but does not stop the function: classes
    // already in the tables are still prepared, and the caller learns of it from the result.
    const bool parsed = m_Script.Parse(path) == 0;
    if (!parsed)
        LogPrintf(LogLevel::Error, "CGUI2Style: %s did not parse", path ? path : "(null)");

    for (int i = 0; i < m_Classes.count; ++i)
    {
        // The handle is looked up by the element's address, so this waits until parsing has
        // finished filling the array.
        m_Classes.data[i].handle = m_Script.getHandle(&m_Classes.data[i]);
        prepareModes(m_Classes.data[i].modes, manager);
    }
    for (int i = 0; i < m_Fonts.count; ++i)
    {
        m_Fonts.data[i].handle = m_Script.getHandle(&m_Fonts.data[i]);
        prepareModes(m_Fonts.data[i].modes, manager);
    }
    return parsed;
}

// A negative handle is ignored, so a caller may pass one without checking.
void CGUI2Style::evaluate(const ScriptXPVariable* vars, int count, int handle)
{
    if (handle >= 0)
        m_Script.Evaluate(vars, count, handle);
}

// Gives one shared entry per name: two draw objects naming the same file get the same pointer. The
// entry is kept whatever loadFromFile achieved, so a later request for that name does not try the
// file again.
void CGUI2Style::loadTexture(const char* name, texture_resource** out, CGUI2Manager* manager)
{
    *out = nullptr;
    for (int i = 0; i < m_Textures.count; ++i)
        if (std::strcmp(m_Textures[i]->name, name) == 0)
        {
            *out = m_Textures[i];
            return;
        }
    texture_resource* t = new texture_resource{CGUI2Canvas(true, false), {}};
    std::snprintf(t->name, sizeof t->name, "%s", name);
    t->canvas.init(manager);
    t->canvas.loadFromFile(name);
    // Without a place in m_Textures nothing would own the entry, so it is destroyed here and the
    // caller keeps the null set at the start.
    if (FAILED(m_Textures.add(t)))
    {
        t->canvas.release();
        delete t;
        return;
    }
    *out = t;
}

// Returns the first match, or -1 for a null or unknown name; index 0 is a valid result, so callers
// test for >= 0.
int findModeIndex(const GUI2List<GUI2ItemMode>& modes, const char* name)
{
    if (!name)
        return -1;
    for (int i = 0; i < modes.count; ++i)
        if (std::strcmp(modes.data[i].name, name) == 0)
            return i;
    return -1;
}

// Accepts a null def, so the result of getStyleOf can be passed on unchecked.
const GUI2ItemMode* findControlMode(const GUI2ItemDef* def, const char* name)
{
    const int i = def ? findModeIndex(def->modes, name) : -1;
    return i >= 0 ? &def->modes.data[i] : nullptr;
}

const GUI2ItemMode* findFontMode(const GUI2FontDef* def, const char* name)
{
    const int i = def ? findModeIndex(def->modes, name) : -1;
    return i >= 0 ? &def->modes.data[i] : nullptr;
}

// Points at the four floats inside the definition rather than at a copy.
const float* findClientPosition(const GUI2ItemDef* def, const char* name)
{
    if (!def || !name)
        return nullptr;
    for (const GUI2ClientPosition& p : def->clientPositions)
        if (std::strcmp(p.name, name) == 0)
            return p.rect;
    return nullptr;
}
