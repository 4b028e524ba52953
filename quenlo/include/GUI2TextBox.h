// Multi-line edit controls of the style class "TEXTBOX" (or the style name
// set): CGUI2TextBox, the first one (paragraphs of words), and
// CGUI2TextBox2 (GUI2TextBox2.h, paragraphs of characters), which the
// engine uses. Both wrap their text to the class's client_rect (the text
// area), show a blinking caret and a selection, edit with keys and mouse,
// exchange text with the clipboard and scroll with a vertical scroll bar,
// their child 0, placed at the class's client position "TEXTBOX.vscroll".
//
// CGUI2TextBoxBase holds what the two share: the looks ("idle", "hoover",
// "focus") and their cross-fade, the colour canvases ("text_color.idle",
// "text_background_color.idle", "text_selection.focus",
// "text_selection.idle", each rendered at 1 x 1), the caret blink, the
// text layer (a render target holding the visible lines, moved on the GPU
// when the view scrolls so that only the uncovered strip is drawn again),
// the scroll handlers, the key and character tables and the clipboard.
// The text model behind them is the subclass's.
#pragma once

#include "GUI2ControlParent.h"
#include "GUI2Font.h"

#include <string>

class CGUI2ScrollBar;

class QUENLO_API CGUI2TextBoxBase : public CGUI2ControlParent
{
  public:
    ~CGUI2TextBoxBase() override;
    void release() override;
    void paint(const GUI2Quad& clip, CGUI2Canvas& target, const xVec2& offset) override;
    GUI2_CRTL_HNALDE_EVENT onMouseMove(const xVec2& pos, const GUI2Quad& clip, const xVec2& offset) override;
    GUI2_CRTL_HNALDE_EVENT onMouseButtonDown(const xVec2& pos, int button, const GUI2Quad& clip,
                                             const xVec2& offset) override;
    GUI2_CRTL_HNALDE_EVENT onMouseButtonUp(const xVec2& pos, int button, const GUI2Quad& clip,
                                           const xVec2& offset) override;
    GUI2_CRTL_HNALDE_EVENT onMouseButtonDouble(const xVec2& pos, int button, const GUI2Quad& clip,
                                               const xVec2& offset) override;
    GUI2_CRTL_HNALDE_EVENT onMouseWheel(const xVec2& pos, int notches, const GUI2Quad& clip,
                                        const xVec2& offset) override;
    GUI2_CRTL_HNALDE_EVENT onMouseHWheel(const xVec2& pos, int notches, const GUI2Quad& clip,
                                         const xVec2& offset) override;
    GUI2_CRTL_HNALDE_EVENT onMouseLeft() override;
    GUI2_CRTL_HNALDE_EVENT onKeyDown(wchar_t key) override;
    GUI2_CRTL_HNALDE_EVENT onKeyUp(wchar_t key) override;
    GUI2_CRTL_HNALDE_EVENT onKeyChar(wchar_t character) override;
    void rebuildStyles() override;
    void update(float dt) override;
    void setPosition(const xVec2& position) override;
    // Re-wraps when the text area's width changed.
    void setDimmensions(const xVec2& size) override;
    void onFocusChange(bool focused) override;
    void fireEvents() override;

    // Stored; nothing reads them.
    void SetBorderWidth(int width) { m_nBorderWidth = width; }
    void SetSpacing(int spacing) { m_nSpacing = spacing; }

    CGUI2ScrollBar* getScrollBar() const;
    int getScrollPosition() const { return m_nScroll; }
    int getVisibleLines() const { return m_nVisibleLines; }
    int getLineStep() const { return m_Template.getFontVerticalStep(); }
    const GUI2Rect& getTextArea() const { return m_TextArea; }
    // The caret's place in the text area (pixels) from the last lookup.
    int getCaretX() const { return m_nCaretX; }
    int getCaretY() const { return m_nCaretY; }
    bool getCaretVisible() const { return m_bCaretVisible; }
    // Drawn at the last paint when this is true.
    virtual bool caretShown() const = 0;
    const CGUI2Canvas& getTextLayer() const { return m_TextLayer; }

