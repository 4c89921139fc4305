#include "src/notices/ThirdPartyNotices.h"

#include "src/notices/Notices.h"

#include <QFile>
#include <QLoggingCategory>

namespace {

Q_LOGGING_CATEGORY(lcNotices, "hvx.legal.notices")

const QString bundledNotices = QStringLiteral(":/legal/THIRD-PARTY-NOTICES.txt");

} // namespace

ThirdPartyNotices::ThirdPartyNotices(QObject *parent)
    : ThirdPartyNotices(bundledNotices, parent)
{
}

ThirdPartyNotices::ThirdPartyNotices(const QString &path, QObject *parent)
    : QObject(parent)
{
    load(path);
}

void ThirdPartyNotices::load(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly | QIODevice::Text)) {
        qCWarning(lcNotices).noquote()
            << "THIRD-PARTY-NOTICES.txt is missing from the binary's resources;"
            << "the licences dialog will be empty";
        return;
    }
    const auto components = notices::parse(QString::fromUtf8(file.readAll()));
    m_components.reserve(components.size());
    for (const auto &component : components) {
        m_components.append(component.name);
        m_texts.insert(component.name, component.text);
    }
}

QString ThirdPartyNotices::licenseText(const QString &component) const
{
    return m_texts.value(component);
}

QStringList ThirdPartyNotices::search(const QString &needle) const
{
    const QString wanted = needle.trimmed();
    if (wanted.isEmpty())
        return m_components;
    QStringList found;
    for (const auto &name : m_components) {
        if (name.contains(wanted, Qt::CaseInsensitive))
            found.append(name);
    }
    return found;
}
