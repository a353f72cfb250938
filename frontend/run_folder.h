// Where a run of the window may go: the engine never replaces a file it did not write
// (engine/folder/output_files.h), so before a start the window makes the engine's own check of
// the working directory, and where it fails offers a results folder of the run's own
// beside the picture. No display is involved here.
#pragma once

#include <QString>
#include <QStringList>

// Why the engine would refuse to run on `picture` in `folder` (ending in "/"): its own
// message, naming the user's files under its names, or the picture as one of them.
// Empty when it may run there. A folder that does not exist yet is free.
QString RunFolderRefusal(const QString& folder, const QString& picture);

// The results folder offered for `picture`, ending in "/": "NAME-resultados" beside it,
// NAME the picture's name without its suffix, or "NAME-resultados-2", "-3" ... the first
// the engine may run in (one that does not exist yet, or holds only its own files).
QString OfferedResultsFolder(const QString& picture);

// The folders a run of `picture` may have gone to, in the order the window looks at
// them: the picture's own folder (as the path names it), then those of its results folders that exist
// ("NAME-resultados/", "NAME-resultados-2/" ... up to the first missing one).
QStringList RunFoldersOf(const QString& picture);

// The picture named `name` in the window's picture field as a path: `name` itself when
// it is absolute or empty, otherwise inside `folder` (ending in "/").
QString PicturePathIn(const QString& folder, const QString& name);

// Whether the picture named `name` (relative to `folder`, as a saved run names it) is
// the file at `path`; false when either is missing.
bool SamePictureFile(const QString& folder, const QString& name, const QString& path);
