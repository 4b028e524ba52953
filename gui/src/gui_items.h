// Item lists of combo and list boxes: owned copies of texts, their order,
// and the rows of a scrolled list drawn in a box.
#pragma once

#include "GUIArray.h"
#include "gui_painter.h"

// Inserts a copy of text (cut to 259 characters) before index, or at the
// end for an index outside the list. Returns its index or -1.
int AddItemCopy(CArray<wchar_t*>& items, const wchar_t* text, int index);

// The toolkit's order of item texts: runs of digits compare by value, the
// rest case-insensitively, then exactly.
bool ItemLess(const wchar_t* a, const wchar_t* b);

// Sorts the items in that order (or its reverse), keeping *selected on the
// same item.
void SortItemList(CArray<wchar_t*>& items, bool ascending, int* selected);

// Draws rows first .. first + rows - 1 of the items in box (one rowHeight
// each), the selected one highlighted.
void RenderItemRows(CGUIPainter& painter, const CArray<wchar_t*>& items, const RECT& box, int first, int rows,
                    int rowHeight, int selected, D3DCOLOR colour, const wchar_t* font, int size);
