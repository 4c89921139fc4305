#pragma once

#include "engine/devices/Display.h"
#include "engine/devices/Provider.h"

#include <functional>
#include <memory>
#include <mutex>
#include <vector>

namespace screenstest {

// The display list a test sets, shared with the provider the monitor owns,
// so the test keeps control after handing the provider over.
struct DisplayScript {
    std::mutex mutex;
    std::vector<devices::Display> displays;
    std::function<void()> changeHandler;
    int enumerations = 0;

    void set(std::vector<devices::Display> list)
    {
        std::lock_guard lock(mutex);
        displays = std::move(list);
    }

    // Reports a platform change as the device event thread would.
    void fireChange()
    {
        std::function<void()> handler;
        {
            std::lock_guard lock(mutex);
            handler = changeHandler;
        }
        if (handler)
            handler();
    }
};

class ScriptedDisplayProvider final : public devices::Provider<devices::Display> {
public:
    explicit ScriptedDisplayProvider(std::shared_ptr<DisplayScript> script)
        : m_script(std::move(script))
    {
    }

    std::vector<devices::Display> enumerate() const override
    {
        std::lock_guard lock(m_script->mutex);
        ++m_script->enumerations;
        return m_script->displays;
    }

    void setChangeHandler(std::function<void()> handler) override
    {
        std::lock_guard lock(m_script->mutex);
        m_script->changeHandler = std::move(handler);
    }

private:
    std::shared_ptr<DisplayScript> m_script;
};

inline devices::Display displayAt(std::string id, int x, int y, std::string matchKey = {})
{
    devices::Display display;
    display.id = std::move(id);
    display.matchKey = std::move(matchKey);
    display.x = x;
    display.y = y;
    display.width = 1920;
    display.height = 1080;
    display.refreshHz = 60.0;
    display.platform = 4;
    return display;
}

} // namespace screenstest
