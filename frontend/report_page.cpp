// The placeholder page, folders and addresses of the window's page, and the engine's
// log's last line; see report_page.h.
#include "report_page.h"

#include <QDir>

#include "folder/result_names.h"
#include "run_status.h"

namespace {

// Page pieces shared with the engine's progress page. The one accented letter is
// written as the Latin-1 byte 0xE9 because the page carries no character set.
constexpr char kPageOpening[] = "<html><head>\n";
constexpr char kTitleLine[] =
    "<title>Brilox de imagenes grises mediante algoritmo gen\xE9tico</title>\n";
constexpr char kBodyOpening[] = "</head>\n<body>\n";
constexpr char kHeadingLine[] =
    "<b><u>Brilox de imagenes grises mediante algoritmo gen\xE9tico</u></b><br>\n";
constexpr char kPageClosing[] = "\n</body>\n</html>\n";

}  // namespace

QByteArray PlaceholderPageText(int refresh) {
    QByteArray page(kPageOpening);
    if (refresh != 0) {
        page += "<meta http-equiv=\"refresh\" content=\"" + QByteArray::number(refresh) +
                ";URL=vista.htm\">\n";
    }
    page += kTitleLine;
    page += kBodyOpening;
    page += kHeadingLine;
    page += kPageClosing;
    return page;
}

QString DirectoryOfPath(const QString& path) {
    const qsizetype last_separator = path.lastIndexOf(QLatin1Char('/'));
    return last_separator < 0 ? QString() : path.left(last_separator + 1);
}

QString PictureFolder(const QString& named, const QString& work_dir) {
    if (named.trimmed().isEmpty()) {
        return work_dir;
    }
    const QString path = QDir::isAbsolutePath(named) ? named : work_dir + named;
    const QString folder = DirectoryOfPath(QDir::cleanPath(path));
    return !folder.isEmpty() && QDir(folder).exists() ? folder : work_dir;
}

QUrl PageUrl(const QString& work_dir) {
    // Cleaning first turns the doubled "/" of a directory that ends in one (the root
    // directory at start-up) into a single one; a leading "//" would otherwise be read
    // as the name of a network host.
    return QUrl::fromLocalFile(QDir::cleanPath(work_dir + QLatin1String(kPageName)));
}

QString LastLogLine(const QByteArray& log) {
    const QList<QByteArray> lines = log.split('\n');
    for (auto line = lines.crbegin(); line != lines.crend(); ++line) {
        const QByteArray text = line->trimmed();  // also drops the CR of a CR LF
        if (!text.isEmpty()) {
            return DecodeLogLine(text);
        }
    }
    return {};
}