    GUI2ClickEvent m_onBox; // drained by fireEvents; the box never raises it

  protected:
    // The text template takes the font (name or file) at size.
    CGUI2TextBoxBase(CGUI2Manager* manager, const char* font, int size);

    // The model's side.
    virtual void splitLines() = 0;
    // Draws the lines that meet the text area's pixel rows rows.x..rows.y
    // into the text layer.
    virtual void paintArea(const xVec2& rows) = 0;
    // Paint steps that differ between the models: a full redraw starts, the
    // layer moved by delta pixels, the strip after a move was drawn, and the
    // caret lookup before drawing (redrewAll: this paint drew every line).
    virtual void onFullRedraw() = 0;
    virtual void onLayerScrolled(int delta) = 0;
    virtual void afterStrip() {}
    virtual void locateCaret(bool redrewAll) = 0;
    // The newer box hands the target back to the manager after its
    // background.
    virtual bool relockAfterBackground() const { return false; }

    virtual bool hasSelection() const = 0;
    // anchor := caret.
    virtual void collapseSelection() = 0;
    virtual void deleteSelection() = 0;
    // The caret to the text point (x, y) (pixels from the text area's top
    // left, view-relative): a click or a selecting drag.
    virtual void placeCaret(int x, int y) = 0;
    virtual bool moveCaret(bool right) = 0;
    // Inserts ch at the caret and moves it past when the model says so.
    virtual void typeChar(wchar_t ch) = 0;
    virtual void typeTab() = 0;
    virtual void typeReturn() = 0;
    virtual void deleteForward() = 0;
    virtual void deleteBackward() = 0;
    virtual void keyHomeEnd(bool home, bool shift) = 0;
    virtual void selectAll() = 0;
    // The selection as clipboard text.
    virtual std::wstring selectedText() const = 0;
    virtual void insertPasted(const wchar_t* text, int length) = 0;

    bool scrollText(CGUI2Control* sender, int position);
    bool dropScroll(CGUI2Control* sender, int position);
    void ResetCaretBlink();
    void CopyToClipboard();
    void PasteFromClipboard();
    // Draws chars [from, to) of text at (x, y) of the text layer, clipped to
    // the rows and the span's x range; selected picks the selection colour.
    void drawSpan(CGUI2Text& text, int from, int to, float x, float y, const GUI2Quad& rows, bool selected);
    static bool keyDown(int vk);
    // Opens the "Draw" scope inside the current one and leaves it paused.
    void openDrawScope();

    // Canvases: the text layer and its scroll copy (render targets), the
    // three looks, and the 1 x 1 colours.
    CGUI2Canvas m_TextLayer;
    CGUI2Canvas m_ScrollCopy;
    CGUI2Canvas m_Looks[3]; // idle, hoover, focus
    CGUI2Canvas m_CaretColour;
    CGUI2Canvas m_TextColour;
    CGUI2Canvas m_TextBackground;
    CGUI2Canvas m_SelectionFocus;
    CGUI2Canvas m_SelectionIdle;
    float m_fTransition[3];
    int m_nRequestedLook; // 0: by focus, 1: hoover, other: focus
    bool m_bHover;
    int m_nPrevLook;
    int m_nLook;
    bool m_bFullRedraw;
    bool m_bScrollRepaint;
    float m_fFade;
    int m_nBorderWidth;
    int m_nSpacing;
    double m_fBlinkPeriod;
    double m_fBlinkClock;
    bool m_bCaretVisible;
    bool m_bSelecting;
    int m_nVisibleLines;
    int m_nScroll;
    int m_nPaintedScroll;
    bool m_bReanchor;
    CGUI2Text m_Template;
    GUI2Rect m_TextArea;
    int m_nCaretY;
    int m_nCaretX;
    bool m_bCaretLocate;
    // The "Draw" scope of the render monitor, resumed around each text draw.
    void* m_pDrawScope;
};

