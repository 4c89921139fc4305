#include "modules/video/config/CanvasConfigManager.h"

#include "engine/ctl/OutputId.h"
#include "modules/core/logging/CoreLogging.h"
#include "modules/core/persistence/Stores.h"
#include "modules/outputs/models/SurfaceOutput.h"
#include "modules/video/config/CanvasRepository.h"

#include <QHash>
#include <QJsonArray>

#include <utility>

CanvasConfigManager::CanvasConfigManager(QObject *parent)
    : AbstractConfigManager(parent)
{
}

CanvasConfigManager::~CanvasConfigManager() = default;

CanvasData *CanvasConfigManager::canvasById(const QString &canvasId) const
{
    for (CanvasData *canvas : m_canvases) {
        if (canvas->canvasId() == canvasId)
            return canvas;
    }
    return nullptr;
}

void CanvasConfigManager::wire(CanvasData *canvas)
{
    canvas->setOutputSource(m_outputs.data());
    connect(canvas, &CanvasData::configChanged, this, &AbstractConfigManager::save);
    connect(canvas, &CanvasData::legsChanged, this, [this] {
        if (m_outputs)
            m_outputs->notifyClaimsChanged();
    });
}

CanvasData *CanvasConfigManager::addCanvas(const QString &name)
{
    auto *canvas = new CanvasData(this);
    canvas->setName(name);
    wire(canvas);
    m_canvases.append(canvas);
    save();
    emit canvasAdded(canvas);
    emit canvasesChanged();
    return canvas;
}

void CanvasConfigManager::addCanvas(CanvasData *canvas)
{
    if (!canvas)
        return;
    wire(canvas);
    m_canvases.append(canvas);
    emit canvasAdded(canvas);
    emit canvasesChanged();
}

bool CanvasConfigManager::removeCanvas(const QString &canvasId)
{
    CanvasData *canvas = canvasById(canvasId);
    if (!canvas)
        return false;
    m_canvases.removeOne(canvas);
    const QString id = canvas->canvasId();
    // It stops saving on its own: its rows go with the save below.
    canvas->disconnect(this);
    canvas->deleteLater();
    save();
    if (m_outputs)
        m_outputs->notifyClaimsChanged();
    emit canvasRemoved(id);
    emit canvasesChanged();
    return true;
}

void CanvasConfigManager::destroyCanvases()
{
    const QList<CanvasData *> canvases = std::exchange(m_canvases, {});
    qDeleteAll(canvases);
}

// --- stores ----------------------------------------------------------------------

void CanvasConfigManager::loadFromStores(const Stores &stores)
{
    destroyCanvases();
    const QList<QJsonObject> stored = CanvasRepository(stores.arena, nullptr).loadAll();
    for (const QJsonObject &json : stored) {
        CanvasData *canvas = CanvasData::fromJson(json, this);
        if (!canvas)
            continue;
        wire(canvas);
        m_canvases.append(canvas);
    }
    m_patchedElsewhere = CanvasRepository(stores.arena, nullptr).patchedInOtherVenues();
    qCInfo(svlCoreConfig) << "CanvasConfigManager: loaded" << m_canvases.size() << "canvases";
    emit canvasesChanged();
}

void CanvasConfigManager::saveToStores(const Stores &stores) const
{
    // Legs refer to output rows, which must be stored first.
    if (m_outputs)
        m_outputs->saveIfDirty();
    QList<QJsonObject> canvases;
    canvases.reserve(m_canvases.size());
    for (const CanvasData *canvas : m_canvases)
        canvases.append(canvas->toJson());
    if (!CanvasRepository(stores.arena, nullptr).saveAll(canvases))
        qCWarning(svlCoreConfig) << "CanvasConfigManager: failed to save canvases";
}

void CanvasConfigManager::reloadVenueScoped(const Stores &stores)
{
    m_patchedElsewhere = CanvasRepository(stores.arena, nullptr).patchedInOtherVenues();

    QHash<QString, QList<Leg>> legsById;
    const QList<QJsonObject> stored = CanvasRepository(stores.arena, nullptr).loadAll();
    for (const QJsonObject &json : stored) {
        QList<Leg> legs;
        const QJsonArray array = json.value(QLatin1String("legs")).toArray();
        for (const QJsonValue &leg : array)
            legs.append(Leg::fromJson(leg.toObject()));
        legsById.insert(json.value(QLatin1String("canvasId")).toString(), legs);
    }

    const QList<CanvasData *> canvases = m_canvases;
    for (CanvasData *canvas : canvases) {
        const QList<Leg> legs = legsById.value(canvas->canvasId());
        // The same ids may name differently shaped outputs in this venue.
        if (!legs.isEmpty() && legs == canvas->legs())
            canvas->republish(false);
        canvas->setLegs(legs);
    }
    emit venueReloaded();
}

void CanvasConfigManager::refreshPatchedElsewhere()
{
    if (!stores() || !storesOpen())
        return;
    QSet<QString> patched = CanvasRepository(stores()->arena, nullptr).patchedInOtherVenues();
    if (patched == m_patchedElsewhere)
        return;
    m_patchedElsewhere = std::move(patched);
    emit venueReloaded();
}

QList<OtherVenueLegs> CanvasConfigManager::legsInOtherVenues(const QString &canvasId) const
{
    if (!stores() || !storesOpen())
        return {};
    return CanvasRepository(stores()->arena, nullptr).legsInOtherVenues(canvasId);
}

