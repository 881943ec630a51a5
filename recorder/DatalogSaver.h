#pragma once

#include "core/FileCopy.h"
#include "core/Services.h"
#include "core/WorkbookWriter.h"

#include <QByteArrayView>
#include <QString>
#include <QtGlobal>

#include <functional>
#include <optional>

class QSaveFile;
class QWidget;
class SettingsStore;
class Vantrel;

// The recorder's "Save Datalog": asks for a file name, asks before overwriting, writes the
// log as CSV or, where the operator chooses that type, as a workbook (xlsx), and offers to
// open the file. The file is written beside its target and replaces it only once complete,
// so a failed or cancelled write leaves no half file and the old file as it was.
class DatalogSaver
{
public:
    // `recording` names what the log recorded ("Channel 1") in a workbook's properties.
    DatalogSaver(Services services, QWidget *parent, QString recording = {});

    // True once the file is written, whatever the answer to the final question.
    // `written` runs as soon as the file is in place, before that question: what the file
    // now keeps (a journal) can go then, before a kill during the question could leave both.
    bool save(const Vantrel &log, const std::function<void()> &written = {});
    // The same, with the file `journal` stamps (a finished journal of the log, holding
    // exactly the bytes of its export) copied in place of writing every line anew. Should
    // the file not be the stamped one any more, the log is written as above.
    bool save(const Vantrel &log, const std::optional<FileStamp> &journal,
              const std::function<void()> &written = {});

    // The same flow for lines that are already in the file's form (a recovered journal):
    // they are written as they are, so only the CSV type is offered.
    bool saveLines(QByteArrayView lines, const std::function<void()> &written = {});

    // The chosen name in upper case. Where names are case-sensitive only the file's own
    // name is upper-cased, so the file lands in the folder that was chosen.
    static QString upperCasedName(const QString &path);

    // From this many samples on the export shows its progress and can be cancelled.
    static constexpr qint64 kProgressFrom = 100000;

    static const QString kFilter;
    static const QString kWorkbookFilter;
    static const QString kInitialName;
    // Asked before a chosen file is replaced; only Yes replaces it, No asks for a name again.
    static const QString kOverwriteQuestion;
    static const QString kOverwriteTitle;

    // The key of the settings store ("True"/"False", off when absent) that has each saved
    // file's line written into SHA256SUMS beside it, in place of an older line of its name.
    static const QString kChecksumsKey;
    static bool checksumsOn(const SettingsStore *store);

private:
    struct Choice
    {
        QString name;
        bool workbook = false;
    };
    std::optional<Choice> chooseName(bool offerWorkbook);
    bool write(const QString &name, const Vantrel &log, const std::optional<FileStamp> &journal);
    bool write(const QString &name, QByteArrayView lines);
    bool write(const QString &name, const std::function<bool(QSaveFile &)> &fill);
    // The workbook's sheets, or 0 when it was not written.
    int writeWorkbook(const QString &name, const Vantrel &log);
    WorkbookResult writeWorkbookShowingProgress(const Vantrel &log, const WorkbookInfo &info,
                                                const QString &made, const QString &name);
    void addChecksum(const QString &name);
    void offerToOpen(const QString &name, int sheets = 1);
    void showError(const QString &description);

    Services m_services;
    QWidget *m_parent;
    QString m_recording;
};
