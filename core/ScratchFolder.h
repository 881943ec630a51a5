#pragma once

#include <QString>

#include <memory>

class FileLock;

// A folder of the program's own (".vantrel-" and six characters) for files a library writes
// before they are copied into place, as a workbook is. It is readable by this user alone,
// holds a lock (FileLock on a file inside) for as long as it lives, and goes with everything
// in it when this object ends. The system lets go of the lock however the process ends, so a
// folder whose lock nobody holds was left by a process that died: removeDeadScratchFolders
// clears those away at the next start.
class ScratchFolder
{
public:
    static const QString kPrefix;   // ".vantrel-"
    static const QString kLockName; // the lock inside

    // Makes one in `parent`; isValid() says whether it could, error() why not.
    explicit ScratchFolder(const QString &parent);
    ~ScratchFolder();
    ScratchFolder(const ScratchFolder &) = delete;
    ScratchFolder &operator=(const ScratchFolder &) = delete;

    bool isValid() const { return !m_path.isEmpty(); }
    const QString &error() const { return m_error; }
    const QString &path() const { return m_path; }
    QString filePath(const QString &name) const;

    // Removes it and all in it now; nothing after the first time.
    void remove();

private:
    QString m_path;
    QString m_error;
    std::unique_ptr<FileLock> m_lock;
};

// Removes every scratch folder in `parent` that no live process holds, with what is in it;
// a link of that name is no folder and is left alone. Returns how many went.
int removeDeadScratchFolders(const QString &parent);
