// The progress page's text and its write.
#include "report/progress_page.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <iterator>
#include <span>

#include "image/atomic_file.h"
#include "folder/output_files.h"
#include "report/html.h"
#include "report/latin1.h"
#include "folder/result_names.h"

namespace {

// Builds the page as one UTF-8 string and puts it on disk through an AtomicFile.
// progress_page_text appends the page from top to bottom out of a RunView, leaving the operator
// tables to append_statistics. write_progress_page turns that text into Latin-1, writes it, and
// advances the gallery index only after the write succeeded. rewrite_page_file builds nothing: it
// reads the bytes of the existing page and sends them through the same write_page_file. A caller
// that uses progress_page_text and write_page_file directly has to do the conversion and keep the
// index itself.
void appendf(std::string& out, const char* format, ...) __attribute__((format(printf, 2, 3)));

// One call adds at most 511 bytes. Text of unbounded length, such as the image name and the
// options line, is therefore added with += and not through here.
void appendf(std::string& out, const char* format, ...) {
    char buffer[512];
    va_list args;
    va_start(args, format);
    int n = std::vsnprintf(buffer, sizeof buffer, format, args);
    va_end(args);
    if (n > 0) {
        // vsnprintf returns the length the whole text would need, not what it stored: for 600 the
        // buffer holds 511 bytes and the terminator, so 511 are appended. A negative result, an
        // error, appends nothing.
        out.append(buffer, std::min<std::size_t>(static_cast<std::size_t>(n), sizeof buffer - 1));
    }
}

// The two columns beside each list of operators: their probabilities and how often
// each was applied. Each column opens a new cell.
template <std::size_t N>
void append_operator_columns(std::string& page, const double (&probabilities)[N],
                             const std::uint64_t (&counts)[N]) {
    // The first tag closes the cell the caller left open, and the last cell opened here stays open
    // in turn, for the caller to close. Both arrays share N, so columns of different lengths do
    // not compile.
    page += "</td><td valign=\"top\"><font size=2>prob<br>";
    for (double prob : probabilities) {
        appendf(page, "<b>%.4f</b><br>", prob);
    }
    page += "</font>";
    page += "</td><td valign=\"top\"><font size=2>num<br>";
    for (std::uint64_t count : counts) {
        appendf(page, "%llu<br>", static_cast<unsigned long long>(count));
    }
    page += "</font>";
}

// The page's name of each kind, in the order of operator_counts.h.
constexpr const char* kCrossoverNames[] = {"F/C uniforme", "F/C aleatorio", "Aritmético uniforme",
                                           "Aritmético no uniforme"};
constexpr const char* kMutationNames[] = {"Mutación Uniforme", "Mutación No uniforme"};
constexpr const char* kLocalSearchNames[] = {"Línea de píxeles"};
// Names, probabilities and counts are matched only by their position in the lists, so a new kind
// without a name has to stop the build.
static_assert(std::size(kCrossoverNames) == kCrossoverKinds, "a name for each crossover kind");
static_assert(std::size(kMutationNames) == kMutationKinds, "a name for each mutation kind");

// "(1) name<br>" for each kind.
void append_kind_names(std::string& page, std::span<const char* const> names) {
    for (std::size_t k = 0; k < names.size(); ++k) {
        appendf(page, "(%zu) %s<br>", k + 1, names[k]);
    }
}

void append_statistics(std::string& page, const RunRecord& p) {
    const std::uint64_t crossings = p.crossovers();
    const std::uint64_t mutations = p.mutations();
    // Before the first iteration there is nothing to average.
    auto per_iteration = [&](std::uint64_t total) {
        // The cast keeps the fraction: 14 crossovers in 301 iterations give 0.05, where integer
        // division would give 0.
        return p.iteration > 0 ? total / static_cast<double>(p.iteration) : 0.0;
    };

    page += "<table><tr><td valign=\"top\"><font size=2>";
    page += "<u>Cruces:</u><br>";
    append_kind_names(page, kCrossoverNames);
    appendf(page, "<br>Total cruces: %llu<br>\n", static_cast<unsigned long long>(crossings));
    appendf(page, "media %.2f cruces/iter\n", per_iteration(crossings));
    page += "</font>";
    append_operator_columns(page, p.p_cross, p.cross_count);

    page += "</td><td valign=\"top\"><font size=2>";
    page += "<u>Mutaciones:</u><br>";
    append_kind_names(page, kMutationNames);
    // The totals side by side: the shorter list is padded to the longer one.
    for (int k = kMutationKinds; k <= kCrossoverKinds; ++k) {
        // With 2 mutation and 4 crossover kinds, k runs over 2, 3 and 4, giving three breaks: two
        // for the missing names and one for the blank line that the crossover list has before its
        // total.
        page += "<br>";
    }
    appendf(page, "Total mutaciones: %llu<br>\n", static_cast<unsigned long long>(mutations));
    appendf(page, "media %.2f mut/iter\n", per_iteration(mutations));
    page += "</font>";
    append_operator_columns(page, p.p_mut, p.mut_count);
    // The local search columns are left out altogether when its probability is zero.
    if (p.options.p_local_search > 0.0) {
        page += "</td><td valign=\"top\"><font size=2>";
        page += "<u>Búsqueda local:</u><br>";
        append_kind_names(page, kLocalSearchNames);
        // The same padding from one name: k runs from 1 to 4, giving four breaks.
        for (int k = static_cast<int>(std::size(kLocalSearchNames)); k <= kCrossoverKinds; ++k) {
            page += "<br>";
        }
        appendf(page, "Total búsquedas: %llu<br>\n",
                static_cast<unsigned long long>(p.local_count));
        appendf(page, "media %.2f búsq/iter\n", per_iteration(p.local_count));
        page += "</font>";
        // Arrays of one element, so that the single local search kind fits the same column
        // template as the others.
        const double probability[1] = {p.options.p_local_search};
        const std::uint64_t count[1] = {p.local_count};
        append_operator_columns(page, probability, count);
    }
    page += "</td></tr></table>";
}

}  // namespace

