// Input routing and the events of each control kind, through the
// manager's HandleMessages as the window procedure feeds it.
#include "GUIControls.h"
#include "GUIDialog.h"
#include "GUIManager.h"
#include "gui_items.h"
#include "gui_test_util.h"

#include <gtest/gtest.h>

#include <cwchar>
#include <string>

namespace
{
// The origin is away from 0,0, so a position local to the dialog differs from its client position:
// local 60 is client 160.
constexpr int kDialogX = 100, kDialogY = 100;

// Fixture with one dialog holding six controls at places that do not overlap. Controls pass to the
// dialog through AddControl and the dialog to the manager, so the fixture deletes none of them.
class ToolkitEvents : public ::testing::Test
{
  protected:
    void SetUp() override
    {
        // A fatal failure in SetUp keeps the test body from running without a device.
        ASSERT_NE(dev.device, nullptr);
        // The list of events is shared by the tests, so what an earlier one recorded must go
        // first.
        FiredEvents().clear();
        dialog = CGUIDialog::CreateNew(&manager);
        dialog->Init(kDialogX, kDialogY, 320, 260, L"Test", L"Arial");
        button = CGUIButton::CreateNew(dialog);
        button->Init(20, 30, 80, 24, L"Press", 0xFF000000, L"Arial");
        buttonID = dialog->AddControl(button);
        check = CGUICheckBox::CreateNew(dialog);
        check->Init(20, 60, 100, 20, L"Tick", 0xFF000000, L"Arial");
        checkID = dialog->AddControl(check);
        bar = CGUIScrollBar::CreateNew(dialog);
        bar->Init(20, 90, 200, 18, 0, 100, 10, false);
        barID = dialog->AddControl(bar);
        list = CGUIListBox::CreateNew(dialog);
        list->Init(20, 120, 120, 100, 0xFF000000, L"Arial");
        list->SetTextSize(14);
        listID = dialog->AddControl(list);
        input = CGUIComboBox::CreateNew(dialog);
        input->Init(150, 30, 140, true, 0xFF000000, L"Arial");
        inputID = dialog->AddControl(input);
        drop = CGUIComboBox::CreateNew(dialog);
        drop->Init(150, 60, 140, false, 0xFF000000, L"Arial");
        dropID = dialog->AddControl(drop);
        dialogID = manager.AddDialog(dialog);
    }

    // A point of a control, in the drawing area.
    static int X(int local) { return kDialogX + local; }
    static int Y(int local) { return kDialogY + local; }

    // Members are built in the order declared and destroyed in reverse: the manager takes its
    // pointers from dev, so dev must stand before it and outlive it.
    CCheckedDevice dev{640, 480};
    CGUIManager manager{RecordEvent, nullptr, dev.d3d, dev.device, nullptr, 640, 480};
    CGUIDialog* dialog = nullptr;
    CGUIButton* button = nullptr;
    CGUICheckBox* check = nullptr;
    CGUIScrollBar* bar = nullptr;
    CGUIListBox* list = nullptr;
    CGUIComboBox* input = nullptr;
    CGUIComboBox* drop = nullptr;
    int dialogID = -1, buttonID = -1, checkID = -1, barID = -1, listID = -1, inputID = -1, dropID = -1;
};

// True if at least one recorded event matches in id, code and key. With key left at 0, an event
// that carries a key does not match, and repeated events are not told apart from one.
bool Fired(int id, int code, int key = 0)
{
    for (const message& m : FiredEvents())
        if (m.nControlID == id && m.nEvent == code && m.nKey == key)
            return true;
    return false;
}
} // namespace

