#include "recorder/DatalogSaver.h"

#include "core/ChecksumList.h"
#include "core/CsvWriter.h"
#include "core/ScratchFolder.h"
#include "core/WorkbookWriter.h"
#include "core/WriteAll.h"
#include "model/NumberFormat.h"
#include "model/SettingsStore.h"
#include "model/Vantrel.h"
#include "ui/Prompter.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QProgressDialog>
#include <QSaveFile>
#include <QThread>

#include <atomic>
#include <memory>

// The classic filter "(*.CSV Files)|*.CSV" as a Qt name filter.
const QString DatalogSaver::kFilter = QStringLiteral("(*.CSV Files) (*.CSV)");
const QString DatalogSaver::kWorkbookFilter = QStringLiteral("Excel workbook (*.xlsx)");
const QString DatalogSaver::kInitialName = QStringLiteral("*.csv");
const QString DatalogSaver::kOverwriteQuestion =
    QStringLiteral("The file already exists. Overwrite?");
const QString DatalogSaver::kOverwriteTitle = QStringLiteral("Cancel Program");
const QString DatalogSaver::kChecksumsKey = QStringLiteral("ChecksumsOfSavedFiles");

namespace {

const QString kWorkbookSuffix = QStringLiteral(".XLSX");
const QString kCouldNotOpen =
    QStringLiteral("The file is written, but no program could be started to open it.");

} // namespace

DatalogSaver::DatalogSaver(Services services, QWidget *parent, QString recording)
    : m_services(std::move(services)), m_parent(parent), m_recording(std::move(recording))
{
}

QString DatalogSaver::upperCasedName(const QString &path)
{
#ifdef Q_OS_WIN
    return path.toUpper();
#else
    // "/data/Lab/run1.csv" becomes "/data/Lab/RUN1.CSV". Without a slash the index is -1, so the
    // left part is empty and the whole name is upper-cased.
    const qsizetype slash = path.lastIndexOf(QLatin1Char('/'));
    return path.left(slash + 1) + path.mid(slash + 1).toUpper();
#endif
}

std::optional<DatalogSaver::Choice> DatalogSaver::chooseName(bool offerWorkbook)
{
    QString type = kFilter;
    for (;;) {
        Choice choice;
        QString name;
        if (offerWorkbook) {
            const std::optional<Prompter::SaveChoice> chosen = m_services.prompter->chooseSaveFile(
                m_parent, {kFilter, kWorkbookFilter}, type, kInitialName);
            if (!chosen)
                return std::nullopt;
            name = chosen->path;
            type = chosen->filter;
            choice.workbook = type == kWorkbookFilter;
        } else {
            const std::optional<QString> chosen =
                m_services.prompter->getSaveFileName(m_parent, kFilter, kInitialName);
            if (!chosen)
                return std::nullopt;
            name = *chosen;
        }
        name = upperCasedName(name);
        const QString fileName = QFileInfo(name).fileName();
        const auto placeholder = [&](const QString &text) {
            return text.compare(kInitialName, Qt::CaseInsensitive) == 0 ||
                   text.compare(QStringLiteral("*.xlsx"), Qt::CaseInsensitive) == 0;
        };
        if (name.isEmpty() || placeholder(name) || placeholder(fileName))
            return std::nullopt;
        // A workbook under any other name would be opened as something else.
        if (choice.workbook && !fileName.endsWith(kWorkbookSuffix, Qt::CaseInsensitive))
            name += kWorkbookSuffix;
        choice.name = name;
        if (!QFileInfo(name).isFile())
            return choice;
        const MessageAnswer a =
            m_services.prompter->show(m_parent, question(kOverwriteQuestion, kOverwriteTitle));
        if (a == MessageAnswer::Yes)
            return choice;
    }
}

void DatalogSaver::showError(const QString &description)
{
    m_services.prompter->show(
        m_parent, notice(QStringLiteral("Error: ") + description, QStringLiteral("Error message")));
}

