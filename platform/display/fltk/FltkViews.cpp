#include "FltkViews.h"

#include "FltkColumns.h"
#include "FltkSplit.h"

#include <algorithm>
#include <cstdlib>
#include <deque>
#include <string>
#include <utility>
#include <vector>

#include <FL/Fl.H>
#include <FL/Fl_Box.H>
#include <FL/Fl_Button.H>
#include <FL/Fl_Group.H>
#include <FL/Fl_Input.H>
#include <FL/Fl_Menu_Button.H>
#include <FL/Fl_Menu_Item.H>
#include <FL/Fl_Scrollbar.H>
#include <FL/Fl_Text_Buffer.H>
#include <FL/Fl_Text_Display.H>
#include <FL/Fl_Text_Editor.H>
#include <FL/Fl_Tree.H>
#include <FL/Fl_Tree_Item.H>
#include <FL/Fl_Window.H>

#include "FltkDisplay.h"
#include "FltkWidgets.h"
#include "FltkWindow.h"

namespace zyl::fltk {

namespace {

// A user's edits not yet confirmed by the model; more than this many in flight means the model
// has stopped answering them, and the oldest are forgotten.
constexpr size_t kMaxUnconfirmedEdits = 256;

// Texts (or selections) the screen has sent to the model and that the model has not yet sent
// back. When a state arrives that holds one of them, it is the model catching up with the
// user, who may already be further on: the widget is left alone. Any other value comes from
// the model itself and is shown.
template <class T>
class EchoFilter {
public:
    void Sent(const T& value)
    {
        fSent.push_back(value);
        if (fSent.size() > kMaxUnconfirmedEdits)
            fSent.pop_front();
    }
    // True if `value` is the echo of something sent (the entries up to it are dropped).
    bool IsEcho(const T& value)
    {
        auto it = std::find(fSent.begin(), fSent.end(), value);
        if (it == fSent.end()) {
            fSent.clear();
            return false;
        }
        fSent.erase(fSent.begin(), it + 1);
        return true;
    }

private:
    std::deque<T> fSent;
};

Fl_Color ViewColorOf(const ViewState& state)
{
    return ToFlColor(state.viewColor.red, state.viewColor.green, state.viewColor.blue);
}

// What shows behind a control or a box: its parent's colour (the window's grey at the top).
Fl_Color BackgroundOf(const ViewState* parent)
{
    return parent ? ViewColorOf(*parent) : FL_BACKGROUND_COLOR;
}

void SetLabel(Fl_Widget* widget, const std::string& text)
{
    const char* now = widget->label();
    if (now != nullptr && text == now)
        return;
    widget->copy_label(text.c_str());
}

void SetActive(Fl_Widget* widget, bool enabled)
{
    if (enabled && !widget->active())
        widget->activate();
    else if (!enabled && widget->active())
        widget->deactivate();
}

void SetColor(Fl_Widget* widget, Fl_Color color)
{
    if (color == widget->color())
        return;
    widget->color(color);
    widget->redraw();
}

// The width of a text in the toolkit's face.
double TextWidth(const std::string& text)
{
    fl_font(kTextFont, kTextSize);
    return fl_width(text.c_str());
}

// A text shown cut has its full text as the widget's tooltip.
void SetCutTooltip(Fl_Widget* widget, const std::string& full, bool cut)
{
    const char* now = widget->tooltip();
    if (!cut) {
        if (now != nullptr)
            widget->tooltip(nullptr);
        return;
    }
    if (now == nullptr || full != now)
        widget->copy_tooltip(full.c_str());
}

// The box of a border style; `fancy` is the one drawn for kFancyBorder.
Fl_Boxtype BorderBox(BorderStyle border, Fl_Boxtype fancy)
{
    return border == kFancyBorder ? fancy : border == kPlainBorder ? FL_BORDER_BOX : FL_FLAT_BOX;
}

// A new widget in the toolkit's text style, in no group yet (FLTK would add it to the current
// group, and a group makes itself the current one when it is made).
template <class W, class... Args>
W* NewWidget(Args... args)
{
    Fl_Group::current(nullptr);
    auto* widget = new W(args...);
    Fl_Group::current(nullptr);
    widget->labeltype(kLiteralLabel);
    widget->labelfont(kTextFont);
    widget->labelsize(kTextSize);
    if constexpr (requires { widget->textsize(kTextSize); }) {
        widget->textfont(kTextFont);  // inputs, menus and text displays
        widget->textsize(kTextSize);
    }
    return widget;
}

// A group that leaves its children where they are put: FLTK's proportional layout is off.
Fl_Group* NewGroup()
{
    Fl_Group* group = NewFixedGroup();
    group->labeltype(kLiteralLabel);
    group->labelfont(kTextFont);
    group->labelsize(kTextSize);
    return group;
}

// A widget that tells the model when the user gives it the keyboard focus.
template <class Base>
class Focusing : public Base {
public:
    template <class... Args>
    explicit Focusing(ViewRecord* record, Args... args) : Base(args...), fRecord(record)
    {
    }
    int handle(int event) override
    {
        int used = Base::handle(event);
        if (event == FL_FOCUS && used)
            fRecord->UserFocused();
        return used;
    }

protected:
    ViewRecord* fRecord;
};

// ---------------------------------------------------------------------------------------
// Views that hold children (plain views, boxes, scroll views): a group with a box and a colour.

class GroupRecord : public ViewRecord {
public:
    GroupRecord(FltkWindow* window, const ViewState& state) : ViewRecord(window, state)
    {
        fGroup = NewGroup();
        SetWidget(fGroup);
    }
    Fl_Group* ChildGroup() const override { return fGroup; }

protected:
    // Gives the group this box and colour, and redraws it if either changes.
    void Paint(Fl_Boxtype box, Fl_Color color)
    {
        if (box == fGroup->box() && color == fGroup->color())
            return;
        fGroup->box(box);
        fGroup->color(color);
        fGroup->redraw();
    }

