// The window's status line read from the engine's log; see run_status.h.
#include "run_status.h"

#include <sys/stat.h>

#include <QFile>
#include <QStringDecoder>

#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "field_number.h"
#include "parameters/parameter_table.h"

namespace {

// The engine's Latin-1 words as they stand in the log.
constexpr char kIterationMark[] = "--Iteraci\xF3n ";
// Looked for anywhere in an iteration line, whereas the marks that begin with "--" must open the
// line. All of them are compared with the raw bytes, before any decoding.
constexpr char kBestErrorMark[] = "mejor mse: ";
constexpr char kEndMark[] = "--Se alcanz\xF3 ";
constexpr char kStoppedMark[] = "--Detenida por ";
constexpr char kStoppedAfter[] = " tras la iteraci\xF3n ";
constexpr char kStateSaved[] = "estado guardado";

QString Iterations(std::uint32_t count) {
    return QString::number(count);
}

}  // namespace

// Tries UTF-8 first and falls back to Latin-1, so both encodings read correctly: the byte F3
// followed by "n" is not valid UTF-8, so that line is taken as Latin-1 and shows "ó".
QString DecodeLogLine(const QByteArray& line) {
    // Stateless makes a sequence cut off at the end of the line count as an error instead of being
    // held for a next call.
    QStringDecoder utf8(QStringConverter::Utf8, QStringConverter::Flag::Stateless);
    // The QString type forces the decoding here; hasError() below means something only once it has
    // run.
    const QString decoded = utf8(line);
    return utf8.hasError() ? QString::fromLatin1(line) : decoded;
}

LogFollower::LogFollower(const QString& path) : path_(path) {}

// Makes the next Poll report only what is appended from now on. With no file yet, inode and offset
// stay 0, so a log created later is read from its start.
void LogFollower::SkipExisting() {
    struct stat status = {};
    const bool exists = stat(QFile::encodeName(path_).constData(), &status) == 0;
    inode_ = exists ? status.st_ino : 0;
    offset_ = exists ? status.st_size : 0;
    partial_.clear();
    progress_ = LogProgress();
}

// Reads what was added since the last call and feeds complete lines to Take. If the log can't be
// reached, the progress known so far is returned unchanged.
const LogProgress& LogFollower::Poll() {
    QFile log(path_);
    struct stat status = {};
    if (path_.isEmpty() || stat(QFile::encodeName(path_).constData(), &status) != 0 ||
        !log.open(QIODevice::ReadOnly)) {
        return progress_;
    }
    // Another inode or a shorter file means a new log: the old offset, the half line and the old
    // run's progress no longer apply.
    if (status.st_ino != inode_ || status.st_size < offset_) {
        inode_ = status.st_ino;
        offset_ = 0;
        partial_.clear();
        progress_ = LogProgress();
    }
    if (!log.seek(offset_)) {
        return progress_;
    }
    const QByteArray added = log.readAll();
    // Advances by the bytes really read, not to st_size, because the log may have grown since the
    // stat.
    offset_ += added.size();
    partial_ += added;
    qsizetype start = 0;
    for (qsizetype end; (end = partial_.indexOf('\n', start)) >= 0; start = end + 1) {
        Take(partial_.mid(start, end - start));
    }
    // Keeps the tail that has no newline yet. If one poll ends in "mejor ms", the next one
    // completes the line before it is parsed.
    partial_.remove(0, start);
    return progress_;
}

