#pragma once

#include <QString>

#include <chrono>
#include <memory>

class QLockFile;

// One console per data folder.
//
// The desktop this console was designed for starts an application once and
// brings it forward on a second launch. Here nothing stops a second process,
// and two consoles on one folder would each save what they hold over what the
// other wrote. The lock is the file "halvorix.lock" in the data folder, which
// names its owner (process id, program, host and boot). A lock whose owner
// has ended, by a crash, kill -9 or a reboot, is taken over, so only a
// running console keeps others out; a lock held on another host is respected,
// since nobody here can tell whether that console still runs.
class InstanceLock
{
public:
    enum class Result {
        Taken,
        // Another console holds the folder.
        InUse,
        // The lock file cannot be made (folder missing or not writable).
        Failed,
    };

    static constexpr char kFileName[] = "halvorix.lock";
    // How long a start waits for a console that is just ending.
    static constexpr std::chrono::milliseconds kWait{500};

    explicit InstanceLock(const QString &dataFolder);
    // Releases the lock when it is held.
    ~InstanceLock();
    InstanceLock(const InstanceLock &) = delete;
    InstanceLock &operator=(const InstanceLock &) = delete;

    // Tries for at most `wait` while a live owner holds the lock.
    Result take(std::chrono::milliseconds wait = kWait);
    void release();
    bool isHeld() const;
    QString filePath() const { return m_filePath; }

private:
    QString m_filePath;
    std::unique_ptr<QLockFile> m_lock;
};
