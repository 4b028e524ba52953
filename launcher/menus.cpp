// The seven menu dialogs, the one event callback, the map list and Apply.
#include "launcher_state.h"

#include "GUIControls.h"
#include "GamePaths.h"
#include "IAudio.h"
#include "crtsecure.h"
#include "logging.h"

#include <cstdio>
#include <cwchar>

namespace
{
// ARGB with the alpha byte on top, so 0xFF makes the text opaque; the 0xFFFF00FF and 0xFFFF0000 in
// CreateGui are read the same way.
constexpr D3DCOLOR kBlack = 0xFF000000;

// One dialog being built: its controls are added in order, each id kept.
class CDialogBuilder
{
  public:
    // The dialog is created from g_Menus.pGUI, so the manager must exist before a builder does.
    // Nothing reaches the manager until Finish.
    CDialogBuilder(float x, float y, float w, float h, const wchar_t* caption, bool visible)
        : m_pDialog(CGUIDialog::CreateNew(g_Menus.pGUI))
    {
        m_pDialog->Init(x, y, w, h, caption, L"Arial");
        // A hidden dialog is told so here; a visible one keeps the state that Init gave it.
        if (!visible)
            m_pDialog->SetVisible(false);
    }

    int Button(float x, float y, float w, float h, const wchar_t* text, D3DCOLOR colour = kBlack,
               const wchar_t* font = L"Arial", int textSize = 0)
    {
        CGUIButton* b = CGUIButton::CreateNew(m_pDialog);
        b->Init(x, y, w, h, text, colour, font);
        return Add(b, textSize);
    }
    int Label(float x, float y, float w, float h, const wchar_t* text)
    {
        CGUILabel* l = CGUILabel::CreateNew(m_pDialog);
        l->Init(x, y, w, h, text, kBlack, L"Arial");
        return Add(l, 0);
    }
    int CheckBox(float x, float y, float w, float h, const wchar_t* text, bool checked)
    {
        CGUICheckBox* c = CGUICheckBox::CreateNew(m_pDialog);
        c->Init(x, y, w, h, text, kBlack, L"Arial");
        c->SetChecked(checked);
        return Add(c, 0);
    }
    int ScrollBar(float x, float y, float w, float h, int minimum, int maximum, int position)
    {
        CGUIScrollBar* s = CGUIScrollBar::CreateNew(m_pDialog);
        s->Init(x, y, w, h, minimum, maximum, position, false);
        return Add(s, 0);
    }
    // fill: items added before the control joins its dialog.
    template <typename Fill> int ComboBox(float x, float y, float w, bool input, int textSize, Fill fill)
    {
        // fill gets the control after Init and before Add, so a list built by it, such as the
        // resolutions, is complete when the dialog takes the control over.
        CGUIComboBox* c = CGUIComboBox::CreateNew(m_pDialog);
        c->Init(x, y, w, input, kBlack, L"Arial");
        fill(*c);
        return Add(c, textSize);
    }
    int ListBox(float x, float y, float w, float h, int textSize)
    {
        CGUIListBox* l = CGUIListBox::CreateNew(m_pDialog);
        l->Init(x, y, w, h, kBlack, L"Arial");
        return Add(l, textSize);
    }
    int Memo(float x, float y, float w, float h, int textSize)
    {
        CGUIMemo* m = CGUIMemo::CreateNew(m_pDialog);
        m->Init(x, y, w, h, kBlack, L"Arial");
        return Add(m, textSize);
    }
    int ProgressBar(float x, float y, float w, float h, int maximum)
    {
        CGUIProgressBar* p = CGUIProgressBar::CreateNew(m_pDialog);
        p->Init(x, y, w, h, maximum);
        return Add(p, 0);
    }
    // Call this last, once the controls are in. The id returned is what MenuDialog, MenuControl
    // and Show take later, so a dialog whose id is dropped cannot be reached by them.
    int Finish() { return g_Menus.pGUI->AddDialog(m_pDialog); }

