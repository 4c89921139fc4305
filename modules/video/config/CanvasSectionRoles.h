#pragma once

#include "modules/core/persistence/SectionRoles.h"

#include <QList>
#include <QPair>
#include <QString>

class CanvasConfigManager;
class PhysicalOutputRegistry;

// Section roles over the canvases and the LED surfaces of the active venue.
// Stateless: every answer is read afresh. A canvas's sections are those of
// each of its LED-surface legs in leg order, with the roles repaired per
// surface (blank ones named, repeats numbered), so roles can repeat only
// across two surfaces of one canvas; the first leg wins then.
class CanvasSectionRoles final : public SectionRoles
{
public:
    // Either may be null; nothing resolves then.
    CanvasSectionRoles(const CanvasConfigManager *canvases, const PhysicalOutputRegistry *outputs);
    ~CanvasSectionRoles() override;

    // A section of a surface the canvas has no leg to still resolves while
    // the registry holds that surface.
    QString roleOf(const QString &canvasId, const QString &sectionId) const override;
    QString sectionOf(const QString &canvasId, const QString &role) const override;
    bool isConflicted(const QString &canvasId, const QString &role) const override;

private:
    // (section id, repaired role) pairs.
    using Pairs = QList<QPair<QString, QString>>;
    Pairs sectionsOf(const QString &canvasId) const;

    const CanvasConfigManager *m_canvases = nullptr;
    const PhysicalOutputRegistry *m_outputs = nullptr;
};
