// The engine's command line as the window builds it: 22 texts joined by single blanks,
// each text that holds a blank or a double quote put in double quotes, and the reverse
// split that turns such a line into the engine's arguments (blanks separate, double
// quotes group, a backslash escapes a quote). No display or process is involved here.
#pragma once

#include <QString>
#include <QStringList>

// The engine's program name, looked for in the start-up directory.
inline constexpr char kEngineName[] = "tarnix";

// `text` as it goes into the command line: unchanged unless it holds a blank, a tab or
// a double quote; then in double quotes, with inner quotes and the backslashes before
// them escaped so that SplitCommandLine gives `text` back. An empty text stays empty.
QString QuoteArgument(const QString& text);

// The argument string: every text quoted as above and joined by single blanks. An
// empty text leaves two adjacent blanks, so the split line has one argument fewer.
QString BuildArgumentString(const QStringList& texts);

// The whole command line: the quoted engine path, one blank, the argument string.
QString BuildCommandLine(const QString& engine_path, const QString& arguments);

// Splits a command line into its arguments: runs of blanks and tabs separate, a double
// quote opens or closes a quoted part in which blanks are kept, 2n backslashes before
// a quote give n backslashes and the quote acts, 2n+1 give n and a literal quote;
// other backslashes are literal. `""` inside a line gives an empty argument.
QStringList SplitCommandLine(const QString& line);

// The directory buffer of the start-up: `current_directory` followed by "/", always,
// so the root directory gives "//".
QString DirectoryWithSeparator(const QString& current_directory);

// Where the engine is started from: `engine_dir` followed by the engine's name when an
// executable file is there, otherwise the same name in `fallback_dir` (the directory
// of the window's own program) when an executable file is there, otherwise the first
// path, whose start then fails. REQUIRES: `engine_dir` ends in "/".
QString ResolveEnginePath(const QString& engine_dir, const QString& fallback_dir);
