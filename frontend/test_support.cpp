// Helpers shared by the window's tests: stand-in engines, files, looks into /proc.
#include "test_support.h"

#include <QFile>

#include "parameters/parameter_table.h"

// Each file appears whole (written under another name, then renamed), arguments.txt
// before where.txt: a test that has seen where.txt reads both complete.
const char kWaitingEngine[] =
    "#!/bin/sh\n"
    "printf '%s\\n' \"$@\" > .arguments.txt && mv .arguments.txt arguments.txt\n"
    "pwd > .where.txt && mv .where.txt where.txt\n"
    "exec sleep 60\n";

const char kRefusingEngine[] =
    "#!/bin/sh\n"
    "printf 'Brilox v2.0\\nError, no se pudo leer la imagen \\047x.jpg\\047 (peque\\361a)\\n' "
    "> logfile.txt\n"
    "exit 255\n";

const char kRefusal[] = "Error, no se pudo leer la imagen 'x.jpg' (peque\u00f1a)";

QStringList EngineArgumentTexts(const Config& cfg) {
    QStringList texts;
    for (const std::string& text : engine_argument_texts(cfg)) {
        texts.append(QFile::decodeName(text.c_str()));
    }
    return texts;
}

QByteArray ReadFile(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

bool WriteExecutable(const QString& path, const char* script) {
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
        return false;
    }
    const QByteArray text(script);
    const bool written = file.write(text) == text.size();
    file.close();
    return written && file.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
}

bool ProcessExists(pid_t pid) {
    return pid > 0 && QFile::exists(QStringLiteral("/proc/%1").arg(pid));
}

QList<QByteArray> StatFields(pid_t pid) {
    const QByteArray text = ReadFile(QStringLiteral("/proc/%1/stat").arg(pid));
    return text.mid(text.lastIndexOf(')') + 2).split(' ');
}
