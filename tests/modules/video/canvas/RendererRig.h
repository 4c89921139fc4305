#pragma once

// A renderer ticked without a scene on a media clock the test sets, with
// frame queues, layer makers and recorded reports.
#include "modules/video/runtime/CanvasRenderer.h"

#include "engine/clk/ClockService.h"
#include "engine/videoengine/SourceFrameQueue.h"
#include "tests/engine/clk/FakeWallClock.h"
#include "tests/modules/video/canvas/CanvasFrames.h"
#include "tests/modules/video/runtime/MessageCapture.h"

#include <QSGNode>
#include <QStringList>

#include <gtest/gtest.h>

#include <memory>
#include <ostream>
#include <vector>

namespace canvastest {


constexpr qint64 kMs = 1'000'000;

// How many messages of the category contain `text`.
inline int count(const MessageCapture &messages, const char *category, const QString &text)
{
    int n = 0;
    for (const MessageCapture::Message &m : messages.on(QString::fromLatin1(category)))
        n += m.text.contains(text) ? 1 : 0;
    return n;
}

// Media time the test sets: the clock service reads the stepped wall clock
// inside one very long rendered block.
class MediaClock
{
public:
    MediaClock()
        : m_service(48000, m_wall)
        , m_start(m_wall.nowNs())
    {
        m_service.adoptReference(clk::ReferenceSource::Device, 48000);
        m_service.addRenderedBlock(48000LL * 36000);
    }
    void set(qint64 ns) { m_wall.set(m_start + ns); }
    const clk::ClockService &service() const { return m_service; }

private:
    clktest::FakeWallClock m_wall;
    clk::ClockService m_service;
    qint64 m_start;
};

struct Report
{
    QString key;
    QString content;
    qint64 atNs;
    bool operator==(const Report &) const = default;
};

inline std::ostream &operator<<(std::ostream &out, const Report &r)
{
    return out << r.key.toStdString() << "/" << r.content.toStdString() << "@" << r.atNs;
}

inline video::CanvasLayer layer(const QString &source, const QString &areaKey = {}, QRectF area = QRectF(0, 0, 1920, 1080))
{
    video::CanvasLayer l;
    l.source = source;
    l.areaKey = areaKey;
    l.area = area;
    l.fit = 2;
    return l;
}

inline video::CanvasLayer switching(video::CanvasLayer l, const QString &from, transitions::TransitionSpec::Type type,
                             qint64 durationNs, qint64 atNs = 0)
{
    l.fromSource = from;
    l.transition.type = type;
    l.transition.durationNs = durationNs;
    l.switchAtNs = atNs;
    return l;
}

struct Rig
{
    Rig()
    {
        renderer.setClockService(&clock.service());
        renderer.setCanvasSize(QSize(1920, 1080));
        renderer.setReportObserver({[this](const QString &k, const QString &c, qint64 t) {
                                        reports.push_back({k, c, t});
                                    },
                                    [this](const QString &c) { released.append(c); }});
    }

    // A queue for the source; pictures arrive with `picture`.
    std::shared_ptr<videoengine::SourceFrameQueue> source(const QString &id)
    {
        auto queue = std::make_shared<videoengine::SourceFrameQueue>(8);
        renderer.setSourceQueue(id, queue);
        queues[id] = queue;
        return queue;
    }
    void picture(const QString &id, qint64 atNs, int y = 81)
    {
        queues[id]->push(canvastest::solidFrame(16, 16, y, 90, 240), atNs);
    }

    qint64 tick(qint64 ns)
    {
        clock.set(ns);
        const qint64 t = renderer.beginTick();
        renderer.finishTick();
        return t;
    }

    // Served as a self-driven frame would be (no finishTick in between).
    void frame(qint64 ns)
    {
        clock.set(ns);
        renderer.beginTick();
        QSGNode root;
        renderer.renderFrameForTest(&root);
    }

    const CanvasRenderer::AreaState *area(const QString &key) const
    {
        const auto it = renderer.areas().find(key);
        return it == renderer.areas().end() ? nullptr : &*it;
    }

    MediaClock clock;
    CanvasRenderer renderer;
    QHash<QString, std::shared_ptr<videoengine::SourceFrameQueue>> queues;
    std::vector<Report> reports;
    QStringList released;
};

class RendererTicks : public ::testing::Test, protected Rig
{
};

} // namespace canvastest