    Fl_Group* fGroup;
};

// Plain views: a group filled with the view colour when the view draws.
class PlainRecord : public GroupRecord {
public:
    using GroupRecord::GroupRecord;

protected:
    void UpdateKind(const ViewState& state, const ViewState*, const ViewState*) override
    {
        Paint((state.flags & kWillDraw) ? FL_FLAT_BOX : FL_NO_BOX, ViewColorOf(state));
    }
};

// Boxes: a labelled border around their children, on the parent's colour.
class BoxRecord : public GroupRecord {
public:
    BoxRecord(FltkWindow* window, const ViewState& state) : GroupRecord(window, state)
    {
        fGroup->align(FL_ALIGN_TOP_LEFT | FL_ALIGN_INSIDE | FL_ALIGN_CLIP);
    }

protected:
    void UpdateKind(const ViewState& state, const ViewState* old, const ViewState* parent) override
    {
        Paint(BorderBox(state.border, FL_ENGRAVED_BOX), BackgroundOf(parent));
        if (!old || state.label != old->label) {
            SetLabel(fGroup, state.label);
            fGroup->redraw();
        }
    }
};

// Scroll views: the border. The target inside draws the bars itself (its widget covers them).
class ScrollRecord : public GroupRecord {
public:
    using GroupRecord::GroupRecord;

protected:
    void UpdateKind(const ViewState& state, const ViewState*, const ViewState*) override
    {
        Paint(BorderBox(state.border, FL_THIN_DOWN_BOX), ViewColorOf(state));
    }
};

// ---------------------------------------------------------------------------------------
// Buttons: a click posts kClick; the model decides what it does.

// FLTK's button takes Space when it has the focus; Return (and the keypad's Enter) press it too.
class PushButton : public Focusing<Fl_Button> {
public:
    using Focusing<Fl_Button>::Focusing;
    int handle(int event) override
    {
        if (event == FL_KEYBOARD && Fl::focus() == this && active_r() &&
            (Fl::event_key() == FL_Enter || Fl::event_key() == FL_KP_Enter) &&
            (Fl::event_state() & (FL_SHIFT | FL_CTRL | FL_ALT | FL_META)) == 0) {
            do_callback();
            return 1;
        }
        return Focusing<Fl_Button>::handle(event);
    }
};

class ButtonRecord : public ViewRecord {
public:
    ButtonRecord(FltkWindow* window, const ViewState& state) : ViewRecord(window, state)
    {
        fButton = NewWidget<PushButton>(this, 0, 0, 1, 1);
        fButton->callback(&ButtonRecord::Clicked, this);
        SetWidget(fButton);
    }

protected:
    void UpdateKind(const ViewState& state, const ViewState*, const ViewState*) override
    {
        SetLabel(fButton, state.label);
        SetActive(fButton, state.enabled);
    }

private:
    static void Clicked(Fl_Widget*, void* data)
    {
        auto* self = static_cast<ButtonRecord*>(data);
        if (!self->ApplyingModel())
            self->PostInput(InputEvent::kClick);
    }

