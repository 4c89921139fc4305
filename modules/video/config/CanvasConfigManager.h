#pragma once

#include "modules/core/config/AbstractConfigManager.h"
#include "modules/core/persistence/OutputLegs.h"
#include "modules/outputs/config/PhysicalOutputRegistry.h"
#include "modules/outputs/models/Leg.h"
#include "modules/video/config/SurfaceConfigManager.h"
#include "modules/video/models/CanvasData.h"

#include <QList>
#include <QObject>
#include <QPointer>
#include <QSet>
#include <QString>
#include <QVariantList>

// The canvases of the installation, on the GUI thread: loads them from
// arena.db, saves them back on every stored change, swaps their legs when
// another venue becomes active and keeps each canvas's view of its LED
// surface current while outputs and surfaces change.
//
// Canvases belong to the whole installation, their legs to a venue: a venue
// reload keeps the canvas objects and replaces only their legs.
class CanvasConfigManager : public AbstractConfigManager
{
    Q_OBJECT
    Q_PROPERTY(QList<CanvasData *> canvases READ canvases NOTIFY canvasesChanged)

public:
    explicit CanvasConfigManager(QObject *parent = nullptr);
    ~CanvasConfigManager() override;

    void loadFromStores(const Stores &stores) override;
    void saveToStores(const Stores &stores) const override;
    void reloadVenueScoped(const Stores &stores) override;

    const QList<CanvasData *> &canvases() const { return m_canvases; }
    // Exact id; null when none.
    CanvasData *canvasById(const QString &canvasId) const;

    // A new canvas, saved before it is announced.
    Q_INVOKABLE CanvasData *addCanvas(const QString &name);
    // Adopts a canvas made with this manager as parent; not saved.
    void addCanvas(CanvasData *canvas);
    Q_INVOKABLE bool removeCanvas(const QString &canvasId);

    // Not owned; may be null.
    void setSurfaces(SurfaceConfigManager *surfaces);
    void setOutputs(PhysicalOutputRegistry *registry);
    PhysicalOutputRegistry *outputs() const { return m_outputs; }

    // Makes the surface the canvas's first LED-surface leg, or takes the
    // canvas off it when the id is empty.
    Q_INVOKABLE void setCanvasSurface(const QString &canvasId, const QString &surfaceId);
    // One map per canvas for target pickers: "canvasId", "name", "enabled",
    // "width", "height", "sections" ({"id", "role"} of each sized section).
    Q_INVOKABLE QVariantList targetRows() const;
    // The graphics device's largest texture side; the smallest positive
    // report wins.
    void setDeviceTextureSizeMax(int size);
    int deviceTextureSizeMax() const { return m_textureLimit; }

    // Enabled legs to known outputs that carry pictures and are present (an
    // NDI sender needs no hardware).
    QList<Leg> legsPlayingHere(const CanvasData *canvas) const;
    QList<OtherVenueLegs> legsInOtherVenues(const QString &canvasId) const;
    // No legs here while patched in another venue.
    bool playsNowhere(const CanvasData *canvas) const;
    // Re-reads which canvases are patched in other venues; venueReloaded
    // when that changed.
    void refreshPatchedElsewhere();

signals:
    void canvasesChanged();
    void canvasAdded(CanvasData *canvas);
    void canvasRemoved(const QString &canvasId);
    // "zone:<canvas>#<section>" of a removed section of a shaping surface.
    void zoneRemoved(const QString &zoneKey);
    void venueReloaded();

private:
    void wire(CanvasData *canvas);
    void destroyCanvases();
    void republishWithLegs();

    QList<CanvasData *> m_canvases;
    QSet<QString> m_patchedElsewhere;
    QPointer<SurfaceConfigManager> m_surfaces;
    QPointer<PhysicalOutputRegistry> m_outputs;
    int m_textureLimit = 0;
};