// The file goes through QSaveFile: written beside its target, it takes the target's place
// only once complete. `fill` writes the content; it says whether it finished, and shows its
// own failure (nothing else needs to be shown for a cancel).
bool DatalogSaver::write(const QString &name, const std::function<bool(QSaveFile &)> &fill)
{
    QSaveFile file(name);
    // A folder that refuses new files but holds a writable one: write it in place.
    file.setDirectWriteFallback(true);
    // Unbuffered: every failure shows at the write that meets it, with its reason.
    if (!file.open(QIODevice::WriteOnly | QIODevice::Unbuffered)) {
        showError(file.errorString());
        return false;
    }
    if (!fill(file)) {
        file.cancelWriting();
        return false;
    }
    // Even completely written content can fail here, when it is to take the target's place, so
    // success is reported only after this.
    if (!file.commit()) {
        showError(file.errorString());
        return false;
    }
    return true;
}

namespace {

std::unique_ptr<QProgressDialog> progressDialog(const QString &name, QWidget *parent)
{
    auto dialog = std::make_unique<QProgressDialog>(
        QStringLiteral("Writing %1").arg(QDir::toNativeSeparators(name)), QStringLiteral("Cancel"),
        0, 1000, parent);
    dialog->setWindowTitle(kApplicationTitle);
    dialog->setWindowModality(Qt::WindowModal);
    dialog->setMinimumDuration(0);
    // With closing and resetting on, reaching 1000 would hide the dialog, though the export may
    // still need it for a second pass over the log.
    dialog->setAutoClose(false);
    dialog->setAutoReset(false);
    dialog->setValue(0);
    return dialog;
}

// False once the operator cancelled.
bool advance(QProgressDialog &dialog, qint64 done, qint64 total)
{
    // The bar runs in thousandths, multiplied in 64 bits before narrowing to int. A total of 0
    // shows as full instead of dividing by zero.
    dialog.setValue(total > 0 ? int(done * 1000 / total) : 1000);
    // The export runs inside this event handling thread, so a click on Cancel is only noticed if
    // events are processed here.
    QCoreApplication::processEvents();
    return !dialog.wasCanceled();
}

} // namespace

bool DatalogSaver::write(const QString &name, const Vantrel &log,
                         const std::optional<FileStamp> &journal)
{
    return write(name, [&](QSaveFile &file) {
        const qint64 total = log.getUBound();
        std::unique_ptr<QProgressDialog> dialog;
        if (total >= kProgressFrom)
            dialog = progressDialog(name, m_parent);

        if (journal) {
            CopyProgress progress;
            if (dialog)
                progress = [&](qint64 done) { return advance(*dialog, done, journal->size); };
            const CopyResult copied = copyFileInto(*journal, file, progress);
            if (copied.status == CopyStatus::Copied)
                return true;
            if (copied.status == CopyStatus::Cancelled)
                return false;
            if (copied.status == CopyStatus::Failed && copied.written > 0) {
                showError(copied.error);
                return false;
            }
            // The journal was not what it should be, or its copy failed at once: the lines
            // are written from the log instead, over whatever the copy left.
            if (!file.resize(0) || !file.seek(0)) {
                showError(file.errorString());
                return false;
            }
            if (dialog)
                dialog->setValue(0);
        }

        CsvProgress progress;
        if (dialog)
            progress = [&](qint64 done) { return advance(*dialog, done, total); };
        const CsvResult result =
            writeCsv(log, m_services.locale, m_services.csvForm, file, progress);
        if (result.status == CsvStatus::Failed)
            showError(result.error);
        return result.status == CsvStatus::Written;
    });
}

namespace {

// A thread of its own class: QThread::create needs std::future, which not every toolchain
// for Windows has.
class WorkThread : public QThread
{
public:
    explicit WorkThread(std::function<void()> work) : m_work(std::move(work)) {}
    void run() override { m_work(); }

private:
    std::function<void()> m_work;
};

} // namespace

// The workbook takes seconds a million samples, and its last part (packing the sheets)
// tells nothing: made on a thread of its own, the window keeps repainting meanwhile. The
// log does not change while it is saved (the recorder is stopped).
WorkbookResult DatalogSaver::writeWorkbookShowingProgress(const Vantrel &log,
                                                          const WorkbookInfo &info,
                                                          const QString &made, const QString &name)
{
    const qint64 total = log.getUBound();
    const std::unique_ptr<QProgressDialog> dialog = progressDialog(name, m_parent);
    dialog->show(); // at once: the first step comes only after thousands of samples
    std::atomic<qint64> done{0};
    std::atomic<bool> cancelled{false};
    WorkbookResult result;
    WorkThread worker([&] {
        result = ::writeWorkbook(log, info, made, [&](qint64 samples) {
            done = samples;
            return !cancelled;
        });
    });
    worker.start();
    while (!worker.wait(QDeadlineTimer(20))) {
        if (!advance(*dialog, done, total))
            cancelled = true;
    }
    return result;
}

