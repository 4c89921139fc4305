#pragma once

#include <functional>
#include <vector>

namespace devices {

// The platform seam of a device registry: lists one kind of device and
// reports when the platform's set of them changed.
template <typename T>
class Provider {
public:
    virtual ~Provider() = default;

    // The current devices, in the platform's order.
    virtual std::vector<T> enumerate() const = 0;

    // Installs what to call after the platform's set of devices changed; an
    // empty callable removes it. Called on the provider's notification thread.
    virtual void setChangeHandler(std::function<void()> handler) = 0;
};

} // namespace devices
