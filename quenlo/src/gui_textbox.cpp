// The first text box's model: paragraphs of words, the word wrap into
// visual lines, editing at (paragraph, word, character) positions, hit
// tests, and its keys and clipboard text.
#include "GUI2TextBox.h"

#include "GUI2ScrollBar.h"
#include "gui_core_lock.h"

#include <new>

namespace
{
// Keeps text as paragraphs of words, where a word carries the blanks that follow it and a line
// feed is stored only as the border between two paragraphs. Edits change the words' characters and
// mark a stale width as -1; splitLines then measures those words again, drops empty ones and
// rebuilds the visual lines. Caret and anchor are (paragraph, word, character) positions, which
// splitLines corrects when it drops a word. Keys, pasting and deleting all come down to insertChar
// and removeString, followed by a wrap.
bool IsBlank(wchar_t c)
{
    return c == L' ' || c == L'\t';
}
} // namespace

CGUI2TextBox::CGUI2TextBox(CGUI2Manager* manager)
    : CGUI2TextBoxBase(manager, "engine/gui/engine_Font1.ttf", 11), m_Caret{0, 0, 0}, m_Anchor{0, 0, 0},
      m_nScrollAnchorParagraph(0), m_nScrollAnchorOffset(0), m_bCaretFound(false)
{
}

CGUI2TextBox::~CGUI2TextBox()
{
    // release clears the text as well; a second run finds no paragraphs left.
    clearText();
}

CGUI2TextBox* CGUI2TextBox::create(CGUI2Manager* manager)
{
    return new (std::nothrow) CGUI2TextBox(manager);
}

void CGUI2TextBox::release()
{
    clearText();
    CGUI2TextBoxBase::release();
}

CGUI2TextBox::Word* CGUI2TextBox::newWord()
{
    return new Word(&m_Template);
}

// Only frees the word. The caller must take the pointer out of the paragraph, or let the paragraph
// go with it.
void CGUI2TextBox::deleteWord(Word* w)
{
    w->text.release();
    delete w;
}

void CGUI2TextBox::deleteParagraph(Paragraph* p)
{
    for (int i = 0; i < p->words.count; ++i)
        deleteWord(p->words[i]);
    delete p;
}

void CGUI2TextBox::clearText()
{
    for (int i = 0; i < m_Paragraphs.count; ++i)
        deleteParagraph(m_Paragraphs[i]);
    m_Paragraphs.removeAll();
    // Lines refer to paragraphs and words by index, so they must go together with them.
    m_Lines.removeAll();
}

int CGUI2TextBox::getWordCount(int p) const
{
    return p >= 0 && p < m_Paragraphs.count ? m_Paragraphs[p]->words.count : 0;
}

// Returns the length; the characters are the word's own buffer without a closing zero, valid until
// the word is edited. A bad paragraph has a word count of 0 and is caught by the same test, and
// then *chars is left untouched.
int CGUI2TextBox::getWord(int p, int w, const wchar_t** chars) const
{
    if (w < 0 || w >= getWordCount(p))
        return 0;
    const Word* word = m_Paragraphs[p]->words[w];
    if (chars)
        *chars = word->chars.data;
    return word->chars.count;
}

// The positions are stored unchecked. Equal positions mean that nothing is selected.
void CGUI2TextBox::setCaret(const Position& caret, const Position& anchor)
{
    m_Caret = caret;
    m_Anchor = anchor;
    m_bFullRedraw = m_bCaretLocate = true;
    setRepaint(nullptr);
}

void CGUI2TextBox::setText(const wchar_t* text)
{
    CGUI2Lock lock(m_pManager);
    const wchar_t* s = text ? text : L"";
    while (*s)
    {
        Paragraph* p = new Paragraph{};
        Word* w = newWord();
        wchar_t previous = 0;
        for (; *s && *s != L'\n'; ++s)
        {
            // A new word starts at the first character after a run of blanks, so "ab  cd" becomes
            // "ab  " and "cd", and leading blanks form a word of their own.
            if (!IsBlank(*s) && IsBlank(previous))
            {
                p->words.add(w);
                w = newWord();
            }
            w->chars.add(*s);
            previous = *s;
        }
        // Added even when empty, so a blank line becomes a paragraph with one empty word. A line
        // feed at the very end adds no further paragraph.
        p->words.add(w);
        m_Paragraphs.add(p);
        if (*s)
            ++s;
    }
    splitLines();
}

