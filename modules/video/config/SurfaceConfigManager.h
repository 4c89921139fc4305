#pragma once

#include "modules/outputs/config/PhysicalOutputRegistry.h"
#include "modules/outputs/models/SurfaceGeometry.h"
#include "modules/outputs/models/SurfaceMapping.h"

#include <QObject>
#include <QPointer>
#include <QString>
#include <QVariantList>
#include <QVariantMap>

#include <functional>

class SurfaceOutput;

// The editing front of the venue's LED surfaces. A surface is an output of
// the physical output registry: every edit copies it, changes the copy and
// hands it back through upsert, so the registry's rules hold and the
// registry persists it. Keeps no copy between calls. GUI thread.
//
// Operations on an id the registry does not hold as an LED surface, on a
// section index out of range or against a failed precondition do nothing.
// Section indexes count the assigned sections only.
class SurfaceConfigManager : public QObject
{
    Q_OBJECT
    Q_PROPERTY(QVariantList surfaces READ surfaceRows NOTIFY surfacesChanged)

public:
    explicit SurfaceConfigManager(QObject *parent = nullptr);
    ~SurfaceConfigManager() override;

    // Not owned; may be null.
    void setOutputs(PhysicalOutputRegistry *registry);
    const SurfaceOutput *surfaceOutput(const QString &surfaceId) const;
    int surfaceCount() const;

    // Runs the change on a copy of the surface and stores it; surfaceChanged
    // when the registry accepts it. The registry's answer.
    bool edit(const QString &surfaceId, const std::function<void(SurfaceOutput &)> &change);
    // Like edit, on the assigned sections only: the surface keeps its size
    // in cabinets unless the sections outgrow it.
    bool editSections(const QString &surfaceId, const std::function<void(SurfaceGeometry &)> &change);

    Q_INVOKABLE QString createSurface(const QString &name, bool strip);
    Q_INVOKABLE bool setSurfaceName(const QString &surfaceId, const QString &name);
    Q_INVOKABLE QVariantList surfaceRows() const;
    Q_INVOKABLE QVariantMap surfaceRow(const QString &surfaceId) const;
    Q_INVOKABLE QVariantList sectionRows(const QString &surfaceId) const;

    // Another type discards the sections; the surface keeps its size.
    Q_INVOKABLE void setParameterisation(const QString &surfaceId, bool strip);
    Q_INVOKABLE void setCabinet(const QString &surfaceId, int pixelW, int pixelH, double pitchMm);
    Q_INVOKABLE void setCabinetCount(const QString &surfaceId, int wide, int high);
    // A role another section has gets " 2", " 3", ...; a blank one is
    // "section".
    Q_INVOKABLE void addSection(const QString &surfaceId, const QString &role, int tilesWide, int tilesHigh);
    Q_INVOKABLE void removeSection(const QString &surfaceId, int index);
    // False for a blank role or one another section has; true for the
    // section's own role (nothing written); otherwise the registry's answer.
    Q_INVOKABLE bool setSectionRole(const QString &surfaceId, int index, const QString &role);
    Q_INVOKABLE void setSectionTiles(const QString &surfaceId, int index, int tilesWide, int tilesHigh);
    Q_INVOKABLE void moveSection(const QString &surfaceId, int from, int to);
    // The whole strip on one row.
    Q_INVOKABLE void enableFold(const QString &surfaceId);
    Q_INVOKABLE void disableFold(const QString &surfaceId);
    // Each count clamped to 0..512, as the stored form reads it back.
    Q_INVOKABLE void setFoldGrid(const QString &surfaceId, int cabinetsPerRow, int rows);
    Q_INVOKABLE void setFoldOrigin(const QString &surfaceId, int x, int y);
    // 0 uses the folded extent.
    Q_INVOKABLE void setFoldRaster(const QString &surfaceId, int w, int h);
    // {"severity", "message"} maps; empty without a fold.
    Q_INVOKABLE QVariantList foldIssues(const QString &surfaceId) const;

    // The smallest positive report wins and never grows back.
    void setDeviceTextureSizeMax(int size);
    int deviceTextureSizeMax() const { return m_textureLimit; }

signals:
    void surfacesChanged();
    void surfaceChanged(const QString &surfaceId);
    void sectionRemoved(const QString &surfaceId, const QString &sectionId);

private:
    // Runs the change on the surface's fold when it has one.
    void editFold(const QString &surfaceId, const std::function<void(SurfaceMapping &)> &change);

    QPointer<PhysicalOutputRegistry> m_outputs;
    int m_textureLimit = 0;
};
