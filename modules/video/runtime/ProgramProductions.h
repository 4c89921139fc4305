#pragma once

#include "engine/clk/Rational.h"
#include "engine/programimage/ProgramProductionSource.h"

#include <QObject>
#include <QPointer>

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

class CanvasCompositor;

// Per production key, the compositor that renders the production, the frame
// taps that want its pictures, the ring the output legs share and the
// production's timing figures. Remembers what the legs asked for even while
// no compositor renders: taps recorded earlier are attached when one
// registers and moved off one that leaves. GUI thread only.
class ProgramProductions : public QObject, public programimage::ProgramProductionSource
{
    Q_OBJECT

public:
    struct StreamRate
    {
        clk::Rational rate;
        // Handed back unchanged.
        std::int64_t companion = 0;
    };

    struct Production
    {
        std::shared_ptr<programimage::ProgramRing> ring;
        int holderCount = 0;
        int depth = 1;
        QPointer<CanvasCompositor> compositor;
        std::vector<std::shared_ptr<programimage::ProgramFrameSink>> taps;
        std::int64_t leadNs = 0;
        std::uint64_t retainedByteCount = 0;
        std::int64_t shortfallNs = 0;
        std::optional<StreamRate> recordedRate;
    };

    explicit ProgramProductions(QObject *parent = nullptr);
    ~ProgramProductions() override;

    void registerCompositor(const std::string &key, CanvasCompositor *compositor);
    void unregisterCompositor(const std::string &key);
    CanvasCompositor *compositorFor(const std::string &key) const;
    const Production *find(const std::string &key) const;
    Production &entryFor(const std::string &key);

    std::shared_ptr<programimage::ProgramRing> acquireRing(const std::string &key,
                                                           programimage::RingSpec spec) override;
    void releaseRing(const std::string &key) override;
    void attachTap(const std::string &key, programimage::RingSpec spec,
                   std::shared_ptr<programimage::ProgramFrameSink> sink) override;
    void detachTap(const std::string &key, const std::shared_ptr<programimage::ProgramFrameSink> &sink) override;
    std::int64_t productionLeadNs(const std::string &key) const override;
    std::uint64_t retainedBytes(const std::string &key) const override;
    std::int64_t retainedShortfallNs(const std::string &key) const override;
    std::string productionError(const std::string &key) const override;
    void setStreamRate(const std::string &key, clk::Rational rate, std::int64_t companion) override;
    void clearStreamRate(const std::string &key) override;

    void setRingDepth(const std::string &key, int depth);
    int ringDepth(const std::string &key) const;
    bool hasRing(const std::string &key) const;
    std::shared_ptr<programimage::ProgramRing> ringFor(const std::string &key) const;
    int ringHolders(const std::string &key) const;
    bool hasTap(const std::string &key, const std::shared_ptr<programimage::ProgramFrameSink> &sink) const;
    int tapCount(const std::string &key) const;
    std::vector<std::string> ringKeys() const;
    std::optional<StreamRate> streamRate(const std::string &key) const;
    void setProductionLeadNs(const std::string &key, std::int64_t ns);
    void setRetainedBytes(const std::string &key, std::uint64_t bytes);
    void setRetainedShortfallNs(const std::string &key, std::int64_t ns);

signals:
    void streamRateChanged(const std::string &key);

private:
    // Byte-wise key order.
    std::map<std::string, Production> m_productions;
};
