/*
 * Shows an outline of items in columns as a self-drawn FLTK widget and lays a text field over a
 * cell while it is edited. The model's state comes in through UpdateKind, which hands items,
 * columns and selection to the list and opens, moves or closes the field. User input goes the
 * other way: handle works out the row or key, and Post sends an event. The list applies a
 * selection at once and remembers it until the model returns it, whereas expanding waits for new
 * items. Screen rows are positions in fShown, but selections are indexes into fItems.
 */
#include "FltkColumns.h"

#include <algorithm>
#include <deque>
#include <string>
#include <vector>

#include <FL/Fl.H>
#include <FL/Fl_Group.H>
#include <FL/Fl_Input.H>
#include <FL/Fl_Widget.H>
#include <FL/fl_draw.H>

#include "FltkWidgets.h"
#include "interface/ColumnListView.h"

namespace zyl::fltk {

namespace {

constexpr int kRowHeight = 16;     // a row of 11-pixel text with room above and below
constexpr int kHeaderHeight = 18;  // the headings' row
constexpr int kIndent = 14;        // per outline level, and the expander's room
constexpr int kCellPadding = 4;    // text from a column's left edge
constexpr int kWheelRows = 3;      // rows one notch of the wheel scrolls
// Selections sent to the model that it has not sent back yet; more are not kept.
constexpr size_t kMaxUnconfirmed = 64;

class ColumnRecord;

// The editor of a cell: a one-line field over the cell. Enter ends the edit with its text,
// Escape ends it without; leaving it (a click elsewhere, Tab) ends it as Escape does, so that
// nothing is sent that the user did not confirm.
class CellEditor : public Fl_Input {
public:
    explicit CellEditor(ColumnRecord* record) : Fl_Input(0, 0, 1, 1), fRecord(record) {}
    int handle(int event) override;

private:
    ColumnRecord* fRecord;
};

class ColumnWidget : public Fl_Widget {
public:
    explicit ColumnWidget(ColumnRecord* record) : Fl_Widget(0, 0, 1, 1), fRecord(record) {}

    void SetModel(const ViewState& state, const ViewState* old);
    int handle(int event) override;

protected:
    void draw() override;

private:
    // Counts whole rows, and at least 1 so that paging still moves in a very low widget. A height
    // of 100 gives (100 - 18) / 16 = 5, with 2 pixels over.
    int VisibleRows() const { return std::max(1, (h() - kHeaderHeight) / kRowHeight); }
    int ShownPosition(int32_t index) const;
    // Relies on outline order, where a sub-item directly follows its super-item: levels 0, 1, 1
    // give true for the first item and false for the others.
    bool HasSubitems(size_t index) const
    {
        return index + 1 < fItems.size() && fItems[index + 1].level > fItems[index].level;
    }
    bool Expandable(size_t index) const { return fItems[index].expandable || HasSubitems(index); }
    void Reveal();
    void UserSelect(int32_t index);
    void UserExpand(int32_t index, bool expanded);
    int32_t RowAt(int mouseY) const;

public:
    // The rectangle of item `index`'s cell in `column` while it is in view; w == 0 when not.
    PixelRect CellRect(int32_t index, int32_t column) const;

private:
    ColumnRecord* fRecord;
    std::vector<DisplayListItem> fItems;
    // Parallel to fItems: entry i holds the cells split from item i's text, and SetModel replaces
    // both together.
    std::vector<std::vector<std::string>> fCells;
    std::vector<DisplayColumn> fColumns;
    std::vector<int32_t> fShown;  // the indexes of the shown items, top to bottom
    int32_t fSelection = -1;
    int fTop = 0;  // the position in fShown of the first row drawn
    std::deque<int32_t> fSent;
    friend class ColumnRecord;
};

class ColumnRecord : public ViewRecord {
public:
    ColumnRecord(FltkWindow* window, const ViewState& state) : ViewRecord(window, state)
    {
        fGroup = NewFixedGroup();
        fWidget = new ColumnWidget(this);
        fEditor = new CellEditor(this);
        Fl_Group::current(nullptr);
        fEditor->box(FL_BORDER_BOX);
        fEditor->textfont(kTextFont);
        fEditor->textsize(kTextSize);
        fEditor->hide();
        fGroup->add(fWidget);
        // Added after the list, so that FLTK draws the field on top of it.
        fGroup->add(fEditor);
        SetWidget(fGroup);
    }
    // Drops the event while the model's state is being applied, so that a change the model caused
    // does not return to it as user input.
    void Post(InputEvent::Type type, int32_t index, bool flag = false,
              const std::string& text = std::string())
    {
        if (!ApplyingModel())
            PostInput(type, index, flag, text);
    }
    void Focused() { UserFocused(); }
    void TakeFocus() override
    {
        if (fEditor->visible())
            fEditor->take_focus();
        else
            fWidget->take_focus();
    }
    // The user ended the edit (Enter: `commit`); the editor closes at once and the model is
    // told. With `keepFocus` (a key ended it) the list takes the focus back; otherwise the
    // user has gone to another widget, which keeps it.
    void EndEdit(bool commit, bool keepFocus)
    {
        // A field hidden because its cell is out of view reports nothing, and its edit stays open.
        if (!fEditor->visible() || fEditing < 0)
            return;
        const int32_t index = fEditing;
        // Cleared before the field hides and the focus moves: should an FL_UNFOCUS from those
        // steps call this method again, it finds no edit open and the model hears of one end.
        fEditing = -1;
        fEditor->hide();
        if (keepFocus)
            fWidget->take_focus();
        fWidget->redraw();
        Post(InputEvent::kCellEdit, index, commit, commit ? std::string(fEditor->value()) : "");
    }
    // The cell under the editor moved (the list scrolled): the editor follows or hides.
    void PlaceEditor()
    {
        if (fEditing < 0)
            return;
        const PixelRect cell = fWidget->CellRect(fEditing, State().editColumn);
        // Only the field hides; fEditing and the typed text stay, so scrolling the row back shows
        // the edit as it was left.
        if (cell.w <= 0) {
            if (fEditor->visible())
                fEditor->hide();
            return;
        }
        fEditor->resize(cell.x, cell.y, cell.w, cell.h);
        if (!fEditor->visible())
            fEditor->show();
        fEditor->redraw();
    }

protected:
    void Place(int x, int y, int w, int h) override
    {
        fGroup->resize(x, y, w, h);
        fWidget->resize(x, y, w, h);
        PlaceEditor();
    }