std::string progress_page_text(const RunView& run, int gallery_index) {
    const RunRecord& p = run.record;
    // Elapsed seconds come from the two times in the record, not from the clock, so the same
    // record gives the same times on the page.
    const long long e = static_cast<long long>(p.last_time - p.start_time);
    const double rate = iteration_rate(p.iteration, e);
    const double remaining = remaining_seconds(p.max_iter, p.iteration, e);
    const std::string shown_name = html_escape(p.image_file);

    std::string page;
    page += "<html><head>\n";
    // Both conditions are needed. A run can end early with iterations left, and a page can be
    // written at the last iteration while end_state is still 0; neither page may go on reloading.
    if (p.end_state == 0 && p.iteration < p.max_iter) {
        page += "<meta http-equiv=\"refresh\" content=\"4;URL=vista.htm\">\n";
    }
    page += "<title>Brilox de imagenes grises mediante algoritmo genético</title>\n";
    page += "</head>\n<body>\n";
    page += "<b><u>Brilox de imagenes grises mediante algoritmo genético</u></b><br><br>\n";
    page += "Imagen:  <b>" + shown_name + "</b>, ";
    appendf(page, "Tamaño: <b>%ix%i</b><br>\n", run.rows, run.cols);
    appendf(page, "Poblacion: <b>%u</b> cromosomas, Max iteraciones: <b>%u</b><br>",
            static_cast<unsigned>(p.pop_size), static_cast<unsigned>(p.max_iter));
    appendf(page, "Tolerancia error cuadrático medio: <b>%.2f</b><br>\n", p.tolerated_error);
    if (!p.options.none()) {
        page += "Opciones del motor: <b>" + html_escape(run_options_line(p.options)) + "</b><br>\n";
    }
    page += "<br>";
    // The address needs percent-encoding where the visible name needs HTML escaping: "a&b" is
    // shown as "a&amp;b" but linked as "a%26b".
    const std::string original =
        picture_needs_copy(p.image_file) ? kOriginalCopyName : url_encode_path(p.image_file);
    page += "Imagen original: <img src=\"" + original + "\">";
    page += " => Transformada: <img src=\"torig.jpg\"><br>";
    // An index of -1 shows no picture and 3 shows 0.jpg to 3.jpg. The bound of 9 keeps the gallery
    // to ten pictures.
    for (int i = 0; i <= gallery_index && i <= 9; ++i) {
        appendf(page, "<img src=\"%i.jpg\">", i);
    }
    page += "<br>\n";
    for (int i = 0; i <= gallery_index && i <= 9; ++i) {
        appendf(page, "<img src=\"t%i.jpg\">", i);
    }
    page += "<br>";

    if (p.iteration == 0) {
        page += "<br>";
    } else {
        page += "Mejor ajuste: ";
        // A finished run shows best.jpg; a running one shows its newest snapshot.
        if (p.end_state != 0) {
            page += "<img src=\"best.jpg\">";
        } else {
            appendf(page, "<img src=\"%i.jpg\">", gallery_index);
        }
        appendf(page, " , error: <b>%.2f</b><br><br>", run.best_fitness);
    }

    if (p.end_state == -1) {
        page += "<b>--Proceso finalizado</b><br>\n";
        appendf(page, "--Se alcanzó el límite de %u iteraciones<br>\n",
                static_cast<unsigned>(p.max_iter));
    } else if (p.end_state == 1) {
        page += "<b>--Proceso finalizado</b><br>\n";
        appendf(page, "--Se alcanzó el error tolerado %.2f en la iter %u<br>\n", p.tolerated_error,
                static_cast<unsigned>(p.iteration));
    } else {
        appendf(page, "(Iteración  %u)<br>\n", static_cast<unsigned>(p.iteration));
        // The estimate, and the timing further down, appear from the second iteration on. Before
        // that, plain breaks take their place.
        if (p.iteration >= 2) {
            appendf(page, "Quedan <b>%.2f s</b> para terminar (<b>%.2f min</b>)<br>\n", remaining,
                    remaining / 60);
        } else {
            page += "<br>";
        }
    }

    if (p.iteration >= 2) {
        // Minutes are not carried into hours: 3725 seconds show as 62m:5s.
        appendf(page, "Tiempo empleado: <b>%im:%is</b><br>\n", static_cast<int>(e / 60),
                static_cast<int>(e % 60));
        appendf(page, "Velocidad media: <b>%.2f iter/s</b><br>\n", rate);
    } else {
        page += "<br><br>";
    }
    page += "<img src=\"error.jpg\"><br>\n";
    append_statistics(page, p);
    page += "<br>\n";
    page += "\n</body>\n</html>\n";
    return page;
}

