// Painting of both text boxes: the text layer (drawn whole after edits,
// moved on the GPU when the view scrolls, so that only the uncovered strip
// is drawn), the look, the layer and the caret bar over the target, and
// each model's line drawing with the selection highlight.
#include "GUI2TextBox.h"
#include "GUI2TextBox2.h"

#include "gui_control_util.h"

// Draws a text box in two stages: lines go into an off-screen text layer, then paint() puts the
// look, that layer and the caret bar on the target. The base class fixes the order of the steps,
// and the boxes fill in paintArea(), locateCaret() and the scroll hooks. paintArea() records the
// scroll position it drew in m_nPaintedScroll, and the next scroll takes its shift from that. Both
// models cut each line into spans before, in and after the selection and hand them to drawSpan().
// The caret's place is kept in layer coordinates and must be settled before the bar is drawn.
void CGUI2TextBoxBase::paint(const GUI2Quad& clip, CGUI2Canvas& target, const xVec2& offset)
{
    if (!m_bVisible)
        return;
    {
        CGUI2Scope scope(m_pManager, EGUI2Monitor::Render, L"TextBox");
        const int step = m_Template.getFontVerticalStep();
        const int layerW = m_TextLayer.getWidth(), layerH = m_TextLayer.getHeight();
        bool redrewAll = false;
        if (m_bFullRedraw)
        {
            onFullRedraw();
            m_bFullRedraw = false;
            m_TextLayer.clear(GUI2Color(0u));
            paintArea(xVec2(0.0f, float(layerH)));
            redrewAll = true;
        }
        else if (m_bScrollRepaint)
        {
            m_bScrollRepaint = false;
            // Negative when the view moved down the text. With a step of 16, a painted scroll of 5
            // and a new scroll of 7, delta is -32: the old rows move up by 32 and the strip 128 to
            // 160 of a layer 160 high is uncovered. A scroll flag left over from a full redraw
            // gives 0 here, as paintArea() has already recorded the scroll.
            const int delta = (m_nPaintedScroll - m_nScroll) * step;
            if (delta != 0)
            {
                onLayerScrolled(delta);
                // The old rows are kept in a second canvas because the layer itself is cleared
                // before they are written back at their new height. Without the clear, stale text
                // would stay in the uncovered strip.
                m_ScrollCopy.clone(m_TextLayer);
                m_TextLayer.clear(GUI2Color(0u));
                m_TextLayer.copy(m_ScrollCopy, GUI2Bounds(0, 0, layerW, layerH),
                                 GUI2Bounds(0, delta, layerW, layerH + delta),
                                 CGUI2Canvas::GUI2_INTERPOLATION_NONE);
                const int from = delta < 0 ? layerH + delta : 0, to = delta < 0 ? layerH : delta;
                // The clamps matter when the jump is longer than the layer is high: the strip then
                // becomes the whole layer instead of reaching outside it.
                paintArea(xVec2(float(from > 0 ? from : 0), float(to < layerH ? to : layerH)));
                afterStrip();
            }
        }
        CGUI2Scope copyScope(m_pManager, EGUI2Monitor::Render, L"Copy & Cursor");
        const GUI2Rect r = GUI2Rect(clip) & m_Rect;
        // The looks are addressed from the corner of m_TotalRect, while the text layer below is
        // addressed from the corner of m_TextArea.
        const GUI2Quad source = GUI2Moved(GUI2Quad(r), -m_TotalRect.x, -m_TotalRect.y);
        const GUI2Quad dest = GUI2Moved(GUI2Quad(r), offset.x, offset.y);
        if (m_nLook == m_nPrevLook)
            target.blendA(m_Looks[m_nLook], GUI2Bounds(source), GUI2Bounds(dest),
                          CGUI2Canvas::GUI2_INTERPOLATION_NONE);
        else
            target.lerp_blendA(m_Looks[m_nPrevLook], m_Looks[m_nLook], source, dest, m_fFade);
        if (relockAfterBackground())
            GUI2LockTarget(m_pManager, target);
        // Has to follow the layer's painting, which may itself find the caret, and precede the
        // bar, which reads m_nCaretX and m_nCaretY.
        locateCaret(redrewAll);
        const GUI2Rect t = m_TextArea & GUI2Rect(clip);
        target.blendA(m_TextLayer, GUI2Bounds(GUI2Moved(GUI2Quad(t), -m_TextArea.x, -m_TextArea.y)),
                      GUI2Bounds(GUI2Moved(GUI2Quad(t), offset.x, offset.y)),
                      CGUI2Canvas::GUI2_INTERPOLATION_NONE);
        if (getFocus() && m_bCaretVisible && caretShown())
        {
            // The bar goes straight onto the target, never into the layer, so showing or hiding it
            // needs no text to be redrawn. It is two units wide, centred on the caret's x, and one
            // line step high.
            const float x = m_TextArea.x + float(m_nCaretX), y = m_TextArea.y + float(m_nCaretY);
            const GUI2Quad bar = GUI2Quad(x - 1.0f, y, x + 1.0f, y + float(step)) & clip;
            if (!GUI2Empty(bar))
                target.blendA(m_CaretColour, GUI2Bounds(GUI2Moved(bar, offset.x, offset.y)),
                              CGUI2Canvas::GUI2_INTERPOLATION_NONE);
        }
    }
    CGUI2ControlParent::paint(clip, target, offset);
}

