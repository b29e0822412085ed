// A list view whose items form an outline by their levels: the items that follow an item with
// a higher level are its sub-items, shown only while it and all its super-items are expanded.
#pragma once

#include "interface/ListView.h"

namespace zyl {

class OutlineListView : public ListView {
public:
    OutlineListView(Rect frame, const char* name, ListViewType type = kSingleSelectionList,
                    uint32_t resizingMode = kFollowLeftTop,
                    uint32_t flags = kWillDraw | kFrameEvents | kNavigable);
    ~OutlineListView() override;

    // The nearest item above `item` with a lower outline level, or nullptr.
    ListItem* Superitem(const ListItem* item) const;
    void Expand(ListItem* item);
    void Collapse(ListItem* item);
    bool IsExpanded(int32_t index) const;
    // The number of sub-items of `item` (every deeper level), shown or not.
    int32_t CountItemsUnder(const ListItem* item, bool oneLevelOnly) const;

    bool IsItemVisible(int32_t index) const override;
    std::vector<bool> VisibleItems() const override;

protected:
    void FillDisplayState(ViewState* state) const override;

private:
    void UserExpand(int32_t index, bool expanded) override;
};

}  // namespace zyl
