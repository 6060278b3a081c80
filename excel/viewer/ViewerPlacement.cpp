#include "excel/viewer/ViewerPlacement.h"

#include <algorithm>

namespace vostrel::excel {

namespace {

/// How much more room the left side needs before the viewer takes it when it
/// cannot open whole beside the companion: the sides of a centred window
/// differ by a pixel of rounding, and the right is preferred.
constexpr int kLeftSideSlack = 16;

/// How much of the run [start, start + length) lies in [from, to).
int covered(int start, int length, int from, int to) {
    return std::max(0, std::min(start + length, to) - std::max(start, from));
}

} // namespace

QRect viewerFrameBeside(const QRect& available, const QRect& companion, const QSize& wanted) {
    // Ends exclusive throughout.
    const int left = available.x();
    const int top = available.y();
    const int right = left + available.width();
    const int bottom = top + available.height();
    int width = std::clamp(wanted.width(), 1, std::max(1, available.width()));
    const int height = std::clamp(wanted.height(), 1, std::max(1, available.height()));
    // A frame `wide` pixels wide as near (x, y) as the area allows.
    const auto inside = [&](int x, int y, int wide) {
        return QRect(std::clamp(x, left, std::max(left, right - wide)),
                     std::clamp(y, top, std::max(top, bottom - height)), wide, height);
    };
    if (companion.isEmpty())
        return inside(left + (available.width() - width) / 2,
                      top + (available.height() - height) / 2, width);

    const int companionLeft = companion.x();
    const int companionTop = companion.y();
    const int companionRight = companionLeft + companion.width();
    const int companionBottom = companionTop + companion.height();
    const int roomRight = right - companionRight;
    const int roomLeft = companionLeft - left;
    if (roomRight >= width)
        return inside(companionRight, companionTop, width);
    if (roomLeft >= width)
        return inside(companionLeft - width, companionTop, width);
    const bool rightSide = roomRight + kLeftSideSlack >= roomLeft;
    const bool rightUseful = roomRight >= kViewerUsefulWidth;
    if (rightUseful && (rightSide || roomLeft < kViewerUsefulWidth))
        return inside(companionRight, companionTop, roomRight);
    if (roomLeft >= kViewerUsefulWidth)
        return inside(companionLeft - roomLeft, companionTop, roomLeft);
    if (bottom - companionBottom >= height)
        return inside(companionLeft, companionBottom, width);
    if (companionTop - top >= height)
        return inside(companionLeft, companionTop - height, width);

    // The covered part is the covered width times the covered height. Along
    // each axis the cover first grows and then shrinks as the frame slides
    // across the area, so each factor is least at one of the area's edges:
    // across, the edge on the side with more room.
    width = std::min(width, kViewerUsefulWidth);
    const QRect aligned = inside(rightSide ? right - width : left, companionTop, width);
    const int x = aligned.x();
    int y = aligned.y();
    for (const int edge : {bottom - height, top}) {
        if (covered(edge, height, companionTop, companionBottom) <
            covered(y, height, companionTop, companionBottom))
            y = edge;
    }
    return QRect(x, y, width, height);
}

} // namespace vostrel::excel
