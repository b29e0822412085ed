// A single-selection list of items (owned). Indexes count every item of the list, whether it is
// shown or not (an outline list hides the sub-items of collapsed items). A double-click or Enter
// on an item (input from the display) selects it and calls Invoke in the window's thread.
//
// Scripting suite "suite/vnd.Zyl-list-view":
//   "Item"       PCNT direct: the number of items;
//                PGET index / reverse index: the item's text;
//                index / reverse index followed by one of the item properties below: that one;
//   "Text", "Level", "Expanded"   item properties: PGET, only below an "Item" specifier
//                (the item's text, its outline level as int32, its expanded state as bool);
//   "Selection"  PGET: the selected index or -1; PSET (int32): selects that item.
#pragma once

#include <chrono>
#include <string>
#include <vector>

#include "interface/Invoker.h"
#include "interface/ListItem.h"
#include "interface/View.h"
#include "messaging/ScriptSuite.h"

namespace zyl {

class ListView : public Scripted<ListView, View>, public Invoker {
public:
    ListView(Rect frame, const char* name, ListViewType type = kSingleSelectionList,
             uint32_t resizingMode = kFollowLeftTop,
             uint32_t flags = kWillDraw | kFrameEvents | kNavigable);
    // Deletes the items and the invocation message.
    ~ListView() override;

    ListViewType ListType() const { return fType; }

    // Appends `item` (owned from then on); false for nullptr or an item of another list.
    bool AddItem(ListItem* item);
    bool AddItem(ListItem* item, int32_t index);
    // Takes the item out; the caller owns it. nullptr for a bad index.
    ListItem* RemoveItem(int32_t index);
    // Deletes every item.
    void MakeEmpty();
    int32_t CountItems() const { return int32_t(fItems.size()); }
    ListItem* ItemAt(int32_t index) const;
    int32_t IndexOf(const ListItem* item) const;
    bool IsEmpty() const { return fItems.empty(); }

    // The index of the selected item, or -1 (`n` > 0 always gives -1: one selection at most).
    int32_t CurrentSelection(int32_t n = 0) const;
    // Selects item `index` alone; -1 or a bad index deselects all.
    void Select(int32_t index);
    void DeselectAll();
    bool IsItemSelected(int32_t index) const;

    // The message Invoke sends by default; owned. Same as Invoker::SetMessage.
    void SetInvocationMessage(Message* message) { SetMessage(message); }
    Message* InvocationMessage() const { return GetMessage(); }

    // The default invocation: posts a copy of `msg`, or of the invocation message, with
    // "index" (int32, the current selection) and "when" (8 bytes of type 'LLNG': microseconds
    // since the epoch) added, to the target (the window by default). kErrBadValue when there
    // is no message to send; else the delivery status.
    [[nodiscard]] status_t Invoke(Message* msg = nullptr) override;

    // True for items shown on screen: all, here; outline lists hide those under collapsed items.
    virtual bool IsItemVisible(int32_t index) const;
    // IsItemVisible of every item, in one pass over the list (asking IsItemVisible item by
    // item costs an outline list a scan back over the siblings for each).
    virtual std::vector<bool> VisibleItems() const;

protected:
    Handler* DefaultTarget() const override;
    void FillDisplayState(ViewState* state) const override;

private:
    // The list-view suite: the table its scripting methods read.
    static const ScriptSuite<ListView>& Suite();
    friend class Scripted<ListView, View>;

    friend class ListItem;
    friend class Window;
    void ItemChanged();
    // Input from the display.
    void UserSelect(int32_t index);
    void UserInvoke(int32_t index);
    virtual void UserExpand(int32_t index, bool expanded);
    // Type-ahead: the characters typed within kTypeAheadPause of one another make a prefix,
    // and the selection moves to the next shown item whose text begins with it (letters of
    // either case alike). Typing one letter again and again steps through the items that
    // begin with it.
    void UserTyped(const std::string& text);
    int32_t FindTyped(const std::string& prefix, int32_t from) const;

    ListViewType fType;
    std::vector<ListItem*> fItems;
    int32_t fSelection = -1;
    // A pause longer than this starts a new type-ahead prefix, as in most desktop lists.
    static constexpr std::chrono::milliseconds kTypeAheadPause{1000};
    std::string fTyped;
    std::chrono::steady_clock::time_point fLastTyped;
};

}  // namespace zyl
