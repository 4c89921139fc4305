#include "modules/hotbuttons/models/HotButtonData.h"

#include "modules/audio/config/AudioConfigManager.h"
#include "modules/core/config/NewId.h"
#include "modules/hotbuttons/config/HotButtonConfigManager.h"
#include "modules/hotbuttons/runtime/OutputKeys.h"
#include "modules/library/MediaLibraryManager.h"
#include "modules/library/models/CueSet.h"
#include "modules/library/models/MediaEntry.h"

#include <algorithm>
#include <memory>

namespace {

QVariantMap videoItem(const QString &canvasId, const QString &mediaEntryId)
{
    return {
        {QStringLiteral("canvasId"), canvasId},
        {QStringLiteral("outputType"), QStringLiteral("Video")},
        {QStringLiteral("mediaEntryId"), mediaEntryId},
    };
}

} // namespace

void HotButtonData::emitSourceSignals()
{
    emit sourcesChanged();
    emit mediaItemsChanged();
    emit tempoPercentChanged();
}

qsizetype HotButtonData::sourceIndex(const QString &sourceId) const
{
    for (qsizetype i = 0; i < m_sources.size(); ++i) {
        if (m_sources.at(i).id == sourceId)
            return i;
    }
    return -1;
}

template <typename Edit>
void HotButtonData::editSource(const QString &sourceId, Edit edit)
{
    const qsizetype index = sourceIndex(sourceId);
    if (index < 0)
        return;
    edit(m_sources[index]);
    emitSourceSignals();
}

void HotButtonData::setSources(const QList<HotButtonSource> &sources)
{
    m_sources = sources;
    emitSourceSignals();
}

QString HotButtonData::addSource(const HotButtonSource &source)
{
    HotButtonSource copy = source;
    // Two sources with one id could be neither told apart nor stored.
    if (copy.id.isEmpty() || sourceIndex(copy.id) >= 0)
        copy.id = newId();
    m_sources << copy;

    if (m_audioSourceId.isEmpty() && copy.kind == HotButtonSource::Audio) {
        m_audioSourceId = copy.id;
        emit audioSourceIdChanged();
        // A button that just got its sound would otherwise play on no bus
        // until it is loaded again, which gives it the first bus.
        const AudioConfigManager *audio = m_config ? m_config->audioConfig() : nullptr;
        if (m_busIds.isEmpty() && audio && !audio->buses().isEmpty())
            setBusIds({audio->buses().first()->id()});
    }
    emitSourceSignals();
    return copy.id;
}

QString HotButtonData::addSourceFromMedia(const QString &mediaId)
{
    MediaLibraryManager *library = m_config ? m_config->mediaLibrary() : nullptr;
    if (mediaId.isEmpty() || !library)
        return {};
    const std::unique_ptr<MediaEntry> entry(library->getMediaEntry(mediaId));
    if (!entry)
        return {};

    HotButtonSource source;
    source.mediaEntryId = mediaId;
    source.kind = entry->mediaType() == MediaEntry::Audio ? HotButtonSource::Audio : HotButtonSource::Video;
    source.imageMode = 1;
    if (const std::unique_ptr<CueSet> cueSet(library->getDefaultCueSet(mediaId)); cueSet)
        source.cueSetId = cueSet->id();
    return addSource(source);
}

void HotButtonData::removeSource(const QString &sourceId)
{
    if (m_sources.removeIf([&sourceId](const HotButtonSource &source) { return source.id == sourceId; }) == 0)
        return;
    if (sourceId == m_audioSourceId) {
        m_audioSourceId.clear();
        const auto next = std::find_if(m_sources.cbegin(), m_sources.cend(), [](const HotButtonSource &source) {
            return source.kind == HotButtonSource::Audio;
        });
        if (next != m_sources.cend())
            m_audioSourceId = next->id;
        emit audioSourceIdChanged();
    }
    emitSourceSignals();
}

bool HotButtonData::removeStreamSources(const QString &streamId)
{
    QStringList ids;
    for (const HotButtonSource &source : std::as_const(m_sources)) {
        if (source.kind == HotButtonSource::Stream && source.streamId == streamId)
            ids << source.id;
    }
    for (const QString &id : std::as_const(ids))
        removeSource(id);
    return !ids.isEmpty();
}

void HotButtonData::moveSource(const QString &sourceId, int delta)
{
    const qsizetype from = sourceIndex(sourceId);
    if (from < 0)
        return;
    const qsizetype to = std::clamp<qsizetype>(from + delta, 0, m_sources.size() - 1);
    if (to == from)
        return;
    m_sources.move(from, to);
    emitSourceSignals();
}

void HotButtonData::setSourceOutputs(const QString &sourceId, const QStringList &targets)
{
    editSource(sourceId, [&targets](HotButtonSource &source) { source.targets = targets; });
}

void HotButtonData::setSourceTempoPercent(const QString &sourceId, int percent)
{
    editSource(sourceId, [percent](HotButtonSource &source) { source.tempoPercent = std::clamp(percent, 50, 200); });
}

void HotButtonData::setSourceFit(const QString &sourceId, int fit)
{
    editSource(sourceId, [fit](HotButtonSource &source) { source.fit = fit >= 0 && fit <= 2 ? fit : 0; });
}

