// Where the window's controls go when their texts are wider than their designed places:
// plain geometry, no widgets. A control whose text fits keeps its designed place; one
// that does not is widened to the right, and what stands right of it moves right with
// its whole column, so that no text is cut and no control covers another.
#pragma once

#include <QList>
#include <QRect>

// One control of a container: its designed rectangle and the width its text needs in
// its own font (0 or less when it needs nothing).
struct PlacedControl {
    QRect design;
    int needed_width = 0;
};

struct FittedControls {
    QList<QRect> places;  // in the order of the controls given
    int container_width = 0;
};

// The space a widened control keeps before the control right of it: the designed space,
// but no more than this, so that a text may grow into a wide designed gap.
inline constexpr int kLargestKeptGap = 4;

// Places the controls of one container whose designed width is `container_width`.
// Each control gets at least its needed width. Where a control would then come closer
// than its designed space (at most kLargestKeptGap) to the nearest control right of it
// in its row (the rows overlap vertically), that control and every control whose
// designed middle lies at or right of its designed left edge move right together, so
// that columns stay aligned. The container widens by as much as its rightmost control
// moved past the rightmost designed edge.
FittedControls FitControls(const QList<PlacedControl>& controls, int container_width);
