// Grouping and comparing a study's records; see analysis.h.
#include "analysis/analysis.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <set>

#include "analysis/reference_model.h"

namespace {

// Looks up a name and appends it when it is new, so indices follow the order of first appearance.
// A lookup can therefore grow the list: once the groups are laid out, only names already in it may
// be asked for.
int index_of(std::vector<std::string>& names, const std::string& name) {
    auto found = std::find(names.begin(), names.end(), name);
    if (found != names.end()) {
        return static_cast<int>(found - names.begin());
    }
    names.push_back(name);
    return static_cast<int>(names.size()) - 1;
}

// Keeps the order of `records`, so the values can be matched to them by position.
std::vector<double> values_of(const std::vector<const StudyRecord*>& records,
                              double StudyRecord::*field) {
    std::vector<double> values;
    for (const StudyRecord* record : records) {
        values.push_back(record->*field);
    }
    return values;
}

// The pictures and settings in the order the plan, then the records, first name them,
// and an empty group for each pair.
void make_groups(const StudyData& data, Analysis& analysis) {
    for (const PlannedRun& run : data.plan) {
        index_of(analysis.pictures, run.picture);
        index_of(analysis.settings, run.setting);
    }
    // Records come after the plan, so a picture or setting that only a record names still gets an
    // index and a group, behind the planned ones.
    for (const StudyRecord& record : data.records) {
        index_of(analysis.pictures, record.run.picture);
        index_of(analysis.settings, record.run.setting);
    }
    const int pictures = static_cast<int>(analysis.pictures.size());
    const int settings = static_cast<int>(analysis.settings.size());
    analysis.setting_models.resize(settings);
    // Points at the parameters inside `data`. Each setting was named by at least one run, so every
    // entry is set by the time it is dereferenced below.
    std::vector<const Parameters*> setting_params(settings, nullptr);
    // The first run of a setting that yields a model name decides for the whole setting; later
    // runs of it are not looked at. Plan runs go first, so a record decides only where the plan
    // did not.
    auto note_model = [&](const PlannedRun& run) {
        const int s = index_of(analysis.settings, run.setting);
        if (analysis.setting_models[s].empty()) {
            analysis.setting_models[s] = reference_model(run.params);
            setting_params[s] = &run.params;
        }
    };
    for (const PlannedRun& run : data.plan) {
        note_model(run);
    }
    for (const StudyRecord& record : data.records) {
        note_model(record.run);
    }
    std::vector<Parameters> model_params;
    for (int s = 0; s < settings; ++s) {
        // index_of returns the current count only when it has just appended a new model, so one
        // set of parameters is kept per distinct model, in the order of `models`. With setting
        // models a, b, a the indices are 0, 1, 0 against counts 0, 1, 2: the third adds nothing.
        if (index_of(analysis.models, analysis.setting_models[s]) ==
            static_cast<int>(model_params.size())) {
            model_params.push_back(*setting_params[s]);
        }
    }
    analysis.model_labels = model_labels(model_params);
    // Must have the layout that Analysis::group reads: with 3 settings, picture 1 and setting 2
    // are at 1 * 3 + 2 = 5.
    analysis.groups.resize(static_cast<std::size_t>(pictures) * settings);
    for (int p = 0; p < pictures; ++p) {
        for (int s = 0; s < settings; ++s) {
            Group& group = analysis.groups[static_cast<std::size_t>(p) * settings + s];
            group.picture = p;
            group.setting = s;
        }
    }
}

// Every planned run and every record counted in its group, and the study's total times.
void count_runs(const StudyData& data, Analysis& analysis) {
    const std::size_t settings = analysis.settings.size();
    // make_groups has already entered every name of the plan and the records, so these lookups
    // append nothing and the index stays within `groups`.
    auto group_of = [&](const PlannedRun& run) -> Group& {
        const int p = index_of(analysis.pictures, run.picture);
        const int s = index_of(analysis.settings, run.setting);
        return analysis.groups[static_cast<std::size_t>(p) * settings + s];
    };
    for (const PlannedRun& run : data.plan) {
        ++group_of(run).planned;
        ++analysis.planned;
    }
    for (const StudyRecord& record : data.records) {
        Group& group = group_of(record.run);
        // A pointer into `data.records`, not a copy: it holds only while that vector is neither
        // changed nor destroyed.
        group.records.push_back(&record);
        ++analysis.recorded;
        // Any status other than "ok" counts as a failure. Such a record stays in `records` but is
        // left out of `finished`, and so out of the summaries and comparisons.
        if (record.status == "ok") {
            group.finished.push_back(&record);
        } else {
            ++group.failures;
            ++analysis.failed;
        }
    }

    // The totals include the failed runs, whose time was spent too, unlike the groups' own time
    // summaries.
    for (const StudyRecord& record : data.records) {
        analysis.wall_total += record.wall_s;
        analysis.cpu_total += record.cpu_s;
    }
}

// A group's summaries, and the costs of its finished runs.
void summarize_group(const StudyData& data, Group& group) {
    // The summaries take finished runs only; a group with none passes empty lists.
    group.error = summarize(values_of(group.finished, &StudyRecord::best_error));
    group.lowest = summarize(values_of(group.finished, &StudyRecord::best_error_ever));
    group.cpu = summarize(values_of(group.finished, &StudyRecord::cpu_s));
    std::vector<double> evaluations;
    for (const StudyRecord* record : group.finished) {
        evaluations.push_back(static_cast<double>(record->evaluations));
        // A finished run without a trajectory is left out of `costs`, so `costs` can be shorter
        // than `finished` and must not be matched to it by position.
        auto found = data.trajectories.find(record->run.id);
        if (found != data.trajectories.end()) {
            // Each cost points at the trajectory stored in `data` and carries its population size,
            // needed to turn iterations into evaluations.
            group.costs.push_back(
                {&found->second, record->run.params.pop_size, record->evaluations});
        }
    }
    group.evaluations = summarize(evaluations);
    group.psnr = summarize(values_of(group.finished, &StudyRecord::psnr_original));
    group.ssim = summarize(values_of(group.finished, &StudyRecord::ssim_original));
    group.wall = summarize(values_of(group.finished, &StudyRecord::wall_s));
    std::vector<double> iterations;
    for (const StudyRecord* record : group.finished) {
        // Runs that ended for another reason are left out here, as their iteration count says
        // nothing of how soon the tolerance is met.
        if (record->stop == "tolerance") {
            iterations.push_back(record->iterations);
        }
    }
    group.reached_tolerance = static_cast<int>(iterations.size());
    group.tolerance_iterations = summarize(iterations);
}

// The fixed-target view: the study's targets, or each picture's own between the worst
// and best lowest errors of its runs.
void find_targets(const StudyData& data, Analysis& analysis) {
    const int pictures = static_cast<int>(analysis.pictures.size());
    const int settings = static_cast<int>(analysis.settings.size());
    // Targets given by the study apply to every picture alike; without them each picture gets its
    // own.
    analysis.study_targets = !data.targets.empty();
    analysis.targets.resize(pictures);
    for (int p = 0; p < pictures; ++p) {
        if (analysis.study_targets) {
            analysis.targets[p] = data.targets;
        } else {
            // Pools the runs of every setting on this picture, so that all its settings are
            // measured against the same targets.
            std::vector<double> lowest;
            for (int s = 0; s < settings; ++s) {
                for (const StudyRecord* record : analysis.group(p, s).finished) {
                    lowest.push_back(record->best_error_ever);
                }
            }
            analysis.targets[p] = default_targets(lowest);
        }
        for (int s = 0; s < settings; ++s) {
            Group& group = analysis.groups[static_cast<std::size_t>(p) * settings + s];
            // Reads `costs`, so summarize_group must have run on the group before.
            group.targets = fixed_target(group.costs, analysis.targets[p]);
        }
    }
}

// The lowest error run `record` had reached by `budget` evaluations, read from its
// trajectory; not a number when that cannot be told.
double lowest_error_by(const StudyData& data, const StudyRecord& record, std::uint64_t budget) {
    auto found = data.trajectories.find(record.run.id);
    if (found == data.trajectories.end()) {
        // Without a trajectory the answer is known only if the whole run fits in the budget: its
        // lowest error was then reached in time. For a longer run nobody can tell when it was
        // reached.
        return record.evaluations <= budget ? lowest_error(record) : std::nan("");
    }
    // Stays not a number when even the first recorded point lies beyond the budget.
    double lowest = std::nan("");
    // Takes the last point within the budget, which needs points in ascending iteration order and
    // errors that only go down. With a population of 10 and a budget of 500, the points (1, 0.6),
    // (40, 0.3), (80, 0.1) lie at 10, 400 and 800 evaluations, so the result is 0.3.
    for (const auto& [iteration, error] : found->second) {
        if (evaluations_at(iteration, record.run.params.pop_size) > budget) {
            break;
        }
        lowest = error;
    }
    return lowest;
}

// What picture `p`'s settings are ranked on, and each finished run's value of it.
void choose_criterion(const StudyData& data, int p, Analysis& analysis) {
    // Works in two passes over the picture's groups: the first finds out what its finished runs
    // have in common and picks the criterion, the second gives each run its value. It appends and
    // counts up, so it must run once per picture on a fresh criterion.
    const int settings = static_cast<int>(analysis.settings.size());
    Criterion& criterion = analysis.criteria[p];
    std::set<std::string> models;
    std::set<std::uint64_t> budgets;
    for (int s = 0; s < settings; ++s) {
        const Group& group = analysis.group(p, s);
        // A setting without finished runs has nothing to compare, so its model does not force the
        // picture onto another criterion.
        if (!group.finished.empty()) {
            models.insert(analysis.setting_models[s]);
        }
        for (const StudyRecord* record : group.finished) {
            // The budget is what the run was allowed, not what it used: a run stopped early by the
            // tolerance still counts with its full budget.
            budgets.insert(
                evaluations_at(record->run.params.max_iter, record->run.params.pop_size));
            ++criterion.finished;
            criterion.stopped += record->stop == "tolerance" ? 1 : 0;
        }
    }
    criterion.budgets_differ = budgets.size() > 1;
    // The order of these tests is the precedence. Different models come first because they rule
    // out any measure based on error, including the time to an error tolerance. The tolerance
    // needs a strict majority: 4 stopped runs of 6 choose the running time, 3 of 6 do not. When no
    // test applies, the criterion keeps its default kind.
    if (models.size() > 1) {
        // Errors against different pictures do not compare; the original is one.
        criterion.kind = CriterionKind::psnr;
    } else if (2 * criterion.stopped > criterion.finished) {
        // Runs stopped at the tolerance all end about it: what differs is how soon.
        criterion.kind = CriterionKind::running_time;
    } else if (criterion.budgets_differ) {
        criterion.kind = CriterionKind::error_at_budget;
        // The set is sorted, so its first element is the smallest budget: with budgets of 1000 and
        // 5000 evaluations, the runs are compared at 1000.
        criterion.budget = *budgets.begin();
    }
    for (int s = 0; s < settings; ++s) {
        Group& group = analysis.groups[static_cast<std::size_t>(p) * settings + s];
        for (const StudyRecord* record : group.finished) {
            // Whatever the criterion, a lower value must mean a better run, since the comparisons
            // below only look for the smallest.
            double value = record->best_error;
            switch (criterion.kind) {
                case CriterionKind::final_error:
                    break;
                case CriterionKind::running_time:
                    // Infinity ranks a run that did not stop at the tolerance behind each one that
                    // did, however many evaluations it made.
                    value = record->stop == "tolerance" ? static_cast<double>(record->evaluations)
                                                        : std::numeric_limits<double>::infinity();
                    break;
                case CriterionKind::error_at_budget:
                    value = lowest_error_by(data, *record, criterion.budget);
                    break;
                case CriterionKind::psnr:
                    // Negated because a higher PSNR is better: 30 dB becomes -30 and so beats -29.
                    // measured_value turns it back for display.
                    value = -record->psnr_original;
                    break;
            }
            // One value per finished run, in the order of `finished`.
            group.compared.push_back(value);
        }
        // The median of this summary decides the best setting and enters the Friedman blocks, so
        // both depend on this function having run first.
        group.measure = summarize(group.compared);
    }
}

// Picture `p`'s best setting, and every other one with finished runs against it.
void compare_with_best(int p, Analysis& analysis) {
    const int settings = static_cast<int>(analysis.settings.size());
    // A reference into the analysis, so the choice is stored as it is made. It must start at -1,
    // which means that no setting has been found yet.
    int& best = analysis.best[p];
    for (int s = 0; s < settings; ++s) {
        const Summary& measure = analysis.group(p, s).measure;
        // The strict comparison leaves a tie with the setting named first. `best < 0` is tested
        // before the group of `best` is read, as -1 is no valid index.
        if (measure.n > 0 &&
            (best < 0 || measure.median < analysis.group(p, best).measure.median)) {
            best = s;
        }
    }
    // No setting finished a run on this picture: `best` stays -1 and the picture adds no
    // comparisons.
    if (best < 0) {
        return;
    }
    const std::vector<double>& best_values = analysis.group(p, best).compared;
    std::vector<Comparison> picture_comparisons;
    std::vector<double> p_values;
    for (int s = 0; s < settings; ++s) {
        const Group& group = analysis.group(p, s);
        if (s == best || group.finished.empty()) {
            continue;
        }
        Comparison comparison{p, s, best, {}, 1};
        // The setting goes first and the best second, which fixes the direction of the effect
        // size: an A12 of 1 means that every run of the setting was worse than every run of the
        // best.
        comparison.test = rank_sum_test(group.compared, best_values);
        p_values.push_back(comparison.test.p_value);
        picture_comparisons.push_back(comparison);
    }
    // Holm's correction covers the comparisons of this picture only, so another picture does not
    // alter them. For two comparisons with p-values 0.01 and 0.04 it gives 0.02 and 0.04.
    const std::vector<double> adjusted = holm_adjust(p_values);
    for (std::size_t i = 0; i < picture_comparisons.size(); ++i) {
        // The adjusted values come in the order of `p_values`, which was filled in step with the
        // comparisons.
        picture_comparisons[i].p_holm = adjusted[i];
        analysis.comparisons.push_back(picture_comparisons[i]);
    }
}

// Across pictures: the medians of what each picture is ranked on, of the pictures where every
// setting has finished runs.
void rank_across_pictures(Analysis& analysis) {
    const int pictures = static_cast<int>(analysis.pictures.size());
    const int settings = static_cast<int>(analysis.settings.size());
    // With fewer than two settings there is nothing to rank.
    if (settings < 2) {
        return;
    }
    std::vector<std::vector<double>> blocks;
    std::vector<int> block_pictures;
    for (int p = 0; p < pictures; ++p) {
        std::vector<double> block;
        for (int s = 0; s < settings; ++s) {
            const Summary& measure = analysis.group(p, s).measure;
            if (measure.n > 0) {
                block.push_back(measure.median);
            }
        }
        // A block is used only when it is full. A missing setting would shift the later values
        // into the wrong columns: with 3 settings and one without finished runs, the block has 2
        // values and the picture is dropped.
        if (static_cast<int>(block.size()) == settings) {
            blocks.push_back(block);
            // Kept parallel to `blocks`, since dropped pictures make a block's position differ
            // from its picture's index.
            block_pictures.push_back(p);
        }
    }
    // With fewer than two full blocks the test, the all-pairs tests and their data all stay unset.
    if (blocks.size() >= 2) {
        analysis.friedman = friedman_test(blocks);
        analysis.friedman_blocks = static_cast<int>(blocks.size());
        analysis.post_hoc = post_hoc_tests(blocks);
        // Moved last, because the tests and the count above still read `blocks`.
        analysis.friedman_values = std::move(blocks);
        analysis.friedman_pictures = std::move(block_pictures);
    }
}

// The bootstrap intervals of every group: each from its own stream (picture, setting,
// measure, target), so that adding a setting or a target leaves the others' alone.
void add_intervals(const BootstrapOptions& options, Analysis& analysis) {
    // These intervals are of fixed measures, not of the one the picture is ranked on. They need
    // the groups' targets, so find_targets must come before.
    for (Group& group : analysis.groups) {
        const std::uint32_t p = static_cast<std::uint32_t>(group.picture);
        const std::uint32_t s = static_cast<std::uint32_t>(group.setting);
        // The third number of the key tells the measures apart: 0 final error, 1 lowest error, 2
        // PSNR, 3 ERT. Giving two measures the same number would make them share a stream.
        group.error_median_ci = bootstrap_median(
            values_of(group.finished, &StudyRecord::best_error), options, {p, s, 0});
        group.lowest_median_ci = bootstrap_median(
            values_of(group.finished, &StudyRecord::best_error_ever), options, {p, s, 1});
        group.psnr_median_ci = bootstrap_median(
            values_of(group.finished, &StudyRecord::psnr_original), options, {p, s, 2});
        group.ert_ci.clear();
        for (std::size_t t = 0; t < group.targets.size(); ++t) {
            // The target's position completes the key, so a target added at the end leaves the
            // earlier intervals as they were, while one inserted before them moves their streams.
            group.ert_ci.push_back(bootstrap_ert(group.costs, group.targets[t].target, options,
                                                 {p, s, 3, static_cast<std::uint32_t>(t)}));
        }
    }
}

}  // namespace

