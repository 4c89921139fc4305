#include "engine/screens/ScreenIdentifier.h"

#include <QHash>
#include <QPainter>
#include <QPen>
#include <QPointer>
#include <QRasterWindow>
#include <QScreen>
#include <QTimer>

#include <algorithm>

namespace engine {

namespace {

constexpr int kShowMs = 3000;
constexpr int kMaxWidth = 960;
constexpr int kMaxHeight = 360;

class IdentifyWindow final : public QRasterWindow {
public:
    IdentifyWindow()
    {
        setObjectName(QStringLiteral("screenIdentify"));
        setFlags(Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint | Qt::WindowTransparentForInput
                 | Qt::WindowDoesNotAcceptFocus);
        m_timer->setSingleShot(true);
        m_timer->setInterval(kShowMs);
        QObject::connect(m_timer, &QTimer::timeout, this, &QObject::deleteLater);
    }
    ~IdentifyWindow() override = default;

    void restartTimer() { m_timer->start(); }

protected:
    void paintEvent(QPaintEvent *) override
    {
        const QRect r(QPoint(0, 0), size());
        QPainter painter(this);
        painter.fillRect(r, QColor(0x00, 0x26, 0x3C));
        QPen border(QColor(0x00, 0xAE, 0xF3), 8, Qt::SolidLine, Qt::SquareCap, Qt::BevelJoin);
        painter.setPen(border);
        painter.drawRect(QRect(QPoint(4, 4), QPoint(width() - 5, height() - 5)));
        QFont font = painter.font();
        font.setPixelSize(std::max(1, height() / 4));
        font.setWeight(QFont::Bold);
        painter.setFont(font);
        painter.setPen(Qt::white);
        painter.drawText(r, Qt::AlignCenter, title());
    }

private:
    QTimer *m_timer = new QTimer(this);
};

QHash<QScreen *, QPointer<IdentifyWindow>> &windows()
{
    static QHash<QScreen *, QPointer<IdentifyWindow>> table;
    return table;
}

std::function<void(QScreen *, const QString &)> &hook()
{
    static std::function<void(QScreen *, const QString &)> testHook;
    return testHook;
}

IdentifyWindow *createWindow(QScreen *screen)
{
    auto *window = new IdentifyWindow;
    windows()[screen] = window;
    window->setScreen(screen);
    const QRect area = screen->geometry();
    const int width = std::min(area.width(), kMaxWidth);
    const int height = std::min(area.height(), kMaxHeight);
    const QPoint centre = area.center();
    window->setGeometry(centre.x() - width / 2, centre.y() - height / 2, width, height);
    QObject::connect(screen, &QObject::destroyed, window, [screen, window] {
        windows().remove(screen);
        delete window;
    });
    return window;
}

} // namespace

bool identify(QScreen *screen, const QString &label)
{
    if (!screen)
        return false;
    IdentifyWindow *window = windows().value(screen);
    if (!window)
        window = createWindow(screen);
    window->setTitle(label);
    window->update();
    window->restartTimer();
    if (hook())
        hook()(screen, label);
    else
        window->show();
    return true;
}

void setIdentifyHookForTesting(std::function<void(QScreen *, const QString &)> testHook)
{
    hook() = std::move(testHook);
}

} // namespace engine