  private:
    // The common end of the control methods. A textSize of 0 means that the control keeps its own
    // size; a positive one is set before the control joins the dialog. The result is the control
    // id that GuiEvent compares.
    int Add(CGUIBaseControl* control, int textSize)
    {
        if (textSize > 0)
            control->SetTextSize(textSize);
        return m_pDialog->AddControl(control);
    }

    CGUIDialog* m_pDialog;
};

// An id for which MenuDialog finds no dialog is passed over silently, so callers need no check of
// their own.
void Show(int dialog, bool visible)
{
    if (CGUIDialog* d = MenuDialog(dialog))
        d->SetVisible(visible);
}

// Takes the dialog id twice: once to make the dialog visible, once to raise it above the others.
// Unlike Show, it needs g_Menus.pGUI to be set.
void ShowInFront(int dialog)
{
    Show(dialog, true);
    g_Menus.pGUI->BringToFront(dialog);
}

// The display format that carries a back-buffer format (display modes have
// no alpha).
D3DFORMAT DisplayFormatOf(D3DFORMAT backBuffer)
{
    // Example: a back buffer of A8R8G8B8 is looked up as X8R8G8B8, while a format such as R5G6B5
    // stands for itself.
    return backBuffer == D3DFMT_A8R8G8B8 ? D3DFMT_X8R8G8B8 : backBuffer;
}

// The resolutions the device can use: the modes of the adapter in use, in
// the display format of the back buffer, that a full-screen device accepts
// and that the launcher's settings allow; each "%dx%d" once, sorted.
void FillResolutions(CGUIComboBox& list)
{
    // Runs as the fill of the resolution box, so the device's back-buffer format and the adapter
    // setting must be settled before CreateGui.
    IDirect3D9* d3d = g_Launcher.pD3D;
    const UINT adapter = g_Settings.nAdapter;
    const D3DFORMAT display = DisplayFormatOf(g_Launcher.BackBufferFormat);
    D3DCAPS9 caps{};
    d3d->GetDeviceCaps(adapter, D3DDEVTYPE_HAL, &caps);
    // The FALSE asks about full-screen use. When the adapter refuses this pair of formats, the
    // list stays empty, and no mode is enumerated.
    if (FAILED(d3d->CheckDeviceType(adapter, D3DDEVTYPE_HAL, display, g_Launcher.BackBufferFormat, FALSE)))
        return;
    const UINT modes = d3d->GetAdapterModeCount(adapter, display);
    for (UINT i = 0; i < modes; ++i)
    {
        D3DDISPLAYMODE mode{};
        if (FAILED(d3d->EnumAdapterModes(adapter, display, i, &mode)))
            continue;
        // Both sides must lie within the same limits that the settings reader accepts, so that a
        // size picked here survives the next start. The texture limit counts only when it is
        // known: caps starts zeroed, and a zero MaxTextureWidth skips that test.
        if (int(mode.Width) < kMinBufferWidth || int(mode.Height) < kMinBufferHeight ||
            int(mode.Width) > kMaxBufferSize || int(mode.Height) > kMaxBufferSize ||
            (caps.MaxTextureWidth &&
             (mode.Width > caps.MaxTextureWidth || mode.Height > caps.MaxTextureHeight)))
            continue;
        wchar_t text[32];
        // The sizes have passed the 16384 limit, so the longest text is "16384x16384", 11
        // characters, well inside the 32. PickResolution parses this same form back.
        wsprintfW(text, L"%dx%d", int(mode.Width), int(mode.Height));
        bool present = false;
        // Direct3D lists a size once for each refresh rate, so 1024x768 at 60 and at 75 Hz arrives
        // twice; comparing the texts keeps the first.
        for (int k = 0; k < list.m_Items.count && !present; ++k)
            present = std::wcscmp(list.m_Items.data[k], text) == 0;
        if (!present)
            list.AddItem(text, -1);
    }
    list.SortItems(true);
}

// Takes the new value from the bar itself, not from the event, and puts it into force at once
// without waiting for Apply. music chooses the bar, the setting and the audio call together.
void SetVolume(bool music)
{
    auto* bar =
        MenuControl<CGUIScrollBar>(g_Menus.dlgAudio, music ? g_Menus.idMusicVolume : g_Menus.idFXVolume);
    if (!bar)
        return;
    // The bars run from 0 to 100 and the settings from 0 to 1: position 15 becomes 0.15.
    const float volume = float(bar->m_nPosition) / 100.0f;
    if (music)
        g_Settings.fMusicVolume = volume;
    else
        g_Settings.fFXVolume = volume;
    // The setting has been stored by now, so without an audio object the choice is still
    // remembered.
    if (g_Launcher.pAudio)
    {
        if (music)
            g_Launcher.pAudio->SetMusicVolume(volume);
        else
            g_Launcher.pAudio->SetSoundFxVolume(volume);
    }
}

// Notes the chosen size as pending and leaves g_Settings alone; ApplySettings compares the pending
// size with the one in force and takes it over.
void PickResolution()
{
    auto* list = MenuControl<CGUIComboBox>(g_Menus.dlgVideo, g_Menus.idResolution);
    if (!list || list->m_nSelected < 0 || list->m_nSelected >= list->m_Items.count)
        return;
    int width = 0, height = 0;
    // The list holds texts, not numbers, so the size is parsed back: "1024x768" gives 1024 and
    // 768. Both numbers must be read before either pending value changes.
    if (std::swscanf(list->m_Items.data[list->m_nSelected], L"%dx%d", &width, &height) == 2)
    {
        g_Launcher.nPendingWidth = width;
        g_Launcher.nPendingHeight = height;
    }
}
} // namespace

