// A control: a view with a label, an enabled state and an integer value, which sends its
// message to its target when the user acts on it (an Invoker whose default target is the
// window). Buttons, text controls and menu fields are controls.
//
// Scripting suite "suite/vnd.Zyl-control": "Label" (PGET, PSET), "Value" (PGET, PSET: int32,
// or the text for text controls), "Enabled" (PGET, PSET: bool).
#pragma once

#include <string>

#include "interface/Invoker.h"
#include "interface/View.h"

namespace zyl {

template <class H>
class ScriptSuite;

class Control : public View, public Invoker {
public:
    Control(Rect frame, const char* name, const char* label, Message* message,
            uint32_t resizingMode, uint32_t flags);
    ~Control() override;

    virtual void SetLabel(const char* label);
    const char* Label() const { return fLabel.c_str(); }
    virtual void SetEnabled(bool enabled);
    bool IsEnabled() const { return fEnabled; }
    virtual void SetValue(int32_t value);
    int32_t Value() const { return fValue; }

    void MessageReceived(Message* msg) override;
    Handler* ResolveSpecifier(Message* msg, int32_t index, Message* specifier, int32_t what,
                              const char* property) override;
    [[nodiscard]] status_t GetSupportedSuites(Message* data) override;

protected:
    Handler* DefaultTarget() const override;
    void FillDisplayState(ViewState* state) const override;

private:
    // The control suite: the table its scripting methods read.
    static const ScriptSuite<Control>& Suite();
    std::string fLabel;
    bool fEnabled = true;
    int32_t fValue = 0;
};

}  // namespace zyl
