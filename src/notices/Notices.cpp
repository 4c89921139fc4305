#include "src/notices/Notices.h"

#include <QHash>
#include <QStringList>

#include <utility>

namespace notices {

namespace {

bool isRule(const QString &line)
{
    static const QString rule(64, QLatin1Char('='));
    return line == rule;
}

class Collector
{
public:
    void close(const QString &name, const QStringList &lines)
    {
        const QString text = lines.join(QLatin1Char('\n')).trimmed();
        if (text.isEmpty())
            return;
        // A repeated component keeps its first place but takes the newer text.
        const auto found = m_index.constFind(name);
        if (found != m_index.constEnd()) {
            m_components[*found].text = text;
            return;
        }
        m_index.insert(name, m_components.size());
        m_components.append({name, text});
    }

    QList<Component> take() { return std::move(m_components); }

private:
    QList<Component> m_components;
    QHash<QString, qsizetype> m_index;
};

} // namespace

QList<Component> parse(const QString &text)
{
    const QStringList lines = text.split(QLatin1Char('\n'));
    Collector collector;
    QString name = QStringLiteral("Overview");
    QStringList section;

    for (qsizetype i = 0; i < lines.size(); ++i) {
        const bool heading = isRule(lines[i]) && i + 2 < lines.size() && isRule(lines[i + 2])
                             && !lines[i + 1].trimmed().isEmpty();
        if (!heading) {
            section.append(lines[i]);
            continue;
        }
        collector.close(name, section);
        name = lines[i + 1].trimmed();
        section.clear();
        i += 2;
    }
    collector.close(name, section);
    return collector.take();
}

} // namespace notices
