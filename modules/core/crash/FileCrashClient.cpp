#include "modules/core/crash/FileCrashClient.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonValue>
#include <QUuid>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <system_error>

namespace {

const QString kEventsFolder = QStringLiteral("events");
const QString kAttachmentsFolder = QStringLiteral("attachments");
const QString kBreadcrumbFile = QStringLiteral("breadcrumbs.jsonl");
const QString kOldBreadcrumbFile = QStringLiteral("breadcrumbs.old.jsonl");
const QString kLogFile = QStringLiteral("logs.jsonl");

// Set while this thread is inside the client. Should anything below end up
// in the message handler, its breadcrumb is dropped instead of waiting for the
// lock this thread already holds.
thread_local bool t_insideClient = false;

class InsideClient
{
public:
    InsideClient() { t_insideClient = true; }
    ~InsideClient() { t_insideClient = false; }
    InsideClient(const InsideClient &) = delete;
    InsideClient &operator=(const InsideClient &) = delete;
};

std::filesystem::path nativePath(const QString &path)
{
    return std::filesystem::path(QFile::encodeName(path).toStdString());
}

QString timestampText(const QDateTime &time)
{
    return time.toString(Qt::ISODateWithMs);
}

QString levelName(CrashLevel level)
{
    switch (level) {
    case CrashLevel::Error:
        return QStringLiteral("error");
    }
    return QStringLiteral("error");
}

// The name an attachment gets on disk: its last path component only, so a
// name from elsewhere in the program cannot place a file outside the event's
// folder.
QString attachmentFileName(const QString &name)
{
    QString fileName = name.section(QLatin1Char('/'), -1);
    fileName.remove(QChar(u'\0'));
    if (fileName.isEmpty() || fileName == QLatin1String(".") || fileName == QLatin1String(".."))
        return QStringLiteral("attachment");
    return fileName;
}

QString attributeType(const QVariant &value)
{
    switch (value.typeId()) {
    case QMetaType::Bool:
        return QStringLiteral("boolean");
    case QMetaType::LongLong:
        return QStringLiteral("integer");
    case QMetaType::Double:
        return QStringLiteral("double");
    case QMetaType::QStringList:
        return QStringLiteral("array");
    case QMetaType::QVariantMap:
        return QStringLiteral("object");
    default:
        return QStringLiteral("string");
    }
}

QJsonObject breadcrumbObject(const QDateTime &timestamp, const CrashBreadcrumb &breadcrumb)
{
    QJsonObject object{
        {QStringLiteral("timestamp"), timestampText(timestamp)},
        {QStringLiteral("type"), breadcrumb.type},
        {QStringLiteral("message"), breadcrumb.message},
        {QStringLiteral("level"), breadcrumb.level},
    };
    if (!breadcrumb.category.isEmpty())
        object.insert(QStringLiteral("category"), breadcrumb.category);
    return object;
}

QByteArray jsonLine(const QJsonObject &object)
{
    return QJsonDocument(object).toJson(QJsonDocument::Compact) + '\n';
}

} // namespace

FileCrashClient::FileCrashClient(const QString &folder)
    : m_folder(folder)
{
}

FileCrashClient::~FileCrashClient()
{
    close();
}

int FileCrashClient::init(const CrashClientOptions &options)
{
    const InsideClient inside;
    const std::lock_guard lock(m_mutex);
    if (m_running)
        return 0;
    m_options = options;
    if (!makeFolder(m_folder) || !startBreadcrumbFile())
        return 1;
    m_tags.clear();
    m_contexts.clear();
    m_breadcrumbs.clear();
    m_running = true;
    return 0;
}

void FileCrashClient::setTag(const QString &key, const QString &value)
{
    const std::lock_guard lock(m_mutex);
    if (m_running)
        m_tags.insert(key, value);
}

void FileCrashClient::setContext(const QString &name, const QVariantMap &value)
{
    const std::lock_guard lock(m_mutex);
    if (m_running)
        m_contexts.insert(name, value);
}