// Copies at most size - 1 characters and closes with a zero. Paragraphs follow each other without
// a separator, matching GetTextLength, so a buffer of that length plus one holds the whole text.
void CGUI2TextBox::GetText(wchar_t* buffer, int size) const
{
    if (!buffer || size <= 0)
        return;
    int n = 0;
    for (int p = 0; p < m_Paragraphs.count; ++p)
        for (int w = 0; w < m_Paragraphs[p]->words.count; ++w)
        {
            const GrowArray<wchar_t>& chars = m_Paragraphs[p]->words[w]->chars;
            for (int i = 0; i < chars.count && n < size - 1; ++i)
                buffer[n++] = chars[i];
        }
    buffer[n] = 0;
}

int CGUI2TextBox::GetTextLength() const
{
    int n = 0;
    for (int p = 0; p < m_Paragraphs.count; ++p)
        for (int w = 0; w < m_Paragraphs[p]->words.count; ++w)
            n += m_Paragraphs[p]->words[w]->chars.count;
    return n;
}

// Unlike clearText, this leaves one paragraph with an empty word, so there is still a place to
// type into.
void CGUI2TextBox::removeAll()
{
    if (m_Paragraphs.count == 0)
        return;
    const int p = m_Paragraphs.count - 1;
    const int w = m_Paragraphs[p]->words.count - 1;
    removeString(Position{0, 0, 0}, Position{p, w, getWord(p, w, nullptr)});
}

// Editing.

void CGUI2TextBox::refill(Word* w, wchar_t previous)
{
    w->text.clear();
    if (w->chars.count > 0)
        w->text.insertString(0, w->chars.data, w->chars.count);
    w->width = m_Template.measureString(previous, w->chars.data, w->chars.count);
}

// Keeps the first characters and marks the width as stale; the measured text stays old until
// refill. A keep at or past the end changes nothing, not even the width.
void CGUI2TextBox::cutWord(Word* w, int keep)
{
    if (keep < w->chars.count)
    {
        w->chars.count = keep < 0 ? 0 : keep;
        w->width = -1;
    }
}

// Returns whether the caret still has to step over the new character. With noWrap the layout is
// left stale, and the caller must run splitLines when it is done.
bool CGUI2TextBox::insertChar(int pi, int wi, int c, wchar_t ch, bool noWrap)
{
    if (pi < 0 || pi >= m_Paragraphs.count || wi < 0 || wi >= m_Paragraphs[pi]->words.count)
        return false;
    Paragraph* p = m_Paragraphs[pi];
    Word* w = p->words[wi];
    if (c < 0 || c > w->chars.count)
        return false;
    bool moved = true;
    // The characters from `at` on move into a new word placed after wi.
    auto splitAt = [&](int at)
    {
        Word* rest = newWord();
        for (int i = at; i < w->chars.count; ++i)
            rest->chars.add(w->chars[i]);
        cutWord(w, at);
        // Needed even though cutWord resets the width, because cutWord does nothing when the split
        // falls at the word's end and the characters may have just changed.
        w->width = -1;
        p->words.insertAt(wi + 1, rest);
        return rest;
    };
    if (ch == L'\n')
    {
        Word* rest = splitAt(c);
        // The rest of the word was placed in this paragraph and moves to the next one, followed by
        // the later words. Breaking "ab " and "cd" after the a gives "a" and then "b ", "cd".
        p->words.removeAt(wi + 1);
        Paragraph* next = new Paragraph{};
        next->words.add(rest);
        for (int i = wi + 1; i < p->words.count; ++i)
            next->words.add(p->words[i]);
        // The pointers now belong to the next paragraph, so the count is cut without deleting the
        // words.
        p->words.count = wi + 1;
        m_Paragraphs.insertAt(pi + 1, next);
    }
    else if (IsBlank(ch) && c == 0 && wi > 0)
    {
        // A blank at a word's start belongs to the word before; the
        // position (pi, wi, 0) now lies after it.
        Word* before = p->words[wi - 1];
        before->chars.add(ch);
        // A valid width promises that the measured text matches the characters, so both are
        // updated. A stale word is left for refill.
        if (before->width >= 0)
        {
            before->text.insertChar(before->text.getLength(), ch);
            before->width = before->text.CPtoX(before->text.getLength());
        }
        moved = false;
    }
    else if (IsBlank(ch))
    {
        w->chars.insertAt(c, ch);
        // A blank ends its word: one typed after the b of "abcd" gives "ab " and "cd". At the
        // word's end the rest is empty, and splitLines drops it.
        splitAt(c + 1);
    }
    else if (c == 0 || !IsBlank(w->chars[c - 1]))
    {
        w->chars.insertAt(c, ch);
        // The measured text is extended in place only while it is in step with the characters;
        // otherwise the word is marked for refill.
        if (w->width >= 0 && !noWrap)
        {
            w->text.insertChar(c, ch);
            w->width = w->text.CPtoX(w->text.getLength());
        }
        else
            w->width = -1;
    }
    else
    {
        // After a blank: the new character starts a word.
        w->chars.insertAt(c, ch);
        splitAt(c);
        // Typing x at character 3 of "ab " opens the word "x". Without this shift moveRight would
        // only step to the start of that word and leave the caret before the x.
        for (Position* q : {&m_Caret, &m_Anchor})
            if (q->paragraph == pi && q->word == wi && q->character == c)
                *q = Position{pi, wi + 1, 0};
    }
    if (!noWrap)
        splitLines();
    return moved;
}

