#pragma once

// Keeps every renderer of a canvas in step: books each switch the show asks
// for, has it staged (or sends the overlay lane switch itself), confirms it
// once every renderer showed it and reports the contents it replaced as
// released. Lives on the show thread.
#include "engine/ctl/VideoOutput.h"
#include "modules/video/runtime/CanvasLayer.h"

#include <QHash>
#include <QList>
#include <QMetaObject>
#include <QObject>
#include <QPair>
#include <QPointer>
#include <QRectF>
#include <QSet>
#include <QString>

#include <functional>
#include <memory>
#include <mutex>
#include <optional>

namespace clk {
class ClockService;
}

class CanvasRenderer;

// Lets qobject_cast find the output interface on the switchboard.
Q_DECLARE_INTERFACE(ctl::VideoOutput, "hvx.ctl.VideoOutput")

namespace render {

class CanvasSwitchboard : public QObject, public ctl::VideoOutput
{
    Q_OBJECT
    Q_INTERFACES(ctl::VideoOutput)

public:
    // Where a lane sits on its canvas.
    struct LaneLayout
    {
        QRectF rect;
        int z = 0;
    };

    // The canvas runtime's side; any callback may be empty.
    struct Publisher
    {
        std::function<void(const ctl::OutputId &, const QString &content, const ctl::Transition &)> publishSwitch;
        std::function<void(const ctl::OutputId &, const ctl::Transition &)> publishIdle;
        std::function<std::optional<LaneLayout>(const ctl::OutputId &)> laneLayout;
    };

    // Shared with every report callback handed to a renderer, so a callback
    // stays safe to call after the switchboard is gone.
    struct Relay
    {
        std::mutex mutex;
        CanvasSwitchboard *board = nullptr;
    };

    struct PendingSwitch
    {
        ctl::OutputId output;
        QList<QString> outgoing;
        QString content;
        qint64 dueNs = 0;
        qint64 presentedNs = -1;
        quint64 serial = 0;
        quint64 ticket = 0;
        QSet<CanvasRenderer *> reportedBy;
        QHash<QString, QSet<CanvasRenderer *>> releasedBy;
        bool unchanged = false;
        bool done = false;
        bool superseded = false;
    };

    struct Reports
    {
        QList<PendingSwitch> switched;
        QList<QPair<ctl::OutputId, QString>> released;
    };

    CanvasSwitchboard(Publisher publisher, const clk::ClockService *clock, QObject *parent = nullptr);
    ~CanvasSwitchboard() override;

    void transitionOutput(const ctl::OutputId &output, const std::string &content,
                          const ctl::Transition &transition) override;
    void transitionToIdle(const ctl::OutputId &output, const ctl::Transition &transition) override;
    std::int64_t nextPresentNs(const ctl::OutputId &output, std::int64_t afterNs) const override;
    std::int64_t tickPeriodNs(const ctl::OutputId &output) const override;

    void attachRenderer(const QString &canvasId, CanvasRenderer *renderer);
    void detachRenderer(const QString &canvasId, CanvasRenderer *renderer);
    void onRendererDestroyed(const QString &canvasId, CanvasRenderer *renderer);
    void refreshLanes(const QString &canvasId);
    QSet<CanvasRenderer *> attachedRenderers(const QString &canvasId) const { return attached(canvasId); }

    static QString areaKeyOf(const ctl::OutputId &output);
    // The longest the backstop of a switch waits, in milliseconds, for a
    // switch due at atNs (<= 0: as soon as possible) seen at nowNs.
    static int backstopDelayMs(qint64 atNs, qint64 nowNs, qint64 transitionNs);

private:
    using RendererKey = QPair<QString, CanvasRenderer *>;

    void sendLane(const ctl::OutputId &output, const QString &content, const ctl::Transition &transition);
    void sendLaneTo(const QString &canvasId, CanvasRenderer *renderer, const video::LaneSwitch &lane);
    void releaseHeld(const QString &canvasId, CanvasRenderer *renderer, const QString &laneKey);

    bool beginSwitch(const ctl::OutputId &output, const QString &content, const ctl::Transition &transition,
                     bool force);
    void awaitRetired(const ctl::OutputId &output, const ctl::Transition &transition);
    void armBackstop(const QString &canvasId, const PendingSwitch &s, const ctl::Transition &transition);
    void queueSettle(const QString &canvasId);
    void settle(const QString &canvasId);
    void finish(const QString &canvasId, const Reports &reports);
    void onBackstop(const QString &canvasId, quint64 serial);
    void onAreaSwitched(const QString &canvasId, CanvasRenderer *renderer, const QString &area,
                        const QString &content, qint64 atNs);
    void onLayerReleased(const QString &canvasId, CanvasRenderer *renderer, const QString &content);

    QSet<CanvasRenderer *> attached(const QString &canvasId) const;
    QList<CanvasRenderer *> live(const QString &canvasId) const;
    qint64 mediaNowNs() const;
    QString contentOf(const ctl::OutputId &output, const QString &content) const;

    Publisher m_publisher;
    const clk::ClockService *m_clock = nullptr;
    std::shared_ptr<Relay> m_relay;
    QHash<QString, QHash<CanvasRenderer *, QPointer<CanvasRenderer>>> m_renderers;
    QHash<RendererKey, QList<QMetaObject::Connection>> m_connections;
    QHash<QString, QList<PendingSwitch>> m_pending;
    QHash<QString, QString> m_requested;
    QHash<QString, QString> m_confirmedUntimed;
    QHash<QString, QHash<QString, QHash<CanvasRenderer *, qint64>>> m_retiredAreas;
    QHash<QString, QHash<QString, QList<video::LaneSwitch>>> m_lanes;
    QHash<RendererKey, QHash<QString, QList<video::LaneSwitch>>> m_heldLanes;
    quint64 m_lastSerial = 0;
};

// Drops the switches a later due one supersedes, and a due clear.
void pruneLane(QList<video::LaneSwitch> &lane, qint64 nowNs);

} // namespace render
