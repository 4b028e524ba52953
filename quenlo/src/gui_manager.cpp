// The GUI manager in embedded mode: construction on the host's device,
// the canvases' shaders and declarations, the render-target registry and
// device reset, the frame pass and input routing.
//
// The pixel shaders are GLSL bodies for the Direct3D layer (samplers named
// after their stages, constants in pc[]). "Blend mode A" computes the same
// colour as the simple shader: laying it over the destination is done by
// the blending unit (see CGUI2Canvas), not by sampling the destination.
#include "GUI2Manager.h"

#include "GUI2Simple.h"
#include "GUI2Static.h"
#include "GUI2Style.h"
#include "GUI2Window.h"
#include "Reslist.h"
#include "d3dx9shader.h"
#include "gui_core_check.h"
#include "gui_core_lock.h"
#include "logging.h"

#include <cstdio>
#include <cwchar>

namespace
{
constexpr const char* kSource = "gui_manager";

// The mask in s2 chooses between the two pictures: alpha 1 gives s0, alpha 0 gives s1, and alpha
// 0.25 gives a quarter of s0 and three quarters of s1. This holds while pc[10].x is 0, as
// setGuiStates sets it; a larger value moves the result towards s1.
const char kSimpleShader[] = R"(uniform sampler2D s0;
uniform sampler2D s1;
uniform sampler2D s2;
void main()
{
    vec2 t = in_TexCoord0.xy;
    out_Color = mix(texture(s0, t), texture(s1, t), pc[10].x + (1.0 - texture(s2, t).a));
}
)";
const char kBlendShaderB[] = R"(uniform sampler2D s3;
void main()
{
    out_Color = texture(s3, in_TexCoord0.xy);
}
)";

// Positions are already in screen space (POSITIONT), so no vertex shader is needed. The vertex
// data must match these offsets: 16 bytes of position, then one texture coordinate, 24 bytes in
// all.
const D3DVERTEXELEMENT9 GUI2VDecl[] = {
    {0, 0, D3DDECLTYPE_FLOAT4, D3DDECLMETHOD_DEFAULT, D3DDECLUSAGE_POSITIONT, 0},
    {0, 16, D3DDECLTYPE_FLOAT2, D3DDECLMETHOD_DEFAULT, D3DDECLUSAGE_TEXCOORD, 0},
    D3DDECL_END()};
// The same layout with a second texture coordinate at byte 24, which makes 32 bytes per vertex.
const D3DVERTEXELEMENT9 GUI2VBlendDecl[] = {
    {0, 0, D3DDECLTYPE_FLOAT4, D3DDECLMETHOD_DEFAULT, D3DDECLUSAGE_POSITIONT, 0},
    {0, 16, D3DDECLTYPE_FLOAT2, D3DDECLMETHOD_DEFAULT, D3DDECLUSAGE_TEXCOORD, 0},
    {0, 24, D3DDECLTYPE_FLOAT2, D3DDECLMETHOD_DEFAULT, D3DDECLUSAGE_TEXCOORD, 1},
    D3DDECL_END()};

// Returns a shader that the caller owns, or null if compiling or creating it failed. The message
// box blocks the caller until it is closed.
IDirect3DPixelShader9* Compile(IDirect3DDevice9* device, const char* text, const wchar_t* caption)
{
    ID3DXBuffer* code = nullptr;
    ID3DXBuffer* errors = nullptr;
    D3DXCompileShader(text, UINT(std::strlen(text)), nullptr, nullptr, "main", "ps_2_0", 0, &code, &errors,
                      nullptr);
    // Text here does not have to mean failure, since the compiler reports warnings this way too.
    // Success is judged below by whether there is code.
    if (errors)
    {
        wchar_t message[260];
        std::swprintf(message, 260, L"%.259s", static_cast<const char*>(errors->GetBufferPointer()));
        MessageBoxW(nullptr, message, caption, MB_OK);
        errors->Release();
    }
    IDirect3DPixelShader9* shader = nullptr;
    if (code)
    {
        if (FAILED(device->CreatePixelShader(static_cast<const DWORD*>(code->GetBufferPointer()), &shader)))
            shader = nullptr;
        code->Release();
    }
    return shader;
}

