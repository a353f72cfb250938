// The model of a run's reference; see reference_model.h.
#include "analysis/reference_model.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <set>

#include "text/number_text.h"
#include "parameters/parameter_table.h"
#include "plan/study_parameters.h"

namespace {

// A real for a reader; see reference_model_label.
std::string readable_real(double value) {
    // A value that survives the trip through float is taken as single precision: 7.9f does, the
    // double 7.9 does not and gets its shortest double text. Whole numbers also leave here, since
    // the loop below would write 100 as "1e+02".
    const float single = static_cast<float>(value);
    if (static_cast<double>(single) != value || value == std::floor(value)) {
        return shortest_text(value);
    }
    char text[40];
    // Compared as floats, so 7.9f fails with "8" and stops at "7.9". Nine significant digits
    // identify any float, so the loop ends with a text that reads back.
    for (int digits = 1; digits <= 9; ++digits) {
        std::snprintf(text, sizeof text, "%.*g", digits, value);
        if (std::strtof(text, nullptr) == single) {
            break;
        }
    }
    return text;
}

}  // namespace

// The order here is the order in both texts. Each name must be one that find_parameter knows,
// since reference_model_label dereferences its result.
const std::vector<std::string>& reference_model_parameters() {
    // An option that changes how the reference is made joins this list.
    static const std::vector<std::string> names = {"distortion_mode", "distortion_const",
                                                   "noise_mode", "noise_variance", "noise_mean"};
    return names;
}

std::string reference_model(const Parameters& params) {
    std::string text;
    for (const std::string& name : reference_model_parameters()) {
        text += (text.empty() ? "" : " ") + name + "=" + parameter_text(params, name);
    }
    return text;
}

std::string reference_model_label(const Parameters& params) {
    std::string text;
    for (const std::string& name : reference_model_parameters()) {
        const ParameterInfo* info = find_parameter(name);
        text += (text.empty() ? "" : " ") + name + "=" +
                (info->type == ParameterType::real ? readable_real(info->get(params))
                                                   : parameter_text(params, name));
    }
    return text;
}

std::vector<std::string> model_labels(const std::vector<Parameters>& models) {
    std::vector<std::string> labels;
    std::set<std::string> distinct;
    for (const Parameters& params : models) {
        labels.push_back(reference_model_label(params));
        distinct.insert(labels.back());
    }
    // One clash turns every label into its exact text, not just the two that clash, so that the
    // list reads one way. The models passed in should differ from each other: a repeated one
    // counts as a clash too, and its exact texts are still equal.
    if (distinct.size() < labels.size()) {
        labels.clear();
        for (const Parameters& params : models) {
            labels.push_back(reference_model(params));
        }
    }
    return labels;
}
