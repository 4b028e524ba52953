// The second text box's model: paragraphs of characters, their line ends,
// editing, caret placement and scrolling into view, and its keys.
#include "GUI2TextBox2.h"

#include "GUI2ScrollBar.h"
#include "gui_core_lock.h"

#include <new>

// Keeps the text as a list of paragraphs, each with its characters, pixel width, wrapped line ends
// and the number of its first line. An edit changes paragraphs and marks them with width -1;
// splitLines then measures those again, rewraps where needed, renumbers the lines and sets the
// scroll bar's range. Caret placement, hit testing and scrolling read these numbers, so an edit
// must reach splitLines before the caret is moved. Caret and anchor are paragraph and character
// pairs, and the selection is what lies between them. Scroll position, text area and redraw flags
// are shared with the base class.
CGUI2TextBox2::CGUI2TextBox2(CGUI2Manager* manager)
    : CGUI2TextBoxBase(manager, "Times New Roman", 12), m_Caret{0, 0}, m_Anchor{0, 0}, m_nLines(0),
      m_bCaretInView(false)
{
    // The base constructor has already tried to add the bar and bound its scroll and drop events;
    // the bar can still be null here if that failed.
    if (CGUI2ScrollBar* bar = getScrollBar())
    {
        bar->m_onArrow.memberHandlers.add(
            GUI2BoolEvent::MemberHandler::bind<CGUI2TextBox2, &CGUI2TextBox2::scrollTextArrow>(this, true));
        bar->m_onSkip.memberHandlers.add(
            GUI2BoolEvent::MemberHandler::bind<CGUI2TextBox2, &CGUI2TextBox2::scrollTextSkipper>(this, true));
    }
    // Even an empty text becomes one empty paragraph, which typeTab and PixelToCursor index
    // without looking at the count.
    setText(L"");
}

CGUI2TextBox2::~CGUI2TextBox2()
{
    while (m_Paragraphs.count > 0)
        deleteParagraph(m_Paragraphs.count - 1);
}

CGUI2TextBox2* CGUI2TextBox2::create(CGUI2Manager* manager)
{
    // With nothrow, a failed allocation of the box itself comes back as null, so the caller has to
    // test the result.
    return new (std::nothrow) CGUI2TextBox2(manager);
}

void CGUI2TextBox2::release()
{
    // Going from the end leaves no later paragraphs for removeAt to shift. Once this has run, the
    // same loop in the destructor finds the list empty.
    while (m_Paragraphs.count > 0)
        deleteParagraph(m_Paragraphs.count - 1);
    CGUI2TextBoxBase::release();
}

CGUI2TextBox2::Paragraph* CGUI2TextBox2::newParagraph()
{
    return new Paragraph(&m_Template);
}

// Paragraph and list entry go together, so a pointer taken from the list earlier is dead after
// this call, and later paragraphs move down by one index. An index outside the list is ignored.
void CGUI2TextBox2::deleteParagraph(int i)
{
    if (i < 0 || i >= m_Paragraphs.count)
        return;
    Paragraph* p = m_Paragraphs[i];
    p->text.release();
    delete p;
    m_Paragraphs.removeAt(i);
}

int CGUI2TextBox2::getParagraphLength(int p) const
{
    return p >= 0 && p < m_Paragraphs.count ? m_Paragraphs[p]->text.getLength() : 0;
}

int CGUI2TextBox2::getLineEnds(int p, const int** ends) const
{
    if (p < 0 || p >= m_Paragraphs.count)
        return 0;
    // This hands out the paragraph's own array, which the next wrap resets and refills, so it must
    // not be kept across an edit. Each entry is the index just past a line's last character.
    if (ends)
        *ends = m_Paragraphs[p]->lineEnds.data;
    return m_Paragraphs[p]->lineEnds.count;
}

int CGUI2TextBox2::getFirstLine(int p) const
{
    return p >= 0 && p < m_Paragraphs.count ? m_Paragraphs[p]->firstLine : 0;
}

