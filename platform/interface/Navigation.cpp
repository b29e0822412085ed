/*
 * Sorts the frame indexes by top edge, cuts that sequence into lines, then sorts by line and left
 * edge. Both sorts are stable, which keeps equal places in their original order.
 */
#include "interface/Navigation.h"

#include <algorithm>
#include <numeric>
#include <utility>

namespace zyl {

std::vector<size_t> ReadingOrder(const std::vector<Rect>& frames)
{
    std::vector<size_t> byTop(frames.size());
    std::iota(byTop.begin(), byTop.end(), size_t(0));
    std::stable_sort(byTop.begin(), byTop.end(),
                     [&](size_t a, size_t b) { return frames[a].top < frames[b].top; });
    std::vector<std::pair<size_t, size_t>> lines;  // (line, index)
    size_t line = 0;
    float lineBottom = 0;
    for (size_t i = 0; i < byTop.size(); ++i) {
        const Rect& frame = frames[byTop[i]];
        // Only a line's first view sets its bottom. After a first view from 10 to 28, a top of 12
        // joins the line and a top of 28 starts the next.
        if (i > 0 && frame.top >= lineBottom)
            ++line;
        if (i == 0 || lines.back().first != line)
            lineBottom = frame.bottom;
        lines.emplace_back(line, byTop[i]);
    }
    std::stable_sort(lines.begin(), lines.end(), [&](const auto& a, const auto& b) {
        return a.first != b.first ? a.first < b.first
                                  : frames[a.second].left < frames[b.second].left;
    });
    std::vector<size_t> order;
    order.reserve(lines.size());
    for (const auto& entry : lines)
        order.push_back(entry.second);
    return order;
}

}  // namespace zyl
