// A planned run's id and seed. The id depends only on what the run is (its picture,
// every parameter, its replicate) and the seed on the study's seed and the id, so the
// same study planned again gives the same ids and seeds, and runs added later leave the
// others as they were.
#pragma once

#include <cstdint>
#include <string>

#include "parameters/config.h"

// 12 hex digits. The run options that differ from their defaults are part of what the run
// is; a run that uses none has the id it had before the options existed.
std::string run_id(const std::string& picture, const Parameters& params, int replicate,
                   const RunOptions& options = {});

// The seed drawn from `study_seed` and `key` (an id; "ID#k" for the k-th seed drawn
// again when the first is taken).
std::uint32_t run_seed(std::uint64_t study_seed, const std::string& key);
