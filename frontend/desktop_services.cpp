// The real dialogs and desktop hand-offs of the window: Qt's open and folder dialogs
// in Spanish, its message boxes and questions, and xdg-open. See desktop_services.h.
#include "desktop_services.h"

#include <QDialog>
#include <QDialogButtonBox>
#include <QDir>
#include <QFileDialog>
#include <QFileSystemModel>
#include <QHeaderView>
#include <QIdentityProxyModel>
#include <QLocale>
#include <QMessageBox>
#include <QPointer>
#include <QProcess>
#include <QPushButton>
#include <QTextBrowser>
#include <QTreeView>
#include <QVBoxLayout>

#include <algorithm>

namespace {

// The open dialog's entries with the two texts Qt's translation leaves in English: the
// type of a folder and the modification date, which Qt writes in the system's locale
// rather than the program's.
class SpanishFileEntries : public QIdentityProxyModel {
  public:
    using QIdentityProxyModel::QIdentityProxyModel;

    QVariant data(const QModelIndex& index, int role) const override {
        const auto* files = qobject_cast<const QFileSystemModel*>(sourceModel());
        if (files && role == Qt::DisplayRole && index.isValid()) {
            const QModelIndex entry = mapToSource(index);
            if (index.column() == 2 && files->isDir(entry)) {
                return QStringLiteral("Carpeta");
            }
            if (index.column() == 3) {
                return QLocale().toString(files->lastModified(entry), QLocale::ShortFormat);
            }
        }
        return QIdentityProxyModel::data(index, role);
    }
};

// Dresses Qt's own file dialog as the window wants it: its type and date entries in
// Spanish, its size, type and date columns as wide as their entries once a folder is
// read (the name takes the rest), and room for the four at its first size.
void DressFileDialog(QFileDialog& dialog) {
    dialog.setProxyModel(new SpanishFileEntries(&dialog));
    auto* files = dialog.findChild<QTreeView*>();
    auto* entries = dialog.findChild<QFileSystemModel*>();
    if (files && entries) {
        QObject::connect(entries, &QFileSystemModel::directoryLoaded, files, [files] {
            for (int column = 1; column < files->header()->count(); ++column) {
                files->resizeColumnToContents(column);
            }
        });
    }
    dialog.resize(std::max(dialog.sizeHint().width(), 860),
                  std::max(dialog.sizeHint().height(), 480));
}

}  // namespace

QStringList OpenPictureFilters() {
    return {QStringLiteral("Im\u00e1genes (*.jpg *.jpeg *.png *.pgm *.pbm *.ppm *.tif *.tiff)"),
            QStringLiteral("*.* (*)")};
}

QString QtDesktopServices::ExecuteOpenPictureDialog(QWidget* parent, const QString& folder) {
    QFileDialog dialog(parent);
    dialog.setOption(QFileDialog::DontUseNativeDialog);
    dialog.setAcceptMode(QFileDialog::AcceptOpen);
    dialog.setFileMode(QFileDialog::ExistingFile);
    // The patterns match names in any case: GATO.JPG is a picture as gato.jpg is.
    dialog.setFilter(dialog.filter() & ~QDir::CaseSensitive);
    dialog.setNameFilters(OpenPictureFilters());
    if (!folder.isEmpty()) {
        dialog.setDirectory(folder);
    }
    DressFileDialog(dialog);
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) {
        return {};
    }
    return dialog.selectedFiles().constFirst();
}

void QtDesktopServices::ShowMessage(QWidget* parent, const QString& text, MessageKind kind) {
    const QMessageBox::Icon icon = kind == MessageKind::kCritical  ? QMessageBox::Critical
                                   : kind == MessageKind::kWarning ? QMessageBox::Warning
                                                                   : QMessageBox::Information;
    QMessageBox box(icon, QString::fromUtf8(kApplicationTitle), text, QMessageBox::Ok, parent);
    box.exec();
}

CloseChoice QtDesktopServices::AskStopOnClose(QWidget* parent) {
    QMessageBox box(QMessageBox::Question, QString::fromUtf8(kApplicationTitle),
                    QStringLiteral("El motor sigue en marcha. \u00bfDetenerlo al cerrar la "
                                   "ventana, o dejarlo trabajar?"),
                    QMessageBox::NoButton, parent);
    QPushButton* stop = box.addButton(QStringLiteral("Detener el motor"), QMessageBox::YesRole);
    QPushButton* leave = box.addButton(QStringLiteral("Dejarlo en marcha"), QMessageBox::NoRole);
    box.addButton(QMessageBox::Cancel);
    box.setDefaultButton(leave);
    box.exec();
    if (box.clickedButton() == stop) {
        return CloseChoice::kStopEngine;
    }
    return box.clickedButton() == leave ? CloseChoice::kLeaveRunning : CloseChoice::kCancel;
}