// Builds the manager first, then one dialog per block, storing the ids in g_Menus. Each block must
// end with Finish, and the ids must be stored before anything looks a control up through
// MenuControl or GuiEvent compares them. The launcher's Direct3D objects, window and settings must
// be ready, since the manager and the starting values of the controls are taken from them.
void CreateGui()
{
    g_Menus.pGUI = new CGUIManager(GuiEvent, &g_Launcher.hCursor, g_Launcher.pD3D, g_Launcher.pd3dDevice,
                                   g_Launcher.hWnd, g_Settings.nBufferWidth, g_Settings.nBufferHeight);
    LauncherMenus& m = g_Menus;
    {
        CDialogBuilder d(420, 100, 250, 200, L"Settings", false);
        m.idVideo = d.Button(10, 40, 75, 25, L"Video");
        m.idAudio = d.Button(120, 40, 75, 25, L"Audio");
        m.idApply = d.Button(80, 85, 75, 25, L"Apply", 0xFFFF00FF, L"Verdana");
        m.idCancel = d.Button(80, 115, 75, 25, L"Cancel");
        m.dlgSettings = d.Finish();
    }
    {
        CDialogBuilder d(220, 300, 250, 200, L"Audio", false);
        d.Label(30, 35, 100, 20, L"Music volume");
        // The inverse of the step in SetVolume: the default 0.15 gives position 15. The cast drops
        // a fraction, so the bar shows whole hundredths.
        m.idMusicVolume = d.ScrollBar(30, 55, 175, 18, 0, 100, int(g_Settings.fMusicVolume * 100.0f));
        d.Label(30, 95, 100, 20, L"Effects volume");
        m.idFXVolume = d.ScrollBar(30, 115, 175, 18, 0, 100, int(g_Settings.fFXVolume * 100.0f));
        m.dlgAudio = d.Finish();
    }
    {
        CDialogBuilder d(10, 100, 359, 339, L"Video", false);
        m.idResolution = d.ComboBox(110, 140, 100, false, 0, FillResolutions);
        m.idWindowed = d.CheckBox(110, 200, 140, 20, L"Windowed mode", g_Settings.bWindowed);
        // The bar's 0..3 is the range that the settings reader accepts for nCubeMap, so Apply can
        // store the position as it is.
        m.idCubeMap = d.ScrollBar(13, 310, 140, 18, 0, 3, g_Settings.nCubeMap);
        d.Label(13, 290, 200, 20, L"częstość odświeżania cubemapy");
        m.idHdr = d.CheckBox(130, 105, 40, 20, L"hdr", g_Settings.bHdr);
        m.idBlur = d.CheckBox(170, 105, 100, 20, L"motion blur", g_Settings.bBlur);
        // The box says "static lighting" while bLight means dynamic lighting, so the value is
        // inverted here and inverted again in ApplySettings. Changing one without the other would
        // flip the setting at each Apply.
        m.idStaticLight = d.CheckBox(80, 225, 150, 20, L"oświetlenie statyczne", !g_Settings.bLight);
        m.dlgVideo = d.Finish();
    }
    {
        CDialogBuilder d(10, 30, 300, 400, L"Load Map", false);
        m.idMapList = d.ListBox(50, 50, 200, 300, 15);
        m.idLoad = d.Button(115, 360, 70, 20, L"Load", kBlack, L"Arial", 18);
        m.dlgLoadMap = d.Finish();
    }
    // Must follow the Load Map block: the refresh finds its list through dlgLoadMap and idMapList,
    // which have just been set.
    RefreshMapList();
    {
        // The one dialog that starts visible; the others are opened from its buttons, directly or
        // through Settings, or by code outside the button handling.
        CDialogBuilder d(70, 69, 340, 200, L"bla blabla bla", true);
        m.idPlay = d.Button(40, 35, 70, 20, L"Play");
        m.idSettings = d.Button(40, 70, 75, 25, L"Settings");
        m.idExit = d.Button(80, 140, 75, 25, L"Exit", 0xFFFF0000);
        m.dlgMain = d.Finish();
    }
    {
        CDialogBuilder d(770, 69, 400, 600, L"Console", false);
        // The id is not kept, so GuiEvent has no branch for this button and its events go to the
        // final else. The same holds for the button in the loading dialog.
        d.Button(40, 35, 70, 20, L"bla Bla", kBlack, L"Tahoma");
        m.idConsoleMemo = d.Memo(40, 70, 305, 425, 15);
        // The true makes the box take typed input; the empty fill leaves it without items at the
        // start.
        m.idConsoleInput = d.ComboBox(4, 576, 392, true, 14, [](CGUIComboBox&) {});
        m.dlgConsole = d.Finish();
    }
    {
        CDialogBuilder d(270, 269, 600, 180, L"Loading...", false);
        d.Button(40, 35, 90, 25, L"Cancel");
        m.idLoadingLabel = d.Label(40, 70, 105, 25, L"Stand by");
        m.idLoadingBar = d.ProgressBar(40, 105, 525, 23, 200);
        m.dlgLoading = d.Finish();
    }
}