// The order of the steps matters: names and groups first, then the runs counted into them, their
// summaries and costs, the targets that read those costs, the comparisons, and finally the
// intervals. The groups are not resized after make_groups.
Analysis analyze(const StudyData& data, const BootstrapOptions& bootstrap) {
    Analysis analysis;
    make_groups(data, analysis);
    count_runs(data, analysis);
    for (Group& group : analysis.groups) {
        summarize_group(data, group);
    }
    find_targets(data, analysis);
    // Both lists need an entry for each picture before the loop, which writes into them by index.
    analysis.best.assign(analysis.pictures.size(), -1);
    analysis.criteria.assign(analysis.pictures.size(), Criterion{});
    for (int p = 0; p < static_cast<int>(analysis.pictures.size()); ++p) {
        // Gives each group the values and the median that compare_with_best reads next.
        choose_criterion(data, p, analysis);
        compare_with_best(p, analysis);
    }
    // Needs the medians of every picture, so it waits for the loop to end.
    rank_across_pictures(analysis);
    analysis.bootstrap = bootstrap;
    add_intervals(bootstrap, analysis);
    return analysis;
}

// Goes by the final error even where the picture is ranked on another criterion.
const StudyRecord* median_run(const Group& group) {
    if (group.finished.empty()) {
        return nullptr;
    }
    // Sorts a copy of the pointers, leaving the group in plan order.
    std::vector<const StudyRecord*> sorted = group.finished;
    // Stable: among equal errors the plan order decides.
    std::stable_sort(sorted.begin(), sorted.end(), [](const StudyRecord* a, const StudyRecord* b) {
        return a->best_error < b->best_error;
    });
    // Subtracting one before halving picks the lower middle: index 1 of 4 runs, index 2 of 5.
    return sorted[(sorted.size() - 1) / 2];
}