// Draws characters from (inclusive) to to (exclusive). x is where character 0 of the text would
// stand, not where the span starts: the whole text is placed at x and the clip lets only the span
// through. With x at 100 and the two characters at 12 and 30, the clip runs from 112 to 130.
// Glyphs therefore keep their places however a line is split.
void CGUI2TextBoxBase::drawSpan(CGUI2Text& text, int from, int to, float x, float y, const GUI2Quad& rows,
                                bool selected)
{
    if (to <= from)
        return;
    const float left = x + float(text.CPtoX(from)), right = x + float(text.CPtoX(to));
    const GUI2Quad clip = GUI2Quad(left, y, right, y + float(m_Template.getFontVerticalStep())) & rows;
    if (GUI2Empty(clip))
        return;
    CGUI2Canvas& back = selected ? (getFocus() ? m_SelectionFocus : m_SelectionIdle) : m_TextBackground;
    if (m_pDrawScope)
        m_pManager->m_RenderMonitor.ResumeNamespace(m_pDrawScope);
    text.draw(m_TextLayer, clip, xVec2(x, y), m_TextColour, back);
    if (m_pDrawScope)
        m_pManager->m_RenderMonitor.PauseNamespace(m_pDrawScope);
}

// Enters and leaves the "Draw" namespace at once, just to obtain its handle under the current
// scope. drawSpan() then resumes and pauses it around each text draw. Without a manager the handle
// stays null and drawSpan() skips the monitor.
void CGUI2TextBoxBase::openDrawScope()
{
    m_pDrawScope = nullptr;
    if (!m_pManager)
        return;
    m_pDrawScope = m_pManager->m_RenderMonitor.EnterNamespace(L"Draw");
    m_pManager->m_RenderMonitor.LeaveNamespace();
}

// The first box.

void CGUI2TextBox::onFullRedraw()
{
    // -1 means that no row is known yet, as painted rows count from 0. paintArea() or
    // locateCaret() fills in the real one.
    m_nCaretY = -1;
    m_nCaretX = caretWordX();
    m_bCaretFound = false;
}

void CGUI2TextBox::onLayerScrolled(int)
{
    onFullRedraw();
}

void CGUI2TextBox::afterStrip()
{
    // The strip's painting finds the caret only if it lies on a line drawn there. Otherwise it may
    // be among the rows that were merely moved, so a search is requested.
    if (!m_bCaretFound)
        m_bCaretLocate = true;
}

bool CGUI2TextBox::lineHolds(int l, int w, int c) const
{
    const VisualLine& line = m_Lines[l];
    if (w < line.firstWord || w >= line.firstWord + line.wordCount)
        return false;
    const Word* word = m_Paragraphs[line.paragraph]->words[w];
    // An endLine of 0 is taken as a word that is not broken over lines, so the character need not
    // be checked.
    if (word->endLine == 0)
        return true;
    const int start = w == line.firstWord ? line.startChar : 0;
    if (c < start)
        return false;
    if (l < word->endLine)
        return l + 1 < m_Lines.count && c < m_Lines[l + 1].startChar;
    return l == word->endLine;
}

