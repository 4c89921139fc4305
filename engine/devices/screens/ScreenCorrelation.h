#pragma once

#include "engine/devices/Display.h"

#include <QList>
#include <QPoint>
#include <QString>

#include <vector>

namespace devices {

struct ScreenKey {
    QString matchKey;
    QPoint position;
};

// One display index per key, -1 where none fits. Pairs by native key first,
// then by exact top-left corner; each record is used at most once, in
// provider order.
QList<qint32> correlateScreens(const QList<ScreenKey> &keys, const std::vector<Display> &displays);

} // namespace devices