    Fl_Button* fButton;
};

// ---------------------------------------------------------------------------------------
// Labelled fields (text controls and menu fields): the label left of the divider, the field
// from the divider to the right edge, on the parent's colour.

// A field's label, drawn from the view's left edge up to the divider. FLTK would keep three
// pixels free on either side of a left-aligned label, which the divider has no room for.
class FieldLabel : public Fl_Box {
public:
    using Fl_Box::Fl_Box;

protected:
    void draw() override { draw_label(x(), y(), FieldLabelRoom(w()), h()); }
};

class FieldRecord : public ViewRecord {
public:
    FieldRecord(FltkWindow* window, const ViewState& state) : ViewRecord(window, state)
    {
        fGroup = NewGroup();
        fGroup->box(FL_FLAT_BOX);
        fLabel = NewWidget<FieldLabel>(0, 0, 1, 1);
        fLabel->box(FL_NO_BOX);
        fLabel->align(FL_ALIGN_LEFT | FL_ALIGN_INSIDE | FL_ALIGN_CLIP);
        fGroup->add(fLabel);
        SetWidget(fGroup);
    }

protected:
    // Adds the field widget; called once by the derived constructor.
    void SetField(Fl_Widget* field)
    {
        fField = field;
        fGroup->add(field);
    }
    Fl_Widget* Field() const { return fField; }

    void Place(int x, int y, int w, int h) override
    {
        fGroup->resize(x, y, w, h);
        int divider = ToPixel(State().divider);
        divider = std::clamp(divider, 0, w);
        fLabel->resize(x, y, divider, h);
        if (divider > 0)
            fLabel->show();
        else
            fLabel->hide();
        fField->resize(x + divider, y, w - divider, h);
        Refit();
    }

    // Fits the texts to their room again (after a change of size or text). The label's room
    // ends one pixel before the divider (FieldLabel draws so).
    virtual void Refit()
    {
        const std::string label = fLabel->label() ? fLabel->label() : "";
        SetCutTooltip(fLabel, label,
                      fLabel->visible() && TextWidth(label) > FieldLabelRoom(fLabel->w()));
    }

    void UpdateField(const ViewState& state, const ViewState* old, const ViewState* parent)
    {
        SetColor(fGroup, BackgroundOf(parent));
        if (!old || state.label != old->label) {
            SetLabel(fLabel, state.label);
            fGroup->redraw();
        }
        if (!old || state.divider != old->divider)
            Place(fGroup->x(), fGroup->y(), fGroup->w(), fGroup->h());
        else if (!old || state.label != old->label)
            Refit();
        SetActive(fLabel, state.enabled);
        SetActive(fField, state.enabled);
    }

private:
    Fl_Group* fGroup;
    FieldLabel* fLabel;
    Fl_Widget* fField = nullptr;
};

class TextControlRecord : public FieldRecord {
public:
    TextControlRecord(FltkWindow* window, const ViewState& state) : FieldRecord(window, state)
    {
        fInput = NewWidget<Focusing<Fl_Input>>(this, 0, 0, 1, 1);
        fInput->when(FL_WHEN_CHANGED);
        fInput->callback(&TextControlRecord::Changed, this);
        SetField(fInput);
    }
    void TakeFocus() override { fInput->take_focus(); }

protected:
    void UpdateKind(const ViewState& state, const ViewState* old, const ViewState* parent) override
    {
        UpdateField(state, old, parent);
        if (old && state.text == old->text)
            return;
        if (old && fEchoes.IsEcho(state.text))
            return;
        if (state.text != fInput->value()) {
            int position = std::min<int>(fInput->position(), int(state.text.size()));
            fInput->value(state.text.data(), int(state.text.size()));
            fInput->position(position);
        }
    }

private:
    static void Changed(Fl_Widget*, void* data)
    {
        auto* self = static_cast<TextControlRecord*>(data);
        if (self->ApplyingModel())
            return;
        std::string text(self->fInput->value(), size_t(self->fInput->size()));
        self->fEchoes.Sent(text);
        self->PostInput(InputEvent::kText, -1, false, text);
    }

