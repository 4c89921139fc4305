#include "src/ShowReports.h"

#include "engine/clk/ClockService.h"
#include "engine/show/Show.h"
#include "modules/core/threading/Owner.h"
#include "modules/hotbuttons/runtime/HotButtonManager.h"
#include "modules/video/runtime/CanvasContent.h"

#include <QDateTime>
#include <QPointer>

namespace show_reports {

PlaybackSpan toPlaybackSpan(const timeline::PresentedSpan &span, const clk::ClockService &clock, std::int64_t utcNowMs)
{
    PlaybackSpan out;
    out.mediaInNs = span.sourceStartNs;
    out.mediaOutNs = span.sourceEndNs;
    // One reading of the clocks for both ends: two readings a moment apart
    // round apart too, and the span's length would come out a millisecond
    // off.
    out.startMs = clock.utcMsForMediaNs(span.presentedStartNs, utcNowMs);
    const std::int64_t lengthNs = span.presentedEndNs - span.presentedStartNs;
    out.stopMs = out.startMs + (lengthNs >= 0 ? (lengthNs + 500'000) / 1'000'000 : -((500'000 - lengthNs) / 1'000'000));
    const auto kind = static_cast<qint32>(span.end);
    out.endKind = kind >= 0 && kind <= 5 ? kind : 6;
    return out;
}

void connectAudioSpans(show::Show *show, HotButtonManager *hotButtons)
{
    if (!show)
        return;
    const QPointer<HotButtonShowCore> hotButtonCore = hotButtons ? hotButtons->core() : nullptr;
    QObject::connect(show, &show::Show::audioSpanPresented, show,
                     [show, hotButtonCore](const QString &sourceId, const timeline::PresentedSpan &span) {
                         const clk::ClockService *clock = show->clockService();
                         if (!clock)
                             return;
                         const PlaybackSpan converted =
                             toPlaybackSpan(span, *clock, QDateTime::currentMSecsSinceEpoch());
                         if (hotButtonCore)
                             owner::post(hotButtonCore.data(), [sourceId, converted](HotButtonShowCore &core) {
                                 core.presentSpan(sourceId, QString(), converted);
                             });
                     });
}

void connectVideoReports(QObject *context, CanvasContent *content, const clk::ClockService *clock, show::Show *show,
                         HotButtonManager *hotButtons)
{
    if (!content)
        return;
    const QPointer<HotButtonShowCore> hotButtonCore = hotButtons ? hotButtons->core() : nullptr;
    // 1. Video spans, received in the show's thread.
    if (show) {
        QObject::connect(
            content, &CanvasContent::sourceSpanPresented, show,
            [clock, hotButtonCore](const QString &sourceId, const QString &canvasId,
                                   const timeline::PresentedSpan &span) {
                if (!clock)
                    return;
                const PlaybackSpan converted = toPlaybackSpan(span, *clock, QDateTime::currentMSecsSinceEpoch());
                if (hotButtonCore)
                    owner::post(hotButtonCore.data(), [sourceId, canvasId, converted](HotButtonShowCore &core) {
                        core.presentSpan(sourceId, canvasId, converted);
                    });
            });
    }
    // 3. Positions of presented pictures, in the context's thread.
    if (hotButtons && context) {
        const QPointer<HotButtonManager> manager = hotButtons;
        QObject::connect(content, &CanvasContent::sourcePresentedPosition, context,
                         [manager](const QString &sourceId, qint64 mediaPtsNs) {
                             if (manager)
                                 manager->onVideoPresentedPosition(sourceId, mediaPtsNs);
                         });
    }
}

} // namespace show_reports
