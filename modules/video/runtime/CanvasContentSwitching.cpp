// The switchboard's switches: what a canvas or section shows, the engine's
// selection and the transition the renderers play.
#include "modules/video/runtime/CanvasContent.h"

#include "engine/video/VideoEngine.h"

render::CanvasSwitchboard::Publisher CanvasContent::switchboardPublisher()
{
    render::CanvasSwitchboard::Publisher publisher;
    publisher.publishSwitch = [this](const ctl::OutputId &output, const QString &content,
                                     const ctl::Transition &transition) {
        const QString sectionKey = output.kind == ctl::OutputId::Zone ? idTail(output) : QString();
        transitionSectionContent(QString::fromStdString(output.canvasId()), sectionKey, content, transition);
    };
    publisher.publishIdle = [this](const ctl::OutputId &output, const ctl::Transition &transition) {
        transitionToIdle(output, transition);
    };
    publisher.laneLayout = [this](const ctl::OutputId &output) { return overlayLaneLayout(output); };
    return publisher;
}

engine::SelectionOptions CanvasContent::selectionOptionsFor(const ctl::Transition &transition)
{
    engine::SelectionOptions options;
    options.holdOutgoing = false;
    options.startAtNs = transition.audioAtNs;
    options.cue = false;
    return options;
}

void CanvasContent::transitionToIdle(const ctl::OutputId &output, const ctl::Transition &transition)
{
    const QString canvasId = QString::fromStdString(output.canvasId());
    const QString sectionKey = output.kind == ctl::OutputId::Zone ? idTail(output) : QString();
    transitionSectionContent(canvasId, sectionKey, engine::VideoEngine::idleContentSourceId(canvasId), transition);
}

void CanvasContent::transitionSectionContent(const QString &canvasId, const QString &sectionKey,
                                             const QString &sourceId, const ctl::Transition &transition)
{
    if (m_disabledCanvases.contains(canvasId))
        return;
    if (sectionKey.isEmpty() || composableSections(m_geometries.value(canvasId)).isEmpty()) {
        transitionCanvasContent(canvasId, sourceId, transition);
        return;
    }
    const QString previous = sectionSourceId(canvasId, sectionKey);
    m_sectionContent[canvasId].insert(sectionKey, sourceId);
    QHash<QString, QString> &requested = m_requestedContent[canvasId];
    if (requested.remove(QString()) > 0)
        m_canvasContent.remove(canvasId);
    requested.insert(sectionKey, sourceId);
    pushSectionSelection(canvasId, selectionOptionsFor(transition));
    switchContent(canvasId, sectionKey, previous, sourceId, transition);
}

void CanvasContent::transitionCanvasContent(const QString &canvasId, const QString &sourceId,
                                            const ctl::Transition &transition)
{
    if (m_disabledCanvases.contains(canvasId))
        return;
    const QString idle = engine::VideoEngine::idleContentSourceId(canvasId);
    if (m_engine) {
        const bool idleBranch = sourceId == idle || isOverlayContent(sourceId);
        m_engine->setCanvasCurrentSource(canvasId, idleBranch ? engine::VideoEngine::kIdleBranch : sourceId,
                                         selectionOptionsFor(transition));
    }
    // A canvas that shows nothing yet, or lost its source, shows its idle
    // picture: the switch transitions from that, as a section's does.
    const QString previous = m_canvasContent.value(canvasId, idle);
    m_canvasContent.insert(canvasId, sourceId);
    m_requestedContent.insert(canvasId, QHash<QString, QString>{{QString(), sourceId}});
    switchContent(canvasId, QString(), previous, sourceId, transition);
}

void CanvasContent::switchContent(const QString &canvasId, const QString &sectionKey, const QString &previous,
                                  const QString &source, const ctl::Transition &transition)
{
    publishContent(canvasId);
    if (previous == source) {
        // The transition published earlier for the area stays.
        refreshCanvasLayers(canvasId);
        return;
    }
    const transitions::TransitionSpec spec = transition.video.value_or(transitions::TransitionSpec{});
    const qint64 due = transition.audioAtNs;
    PublishedTransition record;
    if (!transitions::isCut(spec) || due > 0)
        record = PublishedTransition{previous, spec, due};
    if (sectionKey.isEmpty())
        m_canvasTransitions.insert(canvasId, record);
    else
        m_sectionTransitions[canvasId].insert(sectionKey, record);
    refreshCanvasLayers(canvasId);
}

void CanvasContent::pushSectionSelection(const QString &canvasId, const engine::SelectionOptions &options)
{
    if (!m_engine)
        return;
    const SurfaceGeometry geometry = m_geometries.value(canvasId);
    const QList<int> composable = composableSections(geometry);
    if (composable.isEmpty())
        return;
    m_engine->setCanvasCurrentSources(canvasId, sectionSelection(canvasId, geometry, composable), options);
}

void CanvasContent::reselectSource(const QString &sourceId)
{
    if (sourceId.isEmpty())
        return;
    ctl::Transition cut;
    cut.video = transitions::TransitionSpec{};
    cut.audioAtNs = 0;
    // The switches below rewrite the table.
    const QHash<QString, QHash<QString, QString>> requested = m_requestedContent;
    for (auto canvas = requested.cbegin(); canvas != requested.cend(); ++canvas) {
        for (auto request = canvas.value().cbegin(); request != canvas.value().cend(); ++request) {
            if (request.value() == sourceId)
                transitionSectionContent(canvas.key(), request.key(), sourceId, cut);
        }
    }
}

void CanvasContent::setSectionAddressed(const QString &sourceId, const QList<QString> &canvasIds)
{
    const QSet<QString> newSet(canvasIds.cbegin(), canvasIds.cend());
    const QSet<QString> old = m_sectionAddressed.value(sourceId);
    if (newSet.isEmpty())
        m_sectionAddressed.remove(sourceId);
    else
        m_sectionAddressed.insert(sourceId, newSet);
    for (const QString &canvasId : old | newSet)
        refreshCanvasLayers(canvasId);
}