// Setting the pointer to null makes a second call harmless, and lets reset() see that the texture
// has to be made again.
template <typename T> void Release(T*& p)
{
    if (p)
    {
        p->Release();
        p = nullptr;
    }
}
} // namespace

CGUI2Manager::CGUI2Manager(IDirect3DDevice9* device)
    : CGUI2WindowLogic(nullptr), m_bDeviceLost(false), m_nMessages(0), m_pStyle(nullptr),
      m_pd3dDevice(device), m_pVD(nullptr), m_pBlendVD(nullptr), m_pPS(nullptr), m_pBlendModeA(nullptr),
      m_pBlendModeB(nullptr), m_pHelpRT(nullptr), m_nWidth(0), m_nHeight(0), m_CS{}, m_vMouse(0.0f, 0.0f),
      m_nDispatchDepth(0), m_hCreated(CreateEventW(nullptr, TRUE, FALSE, nullptr)),
      m_hDestroyed(CreateEventW(nullptr, TRUE, FALSE, nullptr)), m_hThread(nullptr), m_nThreadId(0),
      m_bTerminate(false), m_bThreadEnded(false)
{
    // The lock first: children take it from their constructors on.
    InitializeCriticalSection(&m_CS);
    // The base class was built with a null manager so that it would not take the lock before it
    // was initialised. From here on inherited code can reach the manager.
    m_pManager = this;
    if (m_pd3dDevice)
    {
        GUI2_CHECK(kSource, m_pd3dDevice->CreateVertexDeclaration(GUI2VDecl, &m_pVD));
        GUI2_CHECK(kSource, m_pd3dDevice->CreateVertexDeclaration(GUI2VBlendDecl, &m_pBlendVD));
        makeShaders();
        // A texture in the default pool does not survive a device reset, so lost() releases it and
        // reset() makes it again.
        GUI2_CHECK(kSource, m_pd3dDevice->CreateTexture(1, 1, 1, D3DUSAGE_RENDERTARGET, D3DFMT_A8R8G8B8,
                                                        D3DPOOL_DEFAULT, &m_pHelpRT, nullptr));
    }
    m_Rect = m_ClientRect = m_TotalRect = GUI2Rect(0, 0, 0, 0);
    // The style is loaded last because load is handed this manager, and by now the lock and the
    // device objects are set up.
    m_pStyle = new CGUI2Style();
    m_pStyle->load("engine/gui/skrypty/default.txt", this);
}

void CGUI2Manager::makeShaders()
{
    // The simple shader is compiled twice so that each pointer owns its own object, and
    // releaseContents can release both.
    m_pPS = Compile(m_pd3dDevice, kSimpleShader, L"error simple shader");
    m_pBlendModeA = Compile(m_pd3dDevice, kSimpleShader, L"error blend mode A shader");
    m_pBlendModeB = Compile(m_pd3dDevice, kBlendShaderB, L"error blend mode B shader");
}

CGUI2Manager::~CGUI2Manager() = default;

// Builds the manager and then its canvas, which the base constructor had to skip. The result is on
// the heap and must be given back through release(), which deletes it.
CGUI2Manager* CGUI2Manager::create(IDirect3DDevice9* device)
{
    if (!device)
        return nullptr;
    CGUI2Manager* m = new CGUI2Manager(device);
    m->m_Canvas.init(m);
    return m;
}

void dumper(CGUI2Manager* manager)
{
    if (manager)
        manager->release();
}

void CGUI2Manager::release()
{
    releaseContents();
    delete this;
}

