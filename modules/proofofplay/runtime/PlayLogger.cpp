#include "modules/proofofplay/runtime/PlayLogger.h"

PlayLogger::PlayLogger(QObject *parent)
    : QObject(parent)
{
}