// Dispatches by control id alone, without looking at the dialog, so the ids in g_Menus must differ
// from one dialog to the next. An event with an id that no branch knows is packed into a
// WM_COMMAND and handed to the manager, provided that the manager has been stored already.
void GuiEvent(message* event)
{
    const LauncherMenus& m = g_Menus;
    const int id = event->nControlID, code = event->nEvent;
    if (id == m.idSettings)
    {
        // The event code is tested inside the branch, not beside the id. Other events of a known
        // control therefore end here and do not fall through to the manager at the bottom; the
        // other branches do the same.
        if (code == GUI_EVENT_ACTION)
            ShowInFront(m.dlgSettings);
    }
    else if (id == m.idVideo)
    {
        if (code == GUI_EVENT_ACTION)
        {
            // Video spans x 10 to 369 and Audio begins at x 220, so the two would overlap; opening
            // one hides the other.
            Show(m.dlgAudio, false);
            ShowInFront(m.dlgVideo);
        }
    }
    else if (id == m.idAudio)
    {
        if (code == GUI_EVENT_ACTION)
        {
            Show(m.dlgVideo, false);
            ShowInFront(m.dlgAudio);
        }
    }
    else if (id == m.idPlay)
    {
        if (code == GUI_EVENT_ACTION)
            ShowInFront(m.dlgLoadMap);
    }
    else if (id == m.idMusicVolume || id == m.idFXVolume)
    {
        if (code == GUI_EVENT_CHANGED)
            SetVolume(id == m.idMusicVolume);
    }
    else if (id == m.idExit)
    {
        // Only posts WM_QUIT; the message loop ends when it takes that message, so nothing is torn
        // down while the GUI is still inside this callback.
        if (code == GUI_EVENT_ACTION)
            PostQuitMessage(0);
    }
    else if (id == m.idCancel)
    {
        if (code == GUI_EVENT_ACTION)
        {
            // Hides the dialogs and restores nothing: volumes already set stay in force, and a
            // picked resolution stays pending for a later Apply.
            Show(m.dlgVideo, false);
            Show(m.dlgAudio, false);
            Show(m.dlgSettings, false);
        }
    }
    else if (id == m.idLoad)
    {
        if (code == GUI_EVENT_ACTION)
            LoadSelectedMap();
    }
    else if (id == m.idMapList)
    {
        if (code == GUI_EVENT_ITEM)
            LoadSelectedMap();
    }
    else if (id == m.idResolution)
    {
        if (code == GUI_EVENT_CHANGED)
            PickResolution();
    }
    else if (id == m.idApply)
    {
        if (code == GUI_EVENT_ACTION)
            ApplySettings();
    }
    else if (id == m.idConsoleInput)
    {
        // A change in the text asks for completion; an action event runs the line only when its
        // key is 13, the code of Enter.
        if (code == GUI_EVENT_CHANGED)
            CompleteConsoleLine();
        else if (code == GUI_EVENT_ACTION && event->nKey == 13)
            RunConsoleLine();
    }
    else if (g_Menus.pGUI)
        g_Menus.pGUI->HandleMessages(nullptr, WM_COMMAND, MAKEWPARAM(id, code),
                                     MAKELPARAM(LOWORD(event->nKey), LOWORD(event->nParam)));
}

