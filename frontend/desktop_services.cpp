#include "desktop_services.h"

#include <QDesktopServices>
#include <QFileDialog>
#include <QMessageBox>

QString QtDesktopServices::ExecuteOpenPictureDialog(QWidget* parent) {
    // Two entries: JPEG files, selected when the dialog opens, and every file. Qt's own
    // dialog, not the desktop's: only it speaks the Spanish the program loads, whatever
    // the desktop's language.
    return QFileDialog::getOpenFileName(parent, QString(), QString(),
                                        QStringLiteral("JPEG (*.jpg);;*.* (*)"), nullptr,
                                        QFileDialog::DontUseNativeDialog);
}

void QtDesktopServices::ShowMessage(QWidget* parent, const QString& text) {
    QMessageBox::information(parent, QString::fromUtf8(kApplicationTitle), text, QMessageBox::Ok);
}

void QtDesktopServices::OpenExternally(const QUrl& url) {
    QDesktopServices::openUrl(url);
}