    Fl_Input* fInput;
    EchoFilter<std::string> fEchoes;
};

class MenuFieldRecord;

// The pop-up field. Showing its menu runs a nested event loop; batches wait for it to end.
class PopUpField : public Focusing<Fl_Menu_Button> {
public:
    PopUpField(ViewRecord* record, FltkDisplay* display)
        : Focusing<Fl_Menu_Button>(record, 0, 0, 1, 1), fDisplay(display)
    {
    }
    int handle(int event) override
    {
        fDisplay->EnterNestedLoop();
        int used = Focusing<Fl_Menu_Button>::handle(event);
        fDisplay->LeaveNestedLoop();
        return used;
    }

protected:
    // FLTK's menu button draws the box and the arrow; the label is drawn here, so that a long
    // one ends where the arrow begins instead of running under it.
    void draw() override
    {
        const Fl_Labeltype type = labeltype();
        labeltype(FL_NO_LABEL);
        Focusing<Fl_Menu_Button>::draw();
        labeltype(type);
        draw_label(x() + Fl::box_dx(box()), y(), TextRoom(), h());
    }

public:
    // The width left for the text between the box's left edge and the arrow.
    int TextRoom() const { return MenuFieldTextRoom(w()); }

private:
    FltkDisplay* fDisplay;
};

class MenuFieldRecord : public FieldRecord {
public:
    MenuFieldRecord(FltkWindow* window, const ViewState& state) : FieldRecord(window, state)
    {
        fButton = NewWidget<PopUpField>(this, window->Display());
        fButton->align(FL_ALIGN_LEFT | FL_ALIGN_INSIDE | FL_ALIGN_CLIP);
        fButton->callback(&MenuFieldRecord::Chosen, this);
        SetField(fButton);
    }
    void TakeFocus() override { fButton->take_focus(); }

protected:
    void UpdateKind(const ViewState& state, const ViewState* old, const ViewState* parent) override
    {
        UpdateField(state, old, parent);
        if (!old || state.menuItems != old->menuItems)
            BuildItems(state);
        MarkItems(state.marked);
        fFull = !state.text.empty() ? state.text
                : (state.marked >= 0 && size_t(state.marked) < state.menuItems.size())
                    ? state.menuItems[size_t(state.marked)]
                    : std::string();
        Refit();
    }

    // The marked item's label, cut so that it still tells the item from the menu's others.
    void Refit() override
    {
        FieldRecord::Refit();
        const std::string shown = FitDistinct(fFull, fLabels, fButton->TextRoom(), TextWidth);
        SetLabel(fButton, shown);
        SetCutTooltip(fButton, fFull, shown != fFull);
        fButton->redraw();
    }

private:
    void BuildItems(const ViewState& state)
    {
        fLabels = state.menuItems;
        fItems.assign(fLabels.size() + 1, Fl_Menu_Item{});
        for (size_t i = 0; i < fLabels.size(); ++i) {
            Fl_Menu_Item& item = fItems[i];
            item.text = fLabels[i].c_str();
            item.flags = FL_MENU_RADIO;
            item.labeltype_ = kLiteralLabel;
            item.labelsize_ = kTextSize;
            item.labelfont_ = kTextFont;
        }
        fButton->menu(fItems.data());
    }

    void MarkItems(int32_t marked)
    {
        for (size_t i = 0; i < fLabels.size(); ++i) {
            if (int32_t(i) == marked)
                fItems[i].set();
            else
                fItems[i].clear();
        }
        fButton->redraw();
    }

    static void Chosen(Fl_Widget*, void* data)
    {
        auto* self = static_cast<MenuFieldRecord*>(data);
        const Fl_Menu_Item* chosen = self->fButton->mvalue();
        if (chosen == nullptr || self->ApplyingModel())
            return;
        int32_t index = int32_t(chosen - self->fItems.data());
        // The menu marked the item itself; the model decides, and its state comes back.
        self->MarkItems(self->State().marked);
        self->PostInput(InputEvent::kMenuChoice, index);
    }

    PopUpField* fButton;
    std::string fFull;  // the text the field shows when it has room
    std::vector<std::string> fLabels;
    std::vector<Fl_Menu_Item> fItems;  // ends with an empty item, as FLTK wants
};

// ---------------------------------------------------------------------------------------
// Text views: FLTK's text display (read-only) or editor, with tabs at every kTabColumns
// columns, lines wrapped at the right edge, and the vertical bar of the scroll view around
// them drawn by the widget itself. A read-only view takes the focus too (it is read and
// scrolled from the keyboard) and then shows a focus box, as it has no cursor to show it.

// Four columns a tab: a reply nested four or five levels deep still fits a narrow view.
constexpr int kTabColumns = 4;

class ReadOnlyText : public Focusing<Fl_Text_Display> {
public:
    using Focusing<Fl_Text_Display>::Focusing;
    int handle(int event) override
    {
        if (event != FL_FOCUS && event != FL_UNFOCUS)
            return Focusing<Fl_Text_Display>::handle(event);
        // It takes the focus whether or not FLTK's display would.
        Fl_Text_Display::handle(event);
        redraw();
        if (event == FL_FOCUS)
            fRecord->UserFocused();
        return 1;
    }

protected:
    void draw() override
    {
        Focusing<Fl_Text_Display>::draw();
        if (Fl::focus() == this) {
            const int bar = (scrollbar_align() & FL_ALIGN_RIGHT) ? scrollbar_width() : 0;
            draw_focus(FL_FLAT_BOX, x(), y(), w() - bar, h());
        }
    }
};

class TextViewRecord : public ViewRecord {
public:
    TextViewRecord(FltkWindow* window, const ViewState& state) : ViewRecord(window, state)
    {
        fEditable = state.editable;
        fBuffer = new Fl_Text_Buffer();
        fBuffer->tab_distance(kTabColumns);
        if (fEditable) {
            fDisplay = NewWidget<Focusing<Fl_Text_Editor>>(this, 0, 0, 1, 1);
            fBuffer->add_modify_callback(&TextViewRecord::Modified, this);
        } else {
            fDisplay = NewWidget<ReadOnlyText>(this, 0, 0, 1, 1);
        }
        fDisplay->box(FL_FLAT_BOX);
        fDisplay->buffer(fBuffer);
        SetWidget(fDisplay);
    }
    // The widget is gone by now (DestroyWidget or the window's deletion); its buffer goes last.
    ~TextViewRecord() override
    {
        if (fEditable)
            fBuffer->remove_modify_callback(&TextViewRecord::Modified, this);
        delete fBuffer;
    }
    void TakeFocus() override { fDisplay->take_focus(); }

protected:
    bool Accepts(const ViewState& state) const override
    {
        return state.kind == ViewKind::kTextView && state.editable == fEditable;
    }

