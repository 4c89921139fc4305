#pragma once

#include "engine/ctl/OutputId.h"
#include "engine/ctl/Transition.h"

#include <cstdint>
#include <string>

namespace ctl {

// An output that shows pictures: canvases, their zones and layers. Switches
// take effect later, on the output's presentation ticks, and are confirmed
// through the listener.
class VideoOutput
{
public:
    // Confirmations of switches. One may arrive synchronously from inside
    // the call that asked for the switch.
    class Listener
    {
    public:
        virtual void outputSwitched(const OutputId &output, const std::string &content, std::int64_t atNs) = 0;
        // The same, naming the switch by the tag of its transition.
        virtual void outputSwitchedAs(const OutputId &output, const std::string &content, std::int64_t atNs,
                                      std::uint64_t tag) = 0;
        virtual void contentReleased(const OutputId &output, const std::string &content) = 0;
        virtual ~Listener() = default;
    };

    virtual ~VideoOutput() = default;

    // Shows the content on the output from the transition's time on.
    virtual void transitionOutput(const OutputId &output, const std::string &content,
                                  const Transition &transition) = 0;
    virtual void transitionToIdle(const OutputId &output, const Transition &transition) = 0;
    // The output's first presentation tick at or after atNs; atNs itself for
    // an output that does not present.
    virtual std::int64_t nextPresentNs(const OutputId &output, std::int64_t atNs) const = 0;
    // The output's frame period; 0 when it has none.
    virtual std::int64_t tickPeriodNs(const OutputId &output) const = 0;

    // The one listener, set by whoever switches the output; null clears it.
    void setListener(Listener *listener) { m_listener = listener; }
    Listener *listener() const { return m_listener; }

private:
    Listener *m_listener = nullptr;
};

} // namespace ctl
