#include "tests/src/support/PictureShowSeed.h"

#include "modules/audio/config/AudioConfigManager.h"
#include "modules/audio/models/AudioBusData.h"
#include "modules/hotbuttons/models/HotButtonData.h"
#include "modules/hotbuttons/runtime/HotButton.h"
#include "modules/hotbuttons/runtime/HotButtonManager.h"
#include "modules/library/MediaLibraryManager.h"
#include "modules/library/models/MediaEntry.h"
#include "modules/outputs/config/PhysicalOutputRegistry.h"
#include "modules/video/config/CanvasConfigManager.h"
#include "modules/video/models/CanvasData.h"
#include "modules/video/runtime/CanvasManager.h"
#include "src/InitSequence.h"

#include <memory>

namespace picture_show {

QString addCanvas(InitSequence &root, const QString &name, const QString &screenId)
{
    // Made whole before it is added, so its window opens as it will stay.
    auto *canvas = new CanvasData(&root.canvasConfig());
    canvas->setName(name);
    canvas->setResolution(QSize(1280, 720));
    canvas->setTransitionType(0);
    canvas->setFitMode(programimage::OutputFit::Fit);
    canvas->setShow(true);
    root.canvasConfig().addCanvas(canvas);
    root.canvasConfig().save();
    const QString id = canvas->canvasId();
    if (!screenId.isEmpty()) {
        const QString output = root.physicalOutputs().createDisplayForScreen(screenId, name + QStringLiteral(" screen"));
        if (output.isEmpty() || !root.canvasManager())
            return {};
        // As a change of screens would: the new output learns where its
        // screen is and how large, so the canvas is fitted to it.
        root.refreshDisplayOutputs();
        root.canvasManager()->assignOutput(id, output);
    }
    return id;
}

QString firstBusId(InitSequence &root)
{
    const QList<AudioBusData *> &buses = root.audioConfig().buses();
    return buses.isEmpty() ? QString() : buses.first()->id();
}

bool seedButton(InitSequence &root, int slot, const QString &canvasId, const QString &clipPath, QString *error)
{
    const auto fail = [error](const QString &why) {
        if (error)
            *error = why;
        return false;
    };
    MediaLibraryManager *library = root.mediaLibrary();
    HotButtonManager *manager = root.hotButtonManager();
    if (!library || !manager)
        return fail(QStringLiteral("no library or hot-button manager"));
    QString mediaId = library->importFile(clipPath);
    if (mediaId.isEmpty())
        return fail(QStringLiteral("the clip was not imported"));
    const std::unique_ptr<MediaEntry> entry(library->getMediaEntry(mediaId));
    if (!entry || entry->mediaType() != MediaEntry::Video)
        return fail(QStringLiteral("the clip is not known as a video"));
    HotButton *button = manager->hotButtonList(slot);
    if (!button)
        return fail(QStringLiteral("no hot button %1").arg(slot));
    HotButtonData *data = button->data();
    const QString sourceId = data->addSourceFromMedia(mediaId);
    if (sourceId.isEmpty())
        return fail(QStringLiteral("no source for the clip"));
    data->setSourceOutputs(sourceId, {QStringLiteral("canvas:") + canvasId});
    data->setAudioSourceId(sourceId);
    const QString bus = firstBusId(root);
    if (bus.isEmpty())
        return fail(QStringLiteral("no bus"));
    data->setBusIds({bus});
    if (!data->save())
        return fail(QStringLiteral("the hot button was not saved"));
    return true;
}

QString videoSourceKey(InitSequence &root, int slot)
{
    HotButton *button = root.hotButtonManager() ? root.hotButtonManager()->hotButtonList(slot) : nullptr;
    if (!button)
        return {};
    for (const HotButtonSource &source : button->data()->sources()) {
        if (source.kind == HotButtonSource::Video)
            return QStringLiteral("slot_%1:%2").arg(slot).arg(source.id);
    }
    return {};
}

} // namespace picture_show
