/*
 * Reads a tree out of the flat item list by comparing outline levels; no parent links are stored,
 * so the order of the items matters. Searches for super-items scan backwards and counts of
 * sub-items scan forwards. Visibility follows from the expanded flags, either for one item or for
 * the whole list in one pass, and the two must agree.
 */
#include "interface/OutlineListView.h"

#include <cstdint>

#include "interface/Display.h"

namespace zyl {

OutlineListView::OutlineListView(Rect frame, const char* name, ListViewType type,
                                 uint32_t resizingMode, uint32_t flags)
    : ListView(frame, name, type, resizingMode, flags)
{
}

OutlineListView::~OutlineListView() = default;

ListItem* OutlineListView::Superitem(const ListItem* item) const
{
    const int32_t index = IndexOf(item);
    if (index < 0)
        return nullptr;
    const uint32_t level = item->OutlineLevel();
    // With levels 0, 1, 2, 1, the search from the last item passes the levels 2 and 1 and returns
    // the first item.
    for (int32_t i = index - 1; i >= 0; --i) {
        ListItem* above = ItemAt(i);
        if (above->OutlineLevel() < level)
            return above;
    }
    return nullptr;
}

void OutlineListView::Expand(ListItem* item)
{
    // Null and items that are not in this list are ignored.
    if (item && IndexOf(item) >= 0)
        item->SetExpanded(true);
}

void OutlineListView::Collapse(ListItem* item)
{
    if (item && IndexOf(item) >= 0)
        item->SetExpanded(false);
}

bool OutlineListView::IsExpanded(int32_t index) const
{
    const ListItem* item = ItemAt(index);
    return item && item->IsExpanded();
}

int32_t OutlineListView::CountItemsUnder(const ListItem* item, bool oneLevelOnly) const
{
    const int32_t index = IndexOf(item);
    if (index < 0)
        return 0;
    const uint32_t level = item->OutlineLevel();
    int32_t count = 0;
    for (int32_t i = index + 1; i < CountItems(); ++i) {
        const uint32_t l = ItemAt(i)->OutlineLevel();
        // The first item at the same or a lower level ends the subtree.
        if (l <= level)
            break;
        // One level means exactly level + 1: under the first of levels 0, 2, 1 this counts one
        // item, not two.
        if (!oneLevelOnly || l == level + 1)
            ++count;
    }
    return count;
}

bool OutlineListView::IsItemVisible(int32_t index) const
{
    const ListItem* item = ItemAt(index);
    if (!item)
        return false;
    // Shown when every super-item up the chain is expanded.
    uint32_t level = item->OutlineLevel();
    // Lowering the level at each super-item makes the scan skip that one's siblings and their
    // sub-items. It stops at level 0, which has nothing above it.
    for (int32_t i = index - 1; i >= 0 && level > 0; --i) {
        const ListItem* above = ItemAt(i);
        if (above->OutlineLevel() < level) {
            if (!above->IsExpanded())
                return false;
            level = above->OutlineLevel();
        }
    }
    return true;
}

void OutlineListView::UserExpand(int32_t index, bool expanded)
{
    if (ListItem* item = ItemAt(index))
        item->SetExpanded(expanded);
}

std::vector<bool> OutlineListView::VisibleItems() const
{
    // One pass: below a collapsed (or hidden) item at level L, every item deeper than L is
    // hidden until the outline comes back up to L.
    constexpr uint32_t kNone = UINT32_MAX;
    std::vector<bool> visible(static_cast<size_t>(CountItems()), false);
    uint32_t hiddenBelow = kNone;
    for (int32_t i = 0; i < CountItems(); ++i) {
        const ListItem* item = ItemAt(i);
        const uint32_t level = item->OutlineLevel();
        // Tested before visibility is set, because an item at the collapsed item's own level is
        // shown again.
        if (hiddenBelow != kNone && level <= hiddenBelow)
            hiddenBelow = kNone;
        visible[size_t(i)] = hiddenBelow == kNone;
        // Hidden items leave hiddenBelow alone, so the outermost collapsed item governs. Levels 0,
        // 1, 2, 0 with the first collapsed give shown, hidden, hidden, shown.
        if (visible[size_t(i)] && !item->IsExpanded())
            hiddenBelow = level;
    }
    return visible;
}

void OutlineListView::FillDisplayState(ViewState* state) const
{
    ListView::FillDisplayState(state);  // with VisibleItems' one pass
    // Set after the base call, so that this kind is the one that stands.
    state->kind = ViewKind::kOutlineList;
}

}  // namespace zyl