// Moves the Video dialog's state into g_Settings and resets the device if something differs. The
// checks that can turn the request down come first, so a refused Apply changes no setting.
void ApplySettings()
{
    auto* list = MenuControl<CGUIComboBox>(g_Menus.dlgVideo, g_Menus.idResolution);
    if (!list || list->m_nSelected < 0)
    {
        GUIMessageBox(g_Menus.pGUI, L"Wybierz rozdzielczość", L"Uwaga");
        return;
    }
    if (RefuseWhileLoading("Apply"))
        return;
    // The next lines overwrite g_Settings, so the old values must be copied first, or the
    // comparison below would find no difference.
    const LauncherSettings before = g_Settings;
    g_Settings.nCubeMap = MenuControl<CGUIScrollBar>(g_Menus.dlgVideo, g_Menus.idCubeMap)->m_nPosition;
    g_Settings.bHdr = MenuControl<CGUICheckBox>(g_Menus.dlgVideo, g_Menus.idHdr)->m_bChecked;
    g_Settings.bLight = !MenuControl<CGUICheckBox>(g_Menus.dlgVideo, g_Menus.idStaticLight)->m_bChecked;
    g_Settings.bBlur = MenuControl<CGUICheckBox>(g_Menus.dlgVideo, g_Menus.idBlur)->m_bChecked;
    // The windowed flag stays in a local, and the size stays pending, until the comparison is
    // done; the other four values are written to g_Settings directly.
    const bool windowed = MenuControl<CGUICheckBox>(g_Menus.dlgVideo, g_Menus.idWindowed)->m_bChecked;
    if (g_Launcher.nPendingWidth == before.nBufferWidth &&
        g_Launcher.nPendingHeight == before.nBufferHeight && windowed == before.bWindowed &&
        g_Settings.nCubeMap == before.nCubeMap && g_Settings.bHdr == before.bHdr &&
        g_Settings.bLight == before.bLight && g_Settings.bBlur == before.bBlur)
        return;
    // Reached when at least one value differs. The size and window mode go in before ResetDevice,
    // so it runs with the whole new set in g_Settings.
    g_Settings.nBufferWidth = g_Launcher.nPendingWidth;
    g_Settings.nBufferHeight = g_Launcher.nPendingHeight;
    g_Settings.bWindowed = windowed;
    ResetDevice(ResetCause::Apply);
}

