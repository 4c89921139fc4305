#pragma once

#include "engine/ctl/ReactionPolicy.h"
#include "modules/hotbuttons/models/HotButtonTrigger.h"
#include "modules/hotbuttons/runtime/HotButtonSource.h"

#include <QJsonObject>
#include <QList>
#include <QMap>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QVariantList>
#include <QVariantMap>

class AudioConfigManager;
class HotButtonConfigManager;

// The stored settings of one hot-button slot: label and colours, fades and
// takeover, level, buses, sources, overlay directives and triggers, with one
// JSON form that the repository maps to the tables and that copy and paste
// and the imports use unchanged. GUI thread.
//
// Edits change memory only and announce themselves; nothing reaches the
// store until save() or persist(). The stores, the media library and the
// buses are reached through the grid configuration, which may be null.
//
// Sources: at most one source, the designated audio source (audioSourceId),
// gives the button its sound; an empty or dangling audioSourceId leaves the
// button silent. Every change of the source list announces sourcesChanged,
// mediaItemsChanged and tempoPercentChanged in that order, and each
// sourcesChanged also announces triggersChanged, so triggersOnly follows the
// sources.
class HotButtonData : public QObject
{
    Q_OBJECT
    Q_PROPERTY(int hotButtonId READ hotButtonId CONSTANT)
    Q_PROPERTY(QString desc READ desc WRITE setDesc NOTIFY descChanged)
    Q_PROPERTY(QString color READ color WRITE setColor NOTIFY colorChanged)
    Q_PROPERTY(bool fadeOut READ fadeOut WRITE setFadeOut NOTIFY fadeOutChanged)
    Q_PROPERTY(bool fadeOthers READ fadeOthers WRITE setFadeOthers NOTIFY fadeOthersChanged)
    Q_PROPERTY(bool letFade READ letFade WRITE setLetFade NOTIFY letFadeChanged)
    Q_PROPERTY(bool stopOnTakeover READ stopOnTakeover WRITE setStopOnTakeover NOTIFY stopOnTakeoverChanged)
    Q_PROPERTY(double levelOffsetDb READ levelOffsetDb WRITE setLevelOffsetDb NOTIFY levelOffsetDbChanged)
    Q_PROPERTY(double levelLufs READ levelLufs NOTIFY levelOffsetDbChanged)
    Q_PROPERTY(int tempoPercent READ tempoPercent WRITE setTempoPercent NOTIFY tempoPercentChanged)
    Q_PROPERTY(int fontSize READ fontSize WRITE setFontSize NOTIFY fontSizeChanged)
    Q_PROPERTY(QString fontColor READ fontColor WRITE setFontColor NOTIFY fontColorChanged)
    Q_PROPERTY(QStringList busIds READ busIds WRITE setBusIds NOTIFY busIdsChanged)
    Q_PROPERTY(int type READ type WRITE setType NOTIFY typeChanged)
    Q_PROPERTY(QVariantList mediaItemsVariant READ mediaItemsVariant NOTIFY mediaItemsChanged)
    Q_PROPERTY(bool hasVideoMedia READ hasVideoMedia NOTIFY mediaItemsChanged)
    Q_PROPERTY(bool hasLiveStream READ hasLiveStream NOTIFY mediaItemsChanged)
    Q_PROPERTY(QString audioSourceId READ audioSourceId WRITE setAudioSourceId NOTIFY audioSourceIdChanged)
    Q_PROPERTY(QVariantList overlayDirectives READ overlayDirectives NOTIFY overlayDirectivesChanged)
    Q_PROPERTY(bool hasTriggers READ hasTriggers NOTIFY triggersChanged)
    Q_PROPERTY(bool triggersOnly READ triggersOnly NOTIFY triggersChanged)

public:
    static constexpr double kMaxLevelOffsetDb = 12.0;

    // An empty slot: fades on, no sources, no buses, no triggers.
    HotButtonData(HotButtonConfigManager *config, int slotId, QObject *parent);
    ~HotButtonData() override;

