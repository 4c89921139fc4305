#include "modules/hotbuttons/models/PageData.h"

PageData::PageData(int id, const QString &name, bool visible, QObject *parent)
    : QObject(parent)
    , m_id(id)
    , m_name(name)
    , m_visible(visible)
    , m_order(id)
{
}

void PageData::setName(const QString &name)
{
    if (name == m_name)
        return;
    m_name = name;
    emit nameChanged();
}

void PageData::setVisible(bool visible)
{
    if (visible == m_visible)
        return;
    m_visible = visible;
    emit visibleChanged();
}

void PageData::setOrder(int order)
{
    if (order == m_order)
        return;
    m_order = order;
    emit orderChanged();
}

QJsonObject PageData::toJson() const
{
    return {
        {QStringLiteral("id"), m_id},
        {QStringLiteral("name"), m_name},
        {QStringLiteral("visible"), m_visible},
        {QStringLiteral("order"), m_order},
    };
}

PageData *PageData::fromJson(const QJsonObject &json, QObject *parent)
{
    const int id = json.value(QLatin1String("id")).toInt(0);
    auto *page = new PageData(id, json.value(QLatin1String("name")).toString(QStringLiteral("Page %1").arg(id)),
                              json.value(QLatin1String("visible")).toBool(true), parent);
    page->setOrder(json.value(QLatin1String("order")).toInt(id));
    return page;
}