// Takes the manager apart in order: device objects, style, canvas, children, the queued OS
// windows, and last the events and the lock. The lock has to outlast the others because the steps
// before it still take it.
void CGUI2Manager::releaseContents()
{
    Release(m_pPS);
    Release(m_pBlendModeA);
    Release(m_pBlendModeB);
    Release(m_pVD);
    Release(m_pBlendVD);
    Release(m_pHelpRT);
    {
        // Another thread may be reading the style, so it is deleted under the lock.
        CGUI2Lock lock(this);
        delete m_pStyle;
        m_pStyle = nullptr;
    }
    m_Canvas.release();
    // Children destroyed from here on go at once.
    m_nDispatchDepth = 0;
    // With the depth at 0 this call just empties the graveyard of controls left over from earlier
    // dispatches.
    leaveDispatch();
    while (m_Children.count > 0)
    {
        // The first child is read again in each round, because releasing one child may change the
        // list.
        CGUI2Control* const c = m_Children[0];
        c->release();
        // A child that is still in front after its release is taken out here, otherwise the loop
        // would not end.
        if (m_Children.count > 0 && m_Children[0] == c)
            removeControl(c);
    }
    leaveDispatch();
    if (m_Canvases.count > 0)
        LogPrintf(LogLevel::Warning, "CGUI2Manager::release: %d canvases still registered", m_Canvases.count);
    {
        // The OS windows the tree queued for destruction go now, on the GUI
        // thread that owns them; a creator still waiting gets no window.
        CGUI2Lock lock(this);
        if (isGuiThread())
            for (int i = 0; i < m_DestroyQueue.count; ++i)
                DestroyWindow(m_DestroyQueue[i]);
        m_DestroyQueue.removeAll();
        // The null results are written before the event is set, so a thread that wakes up finds
        // its answer in place.
        for (int i = 0; i < m_CreateQueue.count; ++i)
            *m_CreateQueue[i] = nullptr;
        m_CreateQueue.removeAll();
        SetEvent(m_hCreated);
    }
    // The block above has ended, so the lock is no longer held when the critical section is
    // deleted below.
    CloseHandle(m_hCreated);
    CloseHandle(m_hDestroyed);
    m_hCreated = m_hDestroyed = nullptr;
    DeleteCriticalSection(&m_CS);
}

void CGUI2Manager::destroyControl(CGUI2Control* control)
{
    if (!control)
        return;
    // While a message, update or paint is being passed round, callers further up the stack may
    // still use the control. It is parked in the graveyard and deleted when the outermost dispatch
    // ends.
    if (m_nDispatchDepth > 0 && SUCCEEDED(m_Graveyard.add(control)))
        return;
    delete control;
}

void CGUI2Manager::leaveDispatch()
{
    // An inner dispatch takes the depth from 2 to 1 and returns; the outer one takes it from 1 to
    // 0 and goes on to the deletions. A call at depth 0 also goes on, without the count falling
    // below zero.
    if (m_nDispatchDepth > 0 && --m_nDispatchDepth > 0)
        return;
    // Destructors may release more (their own children were released
    // already, but an owner may drop what it holds).
    while (m_Graveyard.count > 0)
    {
        // The entry leaves the list before the delete, so a destructor that gets back into this
        // method does not find the same control again.
        CGUI2Control* const c = m_Graveyard[0];
        m_Graveyard.removeAt(0);
        delete c;
    }
}

CGUI2Control::GUI2_CRTL_HNALDE_EVENT
CGUI2Manager::onMouseButtonDown(const xVec2& pos, int button, const GUI2Quad& clip, const xVec2& offset)
{
    if (!m_bVisible)
        return GUI2_EVENT_IGNORED;
    const GUI2_CRTL_HNALDE_EVENT r = CGUI2WindowLogic::onMouseButtonDown(pos, button, clip, offset);
    // A left click that no child took clears the focus; a right or middle click leaves it alone.
    // The child is told first, while m_nFocused still says which one it is.
    if (r == GUI2_EVENT_IGNORED && button == 0 && m_nFocused >= 0 && m_nFocused < m_Children.count)
    {
        m_Children[m_nFocused]->onFocusChange(false);
        m_nFocused = -1;
    }
    return GUI2_EVENT_IGNORED;
}

