// CGUI2TextBox2: the edit box the engine uses. Its text is a list of
// paragraphs, each one CGUI2Text, and a position is (paragraph,
// character). A paragraph wraps after the last space or tab that fits,
// else by pixels; its line ends are kept per paragraph and computed again
// only when its text or the text area's width changed. Caret moves keep
// the caret's line in view; a selecting drag at the bottom scrolls; HOME
// and END move within the visual line, Ctrl+A selects everything. The box
// always holds at least one paragraph. Clipboard text joins paragraphs
// with CR LF.
#pragma once

#include "GUI2TextBox.h"

class QUENLO_API CGUI2TextBox2 : public CGUI2TextBoxBase
{
  public:
    static CGUI2TextBox2* create(CGUI2Manager* manager);
    ~CGUI2TextBox2() override;
    void release() override;

    // Replaces the text, under the manager's lock: CR LF, CR and LF are
    // each one break, so every blank line is kept.
    void setText(const wchar_t* text);
    void ClearText() { setText(L""); }
    // The paragraphs joined by CR LF (crlf) or LF, terminated, cut to
    // size - 1 characters.
    void GetText(wchar_t* buffer, int size, bool crlf) const;
    // The buffer size GetText needs, terminator included.
    int GetTextLength(bool crlf) const;
    bool caretShown() const override { return m_bCaretInView; }

    struct Position
    {
        int paragraph, character;
    };
    int getParagraphCount() const { return m_Paragraphs.count; }
    int getParagraphLength(int p) const;
    // The line ends of paragraph p (exclusive character indices; the last
    // is the paragraph's length) and its first visual line.
    int getLineEnds(int p, const int** ends) const;
    int getFirstLine(int p) const;
    int getLineCount() const { return m_nLines; }
    const Position& getCaret() const { return m_Caret; }
    const Position& getAnchor() const { return m_Anchor; }
    // Moves the caret (kept in view) and the anchor; both are clamped.
    void setCaret(const Position& caret, const Position& anchor);

  protected:
    explicit CGUI2TextBox2(CGUI2Manager* manager);

    struct Paragraph
    {
        CGUI2Text text;
        int width; // -1: stale
        int firstLine;
        GrowArray<int> lineEnds;
        int wrapWidth; // the area width the line ends were made for (-1: none)
        explicit Paragraph(const CGUI2Text* font) : text(font), width(-1), firstLine(0), wrapWidth(-1) {}
    };

    void splitLines() override;
    void paintArea(const xVec2& rows) override;
    void onFullRedraw() override { m_bCaretLocate = true; }
    void onLayerScrolled(int delta) override;
    void locateCaret(bool redrewAll) override;
    bool relockAfterBackground() const override { return true; }
    bool hasSelection() const override { return isSelectionOn(); }
    void collapseSelection() override { m_Anchor = m_Caret; }
    void deleteSelection() override { DeleteSelectionText(); }
    void placeCaret(int x, int y) override { setCarretPositionPixel(x, y); }
    bool moveCaret(bool right) override { return right ? moveCarretRight() : moveCarretLeft(); }
    void typeChar(wchar_t ch) override;
    void typeTab() override;
    void typeReturn() override;
    void deleteForward() override;
    void deleteBackward() override;
    void keyHomeEnd(bool home, bool shift) override;
    void selectAll() override;
    std::wstring selectedText() const override;
    void insertPasted(const wchar_t* text, int length) override;

    bool insertChar(int p, int c, wchar_t ch, bool noWrap);
    void insertString(int p, int c, const wchar_t* text, int length);
    void removeString(int p1, int c1, int p2, int c2);
    void removeChar(int p, int c);
    void DeleteSelectionText();
    void getSelection(Position& start, Position& end) const;
    bool isSelectionOn() const;
    bool moveCarretLeft();
    bool moveCarretRight();
    void setCarretPositionCursor(int p, int c);
    void setCarretPositionPixel(int x, int y);
    // Pixels from the top of the whole text; false when no line holds c.
    bool CursorToPixel(int p, int c, int* x, int* y);
    void PixelToCursor(int x, int y, int* p, int* c);
    // Clamp a position into the text (paragraph, then character).
    void clampPosition(Position& q) const;
    void repairCarret();
    void repairSelection();
    bool scrollTextArrow(CGUI2Control* sender, bool down);
    bool scrollTextSkipper(CGUI2Control* sender, bool down);
    // The visual line (within its paragraph) where a caret at c is drawn:
    // the first line with S(k) <= c < E(k), else the last.
    int caretLineOf(int p, int c) const;
    // The paragraph holding visual line `line`.
    int paragraphOfLine(int line) const;
    int lineStart(const Paragraph* p, int k) const { return k > 0 ? p->lineEnds[k - 1] : 0; }
    Paragraph* newParagraph();
    void deleteParagraph(int p);
    void wrap(Paragraph* p, int areaWidth);

    GrowArray<Paragraph*> m_Paragraphs;
    Position m_Caret;
    Position m_Anchor;
    int m_nLines;
    bool m_bCaretInView;
};
