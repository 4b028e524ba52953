// The text boxes under an embedded manager with the shipped style: text
// in and out, wrapping, editing by keys and mouse, selection, the
// clipboard, scrolling and the caret on screen.
#include "GUI2Manager.h"
#include "GUI2ScrollBar.h"
#include "GUI2TextBox2.h"
#include "gui_test_util.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace
{
template <typename Box> class TextBoxTest : public ::testing::Test
{
  protected:
    void SetUp() override
    {
        PrepareGameRoot();
        ASSERT_NE(gpu.device, nullptr);
        manager = CGUI2Manager::create(gpu.device);
        ASSERT_NE(manager, nullptr);
        manager->setDimmensions(xVec2(kSize, kSize));
        box = Box::create(manager);
        ASSERT_NE(box, nullptr);
        ASSERT_TRUE(manager->addControl(box));
        box->setDimmensions(xVec2(200, 100));
        box->setPosition(xVec2(10, 10));
    }
    void TearDown() override
    {
        SetThreadKey(VK_SHIFT, false);
        SetThreadKey(VK_CONTROL, false);
        if (manager)
            manager->release();
    }
    // A click at the text area's top left gives the box the focus.
    void focus()
    {
        const GUI2Rect& a = box->getTextArea();
        GuiButton(manager, WM_LBUTTONDOWN, int(a.x), int(a.y) + 1);
        manager->processMessages(nullptr, WM_LBUTTONUP, 0, GuiAt(int(a.x), int(a.y) + 1));
        ASSERT_TRUE(box->getFocus());
    }
    void type(const wchar_t* text)
    {
        for (; *text; ++text)
            GuiChar(manager, *text);
    }
    void key(WPARAM vk, bool shift = false, bool ctrl = false)
    {
        SetThreadKey(VK_SHIFT, shift);
        SetThreadKey(VK_CONTROL, ctrl);
        GuiKey(manager, vk);
        SetThreadKey(VK_SHIFT, false);
        SetThreadKey(VK_CONTROL, false);
    }
    std::vector<uint32_t> frame()
    {
        manager->render();
        return ReadCanvas(gpu.device, *manager->getCanvas());
    }
    static constexpr int kSize = 256;
    SGuiDevice gpu{kSize, kSize};
    CGUI2Manager* manager = nullptr;
    Box* box = nullptr;
};

std::wstring Text2(const CGUI2TextBox2* b, bool crlf)
{
    std::vector<wchar_t> buffer(size_t(b->GetTextLength(crlf)));
    b->GetText(buffer.data(), int(buffer.size()), crlf);
    return buffer.data();
}

void PutClipboard(const std::wstring& text)
{
    ASSERT_TRUE(OpenClipboard(nullptr));
    EmptyClipboard();
    HGLOBAL h = GlobalAlloc(GMEM_MOVEABLE, (text.size() + 1) * sizeof(wchar_t));
    std::wmemcpy(static_cast<wchar_t*>(GlobalLock(h)), text.c_str(), text.size() + 1);
    GlobalUnlock(h);
    SetClipboardData(CF_UNICODETEXT, h);
    CloseClipboard();
}

std::wstring GetClipboard()
{
    std::wstring out;
    if (!OpenClipboard(nullptr))
        return out;
    if (HANDLE h = GetClipboardData(CF_UNICODETEXT))
        if (const wchar_t* p = static_cast<const wchar_t*>(GlobalLock(h)))
        {
            out = p;
            GlobalUnlock(h);
        }
    CloseClipboard();
    return out;
}

using TextBox2Test = TextBoxTest<CGUI2TextBox2>;
using TextBoxOldTest = TextBoxTest<CGUI2TextBox>;

TEST_F(TextBox2Test, RegressionSetTextKeepsBlankLinesOfEveryConvention)
{
    const struct
    {
        const wchar_t* in;
        int paragraphs;
        const wchar_t* lf;
    } cases[] = {
        {L"", 1, L""},
        {L"a\r\nb", 2, L"a\nb"},
        {L"a\n\nb", 3, L"a\n\nb"},
        {L"a\r\n\r\nb", 3, L"a\n\nb"},
        {L"a\r\rb", 3, L"a\n\nb"},
        {L"a\n", 2, L"a\n"},
        {L"\n\n\n", 4, L"\n\n\n"},
    };
    for (const auto& c : cases)
    {
        box->setText(c.in);
        EXPECT_EQ(box->getParagraphCount(), c.paragraphs) << testing::PrintToString(std::wstring(c.in));
        EXPECT_EQ(Text2(box, false), c.lf);
    }
    box->setText(L"a\nbc\nd");
    EXPECT_EQ(box->GetTextLength(true), 9);
    EXPECT_EQ(Text2(box, true), L"a\r\nbc\r\nd");
    // A short buffer is cut, never overrun.
    wchar_t small[4] = {L'x', L'x', L'x', L'x'};
    box->GetText(small, 3, true);
    EXPECT_EQ(std::wstring(small), L"a\r");
}

TEST_F(TextBox2Test, WrapsAfterTheLastBlankThatFitsElseByPixels)
{
    const float area = box->getTextArea().w;
    ASSERT_GT(area, 100.0f);
    std::wstring words;
    while (words.size() < 120)
        words += L"lorem ipsum ";
    std::wstring solid(80, L'm');
    box->setText((words + L"\n" + solid).c_str());
    CGUI2Text measure(nullptr);
    measure.loadFont(manager, "Times New Roman", 12, false);
    for (int p = 0; p < 2; ++p)
    {
        const std::wstring& text = p == 0 ? words : solid;
        measure.clear();
        measure.insertString(0, text.c_str(), int(text.size()));
        const int* ends = nullptr;
        const int lines = box->getLineEnds(p, &ends);
        ASSERT_GT(lines, 1) << p;
        EXPECT_EQ(ends[lines - 1], int(text.size()));
        int start = 0;
        for (int k = 0; k < lines; ++k)
        {
            // Each line fits, without its trailing blank.
            int shown = ends[k];
            while (shown > start && text[size_t(shown - 1)] == L' ')
                --shown;
            EXPECT_LE(measure.CPtoX(shown) - measure.CPtoX(start), int(area)) << p << " line " << k;
            if (p == 0 && k + 1 < lines)
            {
                EXPECT_EQ(text[size_t(ends[k] - 1)], L' ') << k;
            }
            start = ends[k];
        }
    }
    measure.release();
    EXPECT_EQ(box->getFirstLine(1), box->getLineEnds(0, nullptr));
}

TEST_F(TextBox2Test, EditsWithKeysAndTheMouse)
{
    box->setText(L"hello world");
    focus();
    EXPECT_EQ(box->getCaret().character, 0);
    key(VK_END);
    EXPECT_EQ(box->getCaret().character, 11);
    type(L"!&");
    EXPECT_EQ(Text2(box, false), L"hello world!");
    key(VK_HOME);
    type(L">");
    GuiChar(manager, 13);
    EXPECT_EQ(Text2(box, false), L">\nhello world!");
    EXPECT_EQ(box->getCaret().paragraph, 1);
    EXPECT_EQ(box->getCaret().character, 0);
    GuiChar(manager, 8); // joins the paragraphs again
    EXPECT_EQ(Text2(box, false), L">hello world!");
    key(VK_DELETE);
    EXPECT_EQ(Text2(box, false), L">ello world!");
    key(VK_TAB);
    GuiChar(manager, 9); // the TAB character itself is consumed
    EXPECT_EQ(Text2(box, false), L">\tello world!");
    // RIGHT at a paragraph's end goes to the next one; at the text's end
    // nothing moves.
    box->setText(L"ab\ncd");
    focus();
    key(VK_RIGHT);
    key(VK_RIGHT);
    key(VK_RIGHT);
    EXPECT_EQ(box->getCaret().paragraph, 1);
    EXPECT_EQ(box->getCaret().character, 0);
    key(VK_RIGHT);
    key(VK_RIGHT);
    key(VK_RIGHT);
    EXPECT_EQ(box->getCaret().character, 2);
    // A click past a line's end puts the caret there.
    const GUI2Rect& a = box->getTextArea();
    GuiButton(manager, WM_LBUTTONDOWN, int(a.x + 150), int(a.y) + 2);
    manager->processMessages(nullptr, WM_LBUTTONUP, 0, GuiAt(int(a.x + 150), int(a.y) + 2));
    EXPECT_EQ(box->getCaret().paragraph, 0);
    EXPECT_EQ(box->getCaret().character, 2);
}

TEST_F(TextBox2Test, RegressionEndReachesTheEndOfAParagraph)
{
    std::wstring words;
    while (words.size() < 200)
        words += L"word ";
    words += L"last";
    box->setText((words + L"\n\nx").c_str());
    focus();
    const int* ends = nullptr;
    const int lines = box->getLineEnds(0, &ends);
    ASSERT_GT(lines, 1);
    // On a wrapped line END stops before the line's last character (the
    // caret there would be drawn on the next line) ...
    key(VK_END);
    EXPECT_EQ(box->getCaret().character, ends[0] - 1);
    // ... on the paragraph's last line it goes to its end,
    box->setCaret({0, ends[lines - 2]}, {0, ends[lines - 2]});
    key(VK_END);
    EXPECT_EQ(box->getCaret().character, int(words.size()));
    type(L"!");
    EXPECT_EQ(Text2(box, false), words + L"!\n\nx");
    // ... and in an empty paragraph it stays at 0.
    box->setCaret({1, 0}, {1, 0});
    key(VK_END);
    EXPECT_EQ(box->getCaret().paragraph, 1);
    EXPECT_EQ(box->getCaret().character, 0);
}

TEST_F(TextBox2Test, SelectsCopiesAndPastesThroughTheClipboard)
{
    box->setText(L"one two\nthree");
    focus();
    key(VK_RIGHT, true);
    key(VK_RIGHT, true);
    key(VK_RIGHT, true);
    GuiChar(manager, 3); // Ctrl+C
    EXPECT_EQ(GetClipboard(), L"one");
    GuiChar(manager, 1); // Ctrl+A
    EXPECT_EQ(box->getCaret().paragraph, 1);
    EXPECT_EQ(box->getCaret().character, 5);
    GuiChar(manager, 3);
    EXPECT_EQ(GetClipboard(), L"one two\r\nthree");
    // Cut everything, paste two breaks into the middle of a word.
    GuiChar(manager, 24);
    EXPECT_EQ(Text2(box, false), L"");
    type(L"ab");
    key(VK_LEFT);
    PutClipboard(L"1\r\n2\n3");
    GuiChar(manager, 22);
    EXPECT_EQ(Text2(box, false), L"a1\n2\n3b");
    EXPECT_EQ(box->getCaret().paragraph, 2);
    EXPECT_EQ(box->getCaret().character, 1);
    // Typing replaces a selection; SHIFT+INSERT pastes, CTRL+INSERT copies.
    key(VK_LEFT, true);
    type(L"Z");
    EXPECT_EQ(Text2(box, false), L"a1\n2\nZb");
    key(VK_RIGHT, true);
    key(VK_INSERT, false, true);
    EXPECT_EQ(GetClipboard(), L"b");
    key(VK_INSERT, true);
    EXPECT_EQ(Text2(box, false), L"a1\n2\nZb");
    // An empty clipboard pastes nothing.
    ASSERT_TRUE(OpenClipboard(nullptr));
    EmptyClipboard();
    CloseClipboard();
    GuiChar(manager, 22);
    EXPECT_EQ(Text2(box, false), L"a1\n2\nZb");
}

TEST_F(TextBox2Test, TheCaretIsDrawnWhereTheCaretIs)
{
    box->setText(L"caret");
    focus();
    const GUI2Rect a = box->getTextArea();
    auto caretColumn = [&](const std::vector<uint32_t>& px)
    {
        // The black bar: the leftmost column of the text area's first line
        // that is black over the whole line height.
        const int step = box->getLineStep();
        for (int x = int(a.x) - 1; x < int(a.x + a.w); ++x)
        {
            bool bar = true;
            for (int y = int(a.y); y < int(a.y) + step && bar; ++y)
                bar = px[size_t(y) * kSize + size_t(x)] == 0xFF000000u;
            if (bar)
                return x;
        }
        return -100;
    };
    EXPECT_EQ(caretColumn(frame()), int(a.x) - 1);
    EXPECT_TRUE(box->caretShown());
    key(VK_RIGHT);
    key(VK_RIGHT);
    CGUI2Text measure(nullptr);
    measure.loadFont(manager, "Times New Roman", 12, false);
    measure.insertString(0, L"caret", 5);
    const int x2 = measure.CPtoX(2);
    measure.release();
    const std::vector<uint32_t> moved = frame();
    EXPECT_EQ(box->getCaretX(), x2);
    EXPECT_EQ(caretColumn(moved), int(a.x) + x2 - 1);
    // Without focus no caret is drawn.
    GuiButton(manager, WM_LBUTTONDOWN, 250, 250);
    EXPECT_FALSE(box->getFocus());
    EXPECT_EQ(caretColumn(frame()), -100);
}

TEST_F(TextBox2Test, TheSelectionIsHighlightedFromItsFirstToItsLastCharacter)
{
    box->setText(L"abcdef");
    focus();
    manager->update(0.0f); // the focus look
    box->setCaret({0, 4}, {0, 1});
    CGUI2Text measure(nullptr);
    measure.loadFont(manager, "Times New Roman", 12, false);
    measure.insertString(0, L"abcdef", 6);
    const int from = measure.CPtoX(1), to = measure.CPtoX(4);
    measure.release();
    const GUI2Rect a = box->getTextArea();
    // The line's bottom row (no descenders here) shows the selection
    // colour where the selection is.
    auto selectedColumns = [&](const std::vector<uint32_t>& px, uint32_t colour)
    {
        std::vector<int> xs;
        const int y = int(a.y) + box->getLineStep() - 1;
        for (int x = 0; x < int(a.w); ++x)
            if (px[size_t(y) * kSize + size_t(a.x) + size_t(x)] == colour)
                xs.push_back(x);
        return xs;
    };
    std::vector<int> xs = selectedColumns(frame(), 0xFF316AC5u);
    ASSERT_FALSE(xs.empty());
    EXPECT_EQ(xs.front(), from);
    EXPECT_EQ(xs.back(), to - 2); // the caret bar covers the last column
    // Without focus (the look follows at the next update) the idle
    // selection colour is used.
    GuiButton(manager, WM_LBUTTONDOWN, 250, 250);
    manager->update(0.0f);
    xs = selectedColumns(frame(), 0xFFC0C0C0u);
    ASSERT_FALSE(xs.empty());
    EXPECT_EQ(xs.front(), from);
    EXPECT_EQ(xs.back(), to - 1);
    EXPECT_EQ(int(xs.size()), to - from);
}

TEST_F(TextBox2Test, ScrollsByArrowsSkipsWheelAndTyping)
{
    std::wstring lines;
    for (int i = 0; i < 40; ++i)
        lines += L"line " + std::to_wstring(i) + L"\n";
    box->setText(lines.c_str());
    focus();
    CGUI2ScrollBar* bar = box->getScrollBar();
    ASSERT_NE(bar, nullptr);
    int lo = 0, hi = 0;
    bar->getRange(&lo, &hi);
    EXPECT_EQ(hi, 41 - box->getVisibleLines() + 1);
    const GUI2Rect* down = bar->getPart(CGUI2ScrollBar::PART_DOWN)->getPosition();
    const int dx = int(box->getPosition()->x + bar->getPosition()->x + down->x + 5);
    const int dy = int(box->getPosition()->y + bar->getPosition()->y + down->y + 5);
    GuiButton(manager, WM_LBUTTONDOWN, dx, dy);
    manager->processMessages(nullptr, WM_LBUTTONUP, 0, GuiAt(dx, dy));
    EXPECT_EQ(box->getScrollPosition(), 1);
    const GUI2Rect* skip = bar->getPart(CGUI2ScrollBar::PART_SKIP_DOWN)->getPosition();
    const int sy = int(box->getPosition()->y + bar->getPosition()->y + skip->y + skip->h - 2);
    GuiButton(manager, WM_LBUTTONDOWN, dx, sy);
    manager->processMessages(nullptr, WM_LBUTTONUP, 0, GuiAt(dx, sy));
    EXPECT_EQ(box->getScrollPosition(), 11);
    // The wheel: one notch towards the user scrolls three lines back.
    GuiMove(manager, 50, 50);
    manager->processMessages(nullptr, WM_MOUSEWHEEL, WPARAM(uint32_t(120) << 16), GuiAt(50, 50));
    EXPECT_EQ(box->getScrollPosition(), 8);
    for (int i = 0; i < 5; ++i)
        manager->processMessages(nullptr, WM_MOUSEWHEEL, WPARAM(uint32_t(120) << 16), GuiAt(50, 50));
    EXPECT_EQ(box->getScrollPosition(), 0);
    // Typing at the last visible line brings its line to the last but one.
    const int last = box->getVisibleLines() - 1;
    box->setCaret({last, 0}, {last, 0});
    type(L"x");
    EXPECT_EQ(box->getScrollPosition(), last - box->getVisibleLines() + 2);
    // A scroll moves the drawn layer: the line at the top is the scroll
    // position's.
    const std::vector<uint32_t> scrolled = frame();
    box->setCaret({0, 0}, {0, 0});
    EXPECT_EQ(box->getScrollPosition(), 0);
    EXPECT_NE(frame(), scrolled);
}

TEST_F(TextBoxOldTest, KeepsWordsAndParagraphs)
{
    box->setText(L"ab cd\n\nef");
    box->setText(L"gh");
    ASSERT_EQ(box->getParagraphCount(), 4);
    const wchar_t* chars = nullptr;
    ASSERT_EQ(box->getWordCount(0), 2);
    EXPECT_EQ(std::wstring(chars, size_t(box->getWord(0, 0, &chars))), L"ab ");
    EXPECT_EQ(box->getWordCount(1), 1);
    EXPECT_EQ(box->getWord(1, 0, nullptr), 0);
    EXPECT_EQ(box->GetTextLength(), 9);
    wchar_t text[16];
    box->GetText(text, 16);
    EXPECT_EQ(std::wstring(text), L"ab cdefgh");
    box->GetText(text, 4);
    EXPECT_EQ(std::wstring(text), L"ab ");
    box->removeAll();
    EXPECT_EQ(box->GetTextLength(), 0);
    EXPECT_EQ(box->getParagraphCount(), 1);
}

TEST_F(TextBoxOldTest, WrapsWordsAndBreaksLongOnes)
{
    std::wstring text;
    for (int i = 0; i < 30; ++i)
        text += L"word ";
    text += std::wstring(60, L'm');
    box->setText(text.c_str());
    EXPECT_GT(box->getLineCount(), 3);
    // Every line starts at a word, except those that continue the long one.
    EXPECT_EQ(box->getParagraphCount(), 1);
    const wchar_t* chars = nullptr;
    const int last = box->getWordCount(0) - 1;
    EXPECT_EQ(box->getWord(0, last, &chars), 60);
}

TEST_F(TextBoxOldTest, DrawsItsCaretInItsWord)
{
    box->setText(L"ab cd");
    focus();
    box->setCaret({0, 1, 1}, {0, 1, 1});
    manager->render();
    CGUI2Text measure(nullptr);
    measure.loadFont(manager, "engine/gui/engine_Font1.ttf", 11, false);
    measure.insertString(0, L"ab c", 4);
    EXPECT_TRUE(box->caretShown());
    EXPECT_EQ(box->getCaretX(), measure.CPtoX(4));
    EXPECT_EQ(box->getCaretY(), 0);
    measure.release();
}

TEST_F(TextBoxOldTest, EditsWordsAsTyped)
{
    box->setText(L"ab cd");
    focus();
    // A letter after a blank starts a new word; a blank at a word's start
    // joins the word before and the caret stays.
    box->setCaret({0, 1, 0}, {0, 1, 0});
    GuiChar(manager, L' ');
    EXPECT_EQ(box->getCaret().word, 1);
    EXPECT_EQ(box->getCaret().character, 0);
    const wchar_t* chars = nullptr;
    EXPECT_EQ(std::wstring(chars, size_t(box->getWord(0, 0, &chars))), L"ab  ");
    GuiChar(manager, L'x');
    EXPECT_EQ(box->getWordCount(0), 2);
    wchar_t text[32];
    box->GetText(text, 32);
    EXPECT_EQ(std::wstring(text), L"ab  xcd");
    // RETURN in a word splits word and paragraph; backspace at the start
    // joins them, the first word merging into the last one before.
    box->setCaret({0, 1, 1}, {0, 1, 1});
    GuiChar(manager, 13);
    EXPECT_EQ(box->getParagraphCount(), 2);
    EXPECT_EQ(box->getCaret().paragraph, 1);
    GuiChar(manager, 8);
    EXPECT_EQ(box->getParagraphCount(), 1);
    box->GetText(text, 32);
    EXPECT_EQ(std::wstring(text), L"ab  xcd");
    GuiChar(manager, L'&');
    box->GetText(text, 32);
    EXPECT_EQ(std::wstring(text), L"ab  xcd");
    // Copy joins paragraphs with LF.
    box->setText(L"\nb");
    box->setCaret({0, 0, 0}, {2, 0, 1});
    GuiChar(manager, 3);
    EXPECT_EQ(GetClipboard(), L"ab  xcd\n\nb");
}
} // namespace