void CGUI2TextBox2::setText(const wchar_t* text)
{
    CGUI2Lock lock(m_pManager);
    while (m_Paragraphs.count > 0)
        deleteParagraph(m_Paragraphs.count - 1);
    m_nScroll = m_nPaintedScroll = 0;
    m_Caret = m_Anchor = Position{0, 0};
    m_bFullRedraw = m_bCaretLocate = true;
    const wchar_t* s = text ? text : L"";
    for (;;)
    {
        // The run is stored before the end of the text is tested: "a" followed by a line feed
        // gives two paragraphs, the second one empty.
        const wchar_t* run = s;
        while (*s && *s != L'\n' && *s != L'\r')
            ++s;
        Paragraph* p = newParagraph();
        if (s > run)
            p->text.insertString(0, run, int(s - run));
        // A paragraph the list did not take has no owner, so it is freed here and the text stops
        // at the paragraphs already added.
        if (FAILED(m_Paragraphs.add(p)))
        {
            p->text.release();
            delete p;
            break;
        }
        if (!*s)
            break;
        // CR LF is one break; a lone CR or LF is one break each, so blank
        // lines of any of the three conventions are kept.
        s += (s[0] == L'\r' && s[1] == L'\n') ? 2 : 1;
    }
    if (m_Paragraphs.count == 0)
        m_Paragraphs.add(newParagraph());
    // The bar's range comes from the new line count, so this runs before the thumb is set.
    splitLines();
    if (CGUI2ScrollBar* bar = getScrollBar())
        bar->setThumbPosition(0);
}

// At most size - 1 characters are written, then a zero, so a text that is cut short is still
// terminated. CR and LF are tested for room separately, so a cut can fall between them.
void CGUI2TextBox2::GetText(wchar_t* buffer, int size, bool crlf) const
{
    if (!buffer || size <= 0)
        return;
    int n = 0;
    for (int p = 0; p < m_Paragraphs.count; ++p)
    {
        if (p > 0)
        {
            if (crlf && n < size - 1)
                buffer[n++] = L'\r';
            if (n < size - 1)
                buffer[n++] = L'\n';
        }
        const CGUI2Text& t = m_Paragraphs[p]->text;
        for (int i = 0; i < t.getLength() && n < size - 1; ++i)
            buffer[n++] = t.getBuffer()[i];
    }
    buffer[n] = 0;
}

int CGUI2TextBox2::GetTextLength(bool crlf) const
{
    // The count starts at 1 for the terminating zero. For paragraphs "ab" and "cd" with crlf set
    // it is 1 + 2 + 2 + 2 = 7.
    int n = 1;
    for (int p = 0; p < m_Paragraphs.count; ++p)
        n += m_Paragraphs[p]->text.getLength() + (p > 0 ? (crlf ? 2 : 1) : 0);
    return n;
}

// Editing.

bool CGUI2TextBox2::insertChar(int pi, int c, wchar_t ch, bool noWrap)
{
    // Refusing CR is what turns CR LF in inserted text into a single break, as the LF alone splits
    // the paragraph.
    if (ch == L'\r' || pi < 0 || pi >= m_Paragraphs.count)
        return false;
    Paragraph* p = m_Paragraphs[pi];
    if (c < 0 || c > p->text.getLength())
        return false;
    if (ch == L'\n')
    {
        // The new paragraph gets its copy of the tail and its place in the list before the tail is
        // cut from the old one, so a failed insert leaves the text as it was.
        Paragraph* next = newParagraph();
        const int tail = p->text.getLength() - c;
        if (tail > 0)
            next->text.insertString(0, p->text.getBuffer() + c, tail);
        if (FAILED(m_Paragraphs.insertAt(pi + 1, next)))
        {
            next->text.release();
            delete next;
            return false;
        }
        p->text.removeString(c, tail);
        p->width = next->width = -1;
    }
    else
    {
        p->text.insertChar(c, ch);
        p->width = -1;
    }
    // With noWrap the line ends stay out of date, and the caller has to run splitLines before
    // anything reads them.
    if (!noWrap)
        splitLines();
    return true;
}

