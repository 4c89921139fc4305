#include "engine/devices/screens/ScreenCorrelation.h"

namespace devices {

QList<qint32> correlateScreens(const QList<ScreenKey> &keys, const std::vector<Display> &displays)
{
    QList<qint32> paired(keys.size(), -1);
    std::vector<bool> used(displays.size(), false);

    for (qsizetype i = 0; i < keys.size(); ++i) {
        if (keys[i].matchKey.isEmpty())
            continue;
        const std::string key = keys[i].matchKey.toStdString();
        for (std::size_t j = 0; j < displays.size(); ++j) {
            if (used[j] || displays[j].matchKey.empty() || displays[j].matchKey != key)
                continue;
            paired[i] = static_cast<qint32>(j);
            used[j] = true;
            break;
        }
    }

    for (qsizetype i = 0; i < keys.size(); ++i) {
        if (paired[i] >= 0)
            continue;
        for (std::size_t j = 0; j < displays.size(); ++j) {
            if (used[j] || displays[j].x != keys[i].position.x() || displays[j].y != keys[i].position.y())
                continue;
            paired[i] = static_cast<qint32>(j);
            used[j] = true;
            break;
        }
    }
    return paired;
}

} // namespace devices