    // A button from its JSON form, owned by the parent. A button without
    // buses gets the first bus of the audio configuration, when one is given
    // and has buses.
    static HotButtonData *fromJson(const QJsonObject &json, HotButtonConfigManager *config,
                                   AudioConfigManager *audioConfig, QObject *parent);
    // Every stored button by slot; empty (with a warning) while the stores
    // are not available.
    static QMap<int, HotButtonData *> loadSlots(HotButtonConfigManager *config, AudioConfigManager *audioConfig,
                                                QObject *parent);
    QJsonObject toJson() const;

    // Every setting of the other button except its slot.
    void copyFrom(const HotButtonData *other);
    Q_INVOKABLE HotButtonData *clone(QObject *parent = nullptr) const;
    Q_INVOKABLE bool save();
    // Takes the other button's settings, then saves.
    Q_INVOKABLE bool save(const HotButtonData *hotButton);
    // False, saving nothing, while the stores are not available.
    bool persist();

    HotButtonConfigManager *config() const;
    int hotButtonId() const { return m_slotId; }
    QString desc() const { return m_desc; }
    // "#063e67" while no colour is stored.
    QString color() const;
    bool fadeOut() const { return m_fadeOut; }
    bool fadeOthers() const { return m_fadeOthers; }
    bool letFade() const { return m_letFade; }
    bool stopOnTakeover() const { return m_stopOnTakeover; }
    double levelOffsetDb() const { return m_levelOffsetDb; }
    // Target loudness: the offset against -16 LUFS.
    double levelLufs() const { return m_levelOffsetDb - 16.0; }
    int fontSize() const { return m_fontSize; }
    QString fontColor() const { return m_fontColor; }
    QStringList busIds() const { return m_busIds; }
    int type() const { return m_type; }

    // Each stores and announces only a change.
    void setDesc(const QString &desc);
    void setColor(const QString &color);
    void setFadeOut(bool fadeOut);
    void setFadeOthers(bool fadeOthers);
    void setLetFade(bool letFade);
    void setStopOnTakeover(bool stopOnTakeover);
    // Kept within -12 to 12 dB.
    void setLevelOffsetDb(double levelOffsetDb);
    void setFontSize(int fontSize);
    void setFontColor(const QString &fontColor);
    // Taken as given, without looking the buses up.
    void setBusIds(const QStringList &busIds);
    void setType(int type);

    // A source, a label or a trigger.
    Q_INVOKABLE bool isAssigned() const;
    // What every claim of a hot button carries.
    ctl::ReactionPolicy reactionPolicy() const;

    // Overlay directives: maps with "overlayId" or "groupId" and "action"
    // (0 shows, 1 hides). Only valid ones are kept: exactly one of the two
    // ids set, and a hide group only ever hidden.
    QVariantList overlayDirectives() const { return m_overlayDirectives; }
    Q_INVOKABLE void setOverlayDirectives(const QVariantList &directives);
    Q_INVOKABLE void addOverlayDirective(const QString &overlayId, int action);
    Q_INVOKABLE void addHideGroupDirective(const QString &groupId);
    void dropHideGroup(const QString &groupId);

    // Triggers, in firing order within each moment.
    QList<HotButtonTrigger> triggers() const { return m_triggers; }
    void setTriggers(const QList<HotButtonTrigger> &triggers);
    QList<HotButtonTrigger> triggersAt(HotButtonTrigger::FireAt fireAt) const;
    bool hasTriggers() const { return !m_triggers.isEmpty(); }
    // Triggers but no source: a press only fires them.
    bool triggersOnly() const { return m_sources.isEmpty() && !m_triggers.isEmpty(); }
    // Returns the new trigger's id.
    Q_INVOKABLE QString addTrigger(int fireAt);
    Q_INVOKABLE void removeTrigger(const QString &id);
    // Moves past delta triggers of the same moment, passing over the others.
    Q_INVOKABLE void moveTrigger(const QString &id, int delta);
    // A new action clears the parameters.
    Q_INVOKABLE void setTriggerAction(const QString &id, const QString &actionId);
    Q_INVOKABLE void setTriggerParams(const QString &id, const QVariantMap &params);
    // Another moment moves the trigger to the end of the list.
    Q_INVOKABLE void setTriggerFireAt(const QString &id, int fireAt);

