// A study's plan, plan.csv in its folder: every run a study file asks for, in a stable
// order, each with its id and seed. Planning the same file again keeps every run's
// place, id and seed; more replicates or values add runs after them.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "records/record.h"
#include "plan/study_file.h"

// The plan kept in `dir` (plan.csv), in plan order.
std::optional<std::vector<PlannedRun>> read_plan(const std::string& dir, std::string& error);

// Brings the plan in `dir` up to date with `study`: runs already planned keep their
// place, id and seed; new runs are appended. Writes plan.csv atomically. A picture whose
// file is no longer the one planned (its SHA-256 differs) is refused, naming it, unless
// `accept_changed`: then its runs take the new digest, and what they left (records,
// trajectories, pictures, saved states) is moved to DIR/runs/imagen-anterior/, so that
// they run again on the new picture and nothing of the old one is pooled with it.
std::optional<std::vector<PlannedRun>> update_plan(const std::string& dir, const Study& study,
                                                   std::string& error, bool accept_changed = false);
