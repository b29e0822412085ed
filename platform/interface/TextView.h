// A multi-line text area without style runs. Not editable, it shows its text read-only (a
// transcript); editable, the user's typing arrives as input with the whole new text.
// Offsets count bytes.
//
// Scripting suite "suite/vnd.Zyl-text-view": "Text" (PGET, PSET), "TextLength" (PGET).
#pragma once

#include <string>

#include "interface/View.h"
#include "messaging/ScriptSuite.h"

namespace zyl {

class TextView : public Scripted<TextView, View> {
public:
    // `textRect` is the text area in the view's coordinates.
    TextView(Rect frame, const char* name, Rect textRect, uint32_t resizingMode = kFollowLeftTop,
             uint32_t flags = kWillDraw | kNavigable);
    ~TextView() override;

    void MakeEditable(bool editable = true);
    bool IsEditable() const { return fEditable; }
    void SetTextRect(Rect textRect);
    Rect TextRect() const { return fTextRect; }

    void SetText(const char* text);
    void SetText(const char* text, int32_t length);
    // Valid until the text changes.
    const char* Text() const { return fText.c_str(); }
    int32_t TextLength() const { return int32_t(fText.size()); }
    // Removes the bytes [start, end), clamped to the text.
    void Delete(int32_t start, int32_t end);
    // Inserts `length` bytes of `text` at `offset` (clamped to the text); a negative length
    // takes the text up to its NUL.
    void Insert(int32_t offset, const char* text, int32_t length);
    // Appends at the end.
    void Insert(const char* text);

    // What the user's typing does: takes the text when editable, else kErrNotAllowed.
    [[nodiscard]] status_t UserText(const std::string& text);

protected:
    void FillDisplayState(ViewState* state) const override;

private:
    // The text-view suite: the table its scripting methods read.
    static const ScriptSuite<TextView>& Suite();
    friend class Scripted<TextView, View>;

    std::string fText;
    Rect fTextRect;
    bool fEditable = true;
};

}  // namespace zyl
