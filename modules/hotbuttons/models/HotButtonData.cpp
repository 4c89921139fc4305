#include "modules/hotbuttons/models/HotButtonData.h"

#include "modules/audio/config/AudioConfigManager.h"
#include "modules/core/persistence/Stores.h"
#include "modules/hotbuttons/config/HotButtonConfigManager.h"
#include "modules/hotbuttons/config/HotButtonLogging.h"
#include "modules/hotbuttons/config/HotButtonRepository.h"

#include <QJsonArray>

#include <algorithm>

namespace {

const QString kDefaultColor = QStringLiteral("#063e67");

bool isValidDirective(const QVariantMap &directive)
{
    const bool overlay = !directive.value(QStringLiteral("overlayId")).toString().isEmpty();
    const bool group = !directive.value(QStringLiteral("groupId")).toString().isEmpty();
    if (overlay == group)
        return false;
    // Hide groups only ever hide.
    return overlay || directive.value(QStringLiteral("action")).toInt() == 1;
}

QStringList textsOf(const QJsonArray &array)
{
    QStringList texts;
    for (const QJsonValue &value : array)
        texts << value.toString();
    return texts;
}

// The stores when both connections are open, else null.
const Stores *availableStores(const HotButtonConfigManager *config)
{
    const Stores *stores = config ? config->stores() : nullptr;
    if (!stores || !stores->arena.isOpen() || !stores->director.isOpen())
        return nullptr;
    return stores;
}

} // namespace

HotButtonData::HotButtonData(HotButtonConfigManager *config, int slotId, QObject *parent)
    : QObject(parent)
    , m_config(config)
    , m_slotId(slotId)
{
    connect(this, &HotButtonData::sourcesChanged, this, &HotButtonData::triggersChanged);
}

HotButtonData::~HotButtonData() = default;

HotButtonData *HotButtonData::fromJson(const QJsonObject &json, HotButtonConfigManager *config,
                                       AudioConfigManager *audioConfig, QObject *parent)
{
    auto *data = new HotButtonData(config, json.value(QLatin1String("slotId")).toInt(0), parent);
    const auto text = [&json](const char *key, const QString &fallback = QString()) {
        return json.value(QLatin1String(key)).toString(fallback);
    };
    const auto flag = [&json](const char *key, bool fallback) {
        return json.value(QLatin1String(key)).toBool(fallback);
    };
    data->setDesc(text("desc"));
    data->setColor(text("color", kDefaultColor));
    data->setFadeOut(flag("fadeOut", true));
    data->setFadeOthers(flag("fadeOthers", false));
    data->setLetFade(flag("letFade", false));
    data->setStopOnTakeover(flag("stopOnTakeover", false));
    data->setLevelOffsetDb(json.value(QLatin1String("levelOffsetDb")).toDouble(0.0));
    data->setFontSize(json.value(QLatin1String("fontSize")).toInt(12));
    data->setFontColor(text("fontColor", QStringLiteral("#ffffff")));

    QStringList busIds = textsOf(json.value(QLatin1String("mixerIds")).toArray());
    if (busIds.isEmpty() && audioConfig && !audioConfig->buses().isEmpty())
        busIds << audioConfig->buses().first()->id();
    data->setBusIds(busIds);

    data->setType(json.value(QLatin1String("type")).toInt(0));
    data->setSources(HotButtonSource::listFromJson(json.value(QLatin1String("sources")).toArray()));
    data->setAudioSourceId(text("audioSourceId"));
    data->setOverlayDirectives(json.value(QLatin1String("overlayDirectives")).toArray().toVariantList());
    QList<HotButtonTrigger> triggers;
    for (const QJsonValue &trigger : json.value(QLatin1String("triggers")).toArray())
        triggers << HotButtonTrigger::fromJson(trigger.toObject());
    data->setTriggers(triggers);
    return data;
}

