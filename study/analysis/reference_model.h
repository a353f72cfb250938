// What makes a run's reference, the degraded picture every candidate is judged against:
// besides the picture, the parameters the engine draws it from. Runs of one picture
// whose settings share these have references of one model (each its own draw of the
// noise, by its seed); runs of different models are judged against different pictures,
// so their errors do not compare, nor do the baselines made from their references.
#pragma once

#include <string>
#include <vector>

#include "parameters/config.h"

// The parameters of the reference's model, in the order they are named.
const std::vector<std::string>& reference_model_parameters();

// The model of `params`' reference, as text: "distortion_mode=0 noise_mode=1 ..." with
// every parameter of reference_model_parameters(). Two runs have references of the same
// model exactly when their texts are equal.
std::string reference_model(const Parameters& params);

// The model of `params`' reference for a reader: the same names, each real as the
// shortest text that reads back as its value, or, for a single-precision value widened
// (the engine's fractional defaults, 7.9f), as that float's ("7.9", not
// "7.9000000953674316"). Two models may share a label (a double 7.9 and 7.9f) where
// their texts differ; see model_labels().
std::string reference_model_label(const Parameters& params);

// The labels of distinct models, given the parameters of a run of each: their
// reference_model_label, or, when two of those are equal, their reference_model texts.
std::vector<std::string> model_labels(const std::vector<Parameters>& models);