int DatalogSaver::writeWorkbook(const QString &name, const Vantrel &log)
{
    int sheets = 0;
    write(name, [&](QSaveFile &file) {
        // The library writes a file of its own making; made in the temporary folder, it is
        // copied into place as the CSV file is written there.
        const ScratchFolder scratch(QDir::tempPath());
        if (!scratch.isValid()) {
            showError(scratch.error());
            return false;
        }
        const QString made = scratch.filePath(QStringLiteral("workbook.xlsx"));
        const WorkbookInfo info{m_recording};
        const WorkbookResult result = log.getUBound() < kProgressFrom
                                          ? ::writeWorkbook(log, info, made)
                                          : writeWorkbookShowingProgress(log, info, made, name);
        if (result.status == WorkbookStatus::Cancelled)
            return false;
        if (result.status == WorkbookStatus::Failed) {
            showError(result.error);
            return false;
        }
        if (const QString problem = copyWorkbookInto(made, file); !problem.isEmpty()) {
            showError(problem);
            return false;
        }
        sheets = result.sheets;
        return true;
    });
    return sheets;
}

// The bytes are only viewed, so the caller must keep them alive until this returns. There is no
// progress or cancel on this path.
bool DatalogSaver::write(const QString &name, QByteArrayView lines)
{
    return write(name, [&](QSaveFile &file) {
        if (writeAll(file, lines.data(), lines.size()))
            return true;
        showError(file.errorString());
        return false;
    });
}

bool DatalogSaver::checksumsOn(const SettingsStore *store)
{
    if (!store)
        return false;
    return parseFlag(store->getSetting(kChecksumsKey, flagText(false)), QLocale::c())
        .value_or(false);
}

void DatalogSaver::addChecksum(const QString &name)
{
    if (!checksumsOn(m_services.store))
        return;
    const QFileInfo file(name);
    if (const QString problem = ChecksumList(file.absolutePath()).replace(file.fileName());
        !problem.isEmpty())
        showError(ChecksumList::kFileName + QStringLiteral(": ") + problem);
}

void DatalogSaver::offerToOpen(const QString &name, int sheets)
{
    QString text = QStringLiteral("File Written OK. Open with Excel?");
    if (sheets > 1)
        text =
            QStringLiteral("The recording fills %1 sheets of the workbook.\n").arg(sheets) + text;
    const MessageAnswer a =
        m_services.prompter->show(m_parent, question(text, QStringLiteral("File Written")));
    if (a != MessageAnswer::Yes)
        return;
    m_services.prompter->show(m_parent,
                              Message{name, {}, MessageIcon::None, MessageButtons::Ok, {}});
    // Where the desktop has no opener at all (no xdg-open), the operator hears of it; a
    // program that is started and then fails is the desktop's to report.
    if (m_services.openWithDesktop && !m_services.openWithDesktop(name))
        m_services.prompter->show(m_parent, notice(kCouldNotOpen));
}

bool DatalogSaver::save(const Vantrel &log, const std::function<void()> &written)
{
    return save(log, std::nullopt, written);
}

bool DatalogSaver::save(const Vantrel &log, const std::optional<FileStamp> &journal,
                        const std::function<void()> &written)
{
    const std::optional<Choice> choice = chooseName(true);
    if (!choice)
        return false;
    int sheets = 1;
    if (choice->workbook)
        sheets = writeWorkbook(choice->name, log);
    else if (!write(choice->name, log, journal))
        sheets = 0;
    if (sheets == 0)
        return false;
    if (written)
        written();
    addChecksum(choice->name);
    offerToOpen(choice->name, sheets);
    return true;
}

bool DatalogSaver::saveLines(QByteArrayView lines, const std::function<void()> &written)
{
    const std::optional<Choice> choice = chooseName(false);
    if (!choice || !write(choice->name, lines))
        return false;
    if (written)
        written();
    addChecksum(choice->name);
    offerToOpen(choice->name);
    return true;
}