void CGUI2TextBox2::insertString(int p, int c, const wchar_t* text, int length)
{
    // Inserting from last to first keeps p and c right for each character, even across breaks.
    // Putting "a", LF, "b" at character 1 of "XY" gives "XbY", then "X" and "bY", then "Xa" and
    // "bY".
    for (int i = length - 1; i >= 0; --i)
        insertChar(p, c, text[i], true);
    splitLines();
}

// Expects the two ends in order, as getSelection returns them. From (0, 2) to (2, 1), paragraph 0
// is cut to two characters, paragraph 1 is deleted, the old paragraph 2 loses its first character,
// and what remains of it is joined to paragraph 0.
void CGUI2TextBox2::removeString(int p1, int c1, int p2, int c2)
{
    if (p1 < 0 || p2 >= m_Paragraphs.count || p1 > p2)
        return;
    int p = p1, c = c1;
    while (p < p2)
    {
        // At character 0 the whole paragraph goes, so p stays put and now names the next one,
        // while p2 drops by one to keep naming the end paragraph.
        if (c == 0)
        {
            deleteParagraph(p);
            --p2;
        }
        else
        {
            CGUI2Text& t = m_Paragraphs[p]->text;
            t.removeString(c, t.getLength() - c);
            m_Paragraphs[p]->width = -1;
            ++p;
            c = 0;
        }
    }
    Paragraph* end = m_Paragraphs[p2];
    if (c2 > c)
        end->text.removeString(c, c2 - c);
    end->width = -1;
    // If c1 was 0 the first paragraph is already gone and the end paragraph stands in its place,
    // so there is nothing to join.
    if (c1 != 0 && p1 != p2)
    {
        Paragraph* start = m_Paragraphs[p1];
        if (end->text.getLength() > 0)
            start->text.insertString(start->text.getLength(), end->text.getBuffer(), end->text.getLength());
        start->width = -1;
        deleteParagraph(p2);
    }
    splitLines();
}

void CGUI2TextBox2::removeChar(int p, int c)
{
    if (p < 0 || p >= m_Paragraphs.count)
        return;
    // At a paragraph's end the thing removed is the break, by taking the range up to character 0
    // of the next paragraph. At the end of the text the range is empty.
    if (c < getParagraphLength(p))
        removeString(p, c, p, c + 1);
    else if (p + 1 < m_Paragraphs.count)
        removeString(p, c, p + 1, 0);
    else
        removeString(p, c, p, c);
}

void CGUI2TextBox2::getSelection(Position& start, Position& end) const
{
    const bool caretFirst =
        m_Caret.paragraph < m_Anchor.paragraph ||
        (m_Caret.paragraph == m_Anchor.paragraph && m_Caret.character < m_Anchor.character);
    start = caretFirst ? m_Caret : m_Anchor;
    end = caretFirst ? m_Anchor : m_Caret;
}

bool CGUI2TextBox2::isSelectionOn() const
{
    return m_Caret.paragraph != m_Anchor.paragraph || m_Caret.character != m_Anchor.character;
}

void CGUI2TextBox2::DeleteSelectionText()
{
    Position s{}, e{};
    getSelection(s, e);
    removeString(s.paragraph, s.character, e.paragraph, e.character);
    setCarretPositionCursor(s.paragraph, s.character);
    repairCarret();
    m_Anchor = m_Caret;
    m_bFullRedraw = true;
}

void CGUI2TextBox2::clampPosition(Position& q) const
{
    // The upper bound is applied before the lower, so an empty list gives 0 and not -1. The
    // paragraph has to be settled first because the character's limit is that paragraph's length.
    q.paragraph = q.paragraph >= m_Paragraphs.count ? m_Paragraphs.count - 1 : q.paragraph;
    q.paragraph = q.paragraph < 0 ? 0 : q.paragraph;
    const int len = getParagraphLength(q.paragraph);
    q.character = q.character > len ? len : (q.character < 0 ? 0 : q.character);
}

void CGUI2TextBox2::repairCarret()
{
    clampPosition(m_Caret);
}

void CGUI2TextBox2::repairSelection()
{
    clampPosition(m_Anchor);
}

void CGUI2TextBox2::setCaret(const Position& caret, const Position& anchor)
{
    m_Anchor = anchor;
    repairSelection();
    m_Caret = caret;
    repairCarret();
    setCarretPositionCursor(m_Caret.paragraph, m_Caret.character);
    m_bFullRedraw = m_bCaretLocate = true;
    setRepaint(nullptr);
}

