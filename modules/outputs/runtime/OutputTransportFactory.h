#pragma once

#include "engine/clk/Rational.h"
#include "engine/leg/OutputTransport.h"

#include <QString>

#include <memory>

struct LegSpec;

// What a feature module registers for one output kind: whether its legs may
// run now, what they carry and how their transports are made. Called on the
// GUI thread.
class OutputTransportFactory
{
public:
    struct EndpointFormat
    {
        // Below 1: the legs carry no audio endpoint.
        int channels = 0;
        // Below 1: no preference (48000 Hz).
        int sampleRate = 0;
    };

    virtual ~OutputTransportFactory() = default;

    // Legs of this kind may run now.
    virtual bool gateOpen() const = 0;
    virtual QString unavailableReason() const = 0;
    virtual EndpointFormat endpointFormat() const = 0;
    // A leg without a production key may not start.
    virtual bool requiresProduction() const = 0;
    // The transports take packed UYVY program pictures.
    virtual bool acceptsUyvy() const = 0;
    virtual bool acceptsRate(clk::Rational rate) const = 0;
    // Null on failure, with an optional text for the user in `error`.
    virtual std::unique_ptr<leg::OutputTransport> createTransport(const LegSpec &spec, QString &error) = 0;
};
