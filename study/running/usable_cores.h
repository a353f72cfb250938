// The processors this process may use: its CPU affinity, bounded by the quota of its
// control group and of every group above it (cgroup v2 cpu.max).
#pragma once

// At least 1.
unsigned usable_cores();