bool write_page_file(const std::string& bytes, NameRecord* record) {
    AtomicFile file(kPageName, record);
    // The order matters: commit() is reached only when every byte was accepted, so a short write
    // leaves the page already in place as it was.
    return file.ok() && std::fwrite(bytes.data(), 1, bytes.size(), file.stream()) == bytes.size() &&
           file.commit();
}

bool rewrite_page_file(NameRecord* record) {
    // 16 << 20 is 16,777,216 bytes. The size is checked before the buffer is allocated.
    constexpr off_t kLargestPage = 16 << 20;
    // O_NOFOLLOW makes the open fail on a link, and O_NONBLOCK keeps it from hanging on a named
    // pipe that has no writer.
    const int fd = open("vista.htm", O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        return false;
    }
    struct stat st {};
    std::string bytes;
    // fstat asks about the open descriptor, not the name, so the type and size belong to the very
    // file that is read below.
    bool read_whole = fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_size <= kLargestPage;
    if (read_whole) {
        bytes.resize(static_cast<std::size_t>(st.st_size));
        std::size_t done = 0;
        // read may return fewer bytes than asked, and an interrupted call is repeated. If the file
        // has shrunk meanwhile, read returns 0, done stays short of the size and nothing is
        // written.
        while (done < bytes.size()) {
            const ssize_t got = read(fd, bytes.data() + done, bytes.size() - done);
            if (got < 0 && errno == EINTR) {
                continue;
            }
            if (got <= 0) {
                break;
            }
            done += static_cast<std::size_t>(got);
        }
        read_whole = done == bytes.size();
    }
    close(fd);
    // The bytes are Latin-1 already, so they skip to_latin1; a second conversion could alter them.
    return read_whole && write_page_file(bytes, record);
}

int write_progress_page(const RunView& run, Log& log, int& gallery_index, int which,
                        NameRecord* record) {
    // Each page written leaves the index one past the snapshot it showed. After the page of
    // snapshot 9 it is 10, and the final page, which brings no new snapshot, needs 9 again. The
    // step back stays even if the write then fails.
    if (which > 9) {
        --gallery_index;
    }
    log.printf("Escribiendo fichero log\n");
    if (!write_page_file(to_latin1(progress_page_text(run, gallery_index)), record)) {
        log.printf("Error al abrir el fichero 'vista.htm'\n");
        return -1;
    }
    ++gallery_index;
    return 0;
}