// The first two cases exclude each other, while failures are added to either or stand alone: a
// study can be both incomplete and have failed runs.
std::string state_message(const Analysis& analysis) {
    std::string message;
    if (analysis.recorded == 0) {
        message = "Ninguna de las " + std::to_string(analysis.planned) +
                  " ejecuciones planificadas tiene registro todavía: no hay nada que resumir.";
    } else if (analysis.missing() > 0) {
        message = "Estudio incompleto: " + std::to_string(analysis.missing()) + " de " +
                  std::to_string(analysis.planned) +
                  " ejecuciones planificadas no tienen registro todavía (en curso, "
                  "interrumpidas o sin empezar); el informe muestra las " +
                  std::to_string(analysis.recorded) + " que lo tienen.";
    }
    if (analysis.failed > 0) {
        // The space separates this sentence from an earlier one and is left out when it comes
        // first.
        message +=
            std::string(message.empty() ? "" : " ") +
            (analysis.failed == 1 ? std::string("1 ejecución falló")
                                  : std::to_string(analysis.failed) + " ejecuciones fallaron") +
            "; las cifras son de las que terminaron.";
    }
    return message;
}

namespace {
// Declared early because criterion_text uses it before its definition, which follows in the same
// unnamed namespace at the end.
std::string criterion_reason(const Criterion& criterion);
}  // namespace

