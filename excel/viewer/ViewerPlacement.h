#pragma once

#include <QRect>
#include <QSize>

namespace vostrel::excel {

/// The narrowest frame the viewer takes to stay beside its companion, or to
/// cover less of it: the row numbers and three or four columns.
inline constexpr int kViewerUsefulWidth = 360;

/// Where the viewer's frame goes: `available` is the available geometry of
/// the companion's screen, `companion` the companion's frame and `wanted` the
/// frame size the viewer asks for, all in the same logical coordinates
/// (frames with title bar and border). The result always lies inside
/// `available`; its size is `wanted` cut to `available`, narrowed only as
/// step 3 or 6 says. The first of these that fits:
/// 1. right of the companion, tops aligned;
/// 2. left of it;
/// 3. beside it, narrowed to the room there, when a side has room for at
///    least kViewerUsefulWidth (the side with more room when both have);
/// 4. below it, left edges aligned; 5. above it;
/// 6. narrowed to at most kViewerUsefulWidth, at the screen's edges where it
///    covers the least of the companion: across, at the edge of the side with
///    more room; down, at the top or bottom edge unless aligned with the
///    companion's top covers no more.
/// In 3 and 6 the right side counts as having more room unless the left has
/// more by over 16 pixels (the sides of a centred companion differ by a pixel
/// of rounding), so in 6 the covered strip is at most that much wider than
/// the least.
/// A companion partly off the screen counts only the room inside it. With an
/// empty `companion` the viewer is centred in `available`.
QRect viewerFrameBeside(const QRect& available, const QRect& companion, const QSize& wanted);

} // namespace vostrel::excel
