// The engine's command line as the window builds and splits it; see launcher.h.
#include "launcher.h"

#include <algorithm>

#include <QDir>
#include <QFileInfo>

namespace {

// Turns the engine's path and parameter texts into one command line and splits such a line back
// into arguments. Quoting and splitting share this test for separators and treat backslashes
// alike: a run of them is only counted until the next character shows whether it stands before a
// quote. A change to one side therefore needs its mirror in the other. The rest builds the
// start-up directory and picks the engine's path.
bool IsSeparator(QChar c) {
    return c == QLatin1Char(' ') || c == QLatin1Char('\t');
}

// A directory can carry the execute permission too, so being a regular file is checked as well.
bool IsExecutableFile(const QString& path) {
    const QFileInfo info(path);
    return info.isFile() && info.isExecutable();
}

}  // namespace

QString QuoteArgument(const QString& text) {
    const bool needs_quotes = std::any_of(
        text.begin(), text.end(), [](QChar c) { return IsSeparator(c) || c == QLatin1Char('"'); });
    if (!needs_quotes) {
        return text;
    }
    QString quoted(QLatin1Char('"'));
    qsizetype backslashes = 0;
    for (const QChar c : text) {
        if (c == QLatin1Char('\\')) {
            ++backslashes;
            continue;
        }
        // One backslash and a quote become three backslashes and a quote, which the splitter reads
        // back as one of each.
        if (c == QLatin1Char('"')) {
            // Backslashes before a quote are doubled, and the quote gets its own.
            quoted += QString(backslashes * 2 + 1, QLatin1Char('\\'));
        } else {
            quoted += QString(backslashes, QLatin1Char('\\'));
        }
        backslashes = 0;
        quoted += c;
    }
    // Backslashes before the closing quote are doubled so that it closes.
    quoted += QString(backslashes * 2, QLatin1Char('\\'));
    quoted += QLatin1Char('"');
    return quoted;
}

QString BuildArgumentString(const QStringList& texts) {
    QStringList quoted;
    quoted.reserve(texts.size());
    for (const QString& text : texts) {
        quoted.append(QuoteArgument(text));
    }
    return quoted.join(QLatin1Char(' '));
}

QString BuildCommandLine(const QString& engine_path, const QString& arguments) {
    return QuoteArgument(engine_path) + QLatin1Char(' ') + arguments;
}

QStringList SplitCommandLine(const QString& line) {
    QStringList arguments;
    QString current;
    bool in_argument = false;  // a quote starts an argument even when it stays empty
    bool in_quotes = false;
    qsizetype backslashes = 0;
    for (const QChar c : line) {
        if (c == QLatin1Char('\\')) {
            ++backslashes;
            in_argument = true;
            continue;
        }
        if (c == QLatin1Char('"')) {
            // Three backslashes before a quote give one backslash, and the odd one left over makes
            // the quote literal.
            current += QString(backslashes / 2, QLatin1Char('\\'));
            if (backslashes % 2 == 1) {
                current += c;
            } else {
                in_quotes = !in_quotes;
            }
            backslashes = 0;
            in_argument = true;
            continue;
        }
        // Pending backslashes are written before the separator test, so one that ends an argument
        // still belongs to it.
        current += QString(backslashes, QLatin1Char('\\'));
        backslashes = 0;
        if (IsSeparator(c) && !in_quotes) {
            if (in_argument) {
                arguments.append(current);
                current.clear();
                in_argument = false;
            }
            continue;
        }
        current += c;
        in_argument = true;
    }
    // The end of the line also ends a run of backslashes and an unclosed quote, so neither loses
    // text.
    current += QString(backslashes, QLatin1Char('\\'));
    if (in_argument) {
        arguments.append(current);
    }
    return arguments;
}

QString DirectoryWithSeparator(const QString& current_directory) {
    return current_directory + QLatin1Char('/');
}

QString ResolveEnginePath(const QString& engine_dir, const QString& fallback_dir) {
    const QString name = QString::fromLatin1(kEngineName);
    const QString in_engine_dir = engine_dir + name;
    // An empty fallback ends the search here, because QDir takes an empty path as the working
    // directory.
    if (IsExecutableFile(in_engine_dir) || fallback_dir.isEmpty()) {
        return in_engine_dir;
    }
    const QString beside_window = QDir(fallback_dir).filePath(name);
    return IsExecutableFile(beside_window) ? beside_window : in_engine_dir;
}
