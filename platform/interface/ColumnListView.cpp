/*
 * Shows an outline list in columns by packing each item's cells into one tab-separated text, and
 * runs one in-place editor at a time. The user's actions arrive through UserExpand and UserEdited,
 * which change the list first and then invoke a copy of the matching message with the details
 * added. The editor is open exactly while fEditing holds an index of 0 or more; FillDisplayState
 * passes that state, the columns and the expander flags to the display.
 */
#include "interface/ColumnListView.h"

#include <utility>

#include "messaging/Looper.h"
#include "messaging/Message.h"

namespace zyl {

ColumnItem::ColumnItem(const std::vector<std::string>& cells, uint32_t outlineLevel, bool expanded)
    : StringItem(JoinCells(cells).c_str(), outlineLevel, expanded)
{
}

std::string ColumnItem::JoinCells(const std::vector<std::string>& cells)
{
    std::string text;
    for (size_t i = 0; i < cells.size(); ++i) {
        if (i > 0)
            text += '\t';
        // A separator inside a cell would shift the later cells: "a\tb" and "c" are stored as "a
        // b\tc", which splits back into two cells, not three.
        for (char c : cells[i])
            text += (c == '\t' || c == '\n' || c == '\r') ? ' ' : c;
    }
    return text;
}

std::vector<std::string> ColumnItem::SplitCells(const std::string& text)
{
    // Starting with one cell makes n tabs give n + 1 cells, so "x\t" yields "x" and an empty cell.
    std::vector<std::string> cells(1);
    for (char c : text) {
        if (c == '\t')
            cells.emplace_back();
        else
            cells.back() += c;
    }
    return cells;
}

void ColumnItem::SetExpandable(bool expandable)
{
    if (fExpandable == expandable)
        return;
    fExpandable = expandable;
    Changed();
}

ColumnListView::ColumnListView(Rect frame, const char* name, uint32_t resizingMode, uint32_t flags)
    : OutlineListView(frame, name, kSingleSelectionList, resizingMode, flags)
{
}

ColumnListView::~ColumnListView()
{
    delete fExpansionMessage;
    delete fEditMessage;
}

void ColumnListView::SetColumns(std::vector<DisplayColumn> columns)
{
    fColumns = std::move(columns);
    Invalidate();
}

void ColumnListView::SetExpansionMessage(Message* message)
{
    delete fExpansionMessage;
    fExpansionMessage = message;
}

void ColumnListView::SetEditColumn(int32_t column)
{
    // Every negative column is stored as -1. Changing from one valid column to another leaves an
    // open editor on its item, now shown in the new column.
    fEditColumn = column < 0 ? -1 : column;
    if (fEditColumn < 0)
        StopEditing();
    Invalidate();
}

void ColumnListView::SetEditMessage(Message* message)
{
    delete fEditMessage;
    fEditMessage = message;
}

bool ColumnListView::StartEditing(int32_t index, const std::string& text)
{
    // Both checks come before any change, so a refused call leaves the selection and an editor
    // already open as they were. A successful call replaces an open editor without delivering a
    // message for it.
    if (fEditColumn < 0 || ItemAt(index) == nullptr)
        return false;
    Select(index);
    fEditing = index;
    fEditText = text;
    Invalidate();
    return true;
}

void ColumnListView::StopEditing()
{
    if (fEditing < 0)
        return;
    fEditing = -1;
    fEditText.clear();
    Invalidate();
}

void ColumnListView::UserEdited(int32_t index, const std::string& text, bool commit)
{
    if (index < 0 || index != fEditing)
        return;  // an editor closed after the program closed or moved it
    // Copied first because StopEditing clears fEditText. If the editor opened with "10" and the
    // user typed "12", Enter delivers "12" and Escape delivers "10".
    const std::string opened = fEditText;
    StopEditing();
    if (fEditMessage == nullptr)
        return;
    Message copy(*fEditMessage);
    if (copy.AddInt32("index", index) != kOk ||
        copy.AddString("text", commit ? text : opened) != kOk ||
        copy.AddBool("cancelled", !commit) != kOk)
        return;
    // A target too busy to take it loses the user's edit, as for a click.
    (void)Invoke(&copy);
}

void ColumnListView::UserExpand(int32_t index, bool expanded)
{
    ListItem* item = ItemAt(index);
    if (item == nullptr)
        return;
    // The item takes its new state even when no message is set, and before the message goes out.
    item->SetExpanded(expanded);
    if (fExpansionMessage == nullptr)
        return;
    Message copy(*fExpansionMessage);
    if (copy.AddInt32("index", index) != kOk || copy.AddBool("expanded", expanded) != kOk)
        return;
    // A target too busy to take it loses the user's action, as for a click.
    (void)Invoke(&copy);
}

void ColumnListView::FillDisplayState(ViewState* state) const
{
    OutlineListView::FillDisplayState(state);
    state->kind = ViewKind::kColumnList;
    state->columns = fColumns;
    // The base call has filled the items, and index i must name the same item in both lists. An
    // item that is not a ColumnItem gets no early expander.
    for (int32_t i = 0; i < CountItems() && size_t(i) < state->items.size(); ++i) {
        const auto* item = dynamic_cast<const ColumnItem*>(ItemAt(i));
        state->items[size_t(i)].expandable = item != nullptr && item->IsExpandable();
    }
    // An editor on an item that has gone is not shown.
    if (fEditing >= 0 && fEditing < CountItems()) {
        state->editItem = fEditing;
        state->editColumn = fEditColumn;
        state->editText = fEditText;
    }
}

}  // namespace zyl
