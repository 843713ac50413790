#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>

#include <algorithm>
#include <bit>
#include <cstdint>

#include "platform/cores.hpp"

namespace dotwright::platform {

unsigned CountUsableCores() {
    // The processors of the process's affinity mask (start /affinity, a job's limit);
    // where it cannot be had, those the system has running.
    DWORD_PTR process = 0, system = 0;
    unsigned cores = 0;
    if (GetProcessAffinityMask(GetCurrentProcess(), &process, &system) != 0)
        cores = static_cast<unsigned>(std::popcount(static_cast<std::uintptr_t>(process)));
    if (cores == 0) {
        SYSTEM_INFO info;
        GetSystemInfo(&info);
        cores = info.dwNumberOfProcessors;
    }
    return std::max(cores, 1u);
}

unsigned UsableCores() {
    static const unsigned cores = CountUsableCores();
    return cores;
}

}  // namespace dotwright::platform