QMap<int, HotButtonData *> HotButtonData::loadSlots(HotButtonConfigManager *config, AudioConfigManager *audioConfig,
                                                    QObject *parent)
{
    QMap<int, HotButtonData *> loaded;
    const Stores *stores = availableStores(config);
    if (!stores) {
        qCWarning(svlSlotsData) << "Stores not available for loading hot buttons";
        return loaded;
    }
    const QList<QJsonObject> buttons = HotButtonRepository(stores->arena, stores->sectionRoles, nullptr).loadButtons();
    for (const QJsonObject &button : buttons) {
        HotButtonData *data = fromJson(button, config, audioConfig, parent);
        // A later row of the same slot wins; the earlier object goes.
        if (HotButtonData *earlier = loaded.value(data->hotButtonId()))
            delete earlier;
        loaded.insert(data->hotButtonId(), data);
    }
    qCInfo(svlSlotsData) << "Loaded" << loaded.size() << "hot buttons from arena.db";
    return loaded;
}

QJsonObject HotButtonData::toJson() const
{
    QJsonObject json{
        {QStringLiteral("slotId"), m_slotId},
        {QStringLiteral("desc"), m_desc},
        {QStringLiteral("color"), m_color},
        {QStringLiteral("fadeOut"), m_fadeOut},
        {QStringLiteral("fadeOthers"), m_fadeOthers},
        {QStringLiteral("letFade"), m_letFade},
        {QStringLiteral("stopOnTakeover"), m_stopOnTakeover},
        {QStringLiteral("levelOffsetDb"), m_levelOffsetDb},
        {QStringLiteral("fontSize"), m_fontSize},
        {QStringLiteral("fontColor"), m_fontColor},
        {QStringLiteral("mixerIds"), QJsonArray::fromStringList(m_busIds)},
        {QStringLiteral("type"), m_type},
        {QStringLiteral("sources"), HotButtonSource::listToJson(m_sources)},
        {QStringLiteral("audioSourceId"), m_audioSourceId},
        {QStringLiteral("overlayDirectives"), QJsonArray::fromVariantList(m_overlayDirectives)},
    };
    if (!m_triggers.isEmpty()) {
        QJsonArray triggers;
        for (const HotButtonTrigger &trigger : m_triggers)
            triggers.append(trigger.toJson());
        json.insert(QStringLiteral("triggers"), triggers);
    }
    return json;
}

void HotButtonData::copyFrom(const HotButtonData *other)
{
    if (!other || other == this)
        return;
    setDesc(other->desc());
    setColor(other->color());
    setFadeOut(other->fadeOut());
    setFadeOthers(other->fadeOthers());
    setLetFade(other->letFade());
    setStopOnTakeover(other->stopOnTakeover());
    setFontSize(other->fontSize());
    setFontColor(other->fontColor());
    setBusIds(other->busIds());
    setType(other->type());
    setSources(other->sources());
    setAudioSourceId(other->audioSourceId());
    setOverlayDirectives(other->overlayDirectives());
    setTriggers(other->triggers());
    setLevelOffsetDb(other->levelOffsetDb());
}

HotButtonData *HotButtonData::clone(QObject *parent) const
{
    auto *copy = new HotButtonData(m_config, m_slotId, parent);
    copy->copyFrom(this);
    return copy;
}

bool HotButtonData::save()
{
    return persist();
}

bool HotButtonData::save(const HotButtonData *hotButton)
{
    if (!hotButton)
        return false;
    qCDebug(svlSlotsData) << "Saving hot button data for hot button id:" << hotButton->hotButtonId()
                          << "with buses:" << hotButton->busIds();
    copyFrom(hotButton);
    return persist();
}

bool HotButtonData::persist()
{
    const Stores *stores = availableStores(m_config);
    if (!stores)
        return false;
    return HotButtonRepository(stores->arena, stores->sectionRoles, nullptr).saveButton(toJson());
}

HotButtonConfigManager *HotButtonData::config() const
{
    return m_config;
}

QString HotButtonData::color() const
{
    return m_color.isEmpty() ? kDefaultColor : m_color;
}

