// Missing media, live streams, canvas addressing and the buttons on air.
#include "modules/hotbuttons/runtime/HotButtonManager.h"

#include "modules/hotbuttons/config/HotButtonConfigManager.h"
#include "modules/hotbuttons/models/HotButtonData.h"
#include "modules/hotbuttons/runtime/OutputKeys.h"
#include "modules/library/MediaLibraryManager.h"

#include <QFile>

#include <algorithm>

bool HotButtonManager::streamUsable(const QString &streamId) const
{
    // No live input runs yet, so no stream can be claimed.
    Q_UNUSED(streamId);
    return false;
}

void HotButtonManager::releaseStream(const QString &streamId)
{
    postToCore(QStringLiteral("releaseStream ") + streamId,
               [streamId](HotButtonShowCore &c) { c.releaseStream(streamId); });
}

QStringList HotButtonManager::canvasIdsForTargets(const QStringList &targets)
{
    return HotButtonClaimBuilder::canvasesFor(targets);
}

QStringList HotButtonManager::sectionAddressedCanvases(const QStringList &targets)
{
    QSet<QString> whole;
    QStringList sectioned;
    for (const QString &key : targets) {
        const ctl::OutputId output = hotbuttons::outputIdFromKey(key);
        if (output.kind == ctl::OutputId::Canvas)
            whole.insert(QString::fromStdString(output.id));
        else if (output.kind == ctl::OutputId::Zone) {
            const QString canvas = QString::fromStdString(output.canvasId());
            if (!sectioned.contains(canvas))
                sectioned << canvas;
        }
    }
    sectioned.removeIf([&whole](const QString &canvas) { return whole.contains(canvas); });
    return sectioned;
}

void HotButtonManager::refreshMediaMissing(HotButton *button)
{
    bool missing = false;
    MediaLibraryManager *lib = library();
    if (lib && lib->isInitialized() && button->data()) {
        for (const HotButtonSource &source : button->data()->sources()) {
            if (source.kind == HotButtonSource::Stream || source.mediaEntryId.isEmpty())
                continue;
            const QString path = lib->resolveMediaPath(source.mediaEntryId);
            if (path.isEmpty() || !QFile::exists(path)) {
                missing = true;
                break;
            }
        }
    }
    button->setMediaMissing(missing);
}

void HotButtonManager::refreshAllMediaMissing()
{
    for (HotButton *button : std::as_const(m_buttons))
        refreshMediaMissing(button);
}

void HotButtonManager::dropFromMediaIndex(const QObject *button)
{
    for (auto it = m_mediaIndex.begin(); it != m_mediaIndex.end();)
        it = it.value() == button ? m_mediaIndex.erase(it) : std::next(it);
}

void HotButtonManager::reindexMedia(HotButton *button)
{
    dropFromMediaIndex(button);
    if (!button->data())
        return;
    for (const HotButtonSource &source : button->data()->sources()) {
        if (source.kind == HotButtonSource::Stream || source.mediaEntryId.isEmpty())
            continue;
        if (!m_mediaIndex.contains(source.mediaEntryId, button))
            m_mediaIndex.insert(source.mediaEntryId, button);
    }
}

void HotButtonManager::wireMediaMissing(HotButton *button)
{
    connectMediaLibrary();
    if (HotButtonData *data = button->data()) {
        connect(data, &HotButtonData::sourcesChanged, button, [this, button] {
            reindexMedia(button);
            refreshMediaMissing(button);
        });
    }
    connect(button, &HotButton::mediaRevalidateRequested, this, [this, button] { refreshMediaMissing(button); });
    connect(button, &QObject::destroyed, this, [this](QObject *gone) { dropFromMediaIndex(gone); });
    reindexMedia(button);
    refreshMediaMissing(button);
}