void CGUI2TextBox::insertString(int p, int w, int c, const wchar_t* text, int length)
{
    // Goes from the last character to the first, so the insert position can stay the same: putting
    // "xy" into "ab" at 1 gives "ayb" and then "axyb". Wrapping once at the end saves a full wrap
    // per character.
    for (int i = length - 1; i >= 0; --i)
        insertChar(p, w, c, text[i], true);
    splitLines();
}

// Removes from s up to but not including e; s must not lie after e. Out-of-range paragraphs leave
// the text alone.
void CGUI2TextBox::removeString(Position s, Position e)
{
    if (s.paragraph < 0 || e.paragraph >= m_Paragraphs.count || s.paragraph > e.paragraph)
        return;
    const bool sameWord = s.paragraph == e.paragraph && s.word == e.word;
    int p = s.paragraph, w = s.word, c = s.character;
    int p2 = e.paragraph, w2 = e.word;
    bool startDeleted = false;
    // Whole paragraphs from their start; the start paragraph from the start on.
    while (p < p2)
    {
        Paragraph* para = m_Paragraphs[p];
        if (w == 0 && c == 0)
        {
            deleteParagraph(para);
            m_Paragraphs.removeAt(p);
            // The following paragraphs slide down by one, so the end index drops and p already
            // names the next one.
            --p2;
            startDeleted |= p == s.paragraph;
            continue;
        }
        if (w < para->words.count)
        {
            cutWord(para->words[w], c);
            // With c above 0 the word keeps its head and deletion starts behind it; with 0 the
            // word goes as well.
            const int keepFrom = c > 0 ? w + 1 : w;
            for (int i = keepFrom; i < para->words.count; ++i)
                deleteWord(para->words[i]);
            para->words.count = keepFrom;
        }
        ++p;
        w = 0;
        c = 0;
    }
    Paragraph* end = m_Paragraphs[p2];
    // Words from the current one up to the end word.
    for (int i = w, keep = c; i < w2 && i < end->words.count;)
        if (keep > 0)
        {
            cutWord(end->words[i], keep);
            keep = 0;
            ++i;
        }
        else
        {
            deleteWord(end->words[i]);
            end->words.removeAt(i);
            --w2;
        }
    if (w2 >= 0 && w2 < end->words.count)
    {
        Word* last = end->words[w2];
        // If the range lies within one word, the part before it must survive. Removing 1 to 3 from
        // "hello" moves "lo" to index 1 and shortens the count to 3, giving "hlo".
        const int from = sameWord ? c : 0;
        const int to = e.character < last->chars.count ? e.character : last->chars.count;
        for (int i = to; i < last->chars.count; ++i)
            last->chars[from + i - to] = last->chars[i];
        if (to > from)
            last->chars.count -= to - from;
        last->width = -1;
    }
    // Join what is left on either side of the range.
    Paragraph* start = startDeleted ? nullptr : m_Paragraphs[s.paragraph];
    // A range inside one word is already closed up, and a start at character 0 leaves no head to
    // join. Otherwise the head takes over the tail: cutting "one two three" from the e of "one" to
    // the r of "three" leaves "onree".
    if (start && s.character != 0 && !sameWord && start->words.count > 0 && end->words.count > 0)
    {
        const int at = s.paragraph == p2 ? s.word + 1 : 0;
        Word* into = start->words[s.word < start->words.count ? s.word : start->words.count - 1];
        if (at < end->words.count && end->words[at] != into)
        {
            Word* tail = end->words[at];
            for (int i = 0; i < tail->chars.count; ++i)
                into->chars.add(tail->chars[i]);
            into->width = -1;
            deleteWord(tail);
            end->words.removeAt(at);
        }
    }
    if (start && p2 != s.paragraph)
    {
        for (int i = 0; i < end->words.count; ++i)
            start->words.add(end->words[i]);
        // The words now belong to the start paragraph, so only the shell is deleted;
        // deleteParagraph would free them too.
        end->words.count = 0;
        delete end;
        m_Paragraphs.removeAt(p2);
    }
    // A paragraph keeps at least one (maybe empty) word.
    for (int i = 0; i < m_Paragraphs.count; ++i)
        if (m_Paragraphs[i]->words.count == 0)
            m_Paragraphs[i]->words.add(newWord());
    splitLines();
}

