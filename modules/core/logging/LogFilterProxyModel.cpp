#include "modules/core/logging/LogFilterProxyModel.h"

#include "modules/core/crash/HardwareProfile.h"
#include "modules/core/logging/EntryCountText.h"
#include "modules/core/logging/LoggingModel.h"
#include "modules/core/logging/SystemLine.h"

#include <QClipboard>
#include <QCoreApplication>
#include <QGuiApplication>
#include <QSysInfo>

#include <algorithm>

namespace {

// Adds the non-empty value to seen; true when it was new.
bool remember(QSet<QString> &seen, const QString &value)
{
    if (value.isEmpty() || seen.contains(value))
        return false;
    seen.insert(value);
    return true;
}

QStringList sortedList(const QSet<QString> &values)
{
    QStringList list(values.cbegin(), values.cend());
    std::sort(list.begin(), list.end());
    return list;
}

} // namespace

LogFilterProxyModel::LogFilterProxyModel(QObject *parent)
    : QSortFilterProxyModel(parent)
    , m_countText(entryCountText(0))
{
    connect(this, &QAbstractItemModel::rowsInserted, this, &LogFilterProxyModel::refreshDerived);
    connect(this, &QAbstractItemModel::rowsRemoved, this, &LogFilterProxyModel::refreshDerived);
    connect(this, &QAbstractItemModel::modelReset, this, &LogFilterProxyModel::refreshDerived);
    connect(this, &QAbstractItemModel::layoutChanged, this, &LogFilterProxyModel::refreshDerived);
    // With lessThan() this puts the newest row first and keeps new rows on top.
    sort(0, Qt::AscendingOrder);
}

void LogFilterProxyModel::setFilterLevel(const QStringList &levels)
{
    if (levels == m_filterLevel)
        return;
    m_filterLevel = levels;
    invalidateFilter();
    emit filterLevelChanged();
    refreshDerived();
}

void LogFilterProxyModel::setFilterModule(const QStringList &modules)
{
    if (modules == m_filterModule)
        return;
    m_filterModule = modules;
    invalidateFilter();
    emit filterModuleChanged();
    refreshDerived();
}

void LogFilterProxyModel::setFilterCategory(const QStringList &categories)
{
    if (categories == m_filterCategory)
        return;
    m_filterCategory = categories;
    invalidateFilter();
    emit filterCategoryChanged();
    refreshDerived();
}

void LogFilterProxyModel::setFilterContext(const QString &context)
{
    if (context == m_filterContext)
        return;
    m_filterContext = context;
    invalidateFilter();
    emit filterContextChanged();
    refreshDerived();
}

void LogFilterProxyModel::setFilterText(const QString &text)
{
    if (text == m_filterText)
        return;
    m_filterText = text;
    invalidateFilter();
    emit filterTextChanged();
    refreshDerived();
}

QStringList LogFilterProxyModel::levelOptions() const
{
    return {QStringLiteral("Debug"), QStringLiteral("Info"), QStringLiteral("Warning"), QStringLiteral("Error")};
}

void LogFilterProxyModel::clearFilters()
{
    bool changed = false;
    if (!m_filterLevel.isEmpty()) {
        m_filterLevel.clear();
        emit filterLevelChanged();
        changed = true;
    }
    if (!m_filterModule.isEmpty()) {
        m_filterModule.clear();
        emit filterModuleChanged();
        changed = true;
    }
    if (!m_filterCategory.isEmpty()) {
        m_filterCategory.clear();
        emit filterCategoryChanged();
        changed = true;
    }
    if (!m_filterContext.isEmpty()) {
        m_filterContext.clear();
        emit filterContextChanged();
        changed = true;
    }
    if (!m_filterText.isEmpty()) {
        m_filterText.clear();
        emit filterTextChanged();
        changed = true;
    }
    if (!changed)
        return;
    invalidateFilter();
    refreshDerived();
}

QString LogFilterProxyModel::levelLabel(const QString &raw)
{
    const QString upper = raw.toUpper();
    if (upper == QLatin1StringView("DEBUG"))
        return QStringLiteral("Debug");
    if (upper == QLatin1StringView("INFO"))
        return QStringLiteral("Info");
    if (upper == QLatin1StringView("WARN") || upper == QLatin1StringView("WARNING"))
        return QStringLiteral("Warning");
    if (upper == QLatin1StringView("ERROR") || upper == QLatin1StringView("CRITICAL")
        || upper == QLatin1StringView("FATAL"))
        return QStringLiteral("Error");
    return raw;
}

void LogFilterProxyModel::copyForSupport()
{
    if (!qobject_cast<QGuiApplication *>(QCoreApplication::instance()))
        return;
    QClipboard *clipboard = QGuiApplication::clipboard();
    if (!clipboard)
        return;
    const QString header = formatSystemLine(QCoreApplication::applicationVersion(), QSysInfo::prettyProductName(),
                                            collectHostProfile().cpuModel);
    clipboard->setText(supportText(header), QClipboard::Clipboard);
}