    void UpdateKind(const ViewState& state, const ViewState* old, const ViewState* parent) override
    {
        SetColor(fDisplay, ViewColorOf(state));
        bool vertical = true, horizontal = false;
        int barWidth = 14;
        if (parent && parent->kind == ViewKind::kScrollView) {
            vertical = parent->verticalBar;
            horizontal = parent->horizontalBar;
            barWidth = std::max(1, ToPixel(parent->barWidth));
        }
        Fl_Align bars = (vertical ? FL_ALIGN_RIGHT : 0) | (horizontal ? FL_ALIGN_BOTTOM : 0);
        if (!old || bars != fBars || barWidth != fDisplay->scrollbar_width()) {
            fBars = bars;
            fDisplay->scrollbar_align(bars);
            fDisplay->scrollbar_width(barWidth);
            // Without a horizontal bar long lines wrap, so that no text is out of reach.
            fDisplay->wrap_mode(
                horizontal ? Fl_Text_Display::WRAP_NONE : Fl_Text_Display::WRAP_AT_BOUNDS, 0);
            fDisplay->resize(fDisplay->x(), fDisplay->y(), fDisplay->w(), fDisplay->h());
        }
        if (old && state.text == old->text)
            return;
        if (fEditable) {
            if (old && fEchoes.IsEcho(state.text))
                return;
            char* now = fBuffer->text();
            bool same = state.text == now;
            std::free(now);
            if (!same)
                fBuffer->text(state.text.c_str());
            return;
        }
        // A transcript mostly grows at its end: appending keeps what the user scrolled to. A
        // text that starts afresh (a new exchange) is shown from its top.
        if (state.text.size() > fShown.size() &&
            state.text.compare(0, fShown.size(), fShown) == 0) {
            fBuffer->append(state.text.c_str() + fShown.size());
        } else {
            fBuffer->text(state.text.c_str());
            fDisplay->insert_position(0);
            fDisplay->scroll(1, 0);
        }
        fShown = state.text;
    }

private:
    static void Modified(int, int, int, int, const char*, void* data)
    {
        auto* self = static_cast<TextViewRecord*>(data);
        if (self->ApplyingModel())
            return;
        char* now = self->fBuffer->text();
        std::string text(now);
        std::free(now);
        self->fEchoes.Sent(text);
        self->PostInput(InputEvent::kText, -1, false, text);
    }

