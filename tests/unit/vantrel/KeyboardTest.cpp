// Keyboard navigation of the Send window on the headless display: Tab (as the display posts
// it) visits every control in reading order, each row's three fields together, and wraps.
#include <string>
#include <vector>

#include "PanelFixture.h"
#include "interface/Input.h"

namespace sendpanel_test {
namespace {

using zyl::View;

// A view's name, and for the two "MenuField"s of a window whether it is the command menu.
std::string Describe(const zyl::Window* window, const View* view)
{
    if (view == nullptr)
        return "(none)";
    if (view == CommandField(window))
        return "command menu";
    return view->Name();
}

class SendKeyboardTest : public PanelTest {
protected:
    std::vector<std::string> Order(SendPanel* panel)
    {
        std::vector<std::string> names;
        for (const View* view : panel->NavigationOrder())
            names.push_back(Describe(panel, view));
        return names;
    }
    std::string Focus(SendPanel* panel) { return Describe(panel, panel->CurrentFocus()); }
};

TEST_F(SendKeyboardTest, TabVisitsEveryControlInReadingOrderAndWraps)
{
    SendPanel* panel = Open();
    panel->Show();
    // Without rows Remove is disabled and not visited.
    ASSERT_TRUE(Sync(panel));
    panel->Lock();
    EXPECT_EQ(Order(panel), (std::vector<std::string>{"command menu", "add", "send", "textview"}));
    panel->Unlock();

    for (int row = 0; row < 2; ++row) {
        ASSERT_EQ(zyl::input::Click(panel->FindView("add")), zyl::kOk);
        ASSERT_TRUE(Sync(panel));
    }
    const std::vector<std::string> cycle = {"command menu", "Text2",     "MenuField", "Text1",
                                            "Text2",        "MenuField", "Text1",     "add",
                                            "remove",       "send",      "textview"};
    panel->Lock();
    EXPECT_EQ(Order(panel), cycle);
    // The newest row's property field has the focus, as a new row takes it.
    const size_t start = 4;
    EXPECT_EQ(panel->CurrentFocus(), panel->NavigationOrder()[start]);
    panel->Unlock();

    // Tab once round the whole cycle, then Shift+Tab back.
    for (size_t step = 1; step <= cycle.size(); ++step) {
        ASSERT_EQ(zyl::input::Navigate(panel), zyl::kOk);
        ASSERT_TRUE(Sync(panel));
        panel->Lock();
        EXPECT_EQ(Focus(panel), cycle[(start + step) % cycle.size()])
            << "after " << step << " Tabs";
        panel->Unlock();
    }
    for (size_t step = 1; step <= cycle.size(); ++step) {
        ASSERT_EQ(zyl::input::Navigate(panel, true), zyl::kOk);
        ASSERT_TRUE(Sync(panel));
        panel->Lock();
        EXPECT_EQ(Focus(panel), cycle[(start + cycle.size() - step) % cycle.size()])
            << "after " << step << " Shift+Tabs";
        panel->Unlock();
    }
}

}  // namespace
}  // namespace sendpanel_test