TEST_F(ToolkitEvents, IdsAreUniqueAcrossDialogsAndNewDialogsAreVisible)
{
    CGUIDialog* second = CGUIDialog::CreateNew(&manager);
    second->Init(0, 0, 50, 50, L"Second", L"Arial");
    CGUILabel* label = CGUILabel::CreateNew(second);
    label->Init(0, 0, 10, 10, L"x", 0xFF000000, L"Arial");
    const int labelID = second->AddControl(label);
    const int secondID = manager.AddDialog(second);
    const int ids[] = {dialogID, buttonID, checkID, barID, listID, inputID, dropID, labelID, secondID};
    // Compares each pair once: nine ids give 36 checks.
    for (size_t i = 0; i < std::size(ids); ++i)
        for (size_t j = i + 1; j < std::size(ids); ++j)
            EXPECT_NE(ids[i], ids[j]);
    EXPECT_EQ(manager.GetDialog(secondID), second);
    EXPECT_EQ(second->GetControl(labelID), label);
    // An id is looked up only among the dialog's own controls, so a valid id of another dialog
    // gives null.
    EXPECT_EQ(dialog->GetControl(labelID), nullptr);
    EXPECT_TRUE(second->IsVisible());
    // A control made for one dialog is refused by another.
    CGUILabel* stray = CGUILabel::CreateNew(second);
    // The refused control was taken by no dialog and remains the caller's, hence the delete below.
    EXPECT_EQ(dialog->AddControl(stray), -1);
    delete stray;
}

TEST_F(ToolkitEvents, ClicksFireTheirControlsEvents)
{
    // The middle of the button: 20 + 80 / 2 across and 30 + 24 / 2 down.
    Click(manager, X(60), Y(42));
    EXPECT_TRUE(Fired(buttonID, GUI_EVENT_ACTION));

    Click(manager, X(25), Y(70));
    EXPECT_TRUE(check->m_bChecked);
    EXPECT_TRUE(Fired(checkID, GUI_EVENT_ACTION));
    // The same click again turns the tick back off.
    Click(manager, X(25), Y(70));
    EXPECT_FALSE(check->m_bChecked);

    // The bar's ends are its range's ends; its middle is about half way.
    FiredEvents().clear();
    // The bar covers local x from 20 to 219 (width 200), so this is its last pixel and the click
    // at 20 below is its first.
    Click(manager, X(219), Y(99));
    EXPECT_EQ(bar->m_nPosition, 100);
    EXPECT_TRUE(Fired(barID, GUI_EVENT_CHANGED));
    Click(manager, X(20), Y(99));
    EXPECT_EQ(bar->m_nPosition, 0);
    Click(manager, X(120), Y(99));
    // The middle pixel need not map to exactly 50, so two steps either way are allowed.
    EXPECT_NEAR(bar->m_nPosition, 50, 2);
    // The wheel steps it; SetPosition clamps without an event.
    FiredEvents().clear();
    // The notch is the signed high word of wParam. The position is 0,0, off the bar, so the event
    // expected here cannot come from routing by that point.
    manager.HandleMessages(nullptr, WM_MOUSEWHEEL, MAKEWPARAM(0, -WHEEL_DELTA), 0);
    EXPECT_TRUE(Fired(barID, GUI_EVENT_CHANGED));
    // 500 lies past the range's upper end of 100, which is where the position must stop.
    bar->SetPosition(500);
    EXPECT_EQ(bar->m_nPosition, 100);
}

TEST_F(ToolkitEvents, PressesThatDoNotEndOnTheControlAndHiddenDialogsFireNothing)
{
    // Pressed on the button, released off it.
    manager.HandleMessages(nullptr, WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(X(60), Y(42)));
    // Local (300, 250) is still inside the 320 x 260 dialog but on none of its controls, so only
    // leaving the button cancels the press.
    manager.HandleMessages(nullptr, WM_MOUSEMOVE, MK_LBUTTON, MAKELPARAM(X(300), Y(250)));
    manager.HandleMessages(nullptr, WM_LBUTTONUP, 0, MAKELPARAM(X(300), Y(250)));
    // Handed back by the host: never an event again.
    manager.HandleMessages(nullptr, WM_COMMAND, MAKEWPARAM(buttonID, GUI_EVENT_ACTION), 0);
    // The click below is the one that fires when the dialog is visible, so its silence comes from
    // the hiding alone.
    dialog->SetVisible(false);
    Click(manager, X(60), Y(42));
    KeyDown(manager, VK_RETURN);
    // One check covers the cancelled press, the command handed back, and the click and key on the
    // hidden dialog, since nothing clears the list in between.
    EXPECT_TRUE(FiredEvents().empty());
}