    bool fEditable;
    Fl_Text_Buffer* fBuffer;
    Fl_Text_Display* fDisplay;
    Fl_Align fBars = 0;
    std::string fShown;  // the text in the buffer of a read-only view
    EchoFilter<std::string> fEchoes;
};

// ---------------------------------------------------------------------------------------
// Lists and outline lists: an Fl_Tree with a hidden root. Each tree item keeps its index in
// the model's list as user data.

class ListRecord;

class ListTree : public Focusing<Fl_Tree> {
public:
    explicit ListTree(ListRecord* record);
    int handle(int event) override;
    // Scrolls so that `item` is shown, if it is not.
    void Reveal(Fl_Tree_Item* item)
    {
        if (item != nullptr && !displayed(item))
            show_item_middle(item);
    }

private:
    ListRecord* fList;
};

// A list has no scroll bar: its window's size is the way to see more of it (a list of the
// model is not inside a scroll view). FLTK's tree keeps a bar of its own, which this one
// replaces: it keeps the scroll position (the keys and the wheel still move it) but draws
// nothing and takes no clicks, so the items use the list's whole width.
class SilentScrollbar : public Fl_Scrollbar {
public:
    using Fl_Scrollbar::Fl_Scrollbar;
    int handle(int event) override
    {
        return event == FL_MOUSEWHEEL ? Fl_Scrollbar::handle(event) : 0;
    }

protected:
    void draw() override {}
};

class ListRecord : public ViewRecord {
public:
    ListRecord(FltkWindow* window, const ViewState& state) : ViewRecord(window, state)
    {
        fTree = NewWidget<ListTree>(this);
        fTree->showroot(0);
        fTree->selectmode(FL_TREE_SELECT_SINGLE);
        fTree->item_labelsize(kTextSize);
        fTree->item_labelfont(kTextFont);
        fTree->box(FL_FLAT_BOX);
        fTree->when(FL_WHEN_CHANGED);
        fTree->callback(&ListRecord::TreeChanged, this);
        if (state.kind == ViewKind::kListView) {
            fTree->showcollapse(0);
            fTree->connectorstyle(FL_TREE_CONNECTOR_NONE);
            fTree->marginleft(2);
        }
        SetWidget(fTree);
    }
    void TakeFocus() override { fTree->take_focus(); }

    // The model's index of a tree item, or -1.
    static int32_t IndexOf(const Fl_Tree_Item* item)
    {
        return item ? int32_t(reinterpret_cast<intptr_t>(item->user_data())) : -1;
    }
    int32_t SelectedIndex() const { return IndexOf(fTree->first_selected_item()); }

    // After the tree handled an event: a changed selection goes to the model.
    void ReportSelection()
    {
        if (ApplyingModel())
            return;
        int32_t selected = SelectedIndex();
        if (selected == fShownSelection)
            return;
        fShownSelection = selected;
        fEchoes.Sent(selected);
        PostInput(InputEvent::kSelect, selected);
    }
    void UserTyped(const std::string& text)
    {
        if (!ApplyingModel())
            PostInput(InputEvent::kKeyText, -1, false, text);
    }
    void UserInvoked(int32_t index)
    {
        if (!ApplyingModel() && index >= 0)
            PostInput(InputEvent::kInvoke, index);
    }

protected:
    void UpdateKind(const ViewState& state, const ViewState* old, const ViewState*) override
    {
        SetColor(fTree, ViewColorOf(state));
        bool outline = state.kind == ViewKind::kOutlineList;
        if (!old || !SameShape(state.items, old->items))
            Rebuild(state, outline);
        if (outline) {
            for (size_t i = 0; i < fItems.size() && i < state.items.size(); ++i) {
                if (fItems[i]->has_children() && fItems[i]->is_open() != state.items[i].expanded) {
                    if (state.items[i].expanded)
                        fTree->open(fItems[i], 0);
                    else
                        fTree->close(fItems[i], 0);
                }
            }
        }
        bool selectionFromModel =
            !old || state.selection != old->selection || !SameShape(state.items, old->items);
        if (selectionFromModel && !(old && fEchoes.IsEcho(state.selection)))
            ShowSelection(state.selection);
    }

private:
    static bool SameShape(const std::vector<DisplayListItem>& a,
                          const std::vector<DisplayListItem>& b)
    {
        if (a.size() != b.size())
            return false;
        for (size_t i = 0; i < a.size(); ++i) {
            if (a[i].text != b[i].text || a[i].level != b[i].level)
                return false;
        }
        return true;
    }

    void Rebuild(const ViewState& state, bool outline)
    {
        fTree->clear_children(fTree->root());
        fItems.clear();
        fItems.reserve(state.items.size());
        // The nearest preceding item of each lower level is an item's super-item.
        std::vector<std::pair<uint32_t, Fl_Tree_Item*>> chain;
        for (size_t i = 0; i < state.items.size(); ++i) {
            uint32_t level = outline ? state.items[i].level : 0;
            while (!chain.empty() && chain.back().first >= level)
                chain.pop_back();
            Fl_Tree_Item* parent = chain.empty() ? fTree->root() : chain.back().second;
            Fl_Tree_Item* item = fTree->add(parent, state.items[i].text.c_str());
            item->user_data(reinterpret_cast<void*>(intptr_t(i)));
            item->labelsize(kTextSize);
            fItems.push_back(item);
            chain.emplace_back(level, item);
        }
        for (size_t i = 0; i < fItems.size(); ++i) {
            if (!outline || state.items[i].expanded)
                fItems[i]->open();
            else
                fItems[i]->close();
        }
        fShownSelection = -2;  // whatever the tree shows now, the model's selection is applied
        fTree->redraw();
    }

