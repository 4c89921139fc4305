// The Config step's view of the physical outputs: what claims them, how the
// user interface names and describes each kind, and whether the hardware an
// address names is attached now. Everything here asks the members of later
// steps at call time and answers as for absent hardware while they are null.

#include "src/InitSequence.h"

#include "engine/screens/CanvasMonitor.h"
#include "modules/audio/models/AudioBusData.h"
#include "modules/audio/runtime/AudioManager.h"
#include "modules/core/logging/CoreLogging.h"
#include "modules/outputs/models/PhysicalOutput.h"
#include "modules/video/models/CanvasData.h"

#include <QHash>
#include <QScreen>

#include <algorithm>

namespace {

// The names of the canvases, then of the buses, with a leg to the output
// that the test accepts, once per matching leg.
QStringList namesDeclaringOutput(const QList<CanvasData *> &canvases, const QList<AudioBusData *> &buses,
                                 const QString &outputId, const std::function<bool(const Leg &)> &legTest)
{
    QStringList names;
    for (const CanvasData *canvas : canvases) {
        for (const Leg &leg : canvas->legs()) {
            if (leg.physicalOutputId == outputId && legTest(leg))
                names.append(canvas->name());
        }
    }
    for (const AudioBusData *bus : buses) {
        for (const Leg &leg : bus->legs()) {
            if (leg.physicalOutputId == outputId && legTest(leg))
                names.append(bus->name());
        }
    }
    return names;
}

} // namespace

QString InitSequence::fitWord(int fitMode)
{
    switch (fitMode) {
    case 0:
        return tr("Native");
    case 1:
        return tr("Fit");
    case 2:
        return tr("Fill");
    default:
        return {};
    }
}

void InitSequence::installOutputProbes()
{
    // Canvas legs come first in every answer.
    m_physicalOutputs.setEnabledClaimProbe([this](const QString &outputId) {
        return namesDeclaringOutput(m_canvasConfig.canvases(), m_audioConfig.buses(), outputId,
                                    [](const Leg &leg) { return leg.enabled; });
    });
    m_physicalOutputs.setHolderProbe([this](const QString &outputId) {
        return namesDeclaringOutput(m_canvasConfig.canvases(), m_audioConfig.buses(), outputId,
                                    [](const Leg &) { return true; });
    });
    m_physicalOutputs.setConnectionProbe([this](const QString &outputId) {
        QStringList connections;
        for (const CanvasData *canvas : m_canvasConfig.canvases()) {
            for (const Leg &leg : canvas->legs()) {
                if (leg.physicalOutputId == outputId && leg.enabled)
                    connections.append(tr("%1 \u00b7 %2").arg(canvas->name(), fitWord(leg.fitMode)));
            }
        }
        return connections + namesDeclaringOutput({}, m_audioConfig.buses(), outputId,
                                                  [](const Leg &leg) { return leg.enabled; });
    });
    m_physicalOutputs.setAddressedProbe([this](PhysicalOutput &output) {
        switch (output.kind()) {
        case OutputKind::Display:
        case OutputKind::Surface:
            // Screens are known only through the canvas monitor, which the
            // Video step makes; its display refresh fills them in then.
            return;
        case OutputKind::AudioDevice:
            if (m_audioManager)
                output.present = attachedNow(output.kind(), output.address);
            return;
        case OutputKind::NdiSender:
            return;
        }
    });
}

void InitSequence::registerOutputKinds()
{
    const auto screenName = [this](const PhysicalOutput &output) { return screenNameFor(output.address); };
    // The canvas manager reports the health of screen legs once it exists.
    const auto noHealth = [](const QString &) { return QVariantMap(); };
    m_outputKinds.registerKind(OutputKind::Display,
                               {tr("Display"), tr("Attached"), tr("Not attached"), screenName, noHealth});
    m_outputKinds.registerKind(OutputKind::Surface,
                               {tr("LED surface"), tr("Attached"), tr("Not attached"), screenName, noHealth});
    // The leg runtime manager reports the health of NDI legs once it exists.
    m_outputKinds.registerKind(OutputKind::NdiSender,
                               {tr("NDI sender"), tr("Publishing"), tr("Not publishing"),
                                [](const PhysicalOutput &) { return tr("Network (NDI)"); }, noHealth});
    m_outputKinds.registerKind(
        OutputKind::AudioDevice,
        {tr("Audio device"), tr("Available"), tr("Not available"),
         [this](const PhysicalOutput &output) { return audioDeviceNameFor(output.address); },
         [this](const QString &outputId) { return m_audioManager ? m_audioManager->legHealth(outputId) : QVariantMap(); }});
}

