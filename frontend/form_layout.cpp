// Where the window's controls go when their texts do not fit; see form_layout.h.
#include "form_layout.h"

#include <algorithm>

namespace {

bool SameRow(const QRect& a, const QRect& b) {
    return a.top() <= b.bottom() && b.top() <= a.bottom();
}

// The end of a rectangle: one past its last column.
int End(const QRect& r) {
    return r.x() + r.width();
}

}  // namespace

FittedControls FitControls(const QList<PlacedControl>& controls, int container_width) {
    const qsizetype count = controls.size();
    FittedControls fitted;
    for (const PlacedControl& control : controls) {
        QRect place = control.design;
        place.setWidth(std::max(place.width(), control.needed_width));
        fitted.places.append(place);
    }

    // The nearest control right of each one in its row, by the design.
    QList<qsizetype> right_neighbour(count, -1);
    for (qsizetype a = 0; a < count; ++a) {
        const QRect& da = controls[a].design;
        for (qsizetype b = 0; b < count; ++b) {
            const QRect& db = controls[b].design;
            if (b == a || db.x() < End(da) || !SameRow(da, db)) {
                continue;
            }
            if (right_neighbour[a] < 0 || db.x() < controls[right_neighbour[a]].design.x()) {
                right_neighbour[a] = b;
            }
        }
    }

    // Every move only goes right and settles one pair for good, so left-to-right passes
    // end; a pass that moves nothing is the last.
    QList<qsizetype> by_left(count);
    for (qsizetype i = 0; i < count; ++i) {
        by_left[i] = i;
    }
    std::stable_sort(by_left.begin(), by_left.end(), [&](qsizetype a, qsizetype b) {
        return controls[a].design.x() < controls[b].design.x();
    });
    for (bool moved = true; moved;) {
        moved = false;
        for (qsizetype a : by_left) {
            const qsizetype b = right_neighbour[a];
            if (b < 0) {
                continue;
            }
            const int designed_gap = controls[b].design.x() - End(controls[a].design);
            const int wanted_left = End(fitted.places[a]) + std::min(designed_gap, kLargestKeptGap);
            const int shift = wanted_left - fitted.places[b].x();
            if (shift <= 0) {
                continue;
            }
            const int column_left = controls[b].design.x();
            for (qsizetype c = 0; c < count; ++c) {
                if (controls[c].design.center().x() >= column_left) {
                    fitted.places[c].translate(shift, 0);
                }
            }
            moved = true;
        }
    }

    int designed_end = 0;
    int fitted_end = 0;
    for (qsizetype i = 0; i < count; ++i) {
        designed_end = std::max(designed_end, End(controls[i].design));
        fitted_end = std::max(fitted_end, End(fitted.places[i]));
    }
    fitted.container_width = container_width + std::max(0, fitted_end - designed_end);
    return fitted;
}