    void ShowSelection(int32_t index)
    {
        fShownSelection = index;
        fTree->deselect_all(nullptr, 0);
        if (index >= 0 && size_t(index) < fItems.size()) {
            fTree->select(fItems[size_t(index)], 0);
            fTree->set_item_focus(fItems[size_t(index)]);
            fTree->Reveal(fItems[size_t(index)]);
        }
        fTree->redraw();
    }

    static void TreeChanged(Fl_Widget*, void* data)
    {
        auto* self = static_cast<ListRecord*>(data);
        if (self->ApplyingModel())
            return;
        Fl_Tree_Reason reason = self->fTree->callback_reason();
        if (reason == FL_TREE_REASON_OPENED || reason == FL_TREE_REASON_CLOSED) {
            int32_t index = IndexOf(self->fTree->callback_item());
            if (index >= 0)
                self->PostInput(InputEvent::kExpand, index, reason == FL_TREE_REASON_OPENED);
        }
    }

    ListTree* fTree;
    std::vector<Fl_Tree_Item*> fItems;  // by the model's index
    int32_t fShownSelection = -1;
    EchoFilter<int32_t> fEchoes;
};

ListTree::ListTree(ListRecord* record) : Focusing<Fl_Tree>(record, 0, 0, 1, 1), fList(record)
{
    Fl_Scrollbar* bar = _vscroll;
    Fl_Group::current(nullptr);
    auto* silent = new SilentScrollbar(0, 0, 0, 0);
    Fl_Group::current(nullptr);
    silent->type(FL_VERTICAL);
    silent->step(1);
    silent->hide();
    silent->callback(bar->callback(), bar->user_data());
    Fl_Group::remove(bar);
    delete bar;
    Fl_Group::add(silent);
    _vscroll = silent;
}

int ListTree::handle(int event)
{
    if (event == FL_KEYBOARD && (Fl::event_key() == FL_Enter || Fl::event_key() == FL_KP_Enter)) {
        fList->UserInvoked(fList->SelectedIndex());
        return 1;
    }
    // Home and End select the first and the last shown entry (FLTK's tree leaves them alone).
    if (event == FL_KEYBOARD && (Fl::event_key() == FL_Home || Fl::event_key() == FL_End) &&
        (Fl::event_state() & (FL_SHIFT | FL_CTRL | FL_ALT | FL_META)) == 0) {
        // Shown entries are those the arrow keys reach: below open entries only.
        Fl_Tree_Item* item = first_visible_item();
        if (item != nullptr && item == root())
            item = next_visible_item(item, FL_Down);
        if (Fl::event_key() == FL_End) {
            for (Fl_Tree_Item* next = item; next != nullptr;
                 next = next_visible_item(next, FL_Down))
                item = next;
        }
        if (item != nullptr) {
            set_item_focus(item);
            select_only(item, 0);
            Reveal(item);
            redraw();
        }
        fList->ReportSelection();
        return 1;
    }
    // Printable keys go to the model's type-ahead, which moves the selection.
    if (event == FL_KEYBOARD && (Fl::event_state() & (FL_CTRL | FL_ALT | FL_META)) == 0 &&
        Fl::event_length() > 0 && static_cast<unsigned char>(Fl::event_text()[0]) >= 0x20 &&
        Fl::event_text()[0] != 0x7f) {
        fList->UserTyped(std::string(Fl::event_text(), size_t(Fl::event_length())));
        return 1;
    }
    // A double-click invokes the item under the pointer, unless it is on the expand/collapse
    // icon (two quick clicks there open and close the item). FLTK 1.3's tree reports no
    // "reselected" event, so the second click is recognised here.
    Fl_Tree_Item* invoked = nullptr;
    if (event == FL_PUSH && Fl::event_button() == FL_LEFT_MOUSE && Fl::event_clicks() > 0) {
        Fl_Tree_Item* item = find_clicked();
        if (item != nullptr && !item->event_on_collapse_icon(prefs()))
            invoked = item;
    }
    int used = Focusing<Fl_Tree>::handle(event);
    // FLTK's tree moves only its focus box with the arrow keys; in a single-selection list of
    // this toolkit the keys move the selection.
    if (event == FL_KEYBOARD && used) {
        const int key = Fl::event_key();
        if (key == FL_Up || key == FL_Down || key == FL_Home || key == FL_End ||
            key == FL_Page_Up || key == FL_Page_Down) {
            Fl_Tree_Item* focused = get_item_focus();
            if (focused != nullptr && !focused->is_selected())
                select_only(focused, 0);
            Reveal(focused);
        }
    }
    fList->ReportSelection();
    if (invoked != nullptr) {
        fList->UserInvoked(ListRecord::IndexOf(invoked));
        // The next click starts afresh: FLTK would count a click within a second at the same
        // place as the third of a series, and that single click would invoke again.
        Fl::event_clicks(0);
        Fl::event_is_click(0);
    }
    return used;
}

}  // namespace

// ---------------------------------------------------------------------------------------

std::unique_ptr<ViewRecord> ViewRecord::Make(FltkWindow* window, const ViewState& state,
                                             const ViewState* parent, Fl_Group* group)
{
    std::unique_ptr<ViewRecord> record;
    switch (state.kind) {
    case ViewKind::kBox:
        record = std::make_unique<BoxRecord>(window, state);
        break;
    case ViewKind::kButton:
        record = std::make_unique<ButtonRecord>(window, state);
        break;
    case ViewKind::kMenuField:
        record = std::make_unique<MenuFieldRecord>(window, state);
        break;
    case ViewKind::kTextControl:
        record = std::make_unique<TextControlRecord>(window, state);
        break;
    case ViewKind::kTextView:
        record = std::make_unique<TextViewRecord>(window, state);
        break;
    case ViewKind::kScrollView:
        record = std::make_unique<ScrollRecord>(window, state);
        break;
    case ViewKind::kListView:
    case ViewKind::kOutlineList:
        record = std::make_unique<ListRecord>(window, state);
        break;
    case ViewKind::kColumnList:
        record = MakeColumnRecord(window, state);
        break;
    case ViewKind::kSplitView:
        record = MakeSplitRecord(window, state);
        break;
    case ViewKind::kPlain:
    default:
        record = std::make_unique<PlainRecord>(window, state);
        break;
    }
    group->add(record->Widget());
    record->Update(state, parent);
    Fl_Group::current(nullptr);
    return record;
}

ViewRecord::ViewRecord(FltkWindow* window, const ViewState& state) : fWindow(window), fState(state)
{
}

ViewRecord::~ViewRecord() = default;

bool ViewRecord::ApplyingModel() const
{
    return fWindow->ApplyingModel();
}

bool ViewRecord::Update(const ViewState& state, const ViewState* parent)
{
    if (fApplied && !Accepts(state))
        return false;
    const bool first = !fApplied;
    ViewState old = first ? ViewState() : fState;
    // Place reads the new state (a field's divider), so it is taken first.
    fState = state;
    fApplied = true;
    PixelRect r = ToPixels(WidgetRect(state, parent));
    if (first || r != PixelRect{fWidget->x(), fWidget->y(), fWidget->w(), fWidget->h()}) {
        RedrawBehind();
        Place(r.x, r.y, r.w, r.h);
        fWidget->redraw();
        RedrawBehind();
    }
    if (state.hidden && fWidget->visible())
        fWidget->hide();
    else if (!state.hidden && !fWidget->visible())
        fWidget->show();
    UpdateKind(state, first ? nullptr : &old, parent);
    return true;
}

void ViewRecord::Place(int x, int y, int w, int h)
{
    fWidget->resize(x, y, w, h);
}

Rect ViewRecord::WidgetRect(const ViewState& state, const ViewState* parent) const
{
    Rect rect = state.windowFrame;
    if (parent && parent->kind == ViewKind::kScrollView) {
        if (parent->verticalBar)
            rect.right += parent->barWidth;
        if (parent->horizontalBar)
            rect.bottom += parent->barWidth;
    }
    return rect;
}

void ViewRecord::TakeFocus()
{
    fWidget->take_focus();
}

void ViewRecord::UserFocused()
{
    if (ApplyingModel())
        return;
    fWindow->NoteUserFocus(fState.id);
    if (!fState.focused)
        PostInput(InputEvent::kFocus);
}

void ViewRecord::PostInput(InputEvent::Type type, int32_t index, bool flag, const std::string& text)
{
    InputEvent event;
    event.type = type;
    event.view = fState.id;
    event.index = index;
    event.flag = flag;
    event.text = text;
    fWindow->Post(std::move(event));
}

void ViewRecord::RedrawBehind()
{
    if (Fl_Window* window = fWidget->window())
        window->damage(FL_DAMAGE_ALL, fWidget->x(), fWidget->y(), fWidget->w(), fWidget->h());
}

void ViewRecord::DestroyWidget()
{
    if (fWidget == nullptr)
        return;
    RedrawBehind();
    if (Fl_Group* parent = fWidget->parent())
        parent->remove(fWidget);
    delete fWidget;
    fWidget = nullptr;
}

}  // namespace zyl::fltk