TEST_F(ToolkitEvents, TheFrontDialogTakesTheClickAndAClickBringsADialogToFront)
{
    CGUIDialog* over = CGUIDialog::CreateNew(&manager);
    // In the first dialog's coordinates this one covers 40 to 140 across and 20 to 120 down. Its
    // button then lies at 50 to 110 by 40 to 70 and overlaps the first button, at 20 to 100 by 30
    // to 54, around (60, 45).
    over->Init(X(40), Y(20), 100, 100, L"Over", L"Arial");
    CGUIButton* overButton = CGUIButton::CreateNew(over);
    overButton->Init(10, 20, 60, 30, L"Over", 0xFF000000, L"Arial");
    const int overButtonID = over->AddControl(overButton);
    manager.AddDialog(over);

    // Where both buttons lie, the newer dialog is in front.
    Click(manager, X(60), Y(45));
    EXPECT_TRUE(Fired(overButtonID, GUI_EVENT_ACTION));
    EXPECT_FALSE(Fired(buttonID, GUI_EVENT_ACTION));

    // A click on the other dialog where the first does not reach brings it
    // in front; then it takes the shared point.
    FiredEvents().clear();
    // No control lies at this point, so the click raises the dialog without adding an event.
    Click(manager, X(300), Y(250));
    Click(manager, X(60), Y(45));
    EXPECT_TRUE(Fired(buttonID, GUI_EVENT_ACTION));
    EXPECT_FALSE(Fired(overButtonID, GUI_EVENT_ACTION));
}

TEST_F(ToolkitEvents, AnInputComboReportsTypingAndKeysAndOffersTheHostsCompletions)
{
    // The host answers a change of the text by refilling the items.
    static CGUIComboBox* s_input;
    // Gives the static a valid target until the host's own combo is made below; the callback reads
    // it on a change event.
    s_input = input;
    // A second manager is needed because the fixture's callback only records. The lambda captures
    // nothing and reaches the combo through the static.
    CGUIManager host(
        [](message* m)
        {
            RecordEvent(m);
            if (m->nEvent == GUI_EVENT_CHANGED && m->nControlID == s_input->m_nID)
            {
                // Emptied before each refill, so the completions of "m" and "ma" do not pile up
                // and one item is left after both.
                s_input->m_Items.SetSize(0);
                // Compares as many characters as the field holds: "ma" matches on two, an empty
                // field on none, and "mapx" fails at the fourth.
                if (std::wcsncmp(L"map", s_input->m_Edit.m_szText, std::wcslen(s_input->m_Edit.m_szText)) ==
                    0)
                    s_input->AddItem(L"map", -1);
            }
        },
        nullptr, dev.d3d, dev.device, nullptr, 640, 480);
    CGUIDialog* console = CGUIDialog::CreateNew(&host);
    console->Init(0, 0, 300, 200, L"Console", L"Arial");
    s_input = CGUIComboBox::CreateNew(console);
    s_input->Init(10, 100, 200, true, 0xFF000000, L"Arial");
    const int id = console->AddControl(s_input);
    host.AddDialog(console);
    // No click comes before the typing, so the focus must be set by hand for the characters to
    // reach the combo.
    console->SetFocus(id);

    Type(host, L"ma");
    EXPECT_STREQ(s_input->m_Edit.m_szText, L"ma");
    EXPECT_EQ(s_input->m_Items.count, 1);
    EXPECT_TRUE(s_input->m_bOpen);
    KeyDown(host, VK_BACK);
    EXPECT_STREQ(s_input->m_Edit.m_szText, L"m");
    // The edit key arrives as an action event with its key code, which is why Fired is given the
    // key here.
    EXPECT_TRUE(Fired(id, GUI_EVENT_ACTION, VK_BACK));

    // Choosing the completion copies it into the field.
    RECT popup;
    ASSERT_TRUE(s_input->GetPopupRect(&popup));
    // The popup's rectangle is relative to the dialog; this one sits at 0,0, so no offset is
    // added. Five pixels down falls in the first and only row.
    Click(host, popup.left + 10, popup.top + 5);
    EXPECT_STREQ(s_input->m_Edit.m_szText, L"map");
    EXPECT_FALSE(s_input->m_bOpen);

    FiredEvents().clear();
    KeyDown(host, VK_RETURN);
    // Enter must give exactly one event; the fatal check also guards the indexing below.
    ASSERT_EQ(FiredEvents().size(), 1u);
    EXPECT_EQ(FiredEvents()[0].nEvent, GUI_EVENT_ACTION);
    EXPECT_EQ(FiredEvents()[0].nKey, 13);
    // Enter's character is not text.
    host.HandleMessages(nullptr, WM_CHAR, 13, 1);
    EXPECT_STREQ(s_input->m_Edit.m_szText, L"map");
}