void CGUI2Manager::rebuildStyles()
{
    // The root has no frame, so its client, own and total rectangles are the same, and the canvas
    // is given that size in whole pixels.
    m_ClientRect = GUI2Rect(m_vPosition, m_vDimmensions);
    m_Rect = m_ClientRect;
    m_TotalRect = m_Rect;
    m_bRepaint = true;
    m_Canvas.setDimmensions(int(m_TotalRect.w), int(m_TotalRect.h));
}

void CGUI2Manager::update(float dt)
{
    {
        CGUI2Lock lock(this);
        m_UpdateMonitor.Start();
    }
    // The lock is held here for the monitor alone and not across the children's updates. The
    // dispatch lets a child release itself or a sibling in the middle of the walk.
    enterDispatch();
    forEachChild([dt](CGUI2Control* c) { c->update(dt); });
    leaveDispatch();
    CGUI2Lock lock(this);
    m_UpdateMonitor.Stop();
}

void CGUI2Manager::setDimmensions(const xVec2& size)
{
    CGUI2Lock lock(this);
    // Fractions are cut off, so a width of 800.9 is kept as 800.
    m_nWidth = int(size.x);
    m_nHeight = int(size.y);
    CGUI2ControlParent::setDimmensions(size);
    m_bRepaint = true;
}

bool CGUI2Manager::hasFocus(const CGUI2Control* c) const
{
    // Focus questions from nested windows end here: the root has no parent to ask, so the index
    // alone decides.
    return m_nFocused >= 0 && m_nFocused < m_Children.count && m_Children[m_nFocused] == c;
}

void CGUI2Manager::render()
{
    // If nothing has asked for a repaint, m_Canvas still holds the last picture and the frame
    // costs nothing.
    if (!m_bRepaint || !m_pd3dDevice)
        return;
    {
        CGUI2Lock lock(this);
        m_RenderMonitor.Start();
    }
    m_RenderMonitor.EnterNamespace(L"Render Frame");
    IDirect3DDevice9* d = m_pd3dDevice;
    setGuiStates(kSource);
    // The pass draws without depth; the host's surface is set back after.
    IDirect3DSurface9* depth = nullptr;
    // GetDepthStencilSurface adds a reference, which keeps the surface alive while it is unbound.
    // It is given up after the surface has been set back. If there was no surface, the null
    // pointer skips that step.
    if (SUCCEEDED(d->GetDepthStencilSurface(&depth)) && depth)
        d->SetDepthStencilSurface(nullptr);
    else
        depth = nullptr;
    m_Canvas.clear(GUI2Color(0x00A800A8u));
    // The area is measured from the client origin. When m_Rect and m_ClientRect agree, as
    // rebuildStyles leaves them, this is (0, 0) to (width, height).
    const GUI2Quad clip(m_Rect.x - m_ClientRect.x, m_Rect.y - m_ClientRect.y,
                        m_Rect.x + m_Rect.w - m_ClientRect.x, m_Rect.y + m_Rect.h - m_ClientRect.y);
    const xVec2 offset(0.0f, 0.0f);
    enterDispatch();
    // Back to front, so that index 0 ends up on top. The second test of the index is for a paint
    // call that shortens the list.
    for (int i = m_Children.count - 1; i >= 0; --i)
        if (i < m_Children.count)
            m_Children[i]->paint(clip, m_Canvas, offset);
    leaveDispatch();
    if (depth)
    {
        d->SetDepthStencilSurface(depth);
        depth->Release();
    }
    m_bRepaint = false;
    m_RenderMonitor.LeaveNamespace();
    CGUI2Lock lock(this);
    m_RenderMonitor.Stop();
}

