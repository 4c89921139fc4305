#pragma once

#include <QJsonObject>
#include <QObject>
#include <QString>

// One page of the hot-button grid. Its id is the page number, counted from
// 1, which fixes the slots it holds; its order is where it shows among the
// page tabs, also counted from 1. GUI thread.
class PageData : public QObject
{
    Q_OBJECT
    Q_PROPERTY(int id READ id CONSTANT)
    Q_PROPERTY(QString name READ name WRITE setName NOTIFY nameChanged)
    Q_PROPERTY(bool visible READ visible WRITE setVisible NOTIFY visibleChanged)
    Q_PROPERTY(int order READ order WRITE setOrder NOTIFY orderChanged)

public:
    // The order starts equal to the id.
    PageData(int id, const QString &name, bool visible, QObject *parent);

    int id() const { return m_id; }
    QString name() const { return m_name; }
    bool visible() const { return m_visible; }
    int order() const { return m_order; }

    // Each stores and announces only a change.
    void setName(const QString &name);
    void setVisible(bool visible);
    void setOrder(int order);

    // All four keys: "id", "name", "visible", "order".
    QJsonObject toJson() const;
    // Always a page, owned by the parent: a missing id is 0, a missing name
    // "Page <id>", a missing order the id; pages are visible unless stored
    // otherwise.
    static PageData *fromJson(const QJsonObject &json, QObject *parent);

signals:
    void nameChanged();
    void visibleChanged();
    void orderChanged();

private:
    const int m_id;
    QString m_name;
    bool m_visible = true;
    int m_order = 0;
};