TEST_F(ToolkitEvents, ADropListChoosesAnItem)
{
    for (const wchar_t* item : {L"640x480", L"800x600", L"1024x768"})
        drop->AddItem(item, -1);
    Click(manager, X(200), Y(70));
    ASSERT_TRUE(drop->m_bOpen);
    RECT popup;
    ASSERT_TRUE(drop->GetPopupRect(&popup));
    // Two pixels of the height are the border, the rest is three equal rows. With rows of 20 the
    // popup is 62 high, and row 2 is hit at top + 1 + 40 + 10.
    const int row = (popup.bottom - popup.top - 2) / 3;
    // The list lies over the list box's column; the click lands on row 2.
    Click(manager, X(popup.left + 20), Y(popup.top + 1 + 2 * row + row / 2));
    EXPECT_EQ(drop->m_nSelected, 2);
    EXPECT_FALSE(drop->m_bOpen);
    EXPECT_TRUE(Fired(dropID, GUI_EVENT_CHANGED));
}

TEST_F(ToolkitEvents, AListBoxSelectsOnAClickAndChoosesOnADoubleClickOrEnter)
{
    for (const wchar_t* item : {L"town", L"a.b", L"test"})
        list->AddItem(item, -1);
    // Row height is the text size of 14 set in SetUp plus 6, so 20.
    const int row = 14 + 6;
    // The first row starts at 121, one pixel below the list's top at 120. Row 1 is hit at its
    // middle, 121 + 20 + 10 = 151.
    Click(manager, X(40), Y(121 + row + row / 2));
    EXPECT_EQ(list->m_nSelected, 1);
    EXPECT_TRUE(FiredEvents().empty());
    DoubleClick(manager, X(40), Y(121 + 2 * row + row / 2));
    EXPECT_EQ(list->m_nSelected, 2);
    EXPECT_TRUE(Fired(listID, GUI_EVENT_ITEM));
    FiredEvents().clear();
    // Up moves the selection from 2 to 1 and Enter then chooses that item. The list was cleared
    // just before, so the event comes from the keys and not from the double click.
    KeyDown(manager, VK_UP);
    KeyDown(manager, VK_RETURN);
    EXPECT_EQ(list->m_nSelected, 1);
    EXPECT_TRUE(Fired(listID, GUI_EVENT_ITEM));

    // Emptied by the host: the old selection names no item any more.
    list->m_Items.SetSize(0);
    FiredEvents().clear();
    KeyDown(manager, VK_RETURN);
    // SetSize works on the items alone, so index 1 was stale when the key came. It must be dropped
    // rather than reported.
    EXPECT_EQ(list->m_nSelected, -1);
    EXPECT_TRUE(FiredEvents().empty());
}

