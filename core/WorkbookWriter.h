#pragma once

#include <QString>
#include <QStringList>
#include <QtGlobal>

#include <functional>

class QFileDevice;
class Vantrel;

// A recording as a spreadsheet workbook (xlsx), for operators who open it in a spreadsheet
// program: the values are real numbers and the stamps real date-times, so no desktop's
// regional settings can misread them the way they misread the CSV file's text.
//
// Each sheet starts with a header row (kept in view when scrolling) over the columns
//   Sample | Time | A/D | Current (mA) | Value | Unit
// the sample's number as in the CSV file (from 0), the stamp as the spreadsheet's serial date
// (the log's OLE date itself, shown to the millisecond), the A/D value, current and value as
// numbers and the unit as text. A sheet holds kSamplesPerSheet samples; the samples after
// them continue on further sheets, each named "Samples " and the number of its first sample
// ("Samples 0", "Samples 1048575", ...).
//
// Numbers keep 16 significant digits (the library's form): every value the recorder stores
// reads back as the same double; a double that needs all 17 digits may come back one step
// of its last digit off.

// The rows a sheet has room for after its header row.
constexpr qint64 kSamplesPerSheet = 1048575;

// What the workbook's properties say besides the samples.
struct WorkbookInfo
{
    QString recording; // what was recorded, "Channel 1"; empty: not named
};

enum class WorkbookStatus
{
    Written,
    Failed,
    Cancelled
};

struct WorkbookResult
{
    WorkbookStatus status = WorkbookStatus::Written;
    QString error;  // why it failed
    int sheets = 0; // the sheets the samples fill, once written
};

// Called after every `progressStep` samples with the number written; false cancels.
using WorkbookProgress = std::function<bool(qint64 samplesDone)>;

// Writes the log to a new workbook file `fileName`, replacing any file of that name; its
// folder also takes the library's scratch files while the sheets are made (as large as the
// sheets' text, about 100 bytes a sample), gone once it returns. Memory stays the same
// whatever the log's length. Cancelled or failed, no file is left at `fileName`.
// `samplesPerSheet` is for tests only.
WorkbookResult writeWorkbook(const Vantrel &log, const WorkbookInfo &info, const QString &fileName,
                             const WorkbookProgress &progress = {}, qint64 progressStep = 32768,
                             qint64 samplesPerSheet = kSamplesPerSheet);

// Copies the workbook file `made` into `target` as it stands: empty when done, else why
// not. The library writes a file of its own making, so a workbook reaches its place (a
// file written beside its target, synced, renamed) this way.
QString copyWorkbookInto(const QString &made, QFileDevice &target);

// The names of the columns, as the header row of every sheet shows them.
QStringList workbookColumns();

// The program's name and version as a workbook names its author: "Vantrel 0.1.0".
QString workbookProgram();

// The sheets a log of `samples` samples fills: at least one, for the header.
int workbookSheets(qint64 samples, qint64 samplesPerSheet = kSamplesPerSheet);