long CGUI2Manager::processMessages(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam)
{
    {
        CGUI2Lock lock(this);
        m_MessagesMonitor.Start();
    }
    // The position is remembered because other messages are routed with it: keys carry none, and
    // wheel messages give theirs in screen coordinates. The cast to short keeps the sign, so
    // 0xFFFE becomes -2 for a mouse dragged out to the left.
    if (msg == WM_MOUSEMOVE)
        m_vMouse = xVec2(float(short(LOWORD(lParam))), float(short(HIWORD(lParam))));
    // Where the client area's origin lies on the screen (cursor minus its
    // client position); 0 when the window or cursor cannot be asked.
    xVec2 offset(0.0f, 0.0f);
    POINT cursor{};
    RECT client{};
    // With the cursor at screen column 500 and the remembered client column 120, the client area
    // starts at column 380.
    if (GetCursorPos(&cursor) && GetClientRect(hwnd, &client))
        offset = xVec2(float(cursor.x - int(m_vMouse.x) + client.left),
                       float(cursor.y - int(m_vMouse.y) + client.top));
    const GUI2Quad clip(m_Rect);
    enterDispatch();
    routeMessage(this, msg, wParam, m_vMouse, clip, offset);
    // Deferred events run after the routing is finished but still inside the dispatch, so a
    // handler may release the control it was called for.
    forEachChild([](CGUI2Control* c) { c->fireEvents(); });
    leaveDispatch();
    CGUI2Lock lock(this);
    m_MessagesMonitor.Stop();
    return 0;
}

// Turns a window message into one handler call on target. The position, clip and offset are passed
// on unchanged, so the caller must give them in the coordinates that target expects.
CGUI2Control::GUI2_CRTL_HNALDE_EVENT CGUI2Manager::routeMessage(CGUI2Control* target, UINT msg, WPARAM wParam,
                                                                const xVec2& pos, const GUI2Quad& clip,
                                                                const xVec2& offset)
{
    // Windows reports 120 for one wheel notch in the signed high word: 240 gives 2, and 0xFF88,
    // which is -120, gives -1. Smaller steps are cut to 0. The value matters for the wheel calls
    // alone.
    const int notches = int(short(HIWORD(wParam))) / 120;
    const wchar_t* label = nullptr;
    enum class ECall
    {
        None,
        KeyDown,
        KeyUp,
        Char,
        Move,
        Down,
        Up,
        Double,
        Wheel,
        HWheel
    } call = ECall::None;
    int button = 0;
    switch (msg)
    {
    case WM_KEYDOWN:
    // Keys pressed together with Alt arrive as system key messages and are treated like ordinary
    // ones.
    case WM_SYSKEYDOWN:
        call = ECall::KeyDown, label = L"Key down( ID = %d )";
        break;
    case WM_KEYUP:
    case WM_SYSKEYUP:
        call = ECall::KeyUp, label = L"Key up( ID = %d )";
        break;
    case WM_CHAR:
        call = ECall::Char, label = L"Char( ID = %d )";
        break;
    case WM_MOUSEMOVE:
        call = ECall::Move, label = L"Move( ID = %d )";
        break;
    case WM_LBUTTONDOWN:
        call = ECall::Down, label = L"LMB down( ID = %d )";
        break;
    case WM_LBUTTONUP:
        call = ECall::Up, label = L"LMB up( ID = %d )";
        break;
    case WM_LBUTTONDBLCLK:
        call = ECall::Double, label = L"LMB dbclick( ID = %d )";
        break;
    case WM_RBUTTONDOWN:
        call = ECall::Down, button = 1, label = L"RMB down( ID = %d )";
        break;
    case WM_RBUTTONUP:
        call = ECall::Up, button = 1, label = L"RMB up( ID = %d )";
        break;
    case WM_RBUTTONDBLCLK:
        call = ECall::Double, button = 1, label = L"RMB dbclick( ID = %d )";
        break;
    case WM_MBUTTONDOWN:
        call = ECall::Down, button = 2, label = L"MMB down( ID = %d )";
        break;
    case WM_MBUTTONUP:
        call = ECall::Up, button = 2, label = L"MMB up( ID = %d )";
        break;
    case WM_MBUTTONDBLCLK:
        call = ECall::Double, button = 2, label = L"MMB dbclick( ID = %d )";
        break;
    case WM_MOUSEWHEEL:
        call = ECall::Wheel, label = L"Wheel( ID = %d )";
        break;
    case WM_MOUSEHWHEEL:
    case 0x1000:
        call = ECall::HWheel, label = L"HWheel( ID = %d )";
        break;
    // Leaves before the monitor scope is opened, so the enter and leave calls below stay paired
    // and such messages are not counted.
    default:
        return GUI2_EVENT_IGNORED;
    }
    wchar_t scope[260];
    // Each label holds one %d for the running number, which tells apart two messages of the same
    // kind in the monitor.
    std::swprintf(scope, 260, label, int(uint32_t(m_nMessages)));
    ++m_nMessages;
    m_MessagesMonitor.EnterNamespace(scope);
    // For key down and key up this is a virtual-key code, for WM_CHAR it is the character itself.
    const wchar_t key = wchar_t(wParam);
    GUI2_CRTL_HNALDE_EVENT r = GUI2_EVENT_IGNORED;
    switch (call)
    {
    case ECall::KeyDown:
        r = target->onKeyDown(key);
        break;
    case ECall::KeyUp:
        r = target->onKeyUp(key);
        break;
    case ECall::Char:
        r = target->onKeyChar(key);
        break;
    case ECall::Move:
        r = target->onMouseMove(pos, clip, offset);
        break;
    case ECall::Down:
        r = target->onMouseButtonDown(pos, button, clip, offset);
        break;
    case ECall::Up:
        r = target->onMouseButtonUp(pos, button, clip, offset);
        break;
    case ECall::Double:
        r = target->onMouseButtonDouble(pos, button, clip, offset);
        break;
    case ECall::Wheel:
        r = target->onMouseWheel(pos, notches, clip, offset);
        break;
    case ECall::HWheel:
        r = target->onMouseHWheel(pos, notches, clip, offset);
        break;
    case ECall::None:
        break;
    }
    m_MessagesMonitor.LeaveNamespace();
    return r;
}

