#include "modules/video/config/CanvasSectionRoles.h"

#include "modules/outputs/config/SurfaceCabinets.h"
#include "modules/outputs/models/SurfaceOutput.h"
#include "modules/video/config/CanvasConfigManager.h"

namespace {

QList<QPair<QString, QString>> repairedSections(const SurfaceOutput &surface)
{
    const int assigned = assignedSectionCount(surface.geometry);
    QList<QString> roles;
    roles.reserve(assigned);
    for (int i = 0; i < assigned; ++i)
        roles.append(surface.geometry.sections.at(i).role);
    const QList<QString> repaired = repairSectionRoles(roles);
    QList<QPair<QString, QString>> pairs;
    pairs.reserve(assigned);
    for (int i = 0; i < assigned; ++i)
        pairs.append({surface.geometry.sections.at(i).id, repaired.at(i)});
    return pairs;
}

} // namespace

CanvasSectionRoles::CanvasSectionRoles(const CanvasConfigManager *canvases, const PhysicalOutputRegistry *outputs)
    : m_canvases(canvases)
    , m_outputs(outputs)
{
}

CanvasSectionRoles::~CanvasSectionRoles() = default;

CanvasSectionRoles::Pairs CanvasSectionRoles::sectionsOf(const QString &canvasId) const
{
    Pairs pairs;
    const CanvasData *canvas = m_canvases && m_outputs ? m_canvases->canvasById(canvasId) : nullptr;
    if (!canvas)
        return pairs;
    for (const Leg &leg : canvas->legs()) {
        if (const auto *surface = dynamic_cast<const SurfaceOutput *>(m_outputs->output(leg.physicalOutputId)))
            pairs.append(repairedSections(*surface));
    }
    return pairs;
}

QString CanvasSectionRoles::roleOf(const QString &canvasId, const QString &sectionId) const
{
    if (!m_canvases || !m_outputs || !m_canvases->canvasById(canvasId))
        return {};
    for (const auto &pair : sectionsOf(canvasId)) {
        if (pair.first == sectionId)
            return pair.second;
    }
    for (const auto &output : m_outputs->outputs()) {
        const auto *surface = dynamic_cast<const SurfaceOutput *>(output.get());
        if (!surface)
            continue;
        for (const auto &pair : repairedSections(*surface)) {
            if (pair.first == sectionId)
                return pair.second;
        }
    }
    return {};
}

QString CanvasSectionRoles::sectionOf(const QString &canvasId, const QString &role) const
{
    for (const auto &pair : sectionsOf(canvasId)) {
        if (pair.second == role)
            return pair.first;
    }
    return {};
}

bool CanvasSectionRoles::isConflicted(const QString &canvasId, const QString &role) const
{
    int holders = 0;
    for (const auto &pair : sectionsOf(canvasId)) {
        if (pair.second == role && ++holders > 1)
            return true;
    }
    return false;
}