void FileCrashClient::addBreadcrumb(const CrashBreadcrumb &breadcrumb)
{
    if (t_insideClient)
        return;
    const InsideClient inside;
    const std::lock_guard lock(m_mutex);
    if (!m_running || m_options.maxBreadcrumbs <= 0)
        return;

    const QDateTime now = QDateTime::currentDateTimeUtc();
    m_breadcrumbs.push_back({now, breadcrumb});
    while (m_breadcrumbs.size() > size_t(m_options.maxBreadcrumbs))
        m_breadcrumbs.pop_front();

    // A file that could not be started is tried again with the next one.
    const bool full = m_linesInBreadcrumbFile >= m_options.maxBreadcrumbs;
    if ((full || !m_breadcrumbFile) && !startBreadcrumbFile())
        return;
    if (appendLine(m_breadcrumbFile, jsonLine(breadcrumbObject(now, breadcrumb)),
                      QDir(m_folder).filePath(kBreadcrumbFile))) {
        ++m_linesInBreadcrumbFile;
    }
}

void FileCrashClient::captureEvent(const CrashMessageEvent &event, const CrashScope &scope)
{
    const InsideClient inside;
    const std::lock_guard lock(m_mutex);
    if (!m_running)
        return;

    const QString id = QUuid::createUuid().toString(QUuid::Id128);
    const QDir folder(m_folder);

    QJsonObject tags;
    for (auto it = m_tags.cbegin(); it != m_tags.cend(); ++it)
        tags.insert(it.key(), it.value());
    for (const auto &[key, value] : scope.tags)
        tags.insert(key, value);

    QJsonObject contexts = QJsonObject::fromVariantMap(m_contexts);
    for (const auto &[name, value] : scope.contexts)
        contexts.insert(name, QJsonObject::fromVariantMap(value));

    QJsonArray breadcrumbs;
    for (const StampedBreadcrumb &entry : m_breadcrumbs)
        breadcrumbs.append(breadcrumbObject(entry.timestamp, entry.breadcrumb));

    // Attachments go first, so an event on disk never names a missing file.
    QJsonArray attachments;
    if (!scope.attachments.isEmpty()) {
        const QString attachmentFolder = folder.filePath(kAttachmentsFolder + QLatin1Char('/') + id);
        if (!makeFolder(attachmentFolder))
            return;
        for (const CrashAttachment &attachment : scope.attachments) {
            const QString name = attachmentFileName(attachment.fileName);
            if (!writeFile(QDir(attachmentFolder).filePath(name), attachment.bytes))
                return;
            attachments.append(name);
        }
    }

    const QJsonObject object{
        {QStringLiteral("event_id"), id},
        {QStringLiteral("timestamp"), timestampText(QDateTime::currentDateTimeUtc())},
        {QStringLiteral("level"), levelName(event.level)},
        {QStringLiteral("logger"), event.logger},
        {QStringLiteral("message"), event.message},
        {QStringLiteral("release"), m_options.release},
        {QStringLiteral("environment"), m_options.environment},
        {QStringLiteral("tags"), tags},
        {QStringLiteral("contexts"), contexts},
        {QStringLiteral("breadcrumbs"), breadcrumbs},
        {QStringLiteral("attachments"), attachments},
    };
    const QString eventsFolder = folder.filePath(kEventsFolder);
    if (makeFolder(eventsFolder))
        writeFile(QDir(eventsFolder).filePath(id + QStringLiteral(".json")), QJsonDocument(object).toJson());
}

int FileCrashClient::logInfo(const QString &message, const QVariantMap &attributes)
{
    const InsideClient inside;
    const std::lock_guard lock(m_mutex);
    if (!m_running)
        return 1;

    QJsonObject attributeObject;
    for (auto it = attributes.cbegin(); it != attributes.cend(); ++it) {
        attributeObject.insert(it.key(), QJsonObject{
                                             {QStringLiteral("type"), attributeType(it.value())},
                                             {QStringLiteral("value"), QJsonValue::fromVariant(it.value())},
                                         });
    }
    const QJsonObject object{
        {QStringLiteral("timestamp"), timestampText(QDateTime::currentDateTimeUtc())},
        {QStringLiteral("level"), QStringLiteral("info")},
        {QStringLiteral("body"), message},
        {QStringLiteral("release"), m_options.release},
        {QStringLiteral("environment"), m_options.environment},
        {QStringLiteral("attributes"), attributeObject},
    };

    const QString path = QDir(m_folder).filePath(kLogFile);
    std::FILE *file = std::fopen(QFile::encodeName(path).constData(), "ab");
    if (!file) {
        reportFailure(QStringLiteral("cannot open"), path, errno);
        return 1;
    }
    const bool written = appendLine(file, jsonLine(object), path);
    const bool closed = std::fclose(file) == 0;
    if (!closed)
        reportFailure(QStringLiteral("cannot write"), path, errno);
    return written && closed ? 0 : 1;
}

