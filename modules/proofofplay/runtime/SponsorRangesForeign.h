#pragma once

#include "modules/proofofplay/runtime/SponsorRangeManager.h"

// qqmlregistration.h alone does not compile the registration macros on Qt 6.4.
#include <QtQml/qqml.h>

class QJSEngine;
class QQmlEngine;

// The composition root's SponsorRangeManager as the singleton SponsorRanges of App.ProofOfPlay. The root
// sets s_instance in its Library step and clears it before the object goes away.
class SponsorRangesForeign
{
    Q_GADGET
    QML_FOREIGN(SponsorRangeManager)
    QML_NAMED_ELEMENT(SponsorRanges)
    QML_SINGLETON

public:
    static SponsorRangeManager *create(QQmlEngine *qmlEngine, QJSEngine *jsEngine);

    static SponsorRangeManager *s_instance;
};