    void UpdateKind(const ViewState& state, const ViewState* old, const ViewState*) override
    {
        fWidget->color(ToFlColor(state.viewColor.red, state.viewColor.green, state.viewColor.blue));
        // Comes before the PlaceEditor calls below, since CellRect depends on the columns, shown
        // rows and scroll position set here.
        fWidget->SetModel(state, old);
        // An edit counts as opened when its item, column or text differs from the previous state.
        // A state that repeats all three leaves the field alone, so typing is not overwritten, and
        // an edit the user has just ended is not reopened while the model still lists it.
        const bool opened =
            state.editItem >= 0 &&
            (old == nullptr || old->editItem != state.editItem ||
             old->editColumn != state.editColumn || old->editText != state.editText);
        if (opened) {
            // The model opened an editor: it shows the model's text, all of it selected.
            fEditing = state.editItem;
            fEditor->value(state.editText.c_str());
            PlaceEditor();
            // The cursor goes to the end and the mark to 0, so the first character typed replaces
            // the whole text.
            fEditor->position(fEditor->size(), 0);
            if (Fl::focus() != nullptr && Fl::focus()->inside(fGroup))
                fEditor->take_focus();
        } else if (state.editItem < 0 && fEditing >= 0) {
            // The model closed it (the program stopped the edit, or the user's end came back).
            const bool hadFocus = Fl::focus() == fEditor;
            // The focus was looked up first because hiding a widget takes the focus from it.
            fEditing = -1;
            fEditor->hide();
            if (hadFocus)
                fWidget->take_focus();
        } else {
            PlaceEditor();
        }
    }

private:
    Fl_Group* fGroup;
    ColumnWidget* fWidget;
    CellEditor* fEditor;
    int32_t fEditing = -1;  // the item the editor is open on, as the screen has it
};

int CellEditor::handle(int event)
{
    if (event == FL_KEYBOARD && Fl::focus() == this) {
        const int key = Fl::event_key();
        if ((key == FL_Enter || key == FL_KP_Enter) &&
            (Fl::event_state() & (FL_SHIFT | FL_CTRL | FL_ALT | FL_META)) == 0) {
            fRecord->EndEdit(true, true);
            return 1;
        }
        if (key == FL_Escape) {
            fRecord->EndEdit(false, true);
            return 1;
        }
    }
    if (event == FL_SHORTCUT && Fl::focus() == this && Fl::event_key() == FL_Escape) {
        fRecord->EndEdit(false, true);
        return 1;
    }
    const int used = Fl_Input::handle(event);
    if (event == FL_FOCUS)
        fRecord->Focused();
    // A field being hidden can lose the focus without the user leaving it, so a hidden one does
    // not end the edit.
    if (event == FL_UNFOCUS && visible())
        fRecord->EndEdit(false, false);
    return used;
}

// The last column reaches the widget's right edge whatever its own width: with x() 10, w() 300 and
// widths 100 and 80, column 1 spans 110 to 310. An item that is not shown has position -1, which
// is below fTop and gives the empty rectangle.
PixelRect ColumnWidget::CellRect(int32_t index, int32_t column) const
{
    const int position = ShownPosition(index);
    if (position < fTop || position >= fTop + VisibleRows() || column < 0 ||
        size_t(column) >= fColumns.size())
        return PixelRect{};
    int left = x();
    for (int32_t c = 0; c < column; ++c)
        left += int(fColumns[size_t(c)].width);
    const int right = size_t(column) + 1 < fColumns.size()
                          ? left + int(fColumns[size_t(column)].width)
                          : x() + w();
    const int top = y() + kHeaderHeight + (position - fTop) * kRowHeight;
    if (right <= left || left >= x() + w())
        return PixelRect{};
    return PixelRect{left, top, std::min(right, x() + w()) - left, kRowHeight};
}

void ColumnWidget::SetModel(const ViewState& state, const ViewState* old)
{
    const bool itemsChanged = old == nullptr || state.items != old->items;
    if (itemsChanged) {
        fItems = state.items;
        fCells.clear();
        fCells.reserve(fItems.size());
        fShown.clear();
        for (size_t i = 0; i < fItems.size(); ++i) {
            fCells.push_back(ColumnItem::SplitCells(fItems[i].text));
            // Indexes are appended in rising order, which the binary search in ShownPosition
            // needs.
            if (fItems[i].visible)
                fShown.push_back(int32_t(i));
        }
    }
    fColumns = state.columns;
    bool fromModel = old == nullptr || state.selection != old->selection || itemsChanged;
    if (fromModel) {
        // A selection found in fSent is the model's echo: it and the older entries go, and the
        // newer local choice stays. After the user picks 3, 4 and 5, a state with 4 leaves
        // fSelection at 5 and only 5 waiting. Without this, quick arrow keys would make the
        // selection jump back. Any other value is the model's own choice and replaces the local
        // one.
        auto it = std::find(fSent.begin(), fSent.end(), state.selection);
        if (old != nullptr && it != fSent.end()) {
            fSent.erase(fSent.begin(), it + 1);  // the model catching up with the user
        } else {
            fSent.clear();
            fSelection = state.selection;
            Reveal();
        }
    }
    // Fewer shown items can leave fTop past the end: with 5 visible rows and 8 shown items, 10
    // becomes 3. The inner max keeps the limit from going negative when everything fits.
    fTop = std::clamp(fTop, 0, std::max(0, int(fShown.size()) - VisibleRows()));
    redraw();
}

int ColumnWidget::ShownPosition(int32_t index) const
{
    auto it = std::lower_bound(fShown.begin(), fShown.end(), index);
    if (it == fShown.end() || *it != index)
        return -1;
    return int(it - fShown.begin());
}

// Scrolls no further than needed: with fTop 2 and 5 visible rows, position 9 makes fTop 5, so the
// row is the last on screen.
void ColumnWidget::Reveal()
{
    const int position = ShownPosition(fSelection);
    if (position < 0)
        return;
    if (position < fTop)
        fTop = position;
    else if (position >= fTop + VisibleRows())
        fTop = position - VisibleRows() + 1;
}

// The screen changes without waiting for the model. The editor is placed after Reveal, which may
// have scrolled its row.
void ColumnWidget::UserSelect(int32_t index)
{
    if (index == fSelection || index < 0)
        return;
    fSelection = index;
    Reveal();
    fRecord->PlaceEditor();
    redraw();
    fSent.push_back(index);
    if (fSent.size() > kMaxUnconfirmed)
        fSent.pop_front();
    fRecord->Post(InputEvent::kSelect, index);
}

// Leaves fItems as it is; the rows change when the model sends new items.
void ColumnWidget::UserExpand(int32_t index, bool expanded)
{
    fRecord->Post(InputEvent::kExpand, index, expanded);
}

int32_t ColumnWidget::RowAt(int mouseY) const
{
    const int row = (mouseY - y() - kHeaderHeight) / kRowHeight;
    // The headings need their own test because integer division truncates toward zero: 5 pixels
    // above the first row gives -5 / 16 = 0, which would pass for that row.
    if (mouseY < y() + kHeaderHeight || fTop + row >= int(fShown.size()))
        return -1;
    return fShown[size_t(fTop + row)];
}

int ColumnWidget::handle(int event)
{
    switch (event) {
    case FL_FOCUS:
        fRecord->Focused();
        redraw();
        return 1;
    case FL_UNFOCUS:
        redraw();
        return 1;
    case FL_PUSH: {
        if (Fl::focus() != this)
            take_focus();
        const int32_t index = RowAt(Fl::event_y());
        if (index < 0)
            return 1;
        const size_t i = size_t(index);
        // Must match where draw puts the expander: at level 2 it takes the 14 pixels from x() +
        // 28. A click there leaves the selection alone.
        const int expanderLeft = x() + int(fItems[i].level) * kIndent;
        if (Expandable(i) && Fl::event_x() >= expanderLeft &&
            Fl::event_x() < expanderLeft + kIndent) {
            UserExpand(index, !fItems[i].expanded);
            return 1;
        }
        UserSelect(index);
        if (Fl::event_clicks() > 0) {
            fRecord->Post(InputEvent::kInvoke, index);
            // Clearing both starts a new count at the next press, so a third quick click does not
            // invoke again.
            Fl::event_clicks(0);
            Fl::event_is_click(0);
        }
        return 1;
    }
    case FL_MOUSEWHEEL:
        fTop = std::clamp(fTop + Fl::event_dy() * kWheelRows, 0,
                          std::max(0, int(fShown.size()) - VisibleRows()));
        fRecord->PlaceEditor();
        redraw();
        return 1;
    case FL_KEYBOARD: {
        const int key = Fl::event_key();
        const int modifiers = Fl::event_state() & (FL_SHIFT | FL_CTRL | FL_ALT | FL_META);
        // Leaves the key unused so that FLTK can offer it elsewhere; below this point `last` is at
        // least 0.
        if (fShown.empty())
            return 0;
        int position = ShownPosition(fSelection);
        const int last = int(fShown.size()) - 1;
        int target = -2;
        if (modifiers == 0) {
            if (key == FL_Up)
                target = position < 0 ? last : std::max(0, position - 1);
            else if (key == FL_Down)
                target = position < 0 ? 0 : std::min(last, position + 1);
            else if (key == FL_Page_Up)
                target = std::max(0, position - VisibleRows());
            else if (key == FL_Page_Down)
                target = std::min(last, std::max(0, position) + VisibleRows());
            else if (key == FL_Home)
                target = 0;
            else if (key == FL_End)
                target = last;
        }
        if (target >= 0) {
            UserSelect(fShown[size_t(target)]);
            return 1;
        }
        // A position of 0 or more proves that fSelection is a shown item and so a valid index into
        // fItems.
        if (modifiers == 0 && (key == FL_Right || key == FL_Left) && position >= 0) {
            const size_t i = size_t(fSelection);
            if (key == FL_Right) {
                if (Expandable(i) && !fItems[i].expanded)
                    UserExpand(fSelection, true);
                else if (HasSubitems(i) && position < last)
                    UserSelect(fShown[size_t(position + 1)]);
            } else if (Expandable(i) && fItems[i].expanded) {
                UserExpand(fSelection, false);
            } else {
                // The super-item is the nearest earlier item of a lower level: with levels 0, 1,
                // 2, 2, item 3 passes item 2 and stops at item 1. At level 0 nothing matches and
                // the selection stays.
                for (int32_t above = fSelection - 1; above >= 0; --above) {
                    if (fItems[size_t(above)].level < fItems[i].level) {
                        UserSelect(above);
                        break;
                    }
                }
            }
            return 1;
        }
        if ((key == FL_Enter || key == FL_KP_Enter) && modifiers == 0) {
            if (fSelection >= 0)
                fRecord->Post(InputEvent::kInvoke, fSelection);
            return 1;
        }
        // Shift is allowed, since it makes capitals. The unsigned cast lets UTF-8 bytes from 0x80
        // up pass where a signed char would be negative and fail. The index is -1 because the text
        // belongs to no item.
        if ((Fl::event_state() & (FL_CTRL | FL_ALT | FL_META)) == 0 && Fl::event_length() > 0 &&
            static_cast<unsigned char>(Fl::event_text()[0]) >= 0x20 &&
            Fl::event_text()[0] != 0x7f) {
            fRecord->Post(InputEvent::kKeyText, -1, false,
                          std::string(Fl::event_text(), size_t(Fl::event_length())));
            return 1;
        }
        return 0;
    }
    default:
        return Fl_Widget::handle(event);
    }
}

void ColumnWidget::draw()
{
    fl_push_clip(x(), y(), w(), h());
    fl_color(color());
    fl_rectf(x(), y(), w(), h());
    fl_font(kTextFont, kTextSize);
    // Column edges: each column's width, the last one taking the rest.
    std::vector<int> lefts;
    int left = x();
    for (const DisplayColumn& column : fColumns) {
        lefts.push_back(left);
        left += int(column.width);
    }
    // Without columns, one spanning the widget stands in, so each row still shows its first cell.
    if (lefts.empty())
        lefts.push_back(x());
    auto rightOf = [&](size_t column) {
        return column + 1 < lefts.size() ? lefts[column + 1] : x() + w();
    };
    const int baseline = (kRowHeight + kTextSize) / 2 - 2;

    fl_color(fl_darker(FL_BACKGROUND_COLOR));
    fl_rectf(x(), y(), w(), kHeaderHeight);
    for (size_t c = 0; c < fColumns.size(); ++c) {
        fl_push_clip(lefts[c], y(), rightOf(c) - lefts[c], kHeaderHeight);
        fl_color(FL_FOREGROUND_COLOR);
        fl_draw(fColumns[c].title.c_str(), lefts[c] + kCellPadding,
                y() + (kHeaderHeight + kTextSize) / 2 - 2);
        fl_pop_clip();
        fl_color(FL_DARK3);
        fl_yxline(rightOf(c) - 1, y(), y() + kHeaderHeight - 1);
    }

    const bool focused = Fl::focus() == this;
    // Goes one row beyond the whole ones to draw the row cut off at the bottom edge.
    for (int row = 0; row < VisibleRows() + 1 && fTop + row < int(fShown.size()); ++row) {
        const int32_t index = fShown[size_t(fTop + row)];
        const size_t i = size_t(index);
        const int top = y() + kHeaderHeight + row * kRowHeight;
        if (top >= y() + h())
            break;
        const bool selected = index == fSelection;
        if (selected) {
            fl_color(focused ? FL_SELECTION_COLOR
                             : fl_color_average(FL_SELECTION_COLOR, color(), 0.5F));
            fl_rectf(x(), top, w(), kRowHeight);
        }
        const Fl_Color ink =
            selected ? fl_contrast(FL_FOREGROUND_COLOR, FL_SELECTION_COLOR) : FL_FOREGROUND_COLOR;
        const std::vector<std::string>& cells = fCells[i];
        for (size_t c = 0; c < cells.size() && c < lefts.size(); ++c) {
            int textLeft = lefts[c] + kCellPadding;
            if (c == 0) {
                const int expanderLeft = x() + int(fItems[i].level) * kIndent;
                if (Expandable(i)) {
                    fl_color(ink);
                    const int cx = expanderLeft + kIndent / 2;
                    const int cy = top + kRowHeight / 2;
                    if (fItems[i].expanded)
                        fl_polygon(cx - 4, cy - 2, cx + 4, cy - 2, cx, cy + 3);
                    else
                        fl_polygon(cx - 2, cy - 4, cx - 2, cy + 4, cx + 3, cy);
                }
                textLeft = expanderLeft + kIndent;
            }
            // The clip stops short of the next column, so a long text is cut with a gap before its
            // neighbour.
            fl_push_clip(lefts[c], top, rightOf(c) - lefts[c] - kCellPadding, kRowHeight);
            fl_color(ink);
            fl_draw(cells[c].c_str(), textLeft, top + baseline);
            fl_pop_clip();
        }
        if (selected && focused) {
            fl_color(FL_FOREGROUND_COLOR);
            fl_line_style(FL_DOT);
            fl_rect(x(), top, w(), kRowHeight);
            // FLTK keeps a line style until it is changed, so later drawing would be dotted too.
            fl_line_style(0);
        }
    }
    // With nothing selected no row can carry the focus mark, so it goes around the whole row area.
    if (focused && fSelection < 0) {
        fl_color(FL_FOREGROUND_COLOR);
        fl_line_style(FL_DOT);
        fl_rect(x(), y() + kHeaderHeight, w(), h() - kHeaderHeight);
        fl_line_style(0);
    }
    fl_pop_clip();
}

}  // namespace

// The classes above are local to this file, so other code gets a column list here, as a ViewRecord
// that the caller owns.
std::unique_ptr<ViewRecord> MakeColumnRecord(FltkWindow* window, const ViewState& state)
{
    return std::make_unique<ColumnRecord>(window, state);
}

}  // namespace zyl::fltk
