#include "modules/video/config/SurfaceConfigManager.h"

#include "modules/core/config/NewId.h"
#include "modules/outputs/config/SurfaceCabinets.h"
#include "modules/outputs/models/SurfaceOutput.h"
#include "modules/video/models/MappingValidation.h"

#include <algorithm>
#include <cmath>

namespace {

bool hasAssignedRole(const SurfaceGeometry &geometry, const QString &role, int except = -1)
{
    const int assigned = assignedSectionCount(geometry);
    for (int i = 0; i < assigned; ++i) {
        if (i != except && geometry.sections.at(i).role == role)
            return true;
    }
    return false;
}

bool validIndex(const SurfaceGeometry &geometry, int index)
{
    return index >= 0 && index < assignedSectionCount(geometry);
}

int nonNegative(int value)
{
    return std::max(0, value);
}

} // namespace

SurfaceConfigManager::SurfaceConfigManager(QObject *parent)
    : QObject(parent)
{
}

SurfaceConfigManager::~SurfaceConfigManager() = default;

void SurfaceConfigManager::setOutputs(PhysicalOutputRegistry *registry)
{
    m_outputs = registry;
}

const SurfaceOutput *SurfaceConfigManager::surfaceOutput(const QString &surfaceId) const
{
    return m_outputs ? dynamic_cast<const SurfaceOutput *>(m_outputs->output(surfaceId)) : nullptr;
}

int SurfaceConfigManager::surfaceCount() const
{
    if (!m_outputs)
        return 0;
    int count = 0;
    for (const auto &output : m_outputs->outputs()) {
        if (dynamic_cast<const SurfaceOutput *>(output.get()))
            ++count;
    }
    return count;
}

bool SurfaceConfigManager::edit(const QString &surfaceId, const std::function<void(SurfaceOutput &)> &change)
{
    const SurfaceOutput *surface = surfaceOutput(surfaceId);
    if (!surface)
        return false;
    SurfaceOutput copy = *surface;
    change(copy);
    if (!m_outputs->upsert(copy))
        return false;
    emit surfaceChanged(surfaceId);
    return true;
}

bool SurfaceConfigManager::editSections(const QString &surfaceId, const std::function<void(SurfaceGeometry &)> &change)
{
    return edit(surfaceId, [&change](SurfaceOutput &surface) {
        const int wide = cabinetsWide(surface.geometry);
        const int high = cabinetsHigh(surface.geometry);
        SurfaceGeometry geometry = assignedGeometry(surface.geometry);
        change(geometry);
        setSurfaceCabinets(geometry, wide, high);
        surface.geometry = geometry;
    });
}

QString SurfaceConfigManager::createSurface(const QString &name, bool strip)
{
    if (!m_outputs)
        return {};
    SurfaceOutput surface;
    surface.outputId = newId();
    surface.label = name.trimmed();
    if (surface.label.isEmpty())
        surface.label = tr("New surface");
    surface.syncGroupId = QStringLiteral("house");
    surface.parameterisation = strip ? 1 : 0;
    setSurfaceCabinets(surface.geometry, 0, 1);
    if (!m_outputs->upsert(surface))
        return {};
    emit surfacesChanged();
    return surface.outputId;
}

bool SurfaceConfigManager::setSurfaceName(const QString &surfaceId, const QString &name)
{
    const SurfaceOutput *surface = surfaceOutput(surfaceId);
    const QString trimmed = name.trimmed();
    if (!surface || trimmed.isEmpty())
        return false;
    if (trimmed == surface->label)
        return true;
    SurfaceOutput copy = *surface;
    copy.label = trimmed;
    if (!m_outputs->upsert(copy))
        return false;
    emit surfacesChanged();
    return true;
}

void SurfaceConfigManager::setParameterisation(const QString &surfaceId, bool strip)
{
    const SurfaceOutput *surface = surfaceOutput(surfaceId);
    const int wanted = strip ? 1 : 0;
    if (!surface || surface->parameterisation == wanted)
        return;
    edit(surfaceId, [wanted](SurfaceOutput &copy) {
        const int wide = cabinetsWide(copy.geometry);
        const int high = cabinetsHigh(copy.geometry);
        copy.parameterisation = wanted;
        copy.geometry.sections.clear();
        setSurfaceCabinets(copy.geometry, wide, high);
    });
}

void SurfaceConfigManager::setCabinet(const QString &surfaceId, int pixelW, int pixelH, double pitchMm)
{
    edit(surfaceId, [=](SurfaceOutput &copy) {
        copy.geometry.cabinet.pixelW = nonNegative(pixelW);
        copy.geometry.cabinet.pixelH = nonNegative(pixelH);
        copy.geometry.cabinet.pitchMm = std::isnan(pitchMm) ? 0.0 : std::max(pitchMm, 0.0);
    });
}

void SurfaceConfigManager::setCabinetCount(const QString &surfaceId, int wide, int high)
{
    edit(surfaceId, [=](SurfaceOutput &copy) { setSurfaceCabinets(copy.geometry, wide, high); });
}

