#pragma once
#include <string_view>

namespace dotwright::platform {

// The processors this process can keep busy at once: those its affinity mask lets it
// run on (taskset, a container's cpuset), no more than the CPU quota of its cgroup
// allows (a container's or a service's limit), at least 1. Counted on first use and
// kept: every site that starts threads for speed asks this, not the machine's count.
unsigned UsableCores();

// The same, counted afresh for the calling thread.
unsigned CountUsableCores();

// The whole processors a cgroup's CPU quota lets the process keep busy, rounded up,
// or 0 where no quota is set: `mountinfo` and `cgroups` are the texts of
// /proc/self/mountinfo and /proc/self/cgroup, and the quota files (cgroup v2's
// cpu.max, v1's cpu.cfs_quota_us and cpu.cfs_period_us) are read where they say,
// from the process's cgroup up to the root of its mount; the smallest quota holds.
unsigned CgroupQuotaCores(std::string_view mountinfo, std::string_view cgroups);

}  // namespace dotwright::platform
