#pragma once

// Canvas content where it lives in the console: adopted by a show domain,
// next to a recording video engine that hands out real fan-out sinks,
// feeding real renderer items (never shown), on a media clock the test sets.
#include "modules/video/runtime/CanvasContent.h"

#include "engine/video/VideoEngine.h"
#include "engine/videoengine/FanoutSink.h"
#include "engine/videoengine/SourceFrameQueue.h"
#include "modules/video/runtime/CanvasRenderer.h"
#include "modules/video/runtime/ShowDomain.h"
#include "tests/modules/video/canvas/RendererRig.h"

#include <QCoreApplication>
#include <QHash>
#include <QObject>
#include <QSet>
#include <QStringList>

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <mutex>
#include <ostream>
#include <vector>

// Failures print texts, not bytes.
inline void PrintTo(const QString &text, std::ostream *os)
{
    *os << '"' << text.toStdString() << '"';
}

inline void PrintTo(const QStringList &list, std::ostream *os)
{
    *os << '[' << list.join(QStringLiteral(" | ")).toStdString() << ']';
}

namespace contenttest {

using canvastest::kMs;
constexpr qint64 kSecond = 1000 * kMs;

inline QString idleOf(const QString &canvasId)
{
    return engine::VideoEngine::idleContentSourceId(canvasId);
}

// Records what the canvas content asks of the engine, and plays the
// engine's part towards it: announcing and withdrawing sources on canvases
// through the registered callbacks, each source with its own fan-out sink.
class RecordingEngine final : public engine::VideoEngine
{
public:
    void setCanvasContentSink(ContentSink attach, ContentRelease release) override
    {
        m_attach = std::move(attach);
        m_release = std::move(release);
    }
    void addCanvas(const engine::CanvasConfig &config) override
    {
        calls << QStringLiteral("add %1 %2x%3")
                     .arg(config.id)
                     .arg(config.resolution.width())
                     .arg(config.resolution.height());
        announce(config.id, idleOf(config.id));
    }
    // The engine withdraws every source of the canvas before it returns.
    void removeCanvas(const QString &canvasId) override
    {
        calls << QStringLiteral("remove %1").arg(canvasId);
        const QList<QString> sources = m_fed.value(canvasId);
        for (const QString &sourceId : sources)
            withdraw(canvasId, sourceId);
    }
    void setCanvasResolution(const QString &canvasId, QSize size) override
    {
        calls << QStringLiteral("resolution %1 %2x%3").arg(canvasId).arg(size.width()).arg(size.height());
    }
    void setCanvasCurrentSources(const QString &canvasId, const QList<QString> &ids,
                                 const engine::SelectionOptions &options) override
    {
        calls << QStringLiteral("select %1 %2 @%3").arg(canvasId, QStringList(ids).join(QLatin1Char(',')))
                     .arg(options.startAtNs / kMs);
    }

    // Show thread.
    std::shared_ptr<videoengine::FanoutSink> announce(const QString &canvasId, const QString &sourceId,
                                                      videoengine::SourceFit fit = videoengine::SourceFit::Center,
                                                      double speedMmPerS = 0.0)
    {
        auto sink = std::make_shared<videoengine::FanoutSink>();
        if (!m_fed[canvasId].contains(sourceId))
            m_fed[canvasId].append(sourceId);
        if (m_attach)
            m_attach(canvasId, sourceId, fit, sink, speedMmPerS);
        return sink;
    }
    void withdraw(const QString &canvasId, const QString &sourceId)
    {
        m_fed[canvasId].removeAll(sourceId);
        if (m_release)
            m_release(canvasId, sourceId);
    }

    QStringList take() { return std::exchange(calls, {}); }

    QStringList calls;

private:
    ContentSink m_attach;
    ContentRelease m_release;
    QHash<QString, QList<QString>> m_fed;
};

// What the content object emitted, received on the test's (GUI) thread
// through queued connections, as the show cores receive it.
class Listener : public QObject
{
public:
    struct Span
    {
        QString source;
        QString canvas;
        timeline::PresentedSpan span;
        bool operator==(const Span &) const = default;
    };

    explicit Listener(CanvasContent *content)
    {
        connect(content, &CanvasContent::sourceSpanPresented, this,
                [this](const QString &source, const QString &canvas, const timeline::PresentedSpan &span) {
                    spans.push_back({source, canvas, span});
                });
        connect(content, &CanvasContent::sourcePresentedPosition, this,
                [this](const QString &source, qint64 position) { positions[source] = position; });
        connect(content, &CanvasContent::overlayLanesChanged, this,
                [this](const QString &canvas) { lanesChanged << canvas; });
        connect(content, &CanvasContent::contentPublished, this,
                [this](const QString &canvas) { published << canvas; });
    }

