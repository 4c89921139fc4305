#include "modules/audio/waveform/WaveformItemBase.h"

#include "modules/library/waveform/WaveformCache.h"

#include <QSGFlatColorMaterial>
#include <QSGGeometryNode>
#include <QSGTransformNode>
#include <QSGVertexColorMaterial>

#include <cmath>
#include <cstring>

using WaveformRenderCore::Vertex;

namespace {

constexpr double kSilence = 0.001;

QSGGeometryNode *colouredNode()
{
    auto *node = new QSGGeometryNode;
    auto *geometry = new QSGGeometry(QSGGeometry::defaultAttributes_ColoredPoint2D(), 0);
    geometry->setDrawingMode(QSGGeometry::DrawTriangles);
    node->setGeometry(geometry);
    node->setFlag(QSGNode::OwnsGeometry);
    auto *material = new QSGVertexColorMaterial;
    node->setMaterial(material);
    node->setFlag(QSGNode::OwnsMaterial);
    return node;
}

void fill(QSGGeometryNode *node, const QList<Vertex> &vertices)
{
    static_assert(sizeof(Vertex) == sizeof(QSGGeometry::ColoredPoint2D));
    QSGGeometry *geometry = node->geometry();
    geometry->allocate(static_cast<int>(vertices.size()));
    if (!vertices.isEmpty())
        std::memcpy(geometry->vertexData(), vertices.constData(), vertices.size() * sizeof(Vertex));
    node->markDirty(QSGNode::DirtyGeometry);
}

// The node tree: root → transform → one node holding the body and then
// the cue lines, which scroll together; then the playhead, on top. Body and
// cue lines share one geometry because the renderer did not keep the
// stacking of two sibling nodes of the vertex-colour material (a cue line
// vanished under a full-height body); within one geometry the triangles
// are drawn in order.
struct Nodes
{
    QSGTransformNode *content;
    QSGGeometryNode *lanes;
    QSGGeometryNode *playhead;
};

Nodes nodesOf(QSGNode *root)
{
    auto *content = static_cast<QSGTransformNode *>(root->firstChild());
    return {content, static_cast<QSGGeometryNode *>(content->firstChild()),
            static_cast<QSGGeometryNode *>(root->lastChild())};
}

} // namespace

WaveformItemBase::WaveformItemBase(QQuickItem *parent)
    : QQuickItem(parent)
{
    WfhxFormat::registerMetaTypes();
    m_scheme = {QColor(QStringLiteral("#5b9bd5")), QColor(QStringLiteral("#a8cdf0")), QColor(QStringLiteral("#3d7ab8")),
                QColor(QStringLiteral("#5b9bd5")), QColor(QStringLiteral("#9fc7ec")), QColor(QStringLiteral("#1e2024")),
                QColor(QStringLiteral("#ff5252")), QColor(QStringLiteral("#ffd24a"))};
    setFlag(ItemHasContents, true);
    setAcceptedMouseButtons(Qt::LeftButton);
    connect(this, &WaveformItemBase::volumeLevelChanged, this, &WaveformItemBase::markBodyDirty);
    connect(this, &WaveformItemBase::colorsChanged, this, &WaveformItemBase::markBodyDirty);
}

WaveformItemBase::~WaveformItemBase() = default;

void WaveformItemBase::setFilePath(const QString &path)
{
    if (path == m_filePath)
        return;
    m_filePath = path;
    emit filePathChanged();
    startLoad();
}

void WaveformItemBase::setVolumeLevel(double db)
{
    if (db == m_volumeLevel)
        return;
    m_volumeLevel = db;
    emit volumeLevelChanged();
}

void WaveformItemBase::setCueMarkers(const QVariantList &markers)
{
    if (markers == m_cueMarkers)
        return;
    m_cueMarkers = markers;
    emit cueMarkersChanged();
    update();
}

void WaveformItemBase::setColour(QColor &slot, const QColor &value)
{
    if (slot == value)
        return;
    slot = value;
    emit colorsChanged();
}

void WaveformItemBase::markBodyDirty()
{
    m_bodyDirty = true;
    update();
}

void WaveformItemBase::geometryChange(const QRectF &newGeometry, const QRectF &oldGeometry)
{
    QQuickItem::geometryChange(newGeometry, oldGeometry);
    if (newGeometry.size() != oldGeometry.size())
        markBodyDirty();
}

bool WaveformItemBase::detectSilence(const WfhxFormat::WaveformData &data)
{
    if (data.levels.isEmpty())
        return false;
    for (const WfhxFormat::WaveformBlock &b : data.levels.last().blocks)
        if (std::fabs(b.min) > kSilence || std::fabs(b.max) > kSilence || b.rms > kSilence)
            return false;
    return true;
}

