// bench_list: how long a window's thread takes, for a list of thousands of items, to send the
// display the whole list (what every change to a list costs: the batch carries every item with
// whether it is shown) and to search it for type-ahead, in the same run for three lists:
//   - a fully expanded outline of N items, three levels deep (windows, boxes of 50 views, as
//     an application's tree is), shown in a column list as the Inspector shows it;
//   - a plain list of N items (the floor: the same items with nothing to hide);
//   - the same outline with 2N items (how the cost grows: twice, when it grows linearly).
// Each figure is the median of R rounds, timed in the window's thread. The type-ahead search
// types a letter no item begins with, so that it goes through the whole list.
//
// Usage: bench_list [--items N] [--rounds R]   (defaults: 8000 items, 20 rounds)
//   --help prints the usage; anything else is refused with exit status 2.
// The window is headless, in a private runtime directory; nothing is left running.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <future>
#include <string>
#include <vector>

#include "BenchSupport.h"
#include "interface/ColumnListView.h"
#include "interface/Input.h"
#include "interface/ListItem.h"
#include "interface/ListView.h"
#include "interface/Window.h"
#include "messaging/Application.h"
#include "messaging/Message.h"

namespace {

using bench::Clock;

constexpr const char* kUsage =
    "usage: bench_list [--items N] [--rounds R]\n"
    "  --items N   items of the lists (10 to 200000, default 8000)\n"
    "  --rounds R  timed rounds of each figure (1 to 1000, default 20)\n";
// The shape of the outline: boxes of this many views under windows of ten boxes, as the
// scripted peer's large scenario has them.
constexpr int kViewsPerBox = 50;
constexpr int kBoxesPerWindow = 10;
// How long the window may take to run one task before the bench gives up.
constexpr auto kTaskLimit = std::chrono::seconds(30);
constexpr uint32_t kTaskMsg = zyl::FourCC("Btsk");
// A task travels as its address: it is run in the same process, before its poster goes on.
constexpr zyl::type_code kPointerType = zyl::FourCC("tPTR");

// A window that runs functions posted to it in its own thread.
class BenchWindow : public zyl::Window {
public:
    BenchWindow()
        : zyl::Window(zyl::Rect(0, 0, 600, 400), "Bench list", zyl::kTitledWindow,
                      zyl::kNotZoomable)
    {
    }
    void MessageReceived(zyl::Message* msg) override
    {
        if (msg->what != kTaskMsg) {
            zyl::Window::MessageReceived(msg);
            return;
        }
        const void* data = nullptr;
        ssize_t size = 0;
        std::packaged_task<void()>* task = nullptr;
        if (msg->FindData("task", kPointerType, 0, &data, &size) == zyl::kOk &&
            size == ssize_t(sizeof task)) {
            std::memcpy(&task, data, sizeof task);
            (*task)();
        }
    }
    // Runs `fn` in the window's thread and waits for it; false when it did not run in time.
    bool RunTask(const std::function<void()>& fn)
    {
        std::packaged_task<void()> task(fn);
        std::future<void> done = task.get_future();
        auto* pointer = &task;
        zyl::Message msg(kTaskMsg);
        if (msg.AddData("task", kPointerType, &pointer, sizeof pointer) != zyl::kOk ||
            PostMessage(std::move(msg), this) != zyl::kOk)
            return false;
        // The task lives on this stack: it must have run (or the window gone) before return.
        return done.wait_for(kTaskLimit) == std::future_status::ready;
    }
};

// Fills `list` with `count` items: an outline of windows, boxes and views, all expanded, or
// (`flat`) the same texts at the top level.
void Fill(zyl::ListView* list, int count, bool flat)
{
    for (int i = 0; i < count; ++i) {
        const int inWindow = i % (1 + kBoxesPerWindow * (1 + kViewsPerBox));
        uint32_t level = 0;
        std::string name = "window " + std::to_string(i);
        if (inWindow > 0) {
            const bool box = (inWindow - 1) % (1 + kViewsPerBox) == 0;
            level = box ? 1 : 2;
            name = (box ? "box " : "view ") + std::to_string(i);
        }
        const std::vector<std::string> cells = {name, level == 0 ? "window" : "view", "0"};
        list->AddItem(new zyl::ColumnItem(cells, flat ? 0 : level, true));
    }
}

struct Figures {
    double batchMs = 0;
    double typeAheadMs = 0;
};

// The two figures for one list, each the median of `rounds`.
bool Measure(BenchWindow* window, zyl::ListView* list, int rounds, Figures* figures)
{
    std::vector<double> batch;
    std::vector<double> search;
    for (int r = 0; r < rounds; ++r) {
        double ms = 0;
        // A new selection changes the list: the batch that follows carries all of it.
        if (!window->RunTask([&] {
                const auto start = Clock::now();
                list->Select(r % 2 == 0 ? 1 : 2);
                window->Flush();
                ms = bench::Micros(Clock::now() - start) / 1000.0;
            }))
            return false;
        batch.push_back(ms);
        // Type-ahead arrives as input; the window handles it before the task posted after it.
        const auto start = Clock::now();
        if (zyl::input::TypeKeys(list, "q") != zyl::kOk || !window->RunTask([] {}))
            return false;
        search.push_back(bench::Micros(Clock::now() - start) / 1000.0);
    }
    figures->batchMs = bench::Median(batch);
    figures->typeAheadMs = bench::Median(search);
    return true;
}

}  // namespace