QString LogFilterProxyModel::supportText(const QString &header) const
{
    QString text = header + QLatin1Char('\n');
    // The proxy shows the newest row first; support wants them as they happened.
    for (int row = rowCount() - 1; row >= 0; --row) {
        const QModelIndex entry = index(row, 0);
        const auto field = [&entry](int role) { return entry.data(role).toString(); };
        text += QLatin1Char('[') + field(LoggingModel::TimestampRole) + QLatin1StringView("] [")
            + field(LoggingModel::LevelRole) + QLatin1Char(']');
        const QString module = field(LoggingModel::ModuleRole);
        if (!module.isEmpty())
            text += QLatin1StringView(" [") + module + QLatin1Char('.') + field(LoggingModel::CategoryRole)
                + QLatin1Char(']');
        const QString context = field(LoggingModel::ContextRole);
        if (!context.isEmpty())
            text += QLatin1StringView(" [") + context + QLatin1Char(']');
        text += QLatin1Char(' ') + field(LoggingModel::MessageRole) + QLatin1Char('\n');
    }
    return text;
}

void LogFilterProxyModel::setSourceModel(QAbstractItemModel *source)
{
    disconnect(m_sourceResetConnection);
    QSortFilterProxyModel::setSourceModel(source);
    resetAvailable();
    if (source)
        m_sourceResetConnection =
            connect(source, &QAbstractItemModel::modelReset, this, &LogFilterProxyModel::resetAvailable);
}

void LogFilterProxyModel::onSourceRowsInserted(const QModelIndex &parent, int first, int last)
{
    const QAbstractItemModel *source = sourceModel();
    if (!source)
        return;
    bool modulesAdded = false;
    bool categoriesAdded = false;
    for (int row = first; row <= last; ++row) {
        const QModelIndex entry = source->index(row, 0, parent);
        modulesAdded |= remember(m_seenModules, entry.data(LoggingModel::ModuleRole).toString());
        categoriesAdded |= remember(m_seenCategories, entry.data(LoggingModel::CategoryRole).toString());
    }
    if (modulesAdded) {
        m_availableModules = sortedList(m_seenModules);
        emit availableModulesChanged();
    }
    if (categoriesAdded) {
        m_availableCategories = sortedList(m_seenCategories);
        emit availableCategoriesChanged();
    }
}

bool LogFilterProxyModel::filterAcceptsRow(int sourceRow, const QModelIndex &sourceParent) const
{
    const QModelIndex entry = sourceModel()->index(sourceRow, 0, sourceParent);
    const auto field = [&entry](int role) { return entry.data(role).toString(); };

    if (!m_filterLevel.isEmpty()) {
        const QString level = field(LoggingModel::LevelRole);
        if (!m_filterLevel.contains(level, Qt::CaseInsensitive)
            && !m_filterLevel.contains(levelLabel(level), Qt::CaseInsensitive))
            return false;
    }
    const QString module = field(LoggingModel::ModuleRole);
    if (!m_filterModule.isEmpty() && !m_filterModule.contains(module))
        return false;
    if (!m_filterCategory.isEmpty() && !m_filterCategory.contains(field(LoggingModel::CategoryRole)))
        return false;
    const QString context = field(LoggingModel::ContextRole);
    if (!m_filterContext.isEmpty() && !context.contains(m_filterContext, Qt::CaseInsensitive))
        return false;
    if (!m_filterText.isEmpty() && !field(LoggingModel::MessageRole).contains(m_filterText, Qt::CaseInsensitive)
        && !module.contains(m_filterText, Qt::CaseInsensitive)
        && !context.contains(m_filterText, Qt::CaseInsensitive))
        return false;
    return true;
}

bool LogFilterProxyModel::lessThan(const QModelIndex &left, const QModelIndex &right) const
{
    return left.row() > right.row();
}

void LogFilterProxyModel::refreshDerived()
{
    const QString text = entryCountText(rowCount());
    if (text != m_countText) {
        m_countText = text;
        emit countTextChanged();
    }
    const bool filtered = !m_filterLevel.isEmpty() || !m_filterModule.isEmpty() || !m_filterCategory.isEmpty()
        || !m_filterContext.isEmpty() || !m_filterText.isEmpty();
    if (filtered != m_filtered) {
        m_filtered = filtered;
        emit filteredChanged();
    }
}

void LogFilterProxyModel::resetAvailable()
{
    m_seenModules.clear();
    m_seenCategories.clear();
    if (!m_availableModules.isEmpty()) {
        m_availableModules.clear();
        emit availableModulesChanged();
    }
    if (!m_availableCategories.isEmpty()) {
        m_availableCategories.clear();
        emit availableCategoriesChanged();
    }
}
