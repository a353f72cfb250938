// What makes a run's reference, the degraded picture every candidate is judged against:
// besides the picture, the parameters the engine draws it from. Runs of one picture
// whose settings share these have references of one model (each its own draw of the
// noise, by its seed); runs of different models are judged against different pictures,
// so their errors do not compare, nor do the baselines made from their references.
#pragma once

#include <string>
#include <vector>

#include "config.h"

// The parameters of the reference's model, in the order they are named.
const std::vector<std::string>& reference_model_parameters();

// The model of `params`' reference, as text: "distortion_mode=0 noise_mode=1 ..." with
// every parameter of reference_model_parameters(). Two runs have references of the same
// model exactly when their texts are equal.
std::string reference_model(const Parameters& params);
