// What the program settles before and right after its application object exists: the
// browser's sandbox for root, Qt's own Spanish texts for the standard dialogs, and the
// name under which desktops show the program.
#pragma once

class QCoreApplication;

// The name of the desktop entry, brilox.desktop, without its suffix. Task bars and
// docks take the program's title ("Brilox Genético") and icon from that entry.
inline constexpr char kDesktopFileName[] = "brilox";

// Turns the embedded browser's sandbox off when `as_root`: the browser refuses to start
// its sandbox for root and would end the program before any window shows. Must run
// before the application object is made; changes nothing otherwise.
void DisableBrowserSandboxForRoot(bool as_root);

// Makes Spanish the default locale and loads Qt's own Spanish translations (qtbase_es,
// and qtwebengine_es for the browser's menus) from Qt's translations directory into
// `application`, which owns them, whatever the user's locale. Returns false when the
// base translation cannot be loaded: the standard dialogs then speak Qt's English.
bool InstallSpanishTranslations(QCoreApplication* application);

// Sets the application's name and its desktop entry's name.
void SetApplicationIdentity();