void FileCrashClient::close()
{
    const std::lock_guard lock(m_mutex);
    m_running = false;
    closeBreadcrumbFile();
    m_tags.clear();
    m_contexts.clear();
    m_breadcrumbs.clear();
}

bool FileCrashClient::startBreadcrumbFile()
{
    closeBreadcrumbFile();
    const QDir folder(m_folder);
    const QString current = folder.filePath(kBreadcrumbFile);
    std::error_code error;
    if (std::filesystem::exists(nativePath(current), error))
        std::filesystem::rename(nativePath(current), nativePath(folder.filePath(kOldBreadcrumbFile)), error);
    if (error) {
        reportFailure(QStringLiteral("cannot move aside"), current, error.value());
        return false;
    }
    m_breadcrumbFile = std::fopen(QFile::encodeName(current).constData(), "wb");
    if (!m_breadcrumbFile) {
        reportFailure(QStringLiteral("cannot open"), current, errno);
        return false;
    }
    m_linesInBreadcrumbFile = 0;
    return true;
}

void FileCrashClient::closeBreadcrumbFile()
{
    if (m_breadcrumbFile)
        std::fclose(m_breadcrumbFile);
    m_breadcrumbFile = nullptr;
    m_linesInBreadcrumbFile = 0;
}

bool FileCrashClient::appendLine(std::FILE *file, const QByteArray &line, const QString &path)
{
    const size_t size = size_t(line.size());
    if (std::fwrite(line.constData(), 1, size, file) != size || std::fflush(file) != 0) {
        reportFailure(QStringLiteral("cannot write"), path, errno);
        return false;
    }
    reportSuccess();
    return true;
}

bool FileCrashClient::writeFile(const QString &path, const QByteArray &bytes)
{
    // Written beside its place and moved in, so a reader never finds half a
    // file under the final name.
    const QString partial = path + QStringLiteral(".part");
    std::FILE *file = std::fopen(QFile::encodeName(partial).constData(), "wb");
    if (!file) {
        reportFailure(QStringLiteral("cannot open"), partial, errno);
        return false;
    }
    const size_t size = size_t(bytes.size());
    bool written = std::fwrite(bytes.constData(), 1, size, file) == size;
    written = std::fclose(file) == 0 && written;
    if (!written) {
        reportFailure(QStringLiteral("cannot write"), partial, errno);
        std::remove(QFile::encodeName(partial).constData());
        return false;
    }
    std::error_code error;
    std::filesystem::rename(nativePath(partial), nativePath(path), error);
    if (error) {
        reportFailure(QStringLiteral("cannot move into place"), path, error.value());
        std::remove(QFile::encodeName(partial).constData());
        return false;
    }
    reportSuccess();
    return true;
}

bool FileCrashClient::makeFolder(const QString &path)
{
    std::error_code error;
    std::filesystem::create_directories(nativePath(path), error);
    if (!error) {
        const bool isFolder = std::filesystem::is_directory(nativePath(path), error);
        if (!error && !isFolder)
            error = std::make_error_code(std::errc::not_a_directory);
    }
    if (error) {
        reportFailure(QStringLiteral("cannot create"), path, error.value());
        return false;
    }
    return true;
}

void FileCrashClient::reportFailure(const QString &what, const QString &path, int error)
{
    if (m_failing)
        return;
    m_failing = true;
    const QByteArray line = QStringLiteral("crash reports: %1 %2: %3\n")
                                .arg(what, path, QString::fromLocal8Bit(std::strerror(error)))
                                .toLocal8Bit();
    std::fwrite(line.constData(), 1, size_t(line.size()), stderr);
    std::fflush(stderr);
}

void FileCrashClient::reportSuccess()
{
    m_failing = false;
}
