// The studies' names for the engine's parameters; see study_parameters.h.
#include "plan/study_parameters.h"

#include <cassert>
#include <cmath>

#include "text/number_text.h"
#include "parameters/parameter_table.h"
#include "plan/study_options.h"

// Looks each name up in the engine's parameter table, so the columns, texts and checks all follow
// that table. The set_parameter without options refuses an unknown name, a value that is not
// finite, a fraction and an out-of-range value, in that order, and touches params only after the
// last check. The overload with options settles value 2 of a blur mode itself and passes the rest
// on to the other. The column list is built on the first call and then shared by reference.
const std::vector<std::string>& parameter_columns() {
    static const std::vector<std::string> names = [] {
        std::vector<std::string> all;
        for (const ParameterInfo& info : numeric_parameters()) {
            all.push_back(info.name);
        }
        return all;
    }();
    return names;
}

std::string parameter_text(const Parameters& params, const std::string& name) {
    const ParameterInfo* info = find_parameter(name);
    assert(info != nullptr && info->get != nullptr);
    return parameter_text(params, *info);
}

bool set_parameter(Parameters& params, const std::string& name, double value, std::string& error) {
    const ParameterInfo* info = find_parameter(name);
    if (info == nullptr || info->type == ParameterType::text) {
        error = "nombre desconocido '" + name + "'";
        return false;
    }
    // NaN has to stop here, since it compares false with every bound. An infinite value for an
    // integer parameter goes on, as floor(inf) equals inf, and is left to parameter_accepts.
    if (std::isnan(value) || (info->type == ParameterType::real && std::isinf(value))) {
        error = "'" + name + "' debe ser un número finito";
        return false;
    }
    if (info->type != ParameterType::real && value != std::floor(value)) {
        error = "'" + name + "' debe ser un número entero";
        return false;
    }
    if (!parameter_accepts(*info, value)) {
        error = "'" + name + "' = " + shortest_text(value) + " fuera del intervalo [" +
                shortest_text(info->min) + ", " + shortest_text(info->max) + "]";
        return false;
    }
    set_parameter_value(params, *info, value);
    return true;
}

bool set_parameter(Parameters& params, const std::string& name, double value, std::string& error,
                   const RunOptions& options) {
    // Settled before the ordinary range check, so that without the full model the message names
    // the option to turn on and not an interval.
    if (is_blur_mode_name(name) && value == 2) {
        if (!options.full_model) {
            error =
                "'" + name + "' = 2 (desenfoque) pide el modelo completo (modelo_completo = true)";
            return false;
        }
        // The lookup is not tested for null: each name is_blur_mode_name accepts must be in the
        // parameter table.
        set_parameter_value(params, *find_parameter(name), value);
        return true;
    }
    return set_parameter(params, name, value, error);
}