QString InitSequence::screenNameFor(const QString &address) const
{
    // No canvas monitor lists screens before the Video step has one.
    Q_UNUSED(address);
    return {};
}

QString InitSequence::audioDeviceNameFor(const QString &address) const
{
    const qsizetype hash = address.lastIndexOf(QLatin1Char('#'));
    if (hash <= 0)
        return {};
    const QString deviceId = address.left(hash);
    bool ok = false;
    const int pair = address.mid(hash + 1).toInt(&ok);
    if (!ok || pair <= 0)
        return {};
    QString name;
    if (m_audioManager) {
        const qsizetype index = m_audioManager->deviceIds().indexOf(deviceId);
        const QStringList names = m_audioManager->deviceNames();
        if (index >= 0 && index < names.size())
            name = names.at(index);
    }
    if (name.isEmpty())
        name = deviceId;
    // In 64 bits: twice the largest pair is no int.
    const qint64 second = 2 * qint64{pair};
    return tr("%1 — channels %2/%3").arg(name, QString::number(second - 1), QString::number(second));
}

bool InitSequence::attachedNow(OutputKind kind, const QString &address) const
{
    if (address.isEmpty())
        return false;
    if (kind == OutputKind::AudioDevice) {
        const std::optional<AudioDeviceTarget> target = AudioBusData::parseDeviceAddress(address);
        return m_audioManager && target && m_audioManager->deviceIds().contains(target->deviceId);
    }
    // Without a canvas monitor no screen counts as attached.
    if (!m_canvasMonitor)
        return false;
    const QList<engine::CanvasMonitor::Labelled> screens = m_canvasMonitor->availableScreens();
    return std::any_of(screens.cbegin(), screens.cend(),
                       [&address](const engine::CanvasMonitor::Labelled &screen) { return screen.id == address; });
}

void InitSequence::refreshDisplayOutputs()
{
    if (!m_canvasMonitor)
        return;
    QHash<QString, QSize> screenSizes;
    for (const engine::CanvasMonitor::Labelled &screen : m_canvasMonitor->availableScreens()) {
        if (!screen.id.isEmpty() && !screenSizes.contains(screen.id))
            screenSizes.insert(screen.id, screen.size);
    }

    QStringList ids;
    for (const auto &output : m_physicalOutputs.outputs()) {
        if (output->kind() == OutputKind::Display || output->kind() == OutputKind::Surface)
            ids.append(output->outputId);
    }

    static const QStringList screenPrefixes = {QStringLiteral("uuid:"), QStringLiteral("edid:"),
                                               QStringLiteral("wdp:"), QStringLiteral("qt:")};
    for (const QString &id : std::as_const(ids)) {
        const PhysicalOutput *output = m_physicalOutputs.output(id);
        if (!output)
            continue;
        QString address = output->address;
        const bool screenIdentity = std::any_of(screenPrefixes.cbegin(), screenPrefixes.cend(),
                                                [&id](const QString &prefix) { return id.startsWith(prefix); });
        if (address.isEmpty() && screenIdentity && m_physicalOutputs.setScreenAddress(id, id)) {
            qCInfo(svlCoreConfig) << "Adopted display id" << id << "as its own screen address";
            address = id;
        }
        const bool present = !address.isEmpty() && screenSizes.contains(address);
        if (present) {
            const QScreen *screen = m_canvasMonitor->resolveScreen(address, QPoint(0, 0));
            const QPoint position = screen ? screen->geometry().topLeft() : QPoint(0, 0);
            const QSize size = screenSizes.value(address);
            std::optional<QSize> nativeSize;
            if (size.width() >= 1 && size.height() >= 1)
                nativeSize = size;
            m_physicalOutputs.setDisplayHardwareFacts(id, nativeSize, position);
        }
        m_physicalOutputs.setPresent(id, present);
    }
}