    std::vector<Span> spans;
    QHash<QString, qint64> positions;
    QStringList lanesChanged;
    QStringList published;
};

inline std::ostream &operator<<(std::ostream &out, const Listener::Span &s)
{
    return out << s.source.toStdString() << " on " << s.canvas.toStdString() << ": media " << s.span.sourceStartNs
               << ".." << s.span.sourceEndNs << " shown " << s.span.presentedStartNs << ".." << s.span.presentedEndNs
               << " end " << static_cast<int>(s.span.end);
}

inline Listener::Span span(const QString &source, const QString &canvas, qint64 mediaStart, qint64 mediaEnd,
                           qint64 shownStart, qint64 shownEnd, timeline::SpanEnd end)
{
    return {source, canvas, timeline::PresentedSpan{mediaStart, mediaEnd, shownStart, shownEnd, end}};
}

// A layer in a line: source, area, clip, area id, and for an overlay its
// backdrop; the transition when one is published.
inline QString describe(const video::CanvasLayer &layer)
{
    const auto rect = [](const QRectF &r) {
        return QStringLiteral("%1,%2 %3x%4").arg(r.x()).arg(r.y()).arg(r.width()).arg(r.height());
    };
    QString text = QStringLiteral("%1 [%2]").arg(layer.source, rect(layer.area));
    if (!layer.clip.isNull())
        text += QStringLiteral(" clip [%1]").arg(rect(layer.clip));
    text += QStringLiteral(" @") + layer.areaKey;
    for (const video::BackdropLayer &below : layer.backdrop) {
        text += QStringLiteral(" over %1 [%2]").arg(below.source, rect(below.area));
        if (!below.clip.isNull())
            text += QStringLiteral(" clip [%1]").arg(rect(below.clip));
    }
    if (!layer.fromSource.isEmpty() || layer.switchAtNs != 0 || layer.transition.type != transitions::TransitionSpec::Cut)
        text += QStringLiteral(" from %1 type %2 %3ms @%4")
                    .arg(layer.fromSource)
                    .arg(int(layer.transition.type))
                    .arg(layer.transition.durationNs / kMs)
                    .arg(layer.switchAtNs / kMs);
    return text;
}

inline QStringList describe(const QList<video::CanvasLayer> &layers)
{
    QStringList lines;
    for (const video::CanvasLayer &layer : layers)
        lines << describe(layer);
    return lines;
}

// An LED geometry of `widths` cabinets per section (ids s1, s2, ...), each
// cabinet 10 x 10 pixels at the given pitch.
inline SurfaceGeometry stripOf(const QList<int> &widths, double pitchMm = 10.0)
{
    SurfaceGeometry geometry;
    geometry.cabinet = Cabinet{10, 10, pitchMm};
    for (int i = 0; i < widths.size(); ++i)
        geometry.sections.append(SurfaceSection{QStringLiteral("s%1").arg(i + 1), QStringLiteral("r%1").arg(i + 1),
                                                widths.at(i), 1});
    return geometry;
}

inline ctl::Transition cutAt(qint64 dueMs = 0)
{
    ctl::Transition t;
    t.audioAtNs = dueMs * kMs;
    return t;
}

inline ctl::Transition dissolve(qint64 durationMs, qint64 dueMs)
{
    ctl::Transition t;
    t.video = transitions::TransitionSpec{transitions::TransitionSpec::Dissolve, durationMs * kMs};
    t.audioAtNs = dueMs * kMs;
    return t;
}

inline ctl::OutputId zone(const QString &canvasId, const QString &section)
{
    return ctl::OutputId::zone(canvasId.toStdString(), section.toStdString());
}

inline ctl::OutputId canvas(const QString &canvasId)
{
    return ctl::OutputId{ctl::OutputId::Canvas, canvasId.toStdString()};
}

struct Rig
{
    Rig()
    {
        clock.set(5 * kSecond);
        engine = new RecordingEngine;
        content = new CanvasContent(engine, &clock.service());
        publisher = content->switchboardPublisher();
        listener = std::make_unique<Listener>(content);
        domain.adoptObject(engine);
        domain.adoptObject(content);
    }

    // Runs on the show thread and returns once it ran; then lets what the
    // content object emitted reach the listener.
    void run(const std::function<void(CanvasContent &)> &step)
    {
        domain.runAndWait([this, &step] { step(*content); });
        settle();
    }
    // Lets queued work on the show thread run, then delivers its signals.
    void settle()
    {
        domain.runAndWait([] {});
        QCoreApplication::sendPostedEvents(nullptr, QEvent::MetaCall);
    }

    // A registered canvas with its snapshot, shown by the given renderers
    // of the house production.
    void addCanvas(const QString &canvasId, const SurfaceGeometry &geometry, const QSize &size,
                   const QList<CanvasRenderer *> &shownBy, const QRectF &run = QRectF())
    {
        this->run([&](CanvasContent &c) {
            c.setGeometry(canvasId, geometry);
            c.setCompositingSize(canvasId, size);
            c.setUnassignedRun(canvasId, run);
            c.setCanvasEnabled(canvasId, true);
            c.setRenderers(canvasId, shownBy, {});
            c.attachCanvas(engine::CanvasConfig{canvasId, size});
            for (CanvasRenderer *renderer : shownBy)
                c.wireCanvasContentQueues(canvasId, renderer, QString());
        });
    }

    void publish(const ctl::OutputId &output, const QString &source, const ctl::Transition &t = cutAt())
    {
        run([&](CanvasContent &) { publisher.publishSwitch(output, source, t); });
    }

    canvastest::MediaClock clock;
    ShowDomain domain;
    RecordingEngine *engine = nullptr;
    CanvasContent *content = nullptr;
    render::CanvasSwitchboard::Publisher publisher;
    std::unique_ptr<Listener> listener;
};

// Decodes `count` pictures into the sink, each taken at once from every
// queue as its renderer would: media from mediaStart, shown from shownStart,
// `step` apart.
inline void play(videoengine::FanoutSink &sink, const QList<std::shared_ptr<videoengine::SourceFrameQueue>> &readers,
                 qint64 mediaStart, qint64 shownStart, int count, qint64 step = 40 * kMs)
{
    for (int i = 0; i < count; ++i) {
        codec::VideoFrameRef frame = canvastest::solidFrame(16, 16, 16, 128, 128);
        frame.presentationNs = mediaStart + i * step;
        sink.push(std::move(frame), shownStart + i * step);
        for (const auto &queue : readers) {
            const std::vector<videoengine::PendingFrame> pending = queue->snapshot();
            ASSERT_FALSE(pending.empty());
            queue->takeForPresentation(pending.back().token);
        }
    }
}

} // namespace contenttest