// Undoes the sign that choose_criterion gives the PSNR: a compared value of -30 is shown as 30.
// The other kinds are stored as they are.
double measured_value(CriterionKind kind, double compared) {
    return kind == CriterionKind::psnr ? -compared : compared;
}

// The final error leaves the switch and shares the last return, so the function has a result on
// every path.
const char* criterion_key(CriterionKind kind) {
    switch (kind) {
        case CriterionKind::running_time:
            return "evaluations_to_tolerance";
        case CriterionKind::error_at_budget:
            return "lowest_error_at_budget";
        case CriterionKind::psnr:
            return "psnr";
        case CriterionKind::final_error:
            break;
    }
    return "final_error";
}

std::string criterion_text(const Criterion& criterion) {
    // The note on budgets is left out when the runs are compared at a common budget, because that
    // reason already opens with it. The leading space never starts a text: differing budgets rule
    // out the final error, the one kind without a reason of its own.
    const std::string budgets =
        criterion.budgets_differ && criterion.kind != CriterionKind::error_at_budget
            ? " Los ajustes tienen presupuestos distintos (max_iter × pop_size)."
            : "";
    return criterion_reason(criterion) + budgets;
}

// Looks only at the pictures that entered the test; a picture dropped from it has no say in the
// wording.
RankedOn friedman_ranked_on(const Analysis& analysis) {
    std::set<CriterionKind> kinds;
    for (int p : analysis.friedman_pictures) {
        kinds.insert(analysis.criteria[p].kind);
    }
    // Mixed kinds can share one test because Friedman's ranks are taken within each picture, so
    // values in different units are never set against each other. The text then has to stay
    // general.
    if (kinds.size() > 1) {
        return {"la mediana de lo que se compara en cada imagen (véase su nota en Estadística)",
                "el mejor por la medida de cada imagen"};
    }
    // Without a Friedman test there are no kinds, and the first element of an empty set must not
    // be read; the final error stands in.
    switch (kinds.empty() ? CriterionKind::final_error : *kinds.begin()) {
        case CriterionKind::running_time:
            return {"la mediana de las evaluaciones hasta la tolerancia",
                    "el más rápido, con menos evaluaciones hasta la tolerancia"};
        case CriterionKind::error_at_budget:
            // Names no number of evaluations, as the common budget may differ from picture to
            // picture.
            return {"la mediana del menor error alcanzado con el presupuesto común de cada imagen",
                    "el menor error con ese presupuesto"};
        case CriterionKind::psnr:
            return {"la mediana del PSNR frente a la original", "el mayor PSNR"};
        case CriterionKind::final_error:
            break;
    }
    return {"la mediana del error de la última iteración", "el menor error"};
}