void CGUI2Manager::setGuiStates(const char* source) const
{
    // Sets the state the GUI draws with; the earlier state is not saved here. The blend factors
    // weigh by source alpha: at 0.25 the result is a quarter of the new colour and three quarters
    // of what was there.
    IDirect3DDevice9* d = m_pd3dDevice;
    GUI2_CHECK(source, d->SetRenderState(D3DRS_CULLMODE, D3DCULL_CW));
    GUI2_CHECK(source, d->SetRenderState(D3DRS_ZWRITEENABLE, FALSE));
    GUI2_CHECK(source, d->SetRenderState(D3DRS_ZENABLE, FALSE));
    GUI2_CHECK(source, d->SetRenderState(D3DRS_ALPHABLENDENABLE, TRUE));
    GUI2_CHECK(source, d->SetRenderState(D3DRS_SRCBLEND, D3DBLEND_SRCALPHA));
    GUI2_CHECK(source, d->SetRenderState(D3DRS_DESTBLEND, D3DBLEND_INVSRCALPHA));
    GUI2_CHECK(source, d->SetRenderState(D3DRS_FILLMODE, D3DFILL_SOLID));
    GUI2_CHECK(source, d->SetVertexShader(nullptr));
    for (DWORD stage = 0; stage < 3; ++stage)
        GUI2_CHECK(source, d->SetTexture(stage, nullptr));
    GUI2_CHECK(source, d->SetPixelShader(m_pPS));
    GUI2_CHECK(source, d->SetVertexDeclaration(m_pVD));
    // Register 10 is the constant added to the mask in the simple shader. At zero the mask alone
    // decides between the two pictures.
    const float zero[4] = {};
    GUI2_CHECK(source, d->SetPixelShaderConstantF(10, zero, 1));
}