// Wrapping.

void CGUI2TextBox2::wrap(Paragraph* p, int areaWidth)
{
    p->lineEnds.count = 0;
    const int len = p->text.getLength();
    if (float(p->width) > m_TextArea.w)
    {
        const wchar_t* chars = p->text.getBuffer();
        int startChar = 0, startX = 0;
        for (;;)
        {
            // Positions are measured from the paragraph's start, so the line's own start is added
            // to the width. If cut is 7 in "hello world", the search back finds the space at 5 and
            // cuts at 6, leaving "world" for the next line.
            int cut = p->text.XtoCP(areaWidth + startX, false);
            // Break after the last space or tab that fits, else inside the
            // word; every line takes at least one character.
            for (int k = cut < len ? cut : len - 1; k > startChar; --k)
                if (chars[k] == L' ' || chars[k] == L'\t')
                {
                    cut = k + 1;
                    break;
                }
            // Without this step an area narrower than one character would never let the loop
            // advance.
            if (cut <= startChar)
                cut = startChar + 1;
            if (cut >= len)
                break;
            p->lineEnds.add(cut);
            const int previousX = startX;
            startX = p->text.CPtoX(cut);
            startChar = cut;
            if (!(startX > previousX && float(p->width - startX) > m_TextArea.w))
                break;
        }
    }
    // Reached for short and empty text too, so a wrapped paragraph has at least one line and its
    // last entry equals its length.
    p->lineEnds.add(len);
    p->wrapWidth = areaWidth;
}

void CGUI2TextBox2::splitLines()
{
    const int areaWidth = int(m_TextArea.w);
    int line = 0;
    for (int i = 0; i < m_Paragraphs.count; ++i)
    {
        Paragraph* p = m_Paragraphs[i];
        // A negative width is the mark that an edit leaves; only such paragraphs are measured
        // again.
        const bool stale = p->width < 0;
        if (stale)
            p->width = p->text.CPtoX(p->text.getLength());
        // Line ends depend on the text and the area's width only.
        if (stale || p->wrapWidth != areaWidth || p->lineEnds.count == 0)
            wrap(p, areaWidth);
        p->firstLine = line;
        line += p->lineEnds.count;
    }
    m_nLines = line;
    if (CGUI2ScrollBar* bar = getScrollBar())
    {
        // m_nVisibleLines is one more than the lines that fit. With 30 lines and 10 fitting it is
        // 11, so the highest top line is 30 - 11 + 1 = 20.
        const int top = line - m_nVisibleLines + 1;
        bar->setRange(0, top > 0 ? top : 0);
    }
    setRepaint(nullptr);
    m_bFullRedraw = true;
}

// Lines are taken as start up to but not including end, so a position on a wrap belongs to the
// lower line, whereas CursorToPixel finds the upper one. The paragraph's very end matches no line
// and falls to the last.
int CGUI2TextBox2::caretLineOf(int pi, int c) const
{
    const Paragraph* p = m_Paragraphs[pi];
    for (int k = 0; k < p->lineEnds.count; ++k)
        if (lineStart(p, k) <= c && c < p->lineEnds[k])
            return k;
    return p->lineEnds.count > 0 ? p->lineEnds.count - 1 : 0;
}

int CGUI2TextBox2::paragraphOfLine(int line) const
{
    int lo = 0, hi = m_Paragraphs.count - 1;
    while (lo < hi)
    {
        const int mid = (lo + hi + 1) / 2;
        if (m_Paragraphs[mid]->firstLine <= line)
            lo = mid;
        else
            hi = mid - 1;
    }
    return lo;
}

bool CGUI2TextBox2::CursorToPixel(int pi, int c, int* x, int* y)
{
    if (pi < 0 || pi >= m_Paragraphs.count)
        return false;
    Paragraph* p = m_Paragraphs[pi];
    for (int k = 0; k < p->lineEnds.count; ++k)
        if (p->lineEnds[k] >= c && c >= lineStart(p, k))
        {
            // y counts from the top of the whole text, not of the view; callers compare it with
            // m_nScroll themselves.
            if (y)
                *y = (p->firstLine + k) * m_Template.getFontVerticalStep();
            if (x)
                *x = p->text.CPtoX(c) - p->text.CPtoX(lineStart(p, k));
            return true;
        }
    return false;
}

