// What the window's status line says of a run, read from the engine's log as it grows,
// and the meaning of a tolerated error for a picture. No display is involved here.
#pragma once

#include <sys/types.h>

#include <QByteArray>
#include <QSize>
#include <QString>
#include <QStringList>

#include <cstdint>

// What the engine's log has reported of its run so far.
struct LogProgress {
    std::uint32_t iteration = 0;  // of the last "--Iteración N" line; 0 before the first
    bool has_best_error = false;
    // The lowest "mejor mse" reported so far: a generation's best may be worse than an
    // earlier one's.
    double best_error = 0;
    QString end_reason;  // the "Se alcanzó ..." line of an ended run, without its "--"
    // The run stopped when asked, its state saved: the last iteration it completed (from
    // "--Detenida por SIGTERM tras la iteración N; estado guardado en ...").
    bool state_saved = false;
    std::uint32_t saved_iteration = 0;
    QString last_line;  // the last line that holds more than blanks
};

// Follows the log file at `path`: each Poll reads only what was added since the last
// one. A log that was replaced or got shorter (a new run starts it again) is read again
// from its start. A line is read once whole, with its line end.
class LogFollower {
  public:
    explicit LogFollower(const QString& path = QString());
    // Takes what the log holds now as read, with nothing reported: the log of an earlier
    // run, which the next engine replaces.
    void SkipExisting();
    const LogProgress& Poll();
    const LogProgress& progress() const { return progress_; }

  private:
    void Take(const QByteArray& line);

    QString path_;
    qint64 offset_ = 0;
    ino_t inode_ = 0;
    QByteArray partial_;
    LogProgress progress_;
};

// One line of the log as text: Latin-1, or UTF-8 where the whole line is valid UTF-8 (a
// file name the engine copied from its arguments).
QString DecodeLogLine(const QByteArray& line);

// The iteration limit of an engine started with `arguments` (its own name first): its
// third argument read as the engine reads it when there are 22 of them, the engine's
// default 1000 otherwise. -1 reads as 4294967295.
std::uint32_t IterationLimit(const QStringList& arguments);

// A duration as "1:02:03" (hours, minutes, seconds), hours left out below one hour.
QString DurationText(long long milliseconds);

// The engine's pace, from the iterations its log reports once a second and the moments
// they were seen: the time left is reckoned only once the log has moved on over at least
// kLeastSpanMs, so neither the setting up of the population nor the first second's few
// iterations make an estimate.
class Pace {
  public:
    static constexpr long long kLeastSpanMs = 2000;

    // The log reports `iteration` at `now_ms` (any steady clock, in milliseconds).
    void Observe(std::uint32_t iteration, long long now_ms);
    // The time left to `limit` at the pace between the first report seen and the last
    // one; -1 while there is no pace to reckon it from.
    long long LeftMs(std::uint32_t limit) const;

  private:
    std::uint32_t first_iteration_ = 0;
    long long first_ms_ = -1;
    std::uint32_t last_iteration_ = 0;
    long long last_ms_ = -1;
};

// The status line while the engine runs: iteration of the limit, time used, time left
// and the lowest best error reported so far. `age_ms` below 0: unknown; `left_ms` below 0: no
// pace yet, nothing said of the time left.
QString RunningStatus(const LogProgress& progress, std::uint32_t limit, long long age_ms,
                      long long left_ms);

// After "Detener": the last iteration the log reported or, when the engine saved its
// state as it stopped, where it can go on (of `limit`, when above 0).
QString StoppedStatus(const LogProgress& progress, std::uint32_t limit = 0);

// After a run ended by itself with `exit_status` (-1: unknown, the engine was not this
// window's child): "Proceso finalizado" and why.
QString EndedStatus(const LogProgress& progress, int exit_status);

// The tooltip of the tolerated error: what `tolerance` means for a picture of `size`
// (empty: none chosen) as a mean difference in gray levels per pixel, the square root
// of error × rows × columns, since the engine divides the squared error by
// (rows × columns)².
QString ToleranceToolTip(const QString& tolerance, QSize size);
