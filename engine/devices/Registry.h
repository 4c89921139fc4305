#pragma once

#include "engine/devices/CallbackGuard.h"
#include "engine/devices/Provider.h"

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string_view>
#include <utility>
#include <vector>

namespace devices {

// The cached, always-current list of one kind of platform device. Lists once
// on construction and again on every change its provider reports, then tells
// its one subscriber. Readers on any thread get copies. T needs a string
// member `id`.
template <typename T>
class Registry {
public:
    // `provider` must not be null.
    explicit Registry(std::unique_ptr<Provider<T>> provider)
        : m_provider(std::move(provider))
        , m_guard(std::make_shared<CallbackGuard>())
    {
        refresh();
        m_provider->setChangeHandler([this, guard = m_guard] {
            std::lock_guard lock(guard->mutex);
            if (guard->alive)
                onPlatformChange();
        });
    }

    ~Registry()
    {
        {
            // Waits for a change being handled; later ones find alive false.
            std::lock_guard lock(m_guard->mutex);
            m_guard->alive = false;
        }
        m_provider->setChangeHandler({});
        m_guard.reset();
    }

    Registry(const Registry &) = delete;
    Registry &operator=(const Registry &) = delete;

    // Lists now and keeps the list unless a listing that started later has
    // already been applied. Any thread. Does not call the subscriber.
    void refresh()
    {
        const std::uint64_t ticket = m_requestSeq.fetch_add(1, std::memory_order_acq_rel) + 1;
        std::vector<T> listed = m_provider->enumerate();
        std::unique_lock lock(m_mutex);
        if (ticket >= m_appliedSeq) {
            m_devices.swap(listed);
            m_appliedSeq = ticket;
        }
        lock.unlock();
        // `listed` now holds the list that lost; it is freed outside the lock.
    }

    std::vector<T> devices() const
    {
        std::lock_guard lock(m_mutex);
        return m_devices;
    }

    // The first device whose id equals `id` byte for byte; nothing for an
    // empty id.
    std::optional<T> resolve(std::string_view id) const
    {
        if (id.empty())
            return std::nullopt;
        std::lock_guard lock(m_mutex);
        for (const T &device : m_devices) {
            if (device.id == id)
                return device;
        }
        return std::nullopt;
    }

    // Called on the provider's notification thread after each platform
    // change, once the list is refreshed; an empty callable removes it. Waits
    // for a change being handled. The handler must neither call this nor
    // destroy the registry.
    void setChangedHandler(std::function<void()> handler)
    {
        std::lock_guard guardLock(m_guard->mutex);
        std::lock_guard lock(m_mutex);
        m_changed = std::move(handler);
    }

private:
    // Runs with the guard's mutex held.
    void onPlatformChange()
    {
        refresh();
        std::function<void()> changed;
        {
            std::lock_guard lock(m_mutex);
            changed = m_changed;
        }
        if (changed)
            changed();
    }

    std::unique_ptr<Provider<T>> m_provider; // destroyed last
    mutable std::mutex m_mutex; // guards m_devices, m_appliedSeq, m_changed
    std::vector<T> m_devices;
    std::atomic<std::uint64_t> m_requestSeq{0};
    std::uint64_t m_appliedSeq = 0;
    std::function<void()> m_changed;
    std::shared_ptr<CallbackGuard> m_guard;
};

} // namespace devices