void LogFollower::Take(const QByteArray& line) {
    const QByteArray text = line.trimmed();
    if (text.isEmpty()) {
        return;
    }
    progress_.last_line = DecodeLogLine(text);
    if (text.startsWith(kIterationMark)) {
        // The engine prints the count as a signed int: above 2^31 it reads negative.
        const long long count =
            std::strtoll(text.constData() + sizeof kIterationMark - 1, nullptr, 10);
        // The cast undoes the wrap modulo 2^32: a printed -2147483646 becomes 2147483650.
        progress_.iteration = static_cast<std::uint32_t>(count);
        progress_.state_saved = false;  // a run that went on since
        const qsizetype best = text.indexOf(kBestErrorMark);
        if (best >= 0) {
            const double reported =
                std::strtod(text.constData() + best + sizeof kBestErrorMark - 1, nullptr);
            // Keeps the lowest error seen in the run; the first one is taken as it is, since there
            // is nothing to compare it with.
            progress_.best_error =
                progress_.has_best_error ? std::min(progress_.best_error, reported) : reported;
            progress_.has_best_error = true;
        }
    } else if (text.startsWith(kEndMark)) {
        // Drops the leading "--", leaving text that EndedStatus can show.
        progress_.end_reason = DecodeLogLine(text.mid(2));
    } else if (text.startsWith(kStoppedMark) && text.contains(kStateSaved)) {
        const qsizetype after = text.indexOf(kStoppedAfter);
        if (after >= 0) {
            progress_.state_saved = true;
            progress_.saved_iteration = static_cast<std::uint32_t>(
                std::strtoull(text.constData() + after + sizeof kStoppedAfter - 1, nullptr, 10));
        }
    }
}

// Falls back to the table's default unless the argument list has exactly the expected length,
// since only then is the position looked up.
std::uint32_t IterationLimit(const QStringList& arguments) {
    const ParameterInfo& max_iter = *find_parameter("max_iter");
    if (arguments.size() != kEngineArguments + 1) {
        return static_cast<std::uint32_t>(max_iter.default_value);
    }
    // As the engine reads it: strtol, then the int conversion that wraps.
    const QByteArray text = arguments.at(max_iter.position).toLocal8Bit();
    return static_cast<std::uint32_t>(static_cast<int>(std::strtol(text.constData(), nullptr, 10)));
}

// Rounds down to whole seconds and counts negative times as 0. Minutes are padded only after an
// hour: 65000 ms gives "1:05", 3725000 ms gives "1:02:05".
QString DurationText(long long milliseconds) {
    const long long seconds = std::max(0LL, milliseconds) / 1000;
    const QString minutes_seconds =
        QStringLiteral("%1:%2")
            .arg(seconds / 60 % 60, seconds >= 3600 ? 2 : 1, 10, QLatin1Char('0'))
            .arg(seconds % 60, 2, 10, QLatin1Char('0'));
    return seconds >= 3600 ? QStringLiteral("%1:").arg(seconds / 3600) + minutes_seconds
                           : minutes_seconds;
}

void Pace::Observe(std::uint32_t iteration, long long now_ms) {
    // Repeats are ignored so that last_ms_ stays the moment the iteration was first seen; polling
    // again would otherwise stretch the span without any progress.
    if (iteration == 0 || iteration == last_iteration_) {
        return;
    }
    // A count that goes down means another run, so the measurement starts over from here.
    if (first_ms_ < 0 || iteration < last_iteration_) {
        first_iteration_ = iteration;
        first_ms_ = now_ms;
    }
    last_iteration_ = iteration;
    last_ms_ = now_ms;
}

// Extrapolates the average pace since the first observation, counted from the last one, not from
// the present moment. Returns -1 when there is no estimate, which RunningStatus leaves out.
long long Pace::LeftMs(std::uint32_t limit) const {
    const long long span = last_ms_ - first_ms_;
    if (first_ms_ < 0 || span < kLeastSpanMs || last_iteration_ <= first_iteration_ ||
        limit < last_iteration_) {
        return -1;
    }
    // From iteration 100 to 300 in 20000 ms with a limit of 1000: 20000 * 700 / 200 = 70000 ms.
    // The check above keeps the unsigned subtraction from wrapping.
    return static_cast<long long>(static_cast<double>(span) *
                                  static_cast<double>(limit - last_iteration_) /
                                  static_cast<double>(last_iteration_ - first_iteration_));
}

