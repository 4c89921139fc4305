// What the renderers really presented, for proof of play: each source once
// per canvas, from its reporting queue, never the same stretch twice.
#include "modules/video/runtime/CanvasContent.h"

#include "engine/clk/ClockService.h"
#include "engine/videoengine/SourceFrameQueue.h"
#include "modules/video/runtime/PresentedSpanDrain.h"

#include <algorithm>
#include <map>

qint64 CanvasContent::nowNs() const
{
    return m_clock ? m_clock->mediaNowContinuousNs() : 0;
}

void CanvasContent::pollTick()
{
    drainPresentedSpans(nowNs());
    emitPresentedPositions();
}

void CanvasContent::drainPresentedSpans(qint64 nowNs)
{
    const QList<QString> canvases = m_contentPairs.keys();
    for (const QString &canvasId : canvases) {
        const QList<QString> sources = m_contentPairs.value(canvasId).keys();
        for (const QString &sourceId : sources)
            reportSpans(canvasId, sourceId, nowNs);
    }
}

void CanvasContent::reportSpans(const QString &canvasId, const QString &sourceId, qint64 nowNs)
{
    const auto pairs = m_contentPairs.find(canvasId);
    if (pairs == m_contentPairs.end())
        return;
    const auto pair = pairs.value().find(sourceId);
    if (pair == pairs.value().end())
        return;
    const std::vector<timeline::PresentedSpan> drained =
        span_drain::drainReportingQueue(pair.value().queues, reporterOf(pair.value()), nowNs);
    // Emitting may re-enter: the pair is not touched after this.
    emitSpans(sourceId, canvasId, unreported(pair.value(), drained));
}

void CanvasContent::emitSpans(const QString &sourceId, const QString &canvasId,
                              const std::vector<timeline::PresentedSpan> &spans)
{
    for (const timeline::PresentedSpan &span : spans)
        emit sourceSpanPresented(sourceId, canvasId, span);
}

QString CanvasContent::reporterOf(const ContentQueuePair &pair)
{
    if (pair.queues.contains(pair.reporterGroup) || pair.queues.isEmpty())
        return pair.reporterGroup;
    const QList<QString> groups = pair.queues.keys();
    return *std::min_element(groups.cbegin(), groups.cend());
}

std::vector<timeline::PresentedSpan> CanvasContent::unreported(ContentQueuePair &pair,
                                                               const std::vector<timeline::PresentedSpan> &spans)
{
    std::vector<timeline::PresentedSpan> fresh;
    for (const timeline::PresentedSpan &span : spans) {
        const std::optional<timeline::PresentedSpan> clipped = span_drain::clipToWatermark(span, pair.watermarkNs);
        if (!clipped)
            continue;
        fresh.push_back(*clipped);
        pair.watermarkNs = std::max<qint64>(pair.watermarkNs, clipped->presentedEndNs);
    }
    return fresh;
}

void CanvasContent::closeAndReportSpans(const QString &canvasId, const QString &sourceId, timeline::SpanEnd end)
{
    const auto pairs = m_contentPairs.constFind(canvasId);
    if (pairs == m_contentPairs.cend())
        return;
    const auto pair = pairs.value().constFind(sourceId);
    if (pair == pairs.value().cend() || pair.value().queues.isEmpty())
        return;
    for (const auto &queue : pair.value().queues) {
        if (queue)
            queue->closePresentedSpan(end);
    }
    reportSpans(canvasId, sourceId, nowNs());
}

void CanvasContent::flushSourceSpans(const QString &sourceId, timeline::SpanEnd end)
{
    const QList<QString> canvases = m_contentPairs.keys();
    for (const QString &canvasId : canvases)
        closeAndReportSpans(canvasId, sourceId, end);
}

void CanvasContent::closeAllPresentedSpans(timeline::SpanEnd end)
{
    const QList<QString> canvases = m_contentPairs.keys();
    for (const QString &canvasId : canvases) {
        const QList<QString> sources = m_contentPairs.value(canvasId).keys();
        for (const QString &sourceId : sources)
            closeAndReportSpans(canvasId, sourceId, end);
    }
}

void CanvasContent::emitPresentedPositions()
{
    QList<QString> canvases = m_contentPairs.keys();
    std::sort(canvases.begin(), canvases.end());
    // Sorted, so one tick emits in a stable order.
    std::map<QString, qint64> positions;
    for (const QString &canvasId : std::as_const(canvases)) {
        const QHash<QString, ContentQueuePair> &pairs = m_contentPairs[canvasId];
        for (auto pair = pairs.cbegin(); pair != pairs.cend(); ++pair) {
            if (positions.count(pair.key()))
                continue;
            const auto queue = pair.value().queues.value(reporterOf(pair.value()));
            if (!queue)
                continue;
            const qint64 position = queue->lastPresentedMediaPtsNs();
            if (position >= 0)
                positions.emplace(pair.key(), position);
        }
    }
    for (const auto &[sourceId, position] : positions)
        emit sourcePresentedPosition(sourceId, position);
}
