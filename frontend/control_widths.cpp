// The widths the window's controls need for their texts; see control_widths.h.
#include "control_widths.h"

#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QStyle>

#include "form_layout.h"

// Measures the pixel width a control's text takes and refits a container's controls to it.
// FitAndPlace pairs each control's current geometry with a needed width, taken from the caller's
// table or from NeededWidth, lets FitControls compute the places and applies them. NeededWidth
// passes edits on to NeededEditWidth, which callers can also use for a text the edit does not hold
// yet.
int NeededEditWidth(const QWidget* edit, const QString& text) {
    // Its frame, its text margins and the two pixels it keeps each side of its text.
    const auto* line = qobject_cast<const QLineEdit*>(edit);
    const QMargins margins = line != nullptr ? line->textMargins() : QMargins();
    const int frame = edit->style()->pixelMetric(QStyle::PM_DefaultFrameWidth, nullptr, edit);
    // A text 100 pixels wide with no text margins and a frame of 1 needs 100 + 0 + 0 + 2 + 4 =
    // 106.
    return edit->fontMetrics().horizontalAdvance(text) + margins.left() + margins.right() +
           2 * frame + 4;
}

int NeededWidth(const QWidget* control) {
    if (auto* label = qobject_cast<const QLabel*>(control)) {
        return label->text().isEmpty() ? 0 : label->sizeHint().width();
    }
    if (auto* button = qobject_cast<const QPushButton*>(control)) {
        const QStyle* style = button->style();
        // The caption is measured as stored, so a mnemonic's ampersand counts towards the width;
        // an icon does not.
        return button->fontMetrics().horizontalAdvance(button->text()) +
               style->pixelMetric(QStyle::PM_ButtonMargin, nullptr, button) +
               2 * style->pixelMetric(QStyle::PM_DefaultFrameWidth, nullptr, button);
    }
    if (auto* list = qobject_cast<const QComboBox*>(control)) {
        return list->sizeHint().width();
    }
    if (auto* box = qobject_cast<const QGroupBox*>(control)) {
        return box->minimumSizeHint().width();
    }
    if (auto* edit = qobject_cast<const QLineEdit*>(control)) {
        return edit->text().isEmpty() ? 0 : NeededEditWidth(edit, edit->text());
    }
    return 0;
}

QList<QWidget*> PlacedChildren(const QWidget* container) {
    QList<QWidget*> children;
    for (QWidget* child : container->findChildren<QWidget*>(Qt::FindDirectChildrenOnly)) {
        if (!child->objectName().isEmpty()) {
            children.append(child);
        }
    }
    return children;
}

int FitAndPlace(const QList<QWidget*>& controls, int container_width,
                const QHash<const QWidget*, int>& needed) {
    QList<PlacedControl> placed;
    for (const QWidget* control : controls) {
        // An entry in `needed` wins even when it is 0 or narrower than the text.
        placed.append({control->geometry(), needed.value(control, NeededWidth(control))});
    }
    const FittedControls fitted = FitControls(placed, container_width);
    for (qsizetype i = 0; i < controls.size(); ++i) {
        // Places are matched to controls by index, so FitControls must keep their order and
        // number.
        controls[i]->setGeometry(fitted.places[i]);
    }
    return fitted.container_width;
}