// Deletes the character before the position and moves the position back. At the very start of the
// text nothing happens.
void CGUI2TextBox::removeChar(Position& at)
{
    if (at.paragraph < 0 || at.paragraph >= m_Paragraphs.count)
        return;
    Position s = at, e = at;
    if (at.character > 0)
        s.character = at.character - 1;
    else if (at.word > 0)
    {
        // At a word's start the character before it is the last one of the previous word.
        const int len = getWord(at.paragraph, at.word - 1, nullptr);
        s = Position{at.paragraph, at.word - 1, len > 0 ? len - 1 : 0};
        e = Position{at.paragraph, at.word - 1, len};
    }
    else if (at.paragraph > 0)
    {
        // At a paragraph's start the range covers only the border, so the two paragraphs are
        // joined and no character is lost.
        const int p = at.paragraph - 1, w = getWordCount(p) - 1;
        s = Position{p, w, getWord(p, w, nullptr)};
        e = Position{at.paragraph, 0, 0};
    }
    else
        return;
    const int word = at.word;
    removeString(s, e);
    at.paragraph = s.paragraph;
    // The position may be the caret itself, which splitLines moves when its word has become empty.
    // Deleting the c of "ab " and "c" puts the caret at the end of "ab "; writing s over that
    // would name a word that is gone.
    if (at.word == word)
    {
        at.word = s.word;
        at.character = s.character;
    }
}

// Orders the two ends by paragraph, word and character, so that start does not lie after end, as
// removeString expects.
void CGUI2TextBox::getSelection(Position& start, Position& end) const
{
    const Position& a = m_Caret;
    const Position& b = m_Anchor;
    const bool caretFirst = a.paragraph != b.paragraph ? a.paragraph < b.paragraph
                            : a.word != b.word         ? a.word < b.word
                                                       : a.character < b.character;
    start = caretFirst ? a : b;
    end = caretFirst ? b : a;
}

bool CGUI2TextBox::hasSelection() const
{
    return m_Caret.paragraph != m_Anchor.paragraph || m_Caret.word != m_Anchor.word ||
           m_Caret.character != m_Anchor.character;
}