void SurfaceConfigManager::addSection(const QString &surfaceId, const QString &role, int tilesWide, int tilesHigh)
{
    editSections(surfaceId, [&](SurfaceGeometry &geometry) {
        QString base = role.trimmed();
        if (base.isEmpty())
            base = QStringLiteral("section");
        QString unique = base;
        for (int suffix = 2; hasAssignedRole(geometry, unique); ++suffix)
            unique = QStringLiteral("%1 %2").arg(base).arg(suffix);
        geometry.sections.append(SurfaceSection::make(unique, nonNegative(tilesWide), std::max(1, tilesHigh)));
    });
}

void SurfaceConfigManager::removeSection(const QString &surfaceId, int index)
{
    const SurfaceOutput *surface = surfaceOutput(surfaceId);
    if (!surface || !validIndex(surface->geometry, index))
        return;
    const QString sectionId = surface->geometry.sections.at(index).id;
    if (editSections(surfaceId, [index](SurfaceGeometry &geometry) { geometry.sections.removeAt(index); }))
        emit sectionRemoved(surfaceId, sectionId);
}

bool SurfaceConfigManager::setSectionRole(const QString &surfaceId, int index, const QString &role)
{
    const SurfaceOutput *surface = surfaceOutput(surfaceId);
    const QString trimmed = role.trimmed();
    if (!surface || !validIndex(surface->geometry, index) || trimmed.isEmpty())
        return false;
    if (hasAssignedRole(surface->geometry, trimmed, index))
        return false;
    if (surface->geometry.sections.at(index).role == trimmed)
        return true;
    // A refused edit leaves the old role in place; the caller must not show
    // the new one.
    return edit(surfaceId, [&](SurfaceOutput &copy) { copy.geometry.sections[index].role = trimmed; });
}

void SurfaceConfigManager::setSectionTiles(const QString &surfaceId, int index, int tilesWide, int tilesHigh)
{
    const SurfaceOutput *surface = surfaceOutput(surfaceId);
    if (!surface || !validIndex(surface->geometry, index))
        return;
    editSections(surfaceId, [=](SurfaceGeometry &geometry) {
        geometry.sections[index].tilesWide = nonNegative(tilesWide);
        geometry.sections[index].tilesHigh = std::max(1, tilesHigh);
    });
}

void SurfaceConfigManager::moveSection(const QString &surfaceId, int from, int to)
{
    const SurfaceOutput *surface = surfaceOutput(surfaceId);
    if (!surface || !validIndex(surface->geometry, from) || !validIndex(surface->geometry, to) || from == to)
        return;
    editSections(surfaceId, [=](SurfaceGeometry &geometry) { geometry.sections.move(from, to); });
}

void SurfaceConfigManager::enableFold(const QString &surfaceId)
{
    const SurfaceOutput *surface = surfaceOutput(surfaceId);
    if (!surface || !surface->geometry.isCabinetConfigured() || surface->fold)
        return;
    edit(surfaceId, [](SurfaceOutput &copy) {
        SurfaceMapping fold;
        const int length = copy.geometry.lengthCabinets();
        if (length >= 1 && copy.geometry.cabinet.pixelW >= 1 && copy.geometry.resolution().height() > 0) {
            fold.cabinetsPerRow = length;
            fold.rows = 1;
        }
        copy.fold = fold;
    });
}

void SurfaceConfigManager::disableFold(const QString &surfaceId)
{
    const SurfaceOutput *surface = surfaceOutput(surfaceId);
    if (!surface || !surface->fold)
        return;
    edit(surfaceId, [](SurfaceOutput &copy) { copy.fold.reset(); });
}

void SurfaceConfigManager::editFold(const QString &surfaceId, const std::function<void(SurfaceMapping &)> &change)
{
    const SurfaceOutput *surface = surfaceOutput(surfaceId);
    if (!surface || !surface->fold)
        return;
    edit(surfaceId, [&change](SurfaceOutput &copy) { change(*copy.fold); });
}

void SurfaceConfigManager::setFoldGrid(const QString &surfaceId, int cabinetsPerRow, int rows)
{
    // The stored form reads the counts back clamped to this range; storing
    // more would change the fold on the next start.
    editFold(surfaceId, [=](SurfaceMapping &fold) {
        fold.cabinetsPerRow = std::clamp(cabinetsPerRow, 0, SurfaceMapping::kMaxCount);
        fold.rows = std::clamp(rows, 0, SurfaceMapping::kMaxCount);
    });
}

void SurfaceConfigManager::setFoldOrigin(const QString &surfaceId, int x, int y)
{
    editFold(surfaceId, [=](SurfaceMapping &fold) {
        fold.originX = nonNegative(x);
        fold.originY = nonNegative(y);
    });
}

