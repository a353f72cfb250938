// The model of a run's reference; see reference_model.h.
#include "reference_model.h"

#include "study_parameters.h"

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
