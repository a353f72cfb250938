// The window's short help, in Spanish: what each group of fields does, how a run is
// started, stopped and continued, and where its results go. Plain text, no widgets.
#pragma once

#include <QString>

// The help as a small HTML document for a rich-text view.
QString HelpText();
