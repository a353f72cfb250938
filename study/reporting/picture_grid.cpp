// The report's grid of pictures; see picture_grid.h.
#include "reporting/picture_grid.h"

#include <filesystem>
#include <map>
#include <optional>

#include "running/execute.h"
#include "image/image_file.h"
#include "text/number_text.h"
#include "text/spanish_messages.h"
#include "records/study_data.h"

namespace {

// Makes the rows of the grid, running again what no file holds.
class GridWriter {
  public:
    // Only references are kept, so all four arguments must outlive the writer.
    GridWriter(const StudyData& data, const Analysis& analysis, std::ostream& out,
               std::vector<std::string>& errors)
        : data_(data), analysis_(analysis), out_(out), errors_(errors) {}

    // Picture `p`'s row; nothing when its original or reference cannot be had.
    std::optional<PictureRow> row(int p);

  private:
    // A failed check counts as absent, which leads the callers to make the picture again instead
    // of throwing.
    bool exists(const std::string& file) const {
        std::error_code ignored;
        return std::filesystem::exists(data_.dir + "/" + file, ignored);
    }
    bool write(const std::string& file, const GrayImage& image);
    const ExecutedRun* execute(const StudyRecord& record, int p, int s);
    bool add_original_and_reference(int p, PictureRow& row);
    void add_median_run(int p, int s, PictureRow& row);

    const StudyData& data_;
    const Analysis& analysis_;
    std::ostream& out_;
    std::vector<std::string>& errors_;
    // Keyed by run id. Map entries do not move when others are added, so the pointers execute()
    // returns stay valid until row() clears the map.
    std::map<std::string, ExecutedRun> executed_;  // of the current picture
};

// An empty image counts as a failed write. The error is recorded here, so callers need not add
// their own.
bool GridWriter::write(const std::string& file, const GrayImage& image) {
    if (!image.empty() && write_png_file(data_.dir + "/" + file, image)) {
        return true;
    }
    errors_.push_back("no se pudo escribir " + data_.dir + "/" + file);
    return false;
}

// Runs again what `record` ran, saying so; writes its best picture. Null when the run
// fails this time.
const ExecutedRun* GridWriter::execute(const StudyRecord& record, int p, int s) {
    // The best setting's median run can be wanted twice for one picture, for its reference and for
    // its own cell; the second request reuses the first result.
    auto found = executed_.find(record.run.id);
    if (found != executed_.end()) {
        return &found->second;
    }
    out_ << "Repitiendo la ejecución mediana " << record.run.id << " (" << analysis_.pictures[p]
         << ", " << analysis_.settings[s] << ") para sus imágenes...\n"
         << std::flush;
    ExecutedRun run = execute_run_quietly(record.run);
    if (run.record.status != "ok") {
        errors_.push_back("la ejecución " + record.run.id +
                          " no pudo repetirse: " + run.record.reason);
        return nullptr;
    }
    // The result is not checked here: a failed write is already in the errors, and add_median_run
    // looks for the file before showing it.
    write("pictures/" + record.run.id + "-best.png", run.best);
    return &executed_.emplace(record.run.id, std::move(run)).first->second;
}

// The original and the reference the best setting's median run was judged against.
bool GridWriter::add_original_and_reference(int p, PictureRow& row) {
    // Row() has already ruled out a negative index. The best setting's group must have a median
    // run, since it is used without a null check.
    const int best = analysis_.best[p];
    const StudyRecord* best_run = median_run(analysis_.group(p, best));
    const std::string original =
        "pictures/" + picture_slug(p, analysis_.pictures[p]) + "-original.png";
    const std::string reference = "pictures/" + best_run->run.id + "-reference.png";
    // If either file is missing, both are written again from the same repeated run.
    if (!exists(original) || !exists(reference)) {
        const ExecutedRun* run = execute(*best_run, p, best);
        if (run == nullptr || !write(original, run->original) ||
            !write(reference, run->reference)) {
            return false;
        }
    }
    // Cells are added only once both files are there, so a false return leaves the row without
    // cells.
    row.cells.push_back({original, "Original"});
    row.cells.push_back(
        {reference, "Referencia (semilla " + std::to_string(best_run->run.seed) + ")"});
    return true;
}

// Looks for the median run's picture in order of cost: the one saved under runs/, then one left by
// an earlier repetition, and only then a new run. A setting without a median run adds no cell.
void GridWriter::add_median_run(int p, int s, PictureRow& row) {
    const StudyRecord* median = median_run(analysis_.group(p, s));
    if (median == nullptr) {
        return;
    }
    std::string file = "runs/" + median->run.id + ".png";
    if (!exists(file)) {
        file = "pictures/" + median->run.id + "-best.png";
        if (!exists(file) && execute(*median, p, s) == nullptr) {
            return;
        }
    }
    // Checked again because execute() also succeeds when its PNG could not be written; the cell is
    // then left out instead of pointing to a missing file.
    if (exists(file)) {
        row.cells.push_back({file, analysis_.settings[s] +
                                       ": ejecución mediana, error de la última iteración " +
                                       printed("%.4g", median->best_error) + ", PSNR " +
                                       printed("%.2f", median->psnr_original) + " dB"});
    }
}

std::optional<PictureRow> GridWriter::row(int p) {
    // A negative value means the picture has no best setting, and it must be caught before it is
    // used as an index.
    if (analysis_.best[p] < 0) {
        return std::nullopt;
    }
    executed_.clear();  // a run is shown on its own picture only
    PictureRow row{p, {}};
    if (!add_original_and_reference(p, row)) {
        return std::nullopt;
    }
    // Settings follow the original and the reference in study order. One without a picture is
    // skipped, so a cell's position does not tell its setting; the caption does.
    for (int s = 0; s < static_cast<int>(analysis_.settings.size()); ++s) {
        add_median_run(p, s, row);
    }
    return row;
}

}  // namespace

// Creates the pictures folder before anything is written into it, and returns no rows if that
// fails. One writer then serves the pictures in order.
std::vector<PictureRow> write_picture_grid(const StudyData& data, const Analysis& analysis,
                                           std::ostream& out, std::vector<std::string>& errors) {
    const std::string folder = data.dir + "/pictures";
    std::error_code ec;
    std::filesystem::create_directories(folder, ec);
    if (ec) {
        errors.push_back("no se pudo crear la carpeta " + folder + ": " +
                         spanish_errno(ec.value()));
        return {};
    }
    GridWriter writer(data, analysis, out, errors);
    std::vector<PictureRow> rows;
    for (int p = 0; p < static_cast<int>(analysis.pictures.size()); ++p) {
        // A picture without a row is dropped, so an index into the result may differ from the
        // picture's index; each row carries its own `p`.
        if (std::optional<PictureRow> row = writer.row(p)) {
            rows.push_back(std::move(*row));
        }
    }
    return rows;
}