RunFolderChoice QtDesktopServices::AskRunFolder(QWidget* parent, const QString& refusal,
                                                const QString& offered) {
    QMessageBox box(QMessageBox::Warning, QString::fromUtf8(kApplicationTitle),
                    refusal +
                        QStringLiteral("\n\n\u00bfEjecutar en una carpeta de resultados "
                                       "propia?\n") +
                        offered,
                    QMessageBox::NoButton, parent);
    QPushButton* use = box.addButton(QStringLiteral("Usar esa carpeta"), QMessageBox::YesRole);
    QPushButton* other =
        box.addButton(QStringLiteral("Elegir otra carpeta\u2026"), QMessageBox::NoRole);
    box.addButton(QMessageBox::Cancel);
    box.setDefaultButton(use);
    box.exec();
    if (box.clickedButton() == use) {
        return RunFolderChoice::kOffered;
    }
    return box.clickedButton() == other ? RunFolderChoice::kOther : RunFolderChoice::kCancel;
}

SavedRunChoice QtDesktopServices::AskContinueRun(QWidget* parent, const QString& where) {
    QMessageBox box(QMessageBox::Question, QString::fromUtf8(kApplicationTitle),
                    QStringLiteral("Esta carpeta guarda una ejecuci\u00f3n sin terminar.\n") +
                        where +
                        QStringLiteral(".\n\n\u00bfContinuarla, o empezar otra con los valores "
                                       "de la ventana?"),
                    QMessageBox::NoButton, parent);
    QPushButton* go_on = box.addButton(QStringLiteral("Continuarla"), QMessageBox::YesRole);
    QPushButton* anew = box.addButton(QStringLiteral("Empezar otra"), QMessageBox::NoRole);
    box.addButton(QMessageBox::Cancel);
    box.setDefaultButton(go_on);
    box.exec();
    if (box.clickedButton() == go_on) {
        return SavedRunChoice::kContinue;
    }
    return box.clickedButton() == anew ? SavedRunChoice::kStartAnew : SavedRunChoice::kCancel;
}

QString QtDesktopServices::ExecuteFolderDialog(QWidget* parent, const QString& start) {
    QFileDialog dialog(parent, QStringLiteral("Carpeta de resultados"), start);
    dialog.setOption(QFileDialog::DontUseNativeDialog);
    dialog.setOption(QFileDialog::ShowDirsOnly);
    dialog.setFileMode(QFileDialog::Directory);
    dialog.setAcceptMode(QFileDialog::AcceptOpen);
    // The details show the folders' dates, which the list leaves out.
    dialog.setViewMode(QFileDialog::Detail);
    DressFileDialog(dialog);
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) {
        return {};
    }
    return dialog.selectedFiles().constFirst();
}

void QtDesktopServices::ShowHelp(QWidget* parent, const QString& html) {
    QDialog dialog(parent);
    dialog.setWindowTitle(QStringLiteral("Ayuda \u2014 ") + QString::fromUtf8(kApplicationTitle));
    auto* text = new QTextBrowser(&dialog);
    text->setObjectName(QStringLiteral("HelpText"));
    text->setHtml(html);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Close, &dialog);
    QObject::connect(buttons, &QDialogButtonBox::rejected, &dialog, &QDialog::reject);
    auto* layout = new QVBoxLayout(&dialog);
    layout->addWidget(text);
    layout->addWidget(buttons);
    dialog.resize(560, 560);
    dialog.exec();
}

void QtDesktopServices::OpenExternally(QWidget* parent, const QUrl& url) {
    // xdg-open waits for the browser it starts where it cannot hand the page to one
    // already running, and ends with an error when none would start (Chromium refuses to
    // run as root without a switch). The process ends its own life; a window closed
    // meanwhile ends it with the window, not the browser it started.
    auto* opener = new QProcess(parent);
    opener->setProgram(QStringLiteral("xdg-open"));
    opener->setArguments({url.toString(QUrl::FullyEncoded)});
    opener->setProcessChannelMode(QProcess::MergedChannels);
    const QPointer<QWidget> owner(parent);
    const auto report = [this, owner, opener](const QString& reason) {
        QString said = QString::fromLocal8Bit(opener->readAll()).trimmed();
        const qsizetype last_break = said.lastIndexOf(QLatin1Char('\n'));
        said = said.mid(last_break + 1);
        ShowMessage(owner,
                    QStringLiteral("No es posible abrir la p\u00e1gina en el navegador "
                                   "del escritorio (") +
                        reason + QLatin1Char(')') +
                        (said.isEmpty() ? QString() : QStringLiteral(": ") + said),
                    MessageKind::kWarning);
    };
    QObject::connect(opener, &QProcess::errorOccurred, opener,
                     [opener, report](QProcess::ProcessError error) {
                         if (error == QProcess::FailedToStart) {
                             report(QStringLiteral("no se encuentra xdg-open"));
                             opener->deleteLater();
                         }
                     });
    QObject::connect(
        opener, &QProcess::finished, opener,
        [opener, report](int code, QProcess::ExitStatus status) {
            if (status == QProcess::NormalExit && code != 0) {
                report(QStringLiteral("xdg-open termin\u00f3 con el estado %1").arg(code));
            }
            opener->deleteLater();
        });
    opener->start();
}
