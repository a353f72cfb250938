// The folder a run of the window goes to; see run_folder.h.
#include "run_folder.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include "output_files.h"
#include "run_status.h"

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

QString OfferedResultsFolder(const QString& picture) {
    const QFileInfo info(picture);
    const QString base =
        info.absolutePath() + QLatin1Char('/') + info.completeBaseName() + "-resultados";
    QString folder = base + QLatin1Char('/');
    for (int number = 2; number < 1000 && !RunFolderRefusal(folder, picture).isEmpty(); ++number) {
        folder = base + QStringLiteral("-%1/").arg(number);
    }
    return folder;
}

QString PicturePathIn(const QString& folder, const QString& name) {
    return name.isEmpty() || QDir::isAbsolutePath(name) ? name : folder + name;
}

bool SamePictureFile(const QString& folder, const QString& name, const QString& path) {
    const QFileInfo named(PicturePathIn(folder, name));
    const QFileInfo file(path);
    return !name.isEmpty() && named.exists() && file.exists() &&
           named.canonicalFilePath() == file.canonicalFilePath();
}