void HotButtonData::setDesc(const QString &desc)
{
    if (desc == m_desc)
        return;
    m_desc = desc;
    emit descChanged();
}

void HotButtonData::setColor(const QString &color)
{
    if (color == m_color)
        return;
    m_color = color;
    emit colorChanged();
}

void HotButtonData::setFadeOut(bool fadeOut)
{
    if (fadeOut == m_fadeOut)
        return;
    m_fadeOut = fadeOut;
    emit fadeOutChanged();
}

void HotButtonData::setFadeOthers(bool fadeOthers)
{
    if (fadeOthers == m_fadeOthers)
        return;
    m_fadeOthers = fadeOthers;
    emit fadeOthersChanged();
}

void HotButtonData::setLetFade(bool letFade)
{
    if (letFade == m_letFade)
        return;
    m_letFade = letFade;
    emit letFadeChanged();
}

void HotButtonData::setStopOnTakeover(bool stopOnTakeover)
{
    if (stopOnTakeover == m_stopOnTakeover)
        return;
    m_stopOnTakeover = stopOnTakeover;
    emit stopOnTakeoverChanged();
}

void HotButtonData::setLevelOffsetDb(double levelOffsetDb)
{
    const double clamped = std::clamp(levelOffsetDb, -kMaxLevelOffsetDb, kMaxLevelOffsetDb);
    if (clamped == m_levelOffsetDb)
        return;
    m_levelOffsetDb = clamped;
    emit levelOffsetDbChanged();
}

void HotButtonData::setFontSize(int fontSize)
{
    if (fontSize == m_fontSize)
        return;
    m_fontSize = fontSize;
    emit fontSizeChanged();
}

void HotButtonData::setFontColor(const QString &fontColor)
{
    if (fontColor == m_fontColor)
        return;
    m_fontColor = fontColor;
    emit fontColorChanged();
}

void HotButtonData::setBusIds(const QStringList &busIds)
{
    if (busIds == m_busIds)
        return;
    m_busIds = busIds;
    emit busIdsChanged();
}

void HotButtonData::setType(int type)
{
    if (type == m_type)
        return;
    m_type = type;
    emit typeChanged();
}

bool HotButtonData::isAssigned() const
{
    return !m_sources.isEmpty() || !m_desc.isEmpty() || !m_triggers.isEmpty();
}

ctl::ReactionPolicy HotButtonData::reactionPolicy() const
{
    ctl::ReactionPolicy policy;
    policy.busMode = 1;
    policy.onRevoke = ctl::ReactionPolicy::Stop;
    policy.cutOut = 1;
    policy.fadeOutMs = 0;
    return policy;
}

void HotButtonData::setOverlayDirectives(const QVariantList &directives)
{
    QVariantList kept;
    for (const QVariant &directive : directives) {
        if (isValidDirective(directive.toMap()))
            kept << directive;
    }
    if (kept == m_overlayDirectives)
        return;
    m_overlayDirectives = kept;
    emit overlayDirectivesChanged();
}

void HotButtonData::addOverlayDirective(const QString &overlayId, int action)
{
    if (overlayId.isEmpty())
        return;
    m_overlayDirectives << QVariantMap{{QStringLiteral("overlayId"), overlayId}, {QStringLiteral("action"), action}};
    emit overlayDirectivesChanged();
}

void HotButtonData::addHideGroupDirective(const QString &groupId)
{
    if (groupId.isEmpty())
        return;
    m_overlayDirectives << QVariantMap{{QStringLiteral("groupId"), groupId}, {QStringLiteral("action"), 1}};
    emit overlayDirectivesChanged();
}

void HotButtonData::dropHideGroup(const QString &groupId)
{
    QVariantList kept;
    for (const QVariant &directive : std::as_const(m_overlayDirectives)) {
        if (directive.toMap().value(QStringLiteral("groupId")).toString() != groupId)
            kept << directive;
    }
    setOverlayDirectives(kept);
}