bool CanvasConfigManager::playsNowhere(const CanvasData *canvas) const
{
    return canvas && canvas->legs().isEmpty() && m_patchedElsewhere.contains(canvas->canvasId());
}

// --- outputs and surfaces --------------------------------------------------------

void CanvasConfigManager::republishWithLegs()
{
    const QList<CanvasData *> canvases = m_canvases;
    for (CanvasData *canvas : canvases) {
        if (!canvas->legs().isEmpty())
            canvas->republish(false);
    }
}

void CanvasConfigManager::setSurfaces(SurfaceConfigManager *surfaces)
{
    if (surfaces == m_surfaces)
        return;
    if (m_surfaces)
        disconnect(m_surfaces.data(), nullptr, this, nullptr);
    m_surfaces = surfaces;
    if (!surfaces)
        return;
    if (m_textureLimit > 0)
        surfaces->setDeviceTextureSizeMax(m_textureLimit);

    connect(surfaces, &SurfaceConfigManager::surfaceChanged, this, [this](const QString &surfaceId) {
        const QList<CanvasData *> canvases = m_canvases;
        for (CanvasData *canvas : canvases) {
            const SurfaceOutput *shape = canvas->shapeOutput();
            if (shape && shape->outputId == surfaceId)
                canvas->republish(false);
        }
    });
    connect(surfaces, &SurfaceConfigManager::sectionRemoved, this,
            [this](const QString &surfaceId, const QString &sectionId) {
                const QList<CanvasData *> canvases = m_canvases;
                for (CanvasData *canvas : canvases) {
                    const SurfaceOutput *shape = canvas->shapeOutput();
                    if (!shape || shape->outputId != surfaceId)
                        continue;
                    const ctl::OutputId zone =
                        ctl::OutputId::zone(canvas->canvasId().toStdString(), sectionId.toStdString());
                    emit zoneRemoved(QString::fromStdString(zone.toKey()));
                }
            });
    connect(surfaces, &SurfaceConfigManager::surfacesChanged, this, &CanvasConfigManager::republishWithLegs);
}

void CanvasConfigManager::setOutputs(PhysicalOutputRegistry *registry)
{
    if (registry == m_outputs)
        return;
    if (m_outputs)
        disconnect(m_outputs.data(), nullptr, this, nullptr);
    m_outputs = registry;
    for (CanvasData *canvas : std::as_const(m_canvases))
        canvas->setOutputSource(registry);
    if (!registry)
        return;
    connect(registry, &PhysicalOutputRegistry::outputsChanged, this, [this] {
        // A venue reload republishes by itself once the legs are in.
        if (saveSuspended())
            return;
        republishWithLegs();
    });
}

void CanvasConfigManager::setCanvasSurface(const QString &canvasId, const QString &surfaceId)
{
    CanvasData *canvas = canvasById(canvasId);
    if (!canvas)
        return;
    QList<Leg> legs = canvas->legs();
    for (qsizetype i = 0; i < legs.size(); ++i) {
        const PhysicalOutput *output = m_outputs ? m_outputs->output(legs.at(i).physicalOutputId) : nullptr;
        if (!dynamic_cast<const SurfaceOutput *>(output))
            continue;
        if (surfaceId.isEmpty())
            legs.removeAt(i);
        else
            legs[i].physicalOutputId = surfaceId;
        canvas->setLegs(legs);
        return;
    }
    if (surfaceId.isEmpty())
        return;
    for (const Leg &leg : std::as_const(legs)) {
        if (leg.physicalOutputId == surfaceId)
            return;
    }
    legs.prepend(Leg{surfaceId, true, 0});
    canvas->setLegs(legs);
}

QVariantList CanvasConfigManager::targetRows() const
{
    QVariantList rows;
    rows.reserve(m_canvases.size());
    for (const CanvasData *canvas : m_canvases) {
        const SurfaceGeometry geometry = canvas->geometry();
        QVariantList sections;
        for (int i = 0; i < geometry.sections.size(); ++i) {
            if (geometry.sectionRectPx(i).isNull())
                continue;
            const SurfaceSection &section = geometry.sections.at(i);
            sections.append(QVariantMap{{QStringLiteral("id"), section.id}, {QStringLiteral("role"), section.role}});
        }
        rows.append(QVariantMap{{QStringLiteral("canvasId"), canvas->canvasId()},
                                {QStringLiteral("name"), canvas->name()},
                                {QStringLiteral("enabled"), canvas->enabled()},
                                {QStringLiteral("width"), canvas->resolution().width()},
                                {QStringLiteral("height"), canvas->resolution().height()},
                                {QStringLiteral("sections"), sections}});
    }
    return rows;
}

void CanvasConfigManager::setDeviceTextureSizeMax(int size)
{
    if (m_surfaces) {
        m_surfaces->setDeviceTextureSizeMax(size);
        return;
    }
    if (size >= 1 && (m_textureLimit == 0 || size < m_textureLimit))
        m_textureLimit = size;
}

QList<Leg> CanvasConfigManager::legsPlayingHere(const CanvasData *canvas) const
{
    QList<Leg> legs;
    if (!canvas || !m_outputs)
        return legs;
    for (const Leg &leg : canvas->legs()) {
        if (!leg.enabled)
            continue;
        const PhysicalOutput *output = m_outputs->output(leg.physicalOutputId);
        if (output && output->ports() != 1 && (output->present || output->kind() == OutputKind::NdiSender))
            legs.append(leg);
    }
    return legs;
}
