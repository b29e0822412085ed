// The display is chosen by ZYL_DISPLAY; without a screen and without that setting, a program
// stops at once with one clear line.
#include <cstdlib>

#include <gtest/gtest.h>

#include "ToolkitFixture.h"
#include "interface/Display.h"

namespace zyl::test {
namespace {

class DisplayChoiceTest : public ToolkitTest {};

TEST_F(DisplayChoiceTest, HeadlessIsChosenByTheSettingAndStartsWithTheFirstWindow)
{
    EXPECT_EQ(CurrentDisplay(), nullptr);
    auto* window = new TestWindow(Rect(0, 0, 10, 10), "First");
    ASSERT_NE(CurrentDisplay(), nullptr);
    EXPECT_STREQ(CurrentDisplay()->Name(), "headless");
    EXPECT_EQ(StartDisplay(), CurrentDisplay()) << "one display per process";
    window->Show();
}

TEST(DisplayChoiceDeathTest, WithoutAScreenTheProgramStopsWithOneLine)
{
    // "fast": the child is forked here and uses this runtime directory, which this process
    // removes afterwards; a re-run child ("threadsafe") would make its own and, ending with
    // _exit, leave it behind. No other thread runs at this point: the platform leaves none.
    GTEST_FLAG_SET(death_test_style, "fast");
    TempRuntimeDir runtime;
    ASSERT_TRUE(runtime.Ok());
    EXPECT_EXIT(
        {
            unsetenv("ZYL_DISPLAY");
            unsetenv("DISPLAY");
            Application app("application/x-vnd.Zyl-Tarn.NoScreen");
            new Window(Rect(0, 0, 10, 10), "never", kTitledWindow, 0);
            std::exit(0);
        },
        ::testing::ExitedWithCode(1),
        "^zyl: cannot open the display; set DISPLAY, or ZYL_DISPLAY=headless for no display\n$");
}

}  // namespace
}  // namespace zyl::test