void CGUI2TextBox::DeleteSelectionText()
{
    Position s{}, e{};
    getSelection(s, e);
    const int word = m_Caret.word;
    removeString(s, e);
    m_Caret.paragraph = m_Anchor.paragraph = s.paragraph;
    // As in removeChar, a caret that splitLines has already moved to another word is left where it
    // is. The anchor then follows, which ends the selection.
    if (m_Caret.word == word)
    {
        m_Caret.word = s.word;
        m_Caret.character = s.character;
    }
    m_Anchor.word = m_Caret.word;
    m_Anchor.character = m_Caret.character;
    m_bFullRedraw = true;
}

bool CGUI2TextBox::moveRight()
{
    m_bCaretLocate = true;
    setRepaint(nullptr);
    Position& q = m_Caret;
    if (q.paragraph < 0 || q.paragraph >= m_Paragraphs.count)
        return false;
    const int words = getWordCount(q.paragraph);
    const int len = getWord(q.paragraph, q.word, nullptr);
    // The end of a word and the start of the next are the same place, and the caret takes the
    // latter. In "ab " and "cd" it goes from character 2 of the first word to 0 of the second;
    // only a paragraph's last word lets it stand at its end.
    if (q.character + 1 < len || (q.character + 1 == len && q.word == words - 1))
        ++q.character;
    else if (q.word + 1 < words)
        q = Position{q.paragraph, q.word + 1, 0};
    else if (q.paragraph + 1 < m_Paragraphs.count)
        q = Position{q.paragraph + 1, 0, 0};
    else
        return false;
    return true;
}

bool CGUI2TextBox::moveLeft()
{
    m_bCaretLocate = true;
    setRepaint(nullptr);
    Position& q = m_Caret;
    if (q.character > 0)
        --q.character;
    else if (q.word > 0)
    {
        const int len = getWord(q.paragraph, q.word - 1, nullptr);
        // One less than the length, since standing behind the last character would be the same
        // place as before. Crossing to the previous paragraph is a step in itself, so there the
        // full length is used.
        q = Position{q.paragraph, q.word - 1, len > 0 ? len - 1 : 0};
    }
    else if (q.paragraph > 0)
    {
        const int p = q.paragraph - 1, w = getWordCount(p) - 1;
        q = Position{p, w, getWord(p, w, nullptr)};
    }
    else
        return false;
    return true;
}

// Wrapping and hit tests.

