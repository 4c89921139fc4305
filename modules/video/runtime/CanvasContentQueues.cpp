// One frame queue per (canvas, source, production), fed by the source's
// fan-out sink and read by that production's renderers.
#include "modules/video/runtime/CanvasContent.h"

#include "engine/videoengine/FanoutSink.h"
#include "engine/videoengine/SourceFrameQueue.h"
#include "modules/video/runtime/CanvasRenderer.h"

#include <QMetaObject>

#include <algorithm>

void CanvasContent::onCanvasContentSinkAdded(const QString &canvasId, const QString &sourceId,
                                             videoengine::SourceFit fit,
                                             const std::shared_ptr<videoengine::FanoutSink> &sink, double scrollSpeed)
{
    // mm/s over mm per pixel gives px/s; without a pitch the speed is
    // taken as px/s already.
    const double pitchMm = m_geometries.value(canvasId).cabinet.pitchMm;
    const double pxPerMs = pitchMm > 0.0 ? scrollSpeed / pitchMm / 1000.0 : scrollSpeed / 1000.0;
    releaseContentPair(canvasId, sourceId);
    ContentQueuePair pair;
    pair.fit = fit;
    pair.sink = sink;
    pair.scrollPxPerMs = pxPerMs;
    m_contentPairs[canvasId].insert(sourceId, pair);
    const RendererList renderers = m_renderers.value(canvasId);
    for (const auto &[group, renderer] : renderers) {
        if (renderer)
            renderer->setSourceQueue(sourceId, displayQueueFor(canvasId, sourceId, group));
    }
    const auto whole = m_canvasContent.constFind(canvasId);
    if (whole == m_canvasContent.cend() || whole.value() == sourceId)
        refreshCanvasLayers(canvasId);
}

void CanvasContent::onCanvasContentSinkRemoved(const QString &canvasId, const QString &sourceId)
{
    if (!m_contentPairs.contains(canvasId))
        return;
    releaseContentPair(canvasId, sourceId);
    const RendererList renderers = m_renderers.value(canvasId);
    for (const auto &[group, renderer] : renderers) {
        if (renderer)
            renderer->setSourceQueue(sourceId, nullptr);
    }
    const auto whole = m_canvasContent.constFind(canvasId);
    if (whole != m_canvasContent.cend() && whole.value() == sourceId) {
        m_canvasContent.remove(canvasId);
        m_canvasTransitions.remove(canvasId);
        refreshCanvasLayers(canvasId);
    }
    const auto sections = m_sectionContent.find(canvasId);
    if (sections != m_sectionContent.end()) {
        bool removed = false;
        for (auto it = sections.value().begin(); it != sections.value().end();) {
            if (it.value() == sourceId) {
                const auto transitions = m_sectionTransitions.find(canvasId);
                if (transitions != m_sectionTransitions.end())
                    transitions.value().remove(it.key());
                it = sections.value().erase(it);
                removed = true;
            } else {
                ++it;
            }
        }
        if (removed) {
            refreshCanvasLayers(canvasId);
            // After this callback: the engine is still inside its own call.
            QMetaObject::invokeMethod(
                this, [this, canvasId] { pushSectionSelection(canvasId, engine::SelectionOptions{}); },
                Qt::QueuedConnection);
        }
    }
    // Requests stay, so that reselectSource brings the source back.
    publishContent(canvasId);
}

void CanvasContent::releaseContentPair(const QString &canvasId, const QString &sourceId)
{
    closeAndReportSpans(canvasId, sourceId, timeline::SpanEnd::Stopped);
    const auto pairs = m_contentPairs.find(canvasId);
    if (pairs == m_contentPairs.end())
        return;
    const auto pair = pairs.value().find(sourceId);
    if (pair == pairs.value().end())
        return;
    const ContentQueuePair released = pair.value();
    pairs.value().erase(pair);
    if (released.sink) {
        for (const auto &queue : released.queues)
            released.sink->removeSink(queue);
    }
}

