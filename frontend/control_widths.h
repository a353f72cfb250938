// The widget side of the window's layout: how wide a control must be to show its text
// whole in its own font and style, and fitting one container's controls to those widths
// through FitControls (form_layout.h). The window's controls are placed by design; these
// only widen and move them where a text does not fit.
#pragma once

#include <QHash>
#include <QList>
#include <QString>

class QWidget;

// The width `control` needs to show its text whole: a label its text, a button its
// caption with the style's margins, a list its widest item (any may be selected), a
// group box its title, an edit its text. 0 for controls without a text of their own.
int NeededWidth(const QWidget* control);

// The width an edit in `edit`'s font and style needs to show `text` whole.
int NeededEditWidth(const QWidget* edit, const QString& text);

// The named controls placed directly in `container`, in the order they were made.
QList<QWidget*> PlacedChildren(const QWidget* container);

// Fits `controls` of one container whose designed width is `container_width`: each at
// its designed place (its geometry now) and at least as wide as `needed` says (its own
// needed width where `needed` has no entry). Moves and widens the controls; returns the
// container's width.
int FitAndPlace(const QList<QWidget*>& controls, int container_width,
                const QHash<const QWidget*, int>& needed = {});