void CGUI2TextBox::splitLines()
{
    // The whole text is wrapped again, but words with a valid width are not measured again.
    m_Lines.count = 0;
    const float areaW = m_TextArea.w;
    for (int pi = 0; pi < m_Paragraphs.count; ++pi)
    {
        Paragraph* p = m_Paragraphs[pi];
        p->lineCount = 0;
        VisualLine line{pi, 0, 0, 0};
        auto close = [&](int nextWord, int startChar)
        {
            // The index is taken before the line is added, so firstLine names the paragraph's
            // first line.
            if (p->lineCount == 0)
                p->firstLine = m_Lines.count;
            m_Lines.add(line);
            ++p->lineCount;
            line = VisualLine{pi, nextWord, 0, startChar};
        };
        auto add = [&](int wi)
        {
            if (line.wordCount == 0)
                line.firstWord = wi;
            ++line.wordCount;
        };
        float x = 0.0f;
        int chars = 0;
        wchar_t previous = 0;
        for (int wi = 0; wi < p->words.count;)
        {
            Word* w = p->words[wi];
            // An empty word is kept only when it is the paragraph's single word, so the caret has
            // something to stand on.
            if (w->chars.count == 0 && p->words.count > 1)
            {
                deleteWord(w);
                p->words.removeAt(wi);
                // Positions on the removed word go to the end of the one
                // before (or the start of its successor); later ones shift.
                for (Position* q : {&m_Caret, &m_Anchor})
                    if (q->paragraph == pi && q->word > wi)
                        --q->word;
                    else if (q->paragraph == pi && q->word == wi)
                        *q =
                            wi > 0 ? Position{pi, wi - 1, p->words[wi - 1]->chars.count} : Position{pi, 0, 0};
                continue;
            }
            if (w->width < 0)
                refill(w, previous);
            // The test is strict: with an area of 100, words of 60 and 40 do not share a line.
            // Trailing blanks count, as they are part of the word.
            if (x + float(w->width) < areaW)
            {
                add(wi);
                w->endLine = 0;
                chars += w->chars.count;
                x += float(w->width);
                previous = w->chars.count > 0 ? w->chars[w->chars.count - 1] : 0;
                ++wi;
                continue;
            }
            // The line already holds text, so it is closed and the same word is tried again on an
            // empty one; wi is not advanced.
            if (chars > 0)
            {
                close(wi, 0);
                x = 0.0f;
                chars = 0;
                previous = 0;
                continue;
            }
            // A word wider than the area alone is broken by pixels.
            const int len = w->chars.count;
            int previousCut = 0;
            int cut = w->text.XtoCP(int(areaW) + int(x), false);
            // x is the current line's left edge inside the word. Cuts at 10 and 20 in a
            // 25-character word give lines starting at 0, 10 and 20. The previousCut test ends the
            // loop when the area cannot take even one more character.
            while (cut != len && cut != previousCut)
            {
                x = float(w->text.CPtoX(cut));
                add(wi);
                close(wi, cut);
                previousCut = cut;
                cut = w->text.XtoCP(int(areaW) + int(x), false);
            }
            // The line still open is the one that gets the word's tail, and its index equals the
            // present count. The next word may follow on it, so x becomes the tail's width alone.
            w->endLine = m_Lines.count;
            add(wi);
            previous = cut > 0 ? w->chars[cut - 1] : 0;
            x = float(w->text.CPtoX(cut) - w->text.CPtoX(line.startChar));
            chars = cut;
            ++wi;
        }
        // Closes the last line, which gives even an empty paragraph one line.
        close(0, 0);
        if (m_bReanchor && m_nScroll + 1 <= m_Lines.count)
        {
            m_bReanchor = false;
            m_nScrollAnchorParagraph = pi;
            // Remembers the top line as a line within a paragraph, so it can be found again after
            // a different wrap. With paragraphs of 3 and 4 lines and a scroll of 5, the offset is
            // 4 - 7 + 5 = 2 in the second paragraph.
            m_nScrollAnchorOffset = p->lineCount - m_Lines.count + m_nScroll;
        }
    }
    if (CGUI2ScrollBar* bar = getScrollBar())
    {
        // With 30 lines and 10 visible this gives 21; text shorter than the view is held at 0.
        const int top = m_Lines.count - m_nVisibleLines + 1;
        bar->setRange(0, top > 0 ? top : 0);
        if (m_nScrollAnchorParagraph >= 0 && m_nScrollAnchorParagraph < m_Paragraphs.count)
        {
            const Paragraph* a = m_Paragraphs[m_nScrollAnchorParagraph];
            // The paragraph may have fewer lines than when the anchor was taken, so the offset is
            // limited to its line count.
            bar->setThumbPosition(
                a->firstLine + (m_nScrollAnchorOffset < a->lineCount ? m_nScrollAnchorOffset : a->lineCount));
        }
    }
    setRepaint(nullptr);
    m_bFullRedraw = true;
}

// Finds the text position at a point of the text area. *out is written only when the result is
// true.
bool CGUI2TextBox::locatePosition(int x, int y, Position* out)
{
    const int step = m_Template.getFontVerticalStep();
    if (step <= 0 || m_Paragraphs.count == 0)
        return false;
    const int line = y / step + m_nScroll;
    if (line < 0)
    {
        *out = Position{0, 0, 0};
        return true;
    }
    if (line >= m_Lines.count)
    {
        const int p = m_Paragraphs.count - 1, w = getWordCount(p) - 1;
        *out = Position{p, w, getWord(p, w, nullptr)};
        return true;
    }
    const VisualLine& l = m_Lines[line];
    Paragraph* p = m_Paragraphs[l.paragraph];
    // On a line that starts inside a broken word, the word's left edge lies outside the area. If
    // the line's first character sits at pixel 120, counting starts at -120, which keeps the later
    // offsets relative to the whole word.
    int e = l.startChar > 0 ? -p->words[l.firstWord]->text.CPtoX(l.startChar) : 0;
    for (int wi = l.firstWord; wi < l.firstWord + l.wordCount; ++wi)
    {
        Word* w = p->words[wi];
        if (x <= e)
            return false;
        e += w->width;
        if (x < e)
        {
            *out = Position{l.paragraph, wi, w->text.XtoCP(x - (e - w->width), true)};
            return true;
        }
    }
    if (e == 0)
        *out = Position{l.paragraph, 0, 0};
    else
    {
        // Right of the last word the position is that word's end.
        const int last = l.firstWord + l.wordCount - 1;
        *out = Position{l.paragraph, last, getWord(l.paragraph, last, nullptr)};
    }
    return true;
}