    // Sources.
    QList<HotButtonSource> sources() const { return m_sources; }
    // Replaced without comparing.
    void setSources(const QList<HotButtonSource> &sources);
    // Appends a copy and returns its id: a new one when the copy has none or
    // one the button already uses. A first audio source becomes the
    // designated one; a button that then has no bus plays on the first bus
    // of the audio configuration.
    QString addSource(const HotButtonSource &source);
    // A source for a library entry; empty when there is no library or it
    // does not know the entry.
    Q_INVOKABLE QString addSourceFromMedia(const QString &mediaId);
    // Removing the designated source designates the next audio source.
    Q_INVOKABLE void removeSource(const QString &sourceId);
    bool removeStreamSources(const QString &streamId);
    Q_INVOKABLE void moveSource(const QString &sourceId, int delta);
    Q_INVOKABLE void setSourceOutputs(const QString &sourceId, const QStringList &targets);
    Q_INVOKABLE void setSourceTempoPercent(const QString &sourceId, int percent);
    Q_INVOKABLE void setSourceFit(const QString &sourceId, int fit);
    Q_INVOKABLE void setSourceImageMode(const QString &sourceId, int imageMode);
    Q_INVOKABLE void setSourceImageDurationMs(const QString &sourceId, int ms);
    Q_INVOKABLE void setSourceCueSetId(const QString &sourceId, const QString &cueSetId);
    Q_INVOKABLE void setSourceWholeClipLoop(const QString &sourceId, bool wholeClipLoop);

    QString audioSourceId() const { return m_audioSourceId; }
    // Not checked against the sources.
    void setAudioSourceId(const QString &sourceId);
    // Null when the button is silent. Valid until the sources change.
    const HotButtonSource *designatedAudioSource() const;
    // The designated audio source's tempo; 100 for a silent button.
    int tempoPercent() const;
    void setTempoPercent(int percent);
    // The play path of the designated audio source's media, or empty.
    QString filename() const;
    Q_INVOKABLE QString resolveMediaUri(const QString &mediaId) const;
    QString cueSetId() const;
    // The bus ids, then the targets of the video and stream sources, each
    // once.
    QStringList targets() const;
    // {"sourceId", "name"} per source that could give the sound (images
    // left out).
    Q_INVOKABLE QVariantList audioSourceOptions() const;
    // {"canvasId", "outputType", "mediaEntryId"} per target of each video
    // source.
    QVariantList mediaItemsVariant() const;
    Q_INVOKABLE QVariantMap mediaItemForOutput(const QString &canvasId) const;
    bool hasVideoMedia() const;
    bool hasLiveStream() const;

signals:
    void descChanged();
    void colorChanged();
    void fadeOutChanged();
    void fadeOthersChanged();
    void letFadeChanged();
    void stopOnTakeoverChanged();
    void levelOffsetDbChanged();
    void tempoPercentChanged();
    void fontSizeChanged();
    void fontColorChanged();
    void busIdsChanged();
    void typeChanged();
    void mediaItemsChanged();
    void sourcesChanged();
    void audioSourceIdChanged();
    void overlayDirectivesChanged();
    void triggersChanged();

private:
    void emitSourceSignals();
    qsizetype sourceIndex(const QString &sourceId) const;
    qsizetype triggerIndex(const QString &id) const;
    // Runs the edit on the source with that id and announces it; nothing for
    // an unknown id.
    template <typename Edit>
    void editSource(const QString &sourceId, Edit edit);

    QPointer<HotButtonConfigManager> m_config;
    const int m_slotId;
    QString m_desc;
    QString m_color;
    bool m_fadeOut = true;
    bool m_fadeOthers = true;
    bool m_letFade = true;
    bool m_stopOnTakeover = false;
    double m_levelOffsetDb = 0.0;
    int m_fontSize = 0;
    QString m_fontColor;
    QStringList m_busIds;
    int m_type = 0;
    QList<HotButtonSource> m_sources;
    QString m_audioSourceId;
    QVariantList m_overlayDirectives;
    QList<HotButtonTrigger> m_triggers;
};