QString RunningStatus(const LogProgress& progress, std::uint32_t limit, long long age_ms,
                      long long left_ms) {
    QString text = progress.iteration == 0
                       ? QStringLiteral("En marcha, preparando la poblaci\u00f3n")
                       : QStringLiteral("Iteraci\u00f3n %1 de %2")
                             .arg(Iterations(progress.iteration), Iterations(limit));
    if (age_ms >= 0) {
        text += QStringLiteral("  \u00b7  Tiempo: ") + DurationText(age_ms);
    }
    if (left_ms >= 0) {
        text += QStringLiteral("  \u00b7  Quedan: ") + DurationText(left_ms);
    }
    if (progress.has_best_error) {
        text += QStringLiteral("  \u00b7  Mejor error: ") +
                QString::number(progress.best_error, 'f', 6);
    }
    return text;
}

QString StoppedStatus(const LogProgress& progress, std::uint32_t limit) {
    // Uses the iteration named in the stop line, which need not be the last one logged.
    if (progress.state_saved) {
        QString text = QStringLiteral("Detenido en la iteraci\u00f3n %1")
                           .arg(Iterations(progress.saved_iteration));
        if (limit > 0) {
            text += QStringLiteral(" de %1").arg(Iterations(limit));
        }
        return text +
               QStringLiteral(", con su estado guardado: Ejecutar lo contin\u00faa desde ah\u00ed");
    }
    return progress.iteration == 0 ? QStringLiteral("Detenido antes de la primera iteraci\u00f3n")
                                   : QStringLiteral("Detenido en la iteraci\u00f3n %1")
                                         .arg(Iterations(progress.iteration));
}

QString EndedStatus(const LogProgress& progress, int exit_status) {
    // A positive status is a failure even if an end reason was logged. Otherwise an "Error" last
    // line counts only when there is no end reason. A negative status alone is not a failure and
    // reaches the last return.
    const bool failed = exit_status > 0 || (progress.end_reason.isEmpty() &&
                                            progress.last_line.startsWith(QLatin1String("Error")));
    if (failed) {
        QString text = QStringLiteral("Proceso finalizado con error");
        if (!progress.last_line.isEmpty()) {
            return text + QStringLiteral(": ") + progress.last_line;
        }
        return text + QStringLiteral(" (estado %1)").arg(exit_status);
    }
    if (!progress.end_reason.isEmpty()) {
        return QStringLiteral("Proceso finalizado: ") + progress.end_reason;
    }
    return exit_status == 0 ? QStringLiteral("Proceso finalizado")
                            : QStringLiteral("Proceso finalizado sin terminar la ejecuci\u00f3n");
}

QString ToleranceToolTip(const QString& tolerance, QSize size) {
    const QString rule = QStringLiteral(
        "La ejecuci\u00f3n termina cuando el error del mejor ajuste baja de este valor. El "
        "error es la suma de los cuadrados de las diferencias de gris dividida por "
        "(filas \u00d7 columnas)\u00b2.");
    if (size.isEmpty()) {
        return rule +
               QStringLiteral(" Elija una imagen para ver lo que significa en niveles de gris.");
    }
    // Read as Ejecutar reads it: "0,001" as 0.001.
    const FieldReading reading = ReadParameterField(*find_parameter("tolerated_error"), tolerance);
    bool number = reading.outcome == FieldReading::Outcome::kNumber;
    const double error = number ? reading.plain.toDouble(&number) : 0;
    const QString picture = QStringLiteral("%1 \u00d7 %2").arg(size.height()).arg(size.width());
    if (!number || error < 0) {
        return rule + QStringLiteral(" Imagen de ") + picture + QLatin1Char('.');
    }
    // The error is the sum of squares over (rows × columns)², so multiplying by rows × columns
    // gives the mean square per pixel, and the root gives grey levels. For 100 × 100 and 0.01:
    // sqrt(100) = 10.0. Starting from the double keeps the product out of int arithmetic.
    const double levels = std::sqrt(error * size.height() * size.width());
    // The three texts go in with a single arg call, so a "%1" typed in the tolerance is not itself
    // replaced.
    return rule + QStringLiteral(
                      " Con esta imagen (%1 p\u00edxeles) un error de %2 equivale a "
                      "una diferencia media de %3 niveles de gris por p\u00edxel.")
                      .arg(picture, tolerance.trimmed(), QString::number(levels, 'f', 1));
}
