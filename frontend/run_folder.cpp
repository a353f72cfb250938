// The folder a run of the window goes to; see run_folder.h.
#include "run_folder.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include "folder/output_files.h"
#include "report_page.h"
#include "run_status.h"

// Decides where a run's output may go by asking the engine's own folder check, so the window and
// the engine agree on what is refused. OfferedResultsFolder() puts that question to one numbered
// folder after another until the answer is empty, while RunFoldersOf() walks the same names to
// find earlier runs. The last two functions settle which picture a saved run means.
QString RunFolderRefusal(const QString& folder, const QString& picture) {
    const std::string picture_name = QFile::encodeName(picture).toStdString();
    const OutputFolderCheck check =
        check_output_folder(QFile::encodeName(folder).toStdString(), picture_name);
    if (check.ok()) {
        return QString();
    }
    // The engine's lines, as the window reads the engine's log.
    return DecodeLogLine(QByteArray::fromStdString(output_folder_refusal(check, picture_name)))
        .trimmed();
}

namespace {

// The results folders of `picture` are numbered from 1, the first without a number.
constexpr int kResultsFolders = 1000;

// Only the last suffix is dropped: "/img/gato.v2.jpg" with number 2 gives
// "/img/gato.v2-resultados-2/".
QString ResultsFolder(const QString& picture, int number) {
    const QFileInfo info(picture);
    const QString base =
        info.absolutePath() + QLatin1Char('/') + info.completeBaseName() + "-resultados";
    return number == 1 ? base + QLatin1Char('/') : base + QStringLiteral("-%1/").arg(number);
}

}  // namespace

QString OfferedResultsFolder(const QString& picture) {
    QString folder = ResultsFolder(picture, 1);
    // If every number up to 999 is refused, the last folder tried is returned all the same, so a
    // caller has to check the result again, as RunSession::ChooseRunFolder() does.
    for (int number = 2; number < kResultsFolders && !RunFolderRefusal(folder, picture).isEmpty();
         ++number) {
        folder = ResultsFolder(picture, number);
    }
    return folder;
}

QStringList RunFoldersOf(const QString& picture) {
    QStringList folders = {DirectoryOfPath(picture)};
    for (int number = 1; number < kResultsFolders; ++number) {
        const QString folder = ResultsFolder(picture, number);
        // A gap ends the search: with "-2" missing, an existing "-3" is not listed.
        if (!QFileInfo(folder).isDir()) {
            break;
        }
        folders.append(folder);
    }
    return folders;
}

QString PicturePathIn(const QString& folder, const QString& name) {
    return name.isEmpty() || QDir::isAbsolutePath(name) ? name : folder + name;
}

bool SamePictureFile(const QString& folder, const QString& name, const QString& path) {
    const QFileInfo named(PicturePathIn(folder, name));
    const QFileInfo file(path);
    // canonicalFilePath() resolves links and "..", but is empty for a missing file, so without the
    // exists() checks two missing files would compare equal.
    return !name.isEmpty() && named.exists() && file.exists() &&
           named.canonicalFilePath() == file.canonicalFilePath();
}