void SurfaceConfigManager::setFoldRaster(const QString &surfaceId, int w, int h)
{
    editFold(surfaceId, [=](SurfaceMapping &fold) {
        fold.rasterW = nonNegative(w);
        fold.rasterH = nonNegative(h);
    });
}

QVariantList SurfaceConfigManager::foldIssues(const QString &surfaceId) const
{
    QVariantList rows;
    const SurfaceOutput *surface = surfaceOutput(surfaceId);
    if (!surface || !surface->fold)
        return rows;
    for (const MappingIssue &issue : validateMapping(surface->geometry, *surface->fold, m_textureLimit))
        rows.append(QVariantMap{{QStringLiteral("severity"), int(issue.severity)},
                                {QStringLiteral("message"), issue.message}});
    return rows;
}

void SurfaceConfigManager::setDeviceTextureSizeMax(int size)
{
    if (size >= 1 && (m_textureLimit == 0 || size < m_textureLimit))
        m_textureLimit = size;
}

// --- rows ------------------------------------------------------------------------

namespace {

QSize rowResolution(const SurfaceGeometry &geometry)
{
    const QSize size = geometry.resolution();
    return QSize(std::max(0, size.width()), std::max(0, size.height()));
}

QVariantMap commonRow(const SurfaceOutput &surface)
{
    const QSize size = rowResolution(surface.geometry);
    return {{QStringLiteral("id"), surface.outputId},
            {QStringLiteral("name"), surface.label},
            {QStringLiteral("kind"), surface.parameterisation},
            {QStringLiteral("resolutionWidth"), size.width()},
            {QStringLiteral("resolutionHeight"), size.height()},
            {QStringLiteral("hasFold"), surface.fold.has_value()}};
}

} // namespace

QVariantList SurfaceConfigManager::surfaceRows() const
{
    QVariantList rows;
    if (!m_outputs)
        return rows;
    for (const auto &output : m_outputs->outputs()) {
        const auto *surface = dynamic_cast<const SurfaceOutput *>(output.get());
        if (!surface)
            continue;
        QVariantMap row = commonRow(*surface);
        row.insert(QStringLiteral("sectionCount"), assignedSectionCount(surface->geometry));
        row.insert(QStringLiteral("cabinets"), cabinetsWide(surface->geometry));
        rows.append(row);
    }
    return rows;
}

QVariantMap SurfaceConfigManager::surfaceRow(const QString &surfaceId) const
{
    const SurfaceOutput *surface = surfaceOutput(surfaceId);
    if (!surface)
        return {};
    const SurfaceGeometry &geometry = surface->geometry;
    const SurfaceMapping fold = surface->fold.value_or(SurfaceMapping());
    QVariantMap row = commonRow(*surface);
    row.insert(QStringLiteral("cabinetPixelW"), geometry.cabinet.pixelW);
    row.insert(QStringLiteral("cabinetPixelH"), geometry.cabinet.pixelH);
    row.insert(QStringLiteral("cabinetPitchMm"), geometry.cabinet.pitchMm);
    row.insert(QStringLiteral("cabinetsWide"), cabinetsWide(geometry));
    row.insert(QStringLiteral("cabinetsHigh"), cabinetsHigh(geometry));
    row.insert(QStringLiteral("cabinetCount"), cabinetCount(geometry));
    row.insert(QStringLiteral("foldCabinetsPerRow"), fold.cabinetsPerRow);
    row.insert(QStringLiteral("foldRows"), fold.rows);
    row.insert(QStringLiteral("foldOriginX"), fold.originX);
    row.insert(QStringLiteral("foldOriginY"), fold.originY);
    const std::optional<QSize> native = surface->nativeRaster();
    const QSize raster = native ? *native : rowResolution(geometry);
    row.insert(QStringLiteral("rasterWidth"), raster.width());
    row.insert(QStringLiteral("rasterHeight"), raster.height());
    return row;
}

QVariantList SurfaceConfigManager::sectionRows(const QString &surfaceId) const
{
    QVariantList rows;
    const SurfaceOutput *surface = surfaceOutput(surfaceId);
    if (!surface)
        return rows;
    const SurfaceGeometry &geometry = surface->geometry;
    const int assigned = assignedSectionCount(geometry);
    qint64 before = 0;
    for (int i = 0; i < assigned; ++i) {
        const SurfaceSection &section = geometry.sections.at(i);
        const QRect rect = geometry.sectionRectPx(i);
        const qint64 cabinets = qint64{section.tilesWide} * section.tilesHigh;
        rows.append(QVariantMap{{QStringLiteral("id"), section.id},
                                {QStringLiteral("role"), section.role},
                                {QStringLiteral("tilesWide"), section.tilesWide},
                                {QStringLiteral("tilesHigh"), section.tilesHigh},
                                {QStringLiteral("widthPx"), rect.width()},
                                {QStringLiteral("heightPx"), rect.height()},
                                {QStringLiteral("fromCabinet"), before + 1},
                                {QStringLiteral("cabinetCount"), cabinets}});
        before += cabinets;
    }
    return rows;
}