void CGUI2TextBox2::PixelToCursor(int x, int y, int* pi, int* c)
{
    const int step = m_Template.getFontVerticalStep();
    y = y < 0 ? 0 : (float(y) > m_TextArea.h ? int(m_TextArea.h) : y);
    x = x < 0 ? 0 : (float(x) > m_TextArea.w ? int(m_TextArea.w) : x);
    const int line = (step > 0 ? y / step : 0) + m_nScroll;
    const int lastP = m_Paragraphs.count - 1;
    const Paragraph* last = m_Paragraphs[lastP];
    // A point below the last line means the end of the text.
    if (line >= last->firstLine + last->lineEnds.count)
    {
        *pi = lastP;
        *c = last->text.getLength();
        return;
    }
    *pi = paragraphOfLine(line);
    Paragraph* p = m_Paragraphs[*pi];
    int k = line - p->firstLine;
    k = k < 0 ? 0 : (k >= p->lineEnds.count ? p->lineEnds.count - 1 : k);
    const int at = p->text.XtoCP(x + p->text.CPtoX(lineStart(p, k)), true);
    *c = at > p->lineEnds[k] ? p->lineEnds[k] : at;
}

void CGUI2TextBox2::setCarretPositionCursor(int p, int c)
{
    m_Caret = Position{p, c};
    int y = 0;
    const int step = m_Template.getFontVerticalStep();
    if (step <= 0 || !CursorToPixel(p, c, nullptr, &y))
        return;
    const int line = y / step;
    if (line - m_nScroll >= m_nVisibleLines - 1)
        dropScroll(nullptr, line - m_nVisibleLines + 2);
    else if (line - m_nScroll < 0)
        dropScroll(nullptr, line);
}

void CGUI2TextBox2::setCarretPositionPixel(int x, int y)
{
    int p = 0, c = 0;
    PixelToCursor(x, y, &p, &c);
    m_Caret = Position{p, c};
    int caretY = 0;
    const int step = m_Template.getFontVerticalStep();
    // Scrolls one line per call when the caret lands on the line just below those that fit, so
    // repeated calls during a drag walk down the text.
    if (step > 0 && CursorToPixel(p, c, nullptr, &caretY) && m_nVisibleLines + m_nScroll <= caretY / step + 1)
        dropScroll(nullptr, m_nScroll + 1);
}

bool CGUI2TextBox2::moveCarretRight()
{
    if (m_Caret.character < getParagraphLength(m_Caret.paragraph))
        setCarretPositionCursor(m_Caret.paragraph, m_Caret.character + 1);
    else if (m_Caret.paragraph + 1 < m_Paragraphs.count)
        setCarretPositionCursor(m_Caret.paragraph + 1, 0);
    else
        return false;
    return true;
}

bool CGUI2TextBox2::moveCarretLeft()
{
    if (m_Caret.character > 0)
        setCarretPositionCursor(m_Caret.paragraph, m_Caret.character - 1);
    else if (m_Caret.paragraph > 0)
        setCarretPositionCursor(m_Caret.paragraph - 1, getParagraphLength(m_Caret.paragraph - 1));
    else
        return false;
    return true;
}

bool CGUI2TextBox2::scrollTextArrow(CGUI2Control* sender, bool down)
{
    return dropScroll(sender, m_nScroll + (down ? 1 : -1));
}

bool CGUI2TextBox2::scrollTextSkipper(CGUI2Control* sender, bool down)
{
    return dropScroll(sender, m_nScroll + (down ? 10 : -10));
}

// Keys.

void CGUI2TextBox2::typeChar(wchar_t ch)
{
    if (insertChar(m_Caret.paragraph, m_Caret.character, ch, false))
        moveCarretRight();
}