void HotButtonData::setSourceImageMode(const QString &sourceId, int imageMode)
{
    editSource(sourceId, [imageMode](HotButtonSource &source) { source.imageMode = imageMode; });
}

void HotButtonData::setSourceImageDurationMs(const QString &sourceId, int ms)
{
    editSource(sourceId, [ms](HotButtonSource &source) {
        source.imageDurationMs = ms > 0 ? std::optional<int>(ms) : std::nullopt;
    });
}

void HotButtonData::setSourceCueSetId(const QString &sourceId, const QString &cueSetId)
{
    editSource(sourceId, [&cueSetId](HotButtonSource &source) { source.cueSetId = cueSetId; });
}

void HotButtonData::setSourceWholeClipLoop(const QString &sourceId, bool wholeClipLoop)
{
    editSource(sourceId, [wholeClipLoop](HotButtonSource &source) { source.wholeClipLoop = wholeClipLoop; });
}

void HotButtonData::setAudioSourceId(const QString &sourceId)
{
    if (sourceId == m_audioSourceId)
        return;
    m_audioSourceId = sourceId;
    emit audioSourceIdChanged();
    emit tempoPercentChanged();
}

const HotButtonSource *HotButtonData::designatedAudioSource() const
{
    if (m_audioSourceId.isEmpty())
        return nullptr;
    const qsizetype index = sourceIndex(m_audioSourceId);
    return index < 0 ? nullptr : &m_sources.at(index);
}

int HotButtonData::tempoPercent() const
{
    const HotButtonSource *source = designatedAudioSource();
    return source ? source->tempoPercent : 100;
}

void HotButtonData::setTempoPercent(int percent)
{
    const qsizetype index = m_audioSourceId.isEmpty() ? -1 : sourceIndex(m_audioSourceId);
    if (index < 0) {
        // Nothing to change, but the control that asked shows 100 again.
        emit tempoPercentChanged();
        return;
    }
    const int clamped = std::clamp(percent, 50, 200);
    if (m_sources.at(index).tempoPercent == clamped)
        return;
    m_sources[index].tempoPercent = clamped;
    emit tempoPercentChanged();
    emit sourcesChanged();
}

QString HotButtonData::filename() const
{
    const HotButtonSource *source = designatedAudioSource();
    MediaLibraryManager *library = m_config ? m_config->mediaLibrary() : nullptr;
    if (!source || source->mediaEntryId.isEmpty() || !library)
        return {};
    return library->resolveMediaPath(source->mediaEntryId);
}

QString HotButtonData::resolveMediaUri(const QString &mediaId) const
{
    MediaLibraryManager *library = m_config ? m_config->mediaLibrary() : nullptr;
    if (mediaId.isEmpty() || !library)
        return {};
    return library->resolveMediaPath(mediaId);
}

QString HotButtonData::cueSetId() const
{
    const HotButtonSource *source = designatedAudioSource();
    return source ? source->cueSetId : QString();
}

QStringList HotButtonData::targets() const
{
    QStringList result;
    const auto add = [&result](const QString &text) {
        if (!result.contains(text))
            result << text;
    };
    for (const QString &busId : m_busIds)
        add(busId);
    for (const HotButtonSource &source : m_sources) {
        if (source.kind == HotButtonSource::Audio)
            continue;
        for (const QString &target : source.targets)
            add(target);
    }
    return result;
}

QVariantList HotButtonData::audioSourceOptions() const
{
    MediaLibraryManager *library = m_config ? m_config->mediaLibrary() : nullptr;
    QVariantList options;
    for (const HotButtonSource &source : m_sources) {
        QString name = source.mediaEntryId;
        if (library && !source.mediaEntryId.isEmpty()) {
            const std::unique_ptr<MediaEntry> entry(library->getMediaEntry(source.mediaEntryId));
            // A still gives no sound.
            if (entry && entry->mediaType() == MediaEntry::Image)
                continue;
            if (entry)
                name = entry->displayName();
        }
        options << QVariantMap{{QStringLiteral("sourceId"), source.id}, {QStringLiteral("name"), name}};
    }
    return options;
}

QVariantList HotButtonData::mediaItemsVariant() const
{
    QVariantList items;
    for (const HotButtonSource &source : m_sources) {
        if (source.kind != HotButtonSource::Video)
            continue;
        if (source.targets.isEmpty())
            items << videoItem(QString(), source.mediaEntryId);
        for (const QString &target : source.targets)
            items << videoItem(hotbuttons::canvasIdOfKey(target), source.mediaEntryId);
    }
    return items;
}

QVariantMap HotButtonData::mediaItemForOutput(const QString &canvasId) const
{
    for (const HotButtonSource &source : m_sources) {
        if (source.kind != HotButtonSource::Video)
            continue;
        for (const QString &target : source.targets) {
            if (hotbuttons::canvasIdOfKey(target) == canvasId)
                return videoItem(canvasId, source.mediaEntryId);
        }
    }
    return {};
}

bool HotButtonData::hasVideoMedia() const
{
    return std::any_of(m_sources.cbegin(), m_sources.cend(),
                       [](const HotButtonSource &source) { return source.kind == HotButtonSource::Video; });
}

bool HotButtonData::hasLiveStream() const
{
    return std::any_of(m_sources.cbegin(), m_sources.cend(),
                       [](const HotButtonSource &source) { return source.kind == HotButtonSource::Stream; });
}
