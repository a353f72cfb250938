// The front end's side of the files in the working directory: the placeholder page it
// shows before the engine's own page vista.htm exists or when the page must be reset
// (shown only, never written over the folder's page), the working directory taken from
// a chosen image and the folder the open dialog starts in, the address the browser is
// sent to, and the last line of the engine's log.
#pragma once

#include <QByteArray>
#include <QString>
#include <QUrl>

// The bytes of the placeholder page. `refresh` is 0 for a page without a refresh line,
// otherwise the reload delay in seconds. Accented letters are single Latin-1 bytes.
QByteArray PlaceholderPageText(int refresh);

// The directory part of `path`: everything up to and including its last "/", or an
// empty text when it holds none.
QString DirectoryOfPath(const QString& path);

// The folder the open dialog starts in: that of the picture `named` (as typed, relative
// to `work_dir` unless absolute) when that folder exists, otherwise `work_dir`.
QString PictureFolder(const QString& named, const QString& work_dir);

// The file address of `work_dir` followed by "vista.htm". Blanks, "#" and "%" in the
// directory are encoded, so every folder name gives a usable address.
QUrl PageUrl(const QString& work_dir);

// The last line of the engine's log `log` (the bytes of logfile.txt) that holds more
// than blanks, without its line end; an empty text when there is none. The log is
// Latin-1, but a line that is valid UTF-8 is read as such: it carries a file name the
// engine copied from its arguments.
QString LastLogLine(const QByteArray& log);