void CGUI2TextBox2::typeTab()
{
    Paragraph* p = m_Paragraphs[m_Caret.paragraph];
    p->text.insertChar(m_Caret.character, L'\t');
    p->width = -1;
    splitLines();
    setCarretPositionCursor(m_Caret.paragraph, m_Caret.character + 1);
}

void CGUI2TextBox2::typeReturn()
{
    // The split leaves the caret at the end of the shortened paragraph, so one step right takes it
    // to the start of the new one.
    if (insertChar(m_Caret.paragraph, m_Caret.character, L'\n', false))
        moveCarretRight();
}

void CGUI2TextBox2::deleteForward()
{
    removeChar(m_Caret.paragraph, m_Caret.character);
    repairCarret();
    setCarretPositionCursor(m_Caret.paragraph, m_Caret.character);
    m_Anchor = m_Caret;
    m_bFullRedraw = true;
}

void CGUI2TextBox2::deleteBackward()
{
    // At a paragraph's start the step left lands on the previous paragraph's end, where removeChar
    // joins the two. At the start of the text nothing is removed.
    if (moveCarretLeft())
        removeChar(m_Caret.paragraph, m_Caret.character);
    repairCarret();
    setCarretPositionCursor(m_Caret.paragraph, m_Caret.character);
    m_Anchor = m_Caret;
    m_bFullRedraw = true;
}

void CGUI2TextBox2::keyHomeEnd(bool home, bool shift)
{
    const bool hadSelection = isSelectionOn();
    const Paragraph* p = m_Paragraphs[m_Caret.paragraph];
    const int k = caretLineOf(m_Caret.paragraph, m_Caret.character);
    const int start = lineStart(p, k), end = p->lineEnds[k];
    // END stops before the character that ends a wrapped line (a caret at
    // the line's end is drawn on the next line); on a paragraph's last line
    // it goes to the paragraph's end.
    int target = start;
    // If a wrapped line covers characters 0 to 5, its end is 6 and the target is 5; at 6
    // caretLineOf would already name the next line.
    if (!home)
        target = k + 1 < p->lineEnds.count ? end - 1 : end;
    setCarretPositionCursor(m_Caret.paragraph, target < start ? start : target);
    if (!shift)
    {
        m_Anchor = m_Caret;
        if (!hadSelection)
            m_bCaretLocate = true;
        else
            m_bFullRedraw = true;
    }
    else
        m_bFullRedraw = true;
    m_bCaretLocate = true;
    ResetCaretBlink();
}

void CGUI2TextBox2::selectAll()
{
    m_Anchor = Position{0, 0};
    const int last = m_Paragraphs.count - 1;
    setCarretPositionCursor(last, getParagraphLength(last));
    m_bFullRedraw = true;
    m_bCaretLocate = true;
}

std::wstring CGUI2TextBox2::selectedText() const
{
    Position s{}, e{};
    getSelection(s, e);
    std::wstring out;
    for (int p = s.paragraph; p <= e.paragraph; ++p)
    {
        const CGUI2Text& t = m_Paragraphs[p]->text;
        // Only paragraph breaks add CR LF; wrapped line ends leave no trace in the copied text.
        const int from = p == s.paragraph ? s.character : 0;
        const int to = p == e.paragraph ? e.character : t.getLength();
        if (to > from)
            out.append(t.getBuffer() + from, size_t(to - from));
        if (p != e.paragraph)
            out += L"\r\n";
    }
    return out;
}

void CGUI2TextBox2::insertPasted(const wchar_t* text, int length)
{
    // The characters after the caret are unchanged by the paste, so they locate its end. Pasting
    // "a", LF, "b" at character 1 of "XY" has tail 1 and one break; the last paragraph is "bY",
    // and the caret goes to 2 - 1 = 1.
    const int tail = getParagraphLength(m_Caret.paragraph) - m_Caret.character;
    int breaks = 0;
    for (int i = 0; i < length; ++i)
        breaks += text[i] == L'\n';
    insertString(m_Caret.paragraph, m_Caret.character, text, length);
    const int p = m_Caret.paragraph + breaks;
    setCarretPositionCursor(p, getParagraphLength(p) - tail);
    m_Anchor = m_Caret;
}
