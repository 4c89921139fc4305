#pragma once

#include "modules/proofofplay/config/SponsorConfigManager.h"

// qqmlregistration.h alone does not compile the registration macros on Qt 6.4.
#include <QtQml/qqml.h>

class QJSEngine;
class QQmlEngine;

// The composition root's SponsorConfigManager as the singleton SponsorConfig of App.ProofOfPlay. The root
// sets s_instance in its Library step and clears it before the object goes away.
class SponsorConfigForeign
{
    Q_GADGET
    QML_FOREIGN(SponsorConfigManager)
    QML_NAMED_ELEMENT(SponsorConfig)
    QML_SINGLETON

public:
    static SponsorConfigManager *create(QQmlEngine *qmlEngine, QJSEngine *jsEngine);

    static SponsorConfigManager *s_instance;
};