int CGUI2TextBox::wordXOnLine(int l, int w)
{
    const VisualLine& line = m_Lines[l];
    const Paragraph* p = m_Paragraphs[line.paragraph];
    // A line that begins inside a word puts that word's character 0 left of the edge. If the line
    // starts at a character 48 along, x is -48, and after a word 80 wide the next one starts at
    // 32.
    int x = line.startChar > 0 ? -p->words[line.firstWord]->text.CPtoX(line.startChar) : 0;
    for (int i = line.firstWord; i < w; ++i)
        x += p->words[i]->width;
    return x;
}

void CGUI2TextBox::locateCaret(bool redrewAll)
{
    // A full redraw has visited the shown lines already. Returning before the flag is cleared
    // leaves the request pending for a later paint, as it does while the box lacks focus.
    if (!m_bCaretLocate || redrewAll || !getFocus())
        return;
    m_bCaretLocate = false;
    m_nCaretY = -1;
    m_bCaretFound = false;
    const int last = m_nScroll + m_nVisibleLines - 1;
    for (int l = m_nScroll; l <= last && l < m_Lines.count; ++l)
        if (m_Lines[l].paragraph == m_Caret.paragraph && lineHolds(l, m_Caret.word, m_Caret.character))
        {
            m_nCaretX = caretWordX() + wordXOnLine(l, m_Caret.word);
            m_nCaretY = (l - m_nScroll) * m_Template.getFontVerticalStep();
            m_bCaretFound = true;
            return;
        }
}

void CGUI2TextBox::paintArea(const xVec2& rows)
{
    CGUI2Scope scope(m_pManager, EGUI2Monitor::Render, L"paintArea");
    openDrawScope();
    const int step = m_Template.getFontVerticalStep();
    if (step <= 0 || m_Lines.count == 0)
    {
        // Recorded even when nothing is drawn, or the next scroll would compute its shift from an
        // outdated position.
        m_nPaintedScroll = m_nScroll;
        return;
    }
    Position s{}, e{};
    getSelection(s, e);
    const bool selection = hasSelection();
    auto before = [](const Position& a, const Position& b)
    {
        if (a.paragraph != b.paragraph)
            return a.paragraph < b.paragraph;
        if (a.word != b.word)
            return a.word < b.word;
        return a.character < b.character;
    };
    const GUI2Quad strip(0.0f, rows.x, m_TextArea.w, rows.y);
    const int first = int(rows.x / float(step)) + m_nScroll;
    const int end = int(rows.y / float(step) + 1.0f + float(m_nScroll));
    for (int l = first < 0 ? 0 : first; l < end && l < m_Lines.count; ++l)
    {
        const VisualLine& line = m_Lines[l];
        Paragraph* p = m_Paragraphs[line.paragraph];
        const float y = float((l - m_nScroll) * step);
        float x = line.startChar > 0 ? -float(p->words[line.firstWord]->text.CPtoX(line.startChar)) : 0.0f;
        for (int w = line.firstWord; w < line.firstWord + line.wordCount; ++w)
        {
            Word* word = p->words[w];
            const int length = word->chars.count;
            // The characters this line shows of the word.
            const int from = w == line.firstWord ? line.startChar : 0;
            const int to = (word->endLine != 0 && l < word->endLine && l + 1 < m_Lines.count)
                               ? m_Lines[l + 1].startChar
                               : length;
            // Split at the selection's ends.
            int cuts[4] = {from, from, to, to};
            // Without a selection the outer spans are empty and the middle one is drawn plain.
            // With one, both ends are clamped to this piece of the word: characters 2 to 5
            // selected in a word of 8 give cuts 0, 2, 5, 8. A selection wholly before or after the
            // piece collapses the middle span.
            if (selection)
            {
                const Position a{line.paragraph, w, from}, b{line.paragraph, w, to};
                auto clampTo = [&](const Position& q)
                {
                    if (before(q, a))
                        return from;
                    if (before(b, q))
                        return to;
                    return q.character;
                };
                cuts[1] = clampTo(s);
                cuts[2] = clampTo(e);
            }
            drawSpan(word->text, cuts[0], cuts[1], x, y, strip, false);
            drawSpan(word->text, cuts[1], cuts[2], x, y, strip, selection);
            drawSpan(word->text, cuts[2], cuts[3], x, y, strip, false);
            if (w == m_Caret.word && line.paragraph == m_Caret.paragraph &&
                lineHolds(l, m_Caret.word, m_Caret.character))
            {
                m_nCaretX = int(x) + word->text.CPtoX(m_Caret.character);
                m_nCaretY = int(y);
                m_bCaretFound = true;
            }
            // The full width is added even if only part of the word shows, because x refers to its
            // character 0.
            x += float(word->width);
        }
    }
    m_nPaintedScroll = m_nScroll;
}

