// Items of list views. An item has an outline level (0 at the top) and an expanded state:
// in an outline list, the items below an item with a higher level are its sub-items, shown
// only while it is expanded. A list owns its items.
#pragma once

#include <cstdint>
#include <string>

namespace zyl {

class ListView;

class ListItem {
public:
    explicit ListItem(uint32_t outlineLevel = 0, bool expanded = true);
    virtual ~ListItem();
    ListItem(const ListItem&) = delete;
    ListItem& operator=(const ListItem&) = delete;

    uint32_t OutlineLevel() const { return fLevel; }
    bool IsExpanded() const { return fExpanded; }
    void SetExpanded(bool expanded);
    bool IsSelected() const { return fSelected; }

    // The text shown for the item; the base shows none.
    virtual const char* Text() const { return ""; }

    // The list the item is in, or nullptr.
    ListView* Owner() const { return fOwner; }

protected:
    // Tells the owning list that the item's look changed.
    void Changed();

private:
    friend class ListView;
    uint32_t fLevel;
    bool fExpanded;
    bool fSelected = false;
    ListView* fOwner = nullptr;
};

// An item that shows a text, of which it keeps its own copy.
class StringItem : public ListItem {
public:
    explicit StringItem(const char* text, uint32_t outlineLevel = 0, bool expanded = true);
    ~StringItem() override;

    void SetText(const char* text);
    const char* Text() const override { return fText.c_str(); }

private:
    std::string fText;
};

}  // namespace zyl
