#pragma once

#include <QHash>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QtQml/qqmlregistration.h>

// The licence notices of every bundled library and font, as the licences
// dialog lists them. The list is exactly what the build put into the
// notices resource; nothing here knows the components.
class ThirdPartyNotices : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON
    Q_PROPERTY(QStringList components READ components CONSTANT)
    Q_PROPERTY(bool available READ available CONSTANT)

public:
    explicit ThirdPartyNotices(QObject *parent = nullptr);
    // Reads the notices from another resource or file instead of the
    // bundled one.
    explicit ThirdPartyNotices(const QString &path, QObject *parent = nullptr);

    QStringList components() const { return m_components; }
    bool available() const { return !m_components.isEmpty(); }

    Q_INVOKABLE QString licenseText(const QString &component) const;
    Q_INVOKABLE QStringList search(const QString &needle) const;

private:
    void load(const QString &path);

    QStringList m_components;
    QHash<QString, QString> m_texts;
};