// Rebuilds the list from the files on disk. The timer restarts first, so the wait begins anew even
// when the list control is not found.
void RefreshMapList()
{
    g_Launcher.fMapListTimer = 0.0f;
    auto* list = MenuControl<CGUIListBox>(g_Menus.dlgLoadMap, g_Menus.idMapList);
    if (!list)
        return;
    // Emptying and refilling the list would lose the place the user scrolled to, so the position
    // is kept and set again once the items are back.
    const int position = list->m_ScrollBar.m_nPosition;
    list->m_Items.SetSize(0);
    wchar_t pattern[260];
    MakeGlobalDirW(pattern, L"maps/*.mapa");
    WIN32_FIND_DATAW found{};
    HANDLE find = FindFirstFileW(pattern, &found);
    if (find != INVALID_HANDLE_VALUE)
    {
        // FindFirstFileW has already delivered the first match, so the name is used before the
        // next one is asked for. With no match the handle is invalid and the list stays empty.
        do
        {
            wchar_t name[260];
            wcsncpy_s(name, 260, found.cFileName, _TRUNCATE);
            // Cuts at the last dot, so "a.b.mapa" is listed as "a.b"; LoadSelectedMap puts ".mapa"
            // back on.
            if (wchar_t* dot = std::wcsrchr(name, L'.'))
                *dot = 0;
            list->AddItem(name, -1);
        } while (FindNextFileW(find, &found));
        FindClose(find);
    }
    list->m_ScrollBar.SetPosition(position);
}

// Serves both the Load button and the list's own item event, and works from the list's selection
// in either case.
void LoadSelectedMap()
{
    if (RefuseWhileLoading("Load"))
        return;
    ReturnToMenu();
    auto* list = MenuControl<CGUIListBox>(g_Menus.dlgLoadMap, g_Menus.idMapList);
    const int selected = list ? list->m_nSelected : -1;
    // A missing list gives -1, and the first test then stops before list is used. The upper bound
    // matters because RefreshMapList may have left fewer items than when the selection was made.
    if (selected < 0 || selected >= list->m_Items.count || !list->m_Items.data[selected])
    {
        GUIMessageBox(g_Menus.pGUI, L"Zaznacz coś", L"Uwaga");
        return;
    }
    char name[260];
    NarrowArgument(list->m_Items.data[selected], name);
    char path[260];
    // snprintf returns the length the whole text needs, so a result of 260 or more means it was
    // cut. "maps/" and ".mapa" take 10 bytes and the final zero one, which leaves 249 for the
    // name.
    if (std::snprintf(path, sizeof(path), "maps/%s.mapa", name) >= int(sizeof(path)))
    {
        LogPrintf(LogLevel::Error, "launcher: the map name \"%s\" is too long", name);
        return;
    }
    StartMap(path);
}

// Both the dialog and its input box must be found before anything changes, so the console is never
// shown without a place to type.
void OpenConsole()
{
    CGUIDialog* console = MenuDialog(g_Menus.dlgConsole);
    auto* input = MenuControl<CGUIComboBox>(g_Menus.dlgConsole, g_Menus.idConsoleInput);
    if (!console || !input)
        return;
    console->SetVisible(true);
    // Focus is set at both levels: the dialog is told which control has it, and the box's own flag
    // is raised. Clearing the edit field at the end makes each opening start with an empty line.
    console->SetFocus(g_Menus.idConsoleInput);
    input->m_bFocus = true;
    g_Menus.pGUI->BringToFront(console);
    input->m_Edit.ClearText();
}
