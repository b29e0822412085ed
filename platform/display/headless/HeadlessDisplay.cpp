/*
 * Keeps a picture of each window in memory instead of drawing it: Apply replays batches into the
 * pictures, and the getters hand out copies. Batches that break the expected order are counted as
 * faults and still applied as far as possible. One mutex guards all the state, so a reader sees a
 * batch either whole or not at all. After Stop the windows are gone and further batches are
 * ignored, while clipboard, overlay and fault count remain readable.
 */
#include "display/headless/HeadlessDisplay.h"

namespace zyl {

std::unique_ptr<Display> CreateHeadlessDisplay()
{
    return std::make_unique<HeadlessDisplay>();
}

HeadlessDisplay::HeadlessDisplay() = default;
HeadlessDisplay::~HeadlessDisplay() = default;

void HeadlessDisplay::Apply(DisplayBatch&& batch)
{
    std::lock_guard<std::mutex> lock(fLock);
    if (fStopped)
        return;
    auto it = fWindows.find(batch.window);
    if (batch.create) {
        if (it != fWindows.end())
            ++fFaults;  // created twice
        // A second create starts again from an empty picture, dropping the views held so far.
        it = fWindows.insert_or_assign(batch.window, Picture{}).first;
    }
    if (it == fWindows.end()) {
        ++fFaults;  // a batch for a window never created
        return;
    }
    Picture& picture = it->second;
    ++picture.batches;
    if (batch.hasState)
        picture.state = batch.state;
    // Removals run before additions, so an id in both lists ends up present with its new state.
    for (uint64_t id : batch.destroyed) {
        auto view = picture.views.find(id);
        if (view == picture.views.end()) {
            ++fFaults;
            continue;
        }
        // Descendants are listed before their ancestors: none may be left under this one.
        for (const auto& [otherId, other] : picture.views) {
            // One fault per removed view, however many children remain: three leftovers count
            // once, and they stay in the picture.
            if (other.parent == id) {
                ++fFaults;
                break;
            }
        }
        picture.views.erase(view);
    }
    for (ViewState& state : batch.views) {
        // Parent 0 means a top-level view. Views added earlier in this batch count as present: 5
        // followed by its child 6 is fine, while 6 before 5 adds one fault and is stored anyway.
        if (state.parent != 0 && picture.views.find(state.parent) == picture.views.end())
            ++fFaults;  // a child before its parent
        picture.views.insert_or_assign(state.id, std::move(state));
    }
    // Has to come last, because picture refers into the entry erased here.
    if (batch.destroy)
        fWindows.erase(it);
}

void HeadlessDisplay::Stop()
{
    std::lock_guard<std::mutex> lock(fLock);
    fStopped = true;
    fWindows.clear();
}

bool HeadlessDisplay::GetPicture(uint64_t window, Picture* picture) const
{
    std::lock_guard<std::mutex> lock(fLock);
    auto it = fWindows.find(window);
    if (it == fWindows.end())
        return false;
    *picture = it->second;
    return true;
}

bool HeadlessDisplay::GetView(uint64_t window, uint64_t view, ViewState* state) const
{
    std::lock_guard<std::mutex> lock(fLock);
    auto it = fWindows.find(window);
    if (it == fWindows.end())
        return false;
    auto v = it->second.views.find(view);
    if (v == it->second.views.end())
        return false;
    *state = v->second;
    return true;
}

std::vector<uint64_t> HeadlessDisplay::Windows() const
{
    std::lock_guard<std::mutex> lock(fLock);
    std::vector<uint64_t> ids;
    for (const auto& [id, picture] : fWindows)
        ids.push_back(id);
    return ids;
}

void HeadlessDisplay::SetClipboard(const std::string& text)
{
    std::lock_guard<std::mutex> lock(fLock);
    fClipboard = text;
}

std::string HeadlessDisplay::ClipboardText() const
{
    std::lock_guard<std::mutex> lock(fLock);
    return fClipboard;
}

void HeadlessDisplay::ShowOverlay(const Rect& frame, int32_t milliseconds)
{
    std::lock_guard<std::mutex> lock(fLock);
    fOverlay.frame = frame;
    fOverlay.milliseconds = milliseconds;
    ++fOverlay.count;
}

HeadlessDisplay::Overlay HeadlessDisplay::LastOverlay() const
{
    std::lock_guard<std::mutex> lock(fLock);
    return fOverlay;
}

uint64_t HeadlessDisplay::Faults() const
{
    std::lock_guard<std::mutex> lock(fLock);
    return fFaults;
}

}  // namespace zyl
