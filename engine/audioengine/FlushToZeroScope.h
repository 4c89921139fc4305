#pragma once

#include <cstdint>

namespace audioengine {

// Makes denormal floating-point results zero on this thread for the scope's
// lifetime and then puts the control register back as it was. Filter states
// that decay towards zero would otherwise pass through denormals, which cost
// some processors a hundred times the usual time per operation, right on
// the device callback. On processors without such a bit it does nothing.
class FlushToZeroScope
{
public:
    FlushToZeroScope();
    ~FlushToZeroScope();

    FlushToZeroScope(const FlushToZeroScope &) = delete;
    FlushToZeroScope &operator=(const FlushToZeroScope &) = delete;

private:
    std::uint64_t m_saved;
};

} // namespace audioengine