namespace {

std::string criterion_reason(const Criterion& criterion) {
    // Counts over all the picture's finished runs, whatever their setting, such as "4 de 6
    // ejecuciones"; only the running-time text uses it.
    const std::string stopped = std::to_string(criterion.stopped) + " de " +
                                std::to_string(criterion.finished) + " ejecuciones";
    switch (criterion.kind) {
        case CriterionKind::running_time:
            return "Ajustes ordenados y comparados por su tiempo de ejecución: las evaluaciones "
                   "hasta la tolerancia (" +
                   stopped +
                   " pararon en ella; las que no la alcanzaron cuentan como más lentas que "
                   "todas las que sí). Sus errores finales quedan todos junto a la tolerancia "
                   "y no los distinguen.";
        case CriterionKind::error_at_budget:
            return "Los ajustes tienen presupuestos distintos (max_iter × pop_size): se "
                   "ordenan y comparan por el menor error alcanzado con " +
                   std::to_string(criterion.budget) +
                   " evaluaciones, el mayor presupuesto que todos cumplieron, leído de las "
                   "trayectorias.";
        case CriterionKind::psnr:
            return "Los ajustes tienen referencias de modelos distintos: sus errores se miden "
                   "frente a imágenes distintas y no se comparan. Se ordenan y comparan por el "
                   "PSNR frente a la original (mayor es mejor).";
        case CriterionKind::final_error:
            break;
    }
    // The final error is the ordinary case and needs no explanation, so its text is empty.
    return "";
}

}  // namespace
