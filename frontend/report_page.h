// The front end's side of the files in the working directory: the placeholder page it
// writes before the engine's own page vista.htm exists or when the page must be reset,
// the working directory taken from a chosen image, the address the browser is sent to,
// and the last line of the engine's log.
#pragma once

#include <QByteArray>
#include <QString>
#include <QUrl>

// The bytes of the placeholder page. `refresh` is 0 for a page without a refresh line,
// otherwise the reload delay in seconds. Accented letters are single Latin-1 bytes.
QByteArray PlaceholderPageText(int refresh);

// Writes the placeholder page as `directory` followed by "vista.htm" through a temporary
// file in the same directory that then replaces the page, so that the page is never
// seen empty or cut. Returns 0 when the page was written, -1 when it cannot be written
// (the old page, if any, then stays as it was).
// REQUIRES: `directory` is empty or ends in "/".
int WritePlaceholderPage(const QString& directory, int refresh);

// The directory part of `path`: everything up to and including its last "/", or an
// empty text when it holds none.
QString DirectoryOfPath(const QString& path);

// The file address of `work_dir` followed by "vista.htm". Blanks, "#" and "%" in the
// directory are encoded, so every folder name gives a usable address.
QUrl PageUrl(const QString& work_dir);

// The last line of the engine's log `log` (the bytes of logfile.txt) that holds more
// than blanks, without its line end; an empty text when there is none. The log is
// Latin-1, but a line that is valid UTF-8 is read as such: it carries a file name the
// engine copied from its arguments.
QString LastLogLine(const QByteArray& log);
