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

protected:
    void FillDisplayState(ViewState* state) const override;

private:
    void UserExpand(int32_t index, bool expanded) override;

    std::vector<DisplayColumn> fColumns;
    Message* fExpansionMessage = nullptr;
};

}  // namespace zyl
