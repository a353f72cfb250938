// The all-pictures view; see all_pictures.h.
#include "analysis/all_pictures.h"

#include <algorithm>
#include <cmath>

#include "text/csv.h"
#include "text/number_text.h"

namespace {

// The hits of one setting over every picture, and the pairs they come from.
struct Hits {
    // One entry for each pair that was reached, so there are at most `pairs` of them; hits_of
    // leaves them in ascending order, which steps relies on.
    std::vector<double> evaluations;
    int pairs = 0;
    int pictures = 0;
    // The evaluations of the longest run, whether or not it reached any target: the curve is drawn
    // up to here.
    double longest = 0;
};

// A pair that is never reached still counts in `pairs` but adds no evaluation, so a setting's
// curve ends below 1 by the share of its misses.
Hits hits_of(const Analysis& analysis, int setting) {
    Hits hits;
    for (int p = 0; p < static_cast<int>(analysis.pictures.size()); ++p) {
        const std::vector<double>& targets = analysis.targets[p];
        hits.pictures += analysis.group(p, setting).costs.empty() ? 0 : 1;
        for (const RunCost& run : analysis.group(p, setting).costs) {
            hits.longest = std::max(hits.longest, static_cast<double>(run.evaluations));
            for (double target : targets) {
                ++hits.pairs;
                if (const std::optional<std::uint64_t> hit = hitting_evaluations(run, target)) {
                    hits.evaluations.push_back(static_cast<double>(*hit));
                }
            }
        }
    }
    std::sort(hits.evaluations.begin(), hits.evaluations.end());
    return hits;
}

// One step per number of evaluations, as running_time_ecdf draws a picture's.
std::vector<EcdfPoint> steps(const Hits& hits) {
    std::vector<EcdfPoint> points;
    const std::vector<double>& h = hits.evaluations;
    const double pairs = hits.pairs;
    if (!h.empty()) {
        // The curve starts at share 0 where the first hit lies, so that its first rise is drawn as
        // a vertical step.
        points.push_back({h.front(), 0});
    }
    for (std::size_t i = 0; i < h.size(); ++i) {
        // Of equal hits only the last gives a point, since its i + 1 already counts the others:
        // hits 10, 10, 100 of 4 pairs give shares 0.5 at 10 and 0.75 at 100.
        if (i + 1 < h.size() && h[i + 1] == h[i]) {
            continue;
        }
        points.push_back({h[i], static_cast<double>(i + 1) / pairs});
    }
    const double last_share = points.empty() ? 0 : points.back().share;
    // The last share is carried flat to the longest run. A setting that reached nothing gets this
    // single point, at share 0.
    if (points.empty() || hits.longest > points.back().evaluations) {
        points.push_back({hits.longest, last_share});
    }
    return points;
}

// A value that is not a number becomes an empty cell.
std::string readable(double value) {
    return std::isnan(value) ? "" : printed("%.10g", value);
}

// A row of ecdf_all.csv: a point of a setting's distribution.
struct EcdfRow {
    const SettingEcdf* setting;
    const EcdfPoint* point;
};

}  // namespace

// Works in two passes: the first collects every setting's hits and widens the common bounds, the
// second takes the areas, which need the final bounds.
AllPicturesEcdf all_pictures_ecdf(const Analysis& analysis) {
    AllPicturesEcdf ecdf;
    std::vector<Hits> all;
    double from = INFINITY, to = 0;
    for (int s = 0; s < static_cast<int>(analysis.settings.size()); ++s) {
        Hits hits = hits_of(analysis, s);
        // Skipping a setting without pairs keeps the later division by `pairs` away from zero.
        // Positions in `ecdf.settings` may then differ from those in the analysis, hence the index
        // kept in each entry.
        if (hits.pairs == 0) {
            continue;
        }
        for (int p = 0; p < static_cast<int>(analysis.pictures.size()); ++p) {
            for (const RunCost& run : analysis.group(p, s).costs) {
                if (!run.trajectory->empty()) {
                    // The first recorded point, not the first hit, sets the lower bound, even for
                    // a run that reaches no target.
                    from = std::min(from, static_cast<double>(evaluations_at(
                                              run.trajectory->front().first, run.pop_size)));
                }
            }
        }
        to = std::max(to, hits.longest);
        SettingEcdf setting;
        setting.setting = s;
        setting.pictures = hits.pictures;
        setting.pairs = hits.pairs;
        setting.reached = static_cast<int>(hits.evaluations.size());
        setting.points = steps(hits);
        ecdf.settings.push_back(setting);
        // Moved only after the points are made from it; `all` stays parallel to `ecdf.settings`.
        all.push_back(std::move(hits));
    }
    if (ecdf.settings.empty()) {
        return ecdf;
    }
    // A first point at iteration 0 would put the start at no evaluation: one instead.
    from = std::isfinite(from) ? std::max(from, 1.0) : 1.0;
    // Keeps the span from being negative when no run went beyond the start.
    to = std::max(to, from);
    ecdf.from = from;
    ecdf.to = to;
    const double span = std::log(to) - std::log(from);
    for (std::size_t i = 0; i < ecdf.settings.size(); ++i) {
        double sum = 0;
        for (double h : all[i].evaluations) {
            if (h <= to) {
                // Raising an early hit to `from` caps its term at 1 and keeps a hit at 0
                // evaluations out of the logarithm.
                sum += span > 0 ? (std::log(to) - std::log(std::max(h, from))) / span : 1.0;
            }
        }
        ecdf.settings[i].area = sum / ecdf.settings[i].pairs;
    }
    return ecdf;
}

std::string ecdf_all_csv(const Analysis& analysis, const AllPicturesEcdf& ecdf) {
    const Columns<EcdfRow> columns = {
        {"setting",
         [&analysis](const EcdfRow& row) { return analysis.settings[row.setting->setting]; }},
        {"evaluations", [](const EcdfRow& row) { return exact_text(row.point->evaluations); }},
        {"fraction", [](const EcdfRow& row) { return exact_text(row.point->share); }},
    };
    std::vector<EcdfRow> rows;
    for (const SettingEcdf& setting : ecdf.settings) {
        for (const EcdfPoint& point : setting.points) {
            // The rows point into `ecdf`, which does not change while the table is written.
            rows.push_back({&setting, &point});
        }
    }
    return csv_table(columns, rows);
}

std::string ecdf_area_csv(const Analysis& analysis, const AllPicturesEcdf& ecdf) {
    using S = SettingEcdf;
    const Columns<S> columns = {
        {"setting", [&analysis](const S& s) { return analysis.settings[s.setting]; }},
        {"pictures", [](const S& s) { return std::to_string(s.pictures); }},
        {"pairs", [](const S& s) { return std::to_string(s.pairs); }},
        {"reached", [](const S& s) { return std::to_string(s.reached); }},
        {"area", [](const S& s) { return readable(s.area); }},
        {"from_evaluations", [&ecdf](const S&) { return readable(ecdf.from); }},
        {"to_evaluations", [&ecdf](const S&) { return readable(ecdf.to); }},
    };
    return csv_table(columns, ecdf.settings);
}