void WaveformItemBase::startLoad()
{
    // The old watcher goes with its connection, so a result that was
    // already on its way can never reach this item.
    m_watcher.reset();
    if (m_filePath.isEmpty() || !mayLoad()) {
        m_waveform = WfhxFormat::WaveformData{};
        m_silent = false;
        m_bodyDirty = true;
        emit durationChanged();
        update();
        return;
    }
    m_watcher = std::make_unique<QFutureWatcher<WfhxFormat::WaveformData>>();
    auto *watcher = m_watcher.get();
    connect(watcher, &QFutureWatcherBase::finished, this, [this, watcher] { takeResult(watcher); });
    watcher->setFuture(WaveformCache::instance()->getWaveformAsync(m_filePath));
}

void WaveformItemBase::takeResult(QFutureWatcher<WfhxFormat::WaveformData> *watcher)
{
    if (watcher != m_watcher.get() || watcher->isCanceled() || watcher->future().resultCount() == 0)
        return;
    m_waveform = watcher->result();
    m_silent = detectSilence(m_waveform);
    m_bodyDirty = true;
    emit durationChanged();
    loadFinished();
    update();
}

QList<Vertex> WaveformItemBase::silentLine(double width) const
{
    QList<Vertex> out;
    const double mid = height() / 2;
    WaveformRenderCore::appendRect(out, 0, mid - 1, width, mid + 1, m_scheme.body);
    return out;
}

QSGNode *WaveformItemBase::updatePaintNode(QSGNode *old, UpdatePaintNodeData *)
{
    QSGNode *root = old;
    if (!root) {
        root = new QSGNode;
        auto *content = new QSGTransformNode;
        content->appendChildNode(colouredNode());
        root->appendChildNode(content);
        auto *playhead = new QSGGeometryNode;
        auto *geometry = new QSGGeometry(QSGGeometry::defaultAttributes_Point2D(), 0);
        geometry->setDrawingMode(QSGGeometry::DrawTriangles);
        playhead->setGeometry(geometry);
        playhead->setFlag(QSGNode::OwnsGeometry);
        playhead->setMaterial(new QSGFlatColorMaterial);
        playhead->setFlag(QSGNode::OwnsMaterial);
        root->appendChildNode(playhead);
        m_bodyDirty = true;
    }
    const Nodes nodes = nodesOf(root);
    QTransform shift;
    shift.translate(-contentOffset(), 0);
    nodes.content->setMatrix(shift);

    if (m_bodyDirty) {
        m_body = buildBody();
        m_bodyDirty = false;
    }

    QList<Vertex> cues = m_body;
    for (const QVariant &entry : m_cueMarkers) {
        const QVariantMap marker = entry.toMap();
        bool ok = false;
        double seconds = marker.value(QStringLiteral("position")).toDouble(&ok);
        if (!ok)
            seconds = 0.0;
        const double x = cueX(seconds);
        if (std::isnan(x))
            break;
        QColor colour = m_scheme.cueLine;
        const QVariant wanted = marker.value(QStringLiteral("color"));
        if (wanted.isValid()) {
            const QColor parsed = wanted.metaType().id() == QMetaType::QColor ? wanted.value<QColor>()
                                                                             : QColor::fromString(wanted.toString());
            if (parsed.isValid())
                colour = parsed;
        }
        WaveformRenderCore::appendRect(cues, x - 0.75, 0, x + 0.75, height(), colour);
    }
    fill(nodes.lanes, cues);

    const QRectF playhead = playheadRect();
    QSGGeometry *geometry = nodes.playhead->geometry();
    if (playhead.isEmpty()) {
        geometry->allocate(0);
    } else {
        geometry->allocate(6);
        QSGGeometry::Point2D *p = geometry->vertexDataAsPoint2D();
        const float x0 = float(playhead.left()), x1 = float(playhead.right());
        const float y0 = float(playhead.top()), y1 = float(playhead.bottom());
        p[0].set(x0, y0);
        p[1].set(x1, y0);
        p[2].set(x0, y1);
        p[3].set(x1, y0);
        p[4].set(x1, y1);
        p[5].set(x0, y1);
    }
    auto *material = static_cast<QSGFlatColorMaterial *>(nodes.playhead->material());
    QColor opaque = m_scheme.playhead;
    opaque.setAlpha(255);
    material->setColor(opaque);
    nodes.playhead->markDirty(QSGNode::DirtyGeometry | QSGNode::DirtyMaterial);
    return root;
}