int main(int argc, char** argv)
{
    int items = 8000;
    int rounds = 20;
    bench::Parsed parsed =
        bench::WantsHelp(argc, argv) ? bench::Parsed::kHelp : bench::Parsed::kRun;
    for (int i = 1; i < argc && parsed == bench::Parsed::kRun; i += 2) {
        int* target = std::strcmp(argv[i], "--items") == 0    ? &items
                      : std::strcmp(argv[i], "--rounds") == 0 ? &rounds
                                                              : nullptr;
        const long max = target == &items ? 200000 : 1000;
        if (target == nullptr || i + 1 >= argc || !bench::ParseCount(argv[i + 1], max, target) ||
            (target == &items && items < 10))
            parsed = bench::Parsed::kBad;
    }
    std::string dir;
    if (const int status = bench::Begin(parsed, kUsage, "/tmp/bench-list-XXXXXX",
                                        "bench_list: runtime directory", &dir);
        status >= 0)
        return status;
    setenv("ZYL_DISPLAY", "headless", 1);
    int status = 0;
    {
        zyl::Application app("application/x-vnd.Zyl-Tarn.ListBench");
        if (app.InitCheck() != zyl::kOk) {
            std::fprintf(stderr, "bench_list: the application cannot start\n");
            bench::RemoveTree(dir);
            return 1;
        }
        auto* window = new BenchWindow();
        struct List {
            const char* what;
            int count;
            bool flat;
            zyl::ColumnListView* view = nullptr;
            Figures figures;
        };
        List lists[] = {{"outline", items, false},
                        {"plain list", items, true},
                        {"outline, twice as long", 2 * items, false}};
        for (List& list : lists) {
            list.view = new zyl::ColumnListView(window->Bounds(), list.what, zyl::kFollowAll);
            list.view->SetColumns({{"Name", 250}, {"Kind", 100}, {"Children", 0}});
            Fill(list.view, list.count, list.flat);
            window->AddChild(list.view);
        }
        window->Show();
        for (List& list : lists) {
            if (!Measure(window, list.view, rounds, &list.figures)) {
                std::fprintf(stderr, "bench_list: the window did not answer\n");
                status = 1;
                break;
            }
        }
        if (status == 0) {
            const Figures& outline = lists[0].figures;
            const Figures& plain = lists[1].figures;
            const Figures& twice = lists[2].figures;
            std::printf("items: %d (and %d)\n", items, 2 * items);
            std::printf("whole-list batch: outline %.2f ms, plain list %.2f ms (floor), ratio "
                        "%.2f; outline of %d items %.2f ms, %.2f times the outline of %d\n",
                        outline.batchMs, plain.batchMs, outline.batchMs / plain.batchMs, 2 * items,
                        twice.batchMs, twice.batchMs / outline.batchMs, items);
            std::printf("type-ahead over the whole list: outline %.2f ms, plain list %.2f ms "
                        "(floor), ratio %.2f; outline of %d items %.2f ms, %.2f times the "
                        "outline of %d\n",
                        outline.typeAheadMs, plain.typeAheadMs,
                        outline.typeAheadMs / plain.typeAheadMs, 2 * items, twice.typeAheadMs,
                        twice.typeAheadMs / outline.typeAheadMs, items);
        }
        (void)window->PostMessage(zyl::kQuitRequested);
    }
    bench::RemoveTree(dir);
    return status;
}
