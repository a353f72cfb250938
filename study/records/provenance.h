// Where a study's results come from: the digest of each picture, which the plan and every
// record hold so that a picture changed since cannot mix two pictures in one study, and
// the machine a run ran on.
#pragma once

#include <string>

// The SHA-256 of the file at `path` as 64 lower-case hex digits (the engine's digest of a
// run's picture, saved_state.h); empty when the file cannot be read.
std::string picture_sha256(const std::string& path);

// Why the picture of a planned run no longer matches the digest the plan holds, naming
// the file; empty when it matches, when the plan holds no digest (an earlier version's)
// or when the picture cannot be read now (`current` empty: its runs fail saying why).
// `current` is the picture's digest now (picture_sha256).
std::string changed_picture_message(const std::string& picture_path, const std::string& planned,
                                    const std::string& current);

// This machine as a record names it: "MODEL, N núcleos" (the CPU's model name and the
// processors online).
std::string machine_description();
