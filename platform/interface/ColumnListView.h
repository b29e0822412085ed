// An outline list shown in columns under headings: each item's text holds its cells separated
// by tabs ("Name\tview\t3"), the first cell in the outline's indentation. The same view is
// the toolkit's table (every item at level 0): the Inspector's tree and its property table
// are both column lists.
//
// An item may be expandable before its sub-items exist (ColumnItem::SetExpandable), so that a
// program can fill an outline lazily: when the user expands or collapses an item, the list
// takes the new state and then delivers a copy of its expansion message, with "index"
// (int32) and "expanded" (bool) added, to its target (the window by default).
//
// One column may be edited in place (SetEditColumn): the program opens the editor on an item's
// cell in it (StartEditing, say when the user invokes the item) with the text to edit. The
// user ends it with Enter, which closes it and delivers a copy of the edit message with
// "index" (int32), "text" (the edited text) and "cancelled" (false), or with Escape (or by
// leaving it for another view), which closes it and delivers the message with "cancelled" true
// and the text it opened with. The program decides what the text means; the cell keeps
// showing the item's own text.
//
// Threading: as for every view (the window's thread once the window is shown).
#pragma once

#include <string>
#include <vector>

#include "interface/Display.h"
#include "interface/ListItem.h"
#include "interface/OutlineListView.h"

namespace zyl {

// An item of a column list: a text of cells and whether to show an expander.
class ColumnItem : public StringItem {
public:
    ColumnItem(const std::vector<std::string>& cells, uint32_t outlineLevel = 0,
               bool expanded = false);
    // The cells joined with tabs; a tab or line break inside a cell becomes a space.
    static std::string JoinCells(const std::vector<std::string>& cells);
    // The cells of an item's text; an empty text has one empty cell.
    static std::vector<std::string> SplitCells(const std::string& text);

    void SetExpandable(bool expandable);
    bool IsExpandable() const { return fExpandable; }

private:
    bool fExpandable = false;
};

class ColumnListView : public OutlineListView {
public:
    ColumnListView(Rect frame, const char* name, uint32_t resizingMode = kFollowLeftTop,
                   uint32_t flags = kWillDraw | kFrameEvents | kNavigable);
    ~ColumnListView() override;

    void SetColumns(std::vector<DisplayColumn> columns);
    const std::vector<DisplayColumn>& Columns() const { return fColumns; }

    // The message delivered after the user expands or collapses an item; owned. Null (the
    // default) delivers nothing.
    void SetExpansionMessage(Message* message);

    // The column whose cells may be edited in place; -1 (the default) for none.
    void SetEditColumn(int32_t column);
    int32_t EditColumn() const { return fEditColumn; }
    // The message delivered when the user ends an edit; owned. Null delivers nothing.
    void SetEditMessage(Message* message);
    // Opens the editor on item `index`'s cell of the edit column, holding `text`, and selects
    // the item. False (and nothing opened) without an edit column or for a bad index.
    bool StartEditing(int32_t index, const std::string& text);
    // Closes the editor, delivering nothing.
    void StopEditing();
    // The item whose cell is being edited, or -1.
    int32_t EditingIndex() const { return fEditing; }

    // Input from the display: the editor on item `index` closed, with Enter (`commit`) and
    // `text`, or with Escape. An end for an item no longer being edited is dropped.
    void UserEdited(int32_t index, const std::string& text, bool commit);

protected:
    void FillDisplayState(ViewState* state) const override;

private:
    void UserExpand(int32_t index, bool expanded) override;

    std::vector<DisplayColumn> fColumns;
    Message* fExpansionMessage = nullptr;
    int32_t fEditColumn = -1;
    Message* fEditMessage = nullptr;
    int32_t fEditing = -1;
    std::string fEditText;
};

}  // namespace zyl
