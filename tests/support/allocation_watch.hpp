#pragma once
#include <cstddef>

namespace dwtest {

// Records the largest single allocation made through operator new while it lives, and
// the most bytes so allocated that were held at once. Linking it replaces the program's
// operator new; outside a watch that costs nothing.
class AllocationWatch {
public:
    AllocationWatch();
    ~AllocationWatch();
    AllocationWatch(const AllocationWatch&) = delete;
    AllocationWatch& operator=(const AllocationWatch&) = delete;
    std::size_t Largest() const;
    // Of the memory allocated while watching, the most that was held at any moment.
    std::size_t Peak() const;
};

}  // namespace dwtest