std::shared_ptr<videoengine::SourceFrameQueue> CanvasContent::displayQueueFor(const QString &canvasId,
                                                                              const QString &sourceId,
                                                                              const QString &group)
{
    const auto pairs = m_contentPairs.find(canvasId);
    if (pairs == m_contentPairs.end())
        return nullptr;
    const auto found = pairs.value().find(sourceId);
    if (found == pairs.value().end())
        return nullptr;
    ContentQueuePair &pair = found.value();
    const QString g = normalizedGroup(group);
    if (pair.reporterGroup.isEmpty() || !pair.queues.contains(pair.reporterGroup))
        pair.reporterGroup = g;
    auto queue = pair.queues.value(g);
    if (!queue) {
        queue = std::make_shared<videoengine::SourceFrameQueue>(queueDepthOf(canvasId));
        pair.queues.insert(g, queue);
        if (pair.sink)
            pair.sink->addSink(queue);
    }
    return queue;
}

void CanvasContent::wireCanvasContentQueues(const QString &canvasId, CanvasRenderer *renderer, const QString &group)
{
    if (!renderer)
        return;
    const QList<QString> sources = m_contentPairs.value(canvasId).keys();
    for (const QString &sourceId : sources) {
        if (auto queue = displayQueueFor(canvasId, sourceId, group))
            renderer->setSourceQueue(sourceId, std::move(queue));
    }
}

void CanvasContent::setRenderers(const QString &canvasId, const QList<CanvasRenderer *> &renderers,
                                 const QHash<CanvasRenderer *, QString> &groups)
{
    if (renderers.isEmpty()) {
        m_renderers.remove(canvasId);
        return;
    }
    RendererList list;
    for (CanvasRenderer *renderer : renderers)
        list.append({groups.value(renderer), renderer});
    m_renderers.insert(canvasId, list);
}

void CanvasContent::dropProductionQueues(const QString &canvasId, const QString &group)
{
    const QString g = normalizedGroup(group);
    const qint64 now = nowNs();
    const QList<QString> sources = m_contentPairs.value(canvasId).keys();
    for (const QString &sourceId : sources) {
        const auto pairs = m_contentPairs.find(canvasId);
        if (pairs == m_contentPairs.end())
            break;
        const auto found = pairs.value().find(sourceId);
        if (found == pairs.value().end() || !found.value().queues.contains(g))
            continue;
        ContentQueuePair &pair = found.value();
        if (reporterOf(pair) != g)
            continue;
        QList<QString> others = pair.queues.keys();
        others.removeAll(g);
        const QString successor = others.isEmpty() ? QString() : *std::min_element(others.cbegin(), others.cend());
        const auto dropped = pair.queues.value(g);
        dropped->closePresentedSpan(successor.isEmpty() ? timeline::SpanEnd::Stopped : timeline::SpanEnd::Continues);
        std::vector<timeline::PresentedSpan> spans = dropped->drainPresentedSpans(now);
        if (!successor.isEmpty()) {
            const auto next = pair.queues.value(successor);
            next->closePresentedSpan(timeline::SpanEnd::Continues);
            const std::vector<timeline::PresentedSpan> more = next->drainPresentedSpans(now);
            spans.insert(spans.end(), more.begin(), more.end());
        }
        pair.reporterGroup = successor;
        emitSpans(sourceId, canvasId, unreported(pair, spans));
    }
    const auto pairs = m_contentPairs.find(canvasId);
    if (pairs == m_contentPairs.end())
        return;
    for (ContentQueuePair &pair : pairs.value()) {
        const auto queue = pair.queues.take(g);
        if (queue && pair.sink)
            pair.sink->removeSink(queue);
    }
}

void CanvasContent::setQueueDepths(const QHash<QString, int> &depths)
{
    m_queueDepths = depths;
    refreshSourceQueueDepths();
}

void CanvasContent::refreshSourceQueueDepths()
{
    for (auto canvas = m_contentPairs.cbegin(); canvas != m_contentPairs.cend(); ++canvas) {
        const int depth = queueDepthOf(canvas.key());
        for (const ContentQueuePair &pair : canvas.value()) {
            for (const auto &queue : pair.queues) {
                if (queue)
                    queue->setDepth(depth);
            }
        }
    }
}

int CanvasContent::queueDepthOf(const QString &canvasId) const
{
    return m_queueDepths.value(canvasId, kDefaultQueueDepth);
}

QList<CanvasRenderer *> CanvasContent::renderersOf(const QString &canvasId) const
{
    QList<CanvasRenderer *> list;
    for (const auto &entry : m_renderers.value(canvasId))
        list.append(entry.second);
    return list;
}