// The offset is measured from the start of the caret's word, not of its line. A position that
// names no word gives 0.
int CGUI2TextBox::caretWordX()
{
    if (m_Caret.word < 0 || m_Caret.word >= getWordCount(m_Caret.paragraph))
        return 0;
    return m_Paragraphs[m_Caret.paragraph]->words[m_Caret.word]->text.CPtoX(m_Caret.character);
}

// Keys and clipboard text.

void CGUI2TextBox::placeCaret(int x, int y)
{
    Position q = m_Caret;
    // Worked on a copy, so a point that hits nothing leaves the caret where it was. The anchor is
    // not touched.
    if (locatePosition(x, y, &q))
        m_Caret = q;
}

bool CGUI2TextBox::moveCaret(bool right)
{
    return right ? moveRight() : moveLeft();
}

void CGUI2TextBox::typeChar(wchar_t ch)
{
    // insertChar returns false when a blank went into the word before, and the caret then already
    // stands behind it.
    if (m_Paragraphs.count > 0 && insertChar(m_Caret.paragraph, m_Caret.word, m_Caret.character, ch, false))
        moveRight();
}

void CGUI2TextBox::typeTab()
{
    typeChar(L'\t');
}

void CGUI2TextBox::typeReturn()
{
    if (m_Paragraphs.count == 0)
        return;
    insertChar(m_Caret.paragraph, m_Caret.word, m_Caret.character, L'\n', false);
    // The caret is now at the end of the shortened paragraph, so one step right takes it to the
    // start of the new one.
    moveRight();
}

void CGUI2TextBox::deleteForward()
{
    const Position before = m_Caret;
    // Steps over the next character and then deletes backwards. At the end of the text the caret
    // does not move and nothing is deleted; at a paragraph's end the step crosses the border, and
    // the next paragraph is joined on.
    moveRight();
    if (m_Caret.paragraph != before.paragraph || m_Caret.word != before.word ||
        m_Caret.character != before.character)
        removeChar(m_Caret);
    m_Anchor = m_Caret;
    m_bFullRedraw = true;
}

void CGUI2TextBox::deleteBackward()
{
    removeChar(m_Caret);
    m_Anchor = m_Caret;
    m_bFullRedraw = true;
}

// Returns the characters from the earlier end up to the later one. Unlike GetText it puts a line
// feed between paragraphs, so insertString can split them again.
std::wstring CGUI2TextBox::selectedText() const
{
    Position s{}, e{};
    getSelection(s, e);
    std::wstring out;
    for (int p = s.paragraph; p <= e.paragraph && p < m_Paragraphs.count; ++p)
    {
        const Paragraph* para = m_Paragraphs[p];
        const int firstWord = p == s.paragraph ? s.word : 0;
        const int lastWord = p == e.paragraph ? e.word : para->words.count - 1;
        for (int w = firstWord; w <= lastWord && w < para->words.count; ++w)
        {
            const GrowArray<wchar_t>& chars = para->words[w]->chars;
            const int from = (p == s.paragraph && w == s.word) ? s.character : 0;
            // Only the first and last word are cut by the selection; words in between are copied
            // whole.
            const int to = (p == e.paragraph && w == e.word) ? e.character : chars.count;
            for (int i = from; i < to && i < chars.count; ++i)
                out += chars[i];
        }
        if (p != e.paragraph)
            out += L'\n';
    }
    return out;
}

void CGUI2TextBox::insertPasted(const wchar_t* text, int length)
{
    // Without a paragraph there is no word to insert into, and the text is dropped.
    if (m_Paragraphs.count > 0)
        insertString(m_Caret.paragraph, m_Caret.word, m_Caret.character, text, length);
}
