#include "modules/video/runtime/MaterialEscrow.h"

#include <QtQuick/QSGMaterial>

namespace video {

void MaterialEscrow::drain()
{
    QList<std::shared_ptr<QSGMaterial>> taken;
    {
        std::lock_guard lock(mutex);
        taken.swap(materials);
    }
    taken.clear();
}

MaterialEscrowHolder::MaterialEscrowHolder(QObject *window)
    : QObject(window)
    , m_escrow(std::make_shared<MaterialEscrow>())
{
    setObjectName(QString::fromLatin1(kObjectName));
}

} // namespace video