// The second box.

void CGUI2TextBox2::onLayerScrolled(int delta)
{
    // The caret moves with the layer, so no search is needed. The row is kept even when it leaves
    // the view, which lets later scrolls bring it back by adding their own shifts.
    m_nCaretY += delta;
    m_bCaretInView = m_nCaretY >= 0 && float(m_nCaretY) <= m_TextArea.h;
}

void CGUI2TextBox2::locateCaret(bool)
{
    if (!m_bCaretLocate || !getFocus())
        return;
    m_bCaretLocate = false;
    const Paragraph* p = m_Paragraphs[m_Caret.paragraph];
    const int k = caretLineOf(m_Caret.paragraph, m_Caret.character);
    m_nCaretY = (p->firstLine - m_nScroll + k) * m_Template.getFontVerticalStep();
    Paragraph* text = m_Paragraphs[m_Caret.paragraph];
    // CPtoX() measures from the start of the paragraph, so the offset of the line's first
    // character is taken off: 200 less 160 puts the caret at 40.
    m_nCaretX = text->text.CPtoX(m_Caret.character) - text->text.CPtoX(lineStart(p, k));
    m_bCaretInView = m_nCaretY >= 0 && float(m_nCaretY) <= m_TextArea.h;
}

void CGUI2TextBox2::paintArea(const xVec2& rows)
{
    CGUI2Scope scope(m_pManager, EGUI2Monitor::Render, L"paintArea");
    openDrawScope();
    const int step = m_Template.getFontVerticalStep();
    m_nPaintedScroll = m_nScroll;
    if (step <= 0 || m_nLines == 0)
        return;
    Position s{}, e{};
    getSelection(s, e);
    const bool selection = isSelectionOn();
    const GUI2Quad strip(0.0f, rows.x, m_TextArea.w, rows.y);
    int line = int(rows.x / float(step)) + m_nScroll;
    line = line < 0 ? 0 : line;
    const int last = int(rows.y / float(step) + 1.0f + float(m_nScroll));
    for (int pi = paragraphOfLine(line);
         pi >= 0 && pi < m_Paragraphs.count && line <= last && line < m_nLines; ++pi)
    {
        Paragraph* p = m_Paragraphs[pi];
        // Only the first paragraph can be entered at a later line. line runs on across paragraphs,
        // so k starts at 0 for those that follow.
        for (int k = line - p->firstLine; k < p->lineEnds.count && line <= last; ++k, ++line)
        {
            const int from = lineStart(p, k), to = p->lineEnds[k];
            const float x = -float(p->text.CPtoX(from));
            const float y = float((line - m_nScroll) * step);
            // The selected part of this line, clamped to it.
            int a = to, b = to;
            // Left at to, both ends make the first span cover the whole line unselected. In a
            // selected paragraph, a line of characters 20 to 40 with 30 to 35 selected gives a =
            // 30 and b = 35; where the selection goes on into the next paragraph, b stays at 40.
            if (selection && !(pi < s.paragraph || pi > e.paragraph))
            {
                a = pi == s.paragraph ? (s.character < from ? from : (s.character > to ? to : s.character))
                                      : from;
                b = pi == e.paragraph ? (e.character < from ? from : (e.character > to ? to : e.character))
                                      : to;
            }
            drawSpan(p->text, from, a, x, y, strip, false);
            drawSpan(p->text, a, b, x, y, strip, true);
            drawSpan(p->text, b, to, x, y, strip, false);
        }
    }
}