void CGUI2Manager::setBlendShader()
{
    // Declaration and shader are changed together, for vertices with two texture coordinates. A
    // call to setGuiStates goes back to the plain pair.
    GUI2_CHECK(kSource, m_pd3dDevice->SetVertexDeclaration(m_pBlendVD));
    GUI2_CHECK(kSource, m_pd3dDevice->SetPixelShader(m_pBlendModeA));
}

void CGUI2Manager::lockTarget(IDirect3DSurface9*) const
{
    // The controls call this after drawing into a canvas that later draws
    // read back (a copy into the 1x1 help target made the drawing finish
    // first, because blend mode A sampled the target it drew into). The
    // canvases here blend with the blending unit and the device keeps the
    // order of draws and copies on a target, so there is nothing to wait
    // for, and a copy would stall the pipeline at every control.
}

void CGUI2Manager::registerCanvas(CGUI2Canvas* canvas)
{
    char line[260];
    std::snprintf(line, sizeof line, "Resource Alloc : 0x%.8llx",
                  static_cast<unsigned long long>(reinterpret_cast<uintptr_t>(canvas)));
    gReslist.add(line, false);
    // The list holds plain pointers that lost() and reset() call through, so a canvas has to
    // unregister before it is destroyed.
    m_Canvases.add(canvas);
}

void CGUI2Manager::unregisterCanvas(CGUI2Canvas* canvas)
{
    const int i = m_Canvases.indexOf(canvas);
    if (i >= 0)
        m_Canvases.removeAt(i);
}

void CGUI2Manager::lost()
{
    // The device must not hold our default-pool textures through a reset:
    // unbind the stages and give render target 0 back to the back buffer
    // (where the host draws anyway).
    if (m_pd3dDevice)
    {
        // Four stages and not the three of setGuiStates, because the blend mode B shader reads
        // from stage 3.
        for (DWORD stage = 0; stage < 4; ++stage)
            GUI2_CHECK(kSource, m_pd3dDevice->SetTexture(stage, nullptr));
        IDirect3DSurface9* back = nullptr;
        if (SUCCEEDED(m_pd3dDevice->GetBackBuffer(0, 0, D3DBACKBUFFER_TYPE_MONO, &back)) && back)
        {
            // The device takes its own reference to the surface, so the one from GetBackBuffer can
            // be released right after.
            GUI2_CHECK(kSource, m_pd3dDevice->SetRenderTarget(0, back));
            back->Release();
        }
    }
    for (int i = 0; i < m_Canvases.count; ++i)
        m_Canvases[i]->lost();
    if (m_pStyle)
        m_pStyle->lost();
    Release(m_pHelpRT);
}

void CGUI2Manager::reset()
{
    // To be called once the device has been reset, after lost() went before it. The test for null
    // keeps a repeated call from creating the texture twice.
    if (m_pd3dDevice && !m_pHelpRT)
        GUI2_CHECK(kSource, m_pd3dDevice->CreateTexture(1, 1, 1, D3DUSAGE_RENDERTARGET, D3DFMT_A8R8G8B8,
                                                        D3DPOOL_DEFAULT, &m_pHelpRT, nullptr));
    for (int i = 0; i < m_Canvases.count; ++i)
        m_Canvases[i]->reset();
    if (m_pStyle)
        m_pStyle->reset();
    // The rebuild comes after the style and the canvases have their resources back, as it works
    // from both.
    rebuildStylesAll();
    // Every cached picture is gone with its texture.
    markRepaintAll(this);
}

void CGUI2Manager::markRepaintAll(CGUI2Control* c)
{
    // Marking the root would not be enough: a window that is not marked copies its own cached
    // picture, so each one in the tree has to be told. The second test is not an alternative to
    // the first, since a window logic is a parent too and its children must be visited.
    if (CGUI2WindowLogic* w = dynamic_cast<CGUI2WindowLogic*>(c))
        w->invalidateCache();
    if (CGUI2ControlParent* p = dynamic_cast<CGUI2ControlParent*>(c))
        for (int i = 0; i < p->getChildCount(); ++i)
            markRepaintAll(p->getChild(i));
}

