/*
 * Finds an object's place on screen by asking for the frame of each object on the path, from the
 * window down, and adding up their corners.
 */
#include "ScreenFrame.h"

#include "Probe.h"
#include "messaging/Message.h"

namespace zyl::vantrel {

bool CombineFrames(const std::vector<zyl::Rect>& frames, zyl::Rect* frame)
{
    if (frames.empty())
        return false;
    float left = 0;
    float top = 0;
    for (const zyl::Rect& r : frames) {
        if (!r.IsValid())
            return false;
        left += r.left;
        top += r.top;
    }
    // Only the last frame gives the size, the others just their corners: a view at 10, 20 in a
    // window at 100, 100 starts at 110, 120.
    const zyl::Rect& last = frames.back();
    if (last.Width() < 1 || last.Height() < 1)
        return false;
    *frame = zyl::Rect(left, top, left + last.Width(), top + last.Height());
    return true;
}

bool ScreenFrameOf(pid_t pid, const std::vector<SpecifierRow>& rows, int64_t timeoutUs,
                   zyl::Rect* frame)
{
    std::vector<zyl::Rect> frames;
    // One request per level, so the time-outs can add up.
    for (size_t k = 1; k <= rows.size(); ++k) {
        const std::vector<SpecifierRow> prefix(rows.begin(), rows.begin() + long(k));
        zyl::Message msg;
        zyl::Message reply;
        zyl::Rect r;
        if (!BuildRequest(zyl::kGetProperty, prefix, "Frame", &msg, nullptr) ||
            Ask(pid, msg, &reply, timeoutUs, nullptr) != zyl::kOk ||
            reply.FindRect(zyl::kResultField, &r) != zyl::kOk)
            return false;
        frames.push_back(r);
    }
    return CombineFrames(frames, frame);
}

}  // namespace zyl::vantrel