// The first box: paragraphs of words (a word is a run of characters with
// its trailing spaces and tabs, each with its own CGUI2Text and cached
// width), wrapped into visual lines, a long word broken by pixels. It has
// no paragraph until setText gives it one. Clipboard text joins paragraphs
// with LF.
class QUENLO_API CGUI2TextBox : public CGUI2TextBoxBase
{
  public:
    static CGUI2TextBox* create(CGUI2Manager* manager);
    ~CGUI2TextBox() override;
    void release() override;

    // Appends the text as new paragraphs ('\n' breaks; '\r' is a character).
    void setText(const wchar_t* text);
    // Every character in order with no separator between paragraphs,
    // terminated, cut to size - 1 characters.
    void GetText(wchar_t* buffer, int size) const;
    int GetTextLength() const;
    void removeAll();
    // Changes nothing.
    void ClearText() {}
    bool caretShown() const override { return m_bCaretFound; }

    struct Position
    {
        int paragraph, word, character;
    };
    int getParagraphCount() const { return m_Paragraphs.count; }
    int getWordCount(int paragraph) const;
    // A word's characters (not terminated) and their count.
    int getWord(int paragraph, int word, const wchar_t** chars) const;
    int getLineCount() const { return m_Lines.count; }
    const Position& getCaret() const { return m_Caret; }
    const Position& getAnchor() const { return m_Anchor; }
    void setCaret(const Position& caret, const Position& anchor);

  protected:
    explicit CGUI2TextBox(CGUI2Manager* manager);

    struct Word
    {
        CGUI2Text text;
        GrowArray<wchar_t> chars;
        int width; // -1: stale
        int endLine;
        explicit Word(const CGUI2Text* font) : text(font), width(-1), endLine(0) {}
    };
    struct Paragraph
    {
        GrowArray<Word*> words;
        int firstLine;
        int lineCount;
    };
    struct VisualLine
    {
        int paragraph;
        int firstWord;
        int wordCount;
        int startChar;
    };

    void splitLines() override;
    void paintArea(const xVec2& rows) override;
    void onFullRedraw() override;
    void onLayerScrolled(int delta) override;
    void afterStrip() override;
    void locateCaret(bool redrewAll) override;
    bool hasSelection() const override;
    void collapseSelection() override { m_Anchor = m_Caret; }
    void deleteSelection() override { DeleteSelectionText(); }
    void placeCaret(int x, int y) override;
    bool moveCaret(bool right) override;
    void typeChar(wchar_t ch) override;
    void typeTab() override;
    void typeReturn() override;
    void deleteForward() override;
    void deleteBackward() override;
    void keyHomeEnd(bool, bool) override { ResetCaretBlink(); }
    void selectAll() override {}
    std::wstring selectedText() const override;
    void insertPasted(const wchar_t* text, int length) override;

    bool insertChar(int p, int w, int c, wchar_t ch, bool noWrap);
    void insertString(int p, int w, int c, const wchar_t* text, int length);
    void removeString(Position start, Position end);
    void removeChar(Position& at);
    void DeleteSelectionText();
    void getSelection(Position& start, Position& end) const;
    bool moveLeft();
    bool moveRight();
    bool locatePosition(int x, int y, Position* out);
    Word* newWord();
    void deleteWord(Word* w);
    void deleteParagraph(Paragraph* p);
    // Cuts a word to its first keep characters.
    void cutWord(Word* w, int keep);
    void refill(Word* w, wchar_t previous);
    // The x of the caret's character within its word.
    int caretWordX();
    // Whether line l (of its paragraph) shows character c of word w.
    bool lineHolds(int line, int w, int c) const;
    // The x at which word w starts on visual line l.
    int wordXOnLine(int line, int w);
    void clearText();

    GrowArray<Paragraph*> m_Paragraphs;
    GrowArray<VisualLine> m_Lines;
    Position m_Caret;
    Position m_Anchor;
    int m_nScrollAnchorParagraph;
    int m_nScrollAnchorOffset;
    bool m_bCaretFound;
};