void CGUI2Manager::reloadStyle(const char* path)
{
    // Under the lock: another thread may be rebuilding a control from the
    // style being replaced.
    CGUI2Lock lock(this);
    delete m_pStyle;
    m_pStyle = new CGUI2Style();
    m_pStyle->load(path, this);
    // Done under the same lock as the exchange, so a thread that waits for the lock finds the
    // controls already rebuilt from the new style.
    rebuildStylesAll();
    markRepaintAll(this);
}

// Holds a dispatch open for as long as the object lives, so controls released meanwhile are
// deleted later. Scopes may be nested, a null manager makes it do nothing, and the manager has to
// outlive the scope.
CGUI2DispatchScope::CGUI2DispatchScope(CGUI2Manager* m) : m_p(m)
{
    if (m_p)
        m_p->enterDispatch();
}

CGUI2DispatchScope::~CGUI2DispatchScope()
{
    if (m_p)
        m_p->leaveDispatch();
}

namespace
{
// The message box's own m_onClose handler (deferred, so it runs when the
// box drains its events): a closed box goes away.
bool ReleaseClosedBox(CGUI2Control* box)
{
    // When this runs from processMessages a dispatch is open, so a deletion through destroyControl
    // waits until the box has finished with its events.
    box->release();
    return true;
}
} // namespace

// Builds a small window with a text and an OK button and returns at once without waiting for an
// answer. The box then lives on in parent until it is closed.
void CGUI2Manager::messageBox(CGUI2ControlParent* parent, const wchar_t* text, const wchar_t* title)
{
    if (!parent)
        return;
    CGUI2Lock lock(this);
    CGUI2Window* box = CGUI2Window::create(this);
    if (!box)
        return;
    const GUI2Rect& area = parent->getClientRect();
    box->setDimmensions(xVec2(200.0f, 150.0f));
    // Centres the box in the parent's client area: in one of 800 by 600 it lands at (300, 225).
    box->setPosition(xVec2((area.w - 200.0f) * 0.5f, (area.h - 150.0f) * 0.5f));
    box->setTitle(title);
    // Read after the box has been given its size, since the label and the button are placed by it.
    const GUI2Rect& client = box->getClientRect();
    if (CGUI2Static* label = CGUI2Static::create(this))
    {
        label->setText(text);
        // The text has to be set before it is measured; the label then gets exactly the measured
        // size and is centred.
        xVec2 bb(0.0f, 0.0f);
        label->getTextBB(&bb);
        label->setDimmensions(bb);
        label->setPosition(xVec2((client.w - bb.x) * 0.5f, (client.h - bb.y) * 0.5f));
        // A refused child still belongs to this method, so it is released here. The same goes for
        // the button and for the box itself.
        if (!box->addControl(label))
            label->release();
    }
    if (CGUI2Button* ok = CGUI2Button::create(this))
    {
        ok->setDimmensions(xVec2(86.0f, 24.0f));
        // Centred, with a gap of 5 below: in a client area of 190 by 120 the button lands at (52,
        // 91).
        ok->setPosition(xVec2((client.w - 86.0f) * 0.5f, client.h - 24.0f - 5.0f));
        ok->setText(L"OK");
        // The handler keeps a pointer to the box. The button is meant to live inside that same
        // box, so the two belong together.
        ok->m_onClick.memberHandlers.add(
            GUI2ClickEvent::MemberHandler::bind<CGUI2Window, &CGUI2Window::close>(box, false));
        if (!box->addControl(ok))
            ok->release();
    }
    // Attached before the box is handed to the parent, so it is in place by the time the box can
    // receive input.
    box->m_onClose.handlers.add(GUI2ClickEvent::Handler{false, ReleaseClosedBox});
    if (!parent->addControl(box))
        box->release();
}