void HotButtonManager::connectMediaLibrary()
{
    MediaLibraryManager *lib = library();
    if (!lib || m_connectedLibrary == lib)
        return;
    m_connectedLibrary = lib;
    const auto refreshUsers = [this](const QString &mediaId) {
        for (HotButton *button : m_mediaIndex.values(mediaId))
            refreshMediaMissing(button);
    };
    connect(lib, &MediaLibraryManager::mediaUpdated, this, refreshUsers);
    connect(lib, &MediaLibraryManager::mediaRemoved, this, refreshUsers);
    m_mediaRecheckTimer.setSingleShot(true);
    m_mediaRecheckTimer.setInterval(500);
    connect(&m_mediaRecheckTimer, &QTimer::timeout, this, &HotButtonManager::refreshAllMediaMissing,
            Qt::UniqueConnection);
    connect(lib, &MediaLibraryManager::directoryAdded, this, &HotButtonManager::refreshAllMediaMissing);
    connect(lib, &MediaLibraryManager::directoryRemoved, this, &HotButtonManager::refreshAllMediaMissing);
    connect(lib, &MediaLibraryManager::initializedChanged, this, &HotButtonManager::refreshAllMediaMissing);
    // One re-check for a whole burst of folder updates.
    connect(lib, &MediaLibraryManager::directoryUpdated, &m_mediaRecheckTimer, [this] {
        if (!m_mediaRecheckTimer.isActive())
            m_mediaRecheckTimer.start();
    });
}

QList<HotButtonManager::ActiveHotButton> HotButtonManager::activeHotButtons() const
{
    QList<ActiveHotButton> rows;
    for (auto it = m_mirroredClaims.cbegin(); it != m_mirroredClaims.cend(); ++it) {
        HotButton *button = m_buttons.value(it.key());
        if (it.value().isEmpty() || !button || !button->data())
            continue;
        const HotButtonData *data = button->data();
        ActiveHotButton row;
        row.hotButtonId = it.key();
        row.label = data->desc().isEmpty() ? QString::number(it.key()) : data->desc();
        for (const HotButtonSource &source : data->sources()) {
            if (!it.value().contains(QStringLiteral("slot_%1:").arg(it.key()) + source.id))
                continue;
            for (const QString &target : source.targets) {
                if (target.isEmpty())
                    continue;
                const QString key = QString::fromStdString(hotbuttons::outputIdFromKey(target).toKey());
                if (!row.outputKeys.contains(key))
                    row.outputKeys << key;
            }
        }
        engine::PlaybackClock *clock = button->clock();
        const int seconds = clock->wholeSecondsRemaining();
        row.remainingMs = clock->isPaused() || seconds < 0 ? -1 : qint64(seconds) * 1000;
        rows << row;
    }
    std::sort(rows.begin(), rows.end(),
              [](const ActiveHotButton &a, const ActiveHotButton &b) { return a.hotButtonId < b.hotButtonId; });
    return rows;
}

bool HotButtonManager::outputsOverlap(const QString &a, const QString &b)
{
    const ctl::OutputId first = hotbuttons::outputIdFromKey(a);
    const ctl::OutputId second = hotbuttons::outputIdFromKey(b);
    if (first.kind == ctl::OutputId::Bus || second.kind == ctl::OutputId::Bus)
        return false;
    if (first.toKey() == second.toKey())
        return true;
    if (first.kind != ctl::OutputId::Canvas && second.kind != ctl::OutputId::Canvas)
        return false;
    const ctl::OutputId &canvas = first.kind == ctl::OutputId::Canvas ? first : second;
    const ctl::OutputId &other = first.kind == ctl::OutputId::Canvas ? second : first;
    return other.canvasId() == canvas.id;
}

const HotButtonManager::ActiveHotButton *HotButtonManager::holderOf(const QList<ActiveHotButton> &rows,
                                                                    const QString &outputKey)
{
    for (const ActiveHotButton &row : rows) {
        for (const QString &key : row.outputKeys) {
            if (outputsOverlap(key, outputKey))
                return &row;
        }
    }
    return nullptr;
}