TEST_F(ToolkitEvents, AMessageBoxComesInFrontFromInsideACallbackAndClosesItselfOnOK)
{
    static CGUIManager* s_manager;
    // Points at the fixture's manager only until host exists; the callback has to open the box on
    // host itself.
    s_manager = &manager;
    CGUIManager host(
        [](message* m)
        {
            RecordEvent(m);
            // Runs while host is still handling the click, so showing a dialog must work in the
            // middle of message handling. It also runs on every event, so an OK that reached the
            // callback would open the box again.
            GUIMessageBox(s_manager, L"Zaznacz coś", L"Uwaga");
        },
        nullptr, dev.d3d, dev.device, nullptr, 640, 480);
    (void)host;
    s_manager = &host;
    CGUIDialog* menu = CGUIDialog::CreateNew(&host);
    // The menu fills the whole drawing area, so the box necessarily lies over it.
    menu->Init(0, 0, 640, 480, L"Menu", L"Arial");
    CGUIButton* load = CGUIButton::CreateNew(menu);
    load->Init(10, 30, 100, 30, L"Load", 0xFF000000, L"Arial");
    const int loadID = menu->AddControl(load);
    host.AddDialog(menu);

    Click(host, 50, 40);
    ASSERT_EQ(FiredEvents().size(), 1u);
    CGUIDialog* box = host.MessageBoxDialog();
    ASSERT_TRUE(box->IsVisible());
    // It lies centred over the menu and takes the click there; its OK
    // closes it and reaches no callback.
    const RECT r = box->GetRect();
    // The OK button is centred near the lower edge; 20 pixels above the bottom falls on it.
    Click(host, (r.left + r.right) / 2, r.bottom - 20);
    EXPECT_FALSE(box->IsVisible());
    // Still only the click on Load: the box's own button added nothing.
    EXPECT_EQ(FiredEvents().size(), 1u);
    EXPECT_EQ(FiredEvents()[0].nControlID, loadID);
    // Shown again, Enter closes it.
    GUIMessageBox(&host, L"Wybierz rozdzielczość", L"Uwaga");
    EXPECT_TRUE(box->IsVisible());
    KeyDown(host, VK_RETURN);
    EXPECT_FALSE(box->IsVisible());
}

TEST(ToolkitItems, SortingComparesNumbersByValueAndKeepsTheSelection)
{
    CArray<wchar_t*> items;
    for (const wchar_t* t :
         {L"1024x768", L"640x480", L"1280x1024", L"800x600", L"1280x720", L"Map", L"map10", L"map9"})
        AddItemCopy(items, t, -1);
    int selected = 0; // "1024x768"
    // The index is passed by address because the sort moves the item it names: "1024x768" goes
    // from 0 to 2.
    SortItemList(items, true, &selected);
    // Compared as plain text, "1024x768" would come before "640x480" and "map10" before "map9".
    // Equal widths are settled by the height, 720 before 1024.
    const wchar_t* expected[] = {L"640x480",   L"800x600", L"1024x768", L"1280x720",
                                 L"1280x1024", L"Map",     L"map9",     L"map10"};
    // Fatal, because the loop below indexes the eight expected entries by items.count.
    ASSERT_EQ(items.count, 8);
    for (int i = 0; i < items.count; ++i)
        EXPECT_STREQ(items.data[i], expected[i]) << i;
    EXPECT_EQ(selected, 2);
    // Inserting in front and emptying free what they drop (no leak under ASan).
    AddItemCopy(items, L"first", 0);
    EXPECT_STREQ(items.data[0], L"first");
    items.SetSize(0);
    EXPECT_EQ(items.count, 0);
}

TEST(ToolkitMemo, TextIsSplitIntoLinesAndTheOldestLinesGo)
{
    CCheckedDevice dev(64, 64);
    CGUIManager manager(RecordEvent, nullptr, dev.d3d, dev.device, nullptr, 64, 64);
    CGUIDialog* d = CGUIDialog::CreateNew(&manager);
    d->Init(0, 0, 64, 64, L"", L"Arial");
    CGUIMemo* memo = CGUIMemo::CreateNew(d);
    memo->Init(0, 0, 64, 64, 0xFF000000, L"Arial");
    d->AddControl(memo);
    manager.AddDialog(d);
    memo->AddText(L"] ", false);
    memo->AddText(L"map maps/test.mapa", false);
    memo->AddText(L"\n", false);
    memo->AddText(L"Unknown command\n", false);
    // Text without a line break extends the last line, so the first two calls make one line. Each
    // break opens a new empty line, hence two lines of text and an empty third.
    ASSERT_EQ(memo->GetLineCount(), 3u);
    EXPECT_STREQ(memo->GetLine(0), L"] map maps/test.mapa");
    EXPECT_STREQ(memo->GetLine(1), L"Unknown command");
    EXPECT_STREQ(memo->GetLine(2), L"");
    // Ten more lines than the memo can hold, so the limit is passed whatever its value.
    for (size_t i = 0; i < CGUIMemo::kMaxLines + 10; ++i)
        memo->AddText(L"line\n", false);
    EXPECT_EQ(memo->GetLineCount(), CGUIMemo::kMaxLines);
}
