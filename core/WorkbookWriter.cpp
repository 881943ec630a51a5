/*
 * Turns a recorded log into an xlsx workbook with libxlsxwriter, one row per sample, spread over
 * as many sheets as the samples need. writeWorkbook() puts the thread's numeric locale to "C",
 * then has one Workbook object stream the rows through the library's scratch files, so memory does
 * not grow with the log. While the rows go by, the object gathers what is only known afterwards:
 * the column widths of each sheet and the units named in the document properties. Closing the
 * library's workbook produces the file, so a cancelled or failed run ends before that or removes
 * what the close left. copyWorkbookInto() carries a finished workbook into a device that the
 * caller supplies.
 */
#include "core/WorkbookWriter.h"

#include "core/FileCopy.h"
#include "model/DateForm.h"
#include "model/Vantrel.h"

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStringList>

#include <xlsxwriter.h>

#include <algorithm>
#include <array>
#include <bit>
#include <cerrno>
#include <charconv>
#include <clocale>
#include <memory>
#include <string>
#include <vector>

#include <locale.h>

namespace {

// The library prints its numbers with the C library's printf, which writes "1,5" under a
// German numeric locale, and the program runs under the desktop's (Qt sets it at start-up).
// Such a workbook is broken, so this thread prints in the C locale while the workbook is
// made; the program's other threads keep theirs.
class CNumericLocale
{
public:
    CNumericLocale()
    {
#ifdef Q_OS_UNIX
        // uselocale() with a null argument only asks for the current locale. The copy is needed
        // because newlocale() takes over its base when it succeeds; when it fails the base is
        // still ours to free.
        if (locale_t base = duplocale(uselocale(locale_t(nullptr)))) {
            m_c = newlocale(LC_NUMERIC_MASK, "C", base);
            if (!m_c)
                freelocale(base);
            else
                m_previous = uselocale(m_c);
        }
#else
        // This has to come before setlocale(), which would otherwise change the locale of the
        // whole process.
        m_mode = _configthreadlocale(_ENABLE_PER_THREAD_LOCALE);
        // The name is copied into a string of our own, since the next setlocale() call may
        // overwrite the text returned here.
        if (const char *numeric = std::setlocale(LC_NUMERIC, nullptr))
            m_previous = numeric;
        std::setlocale(LC_NUMERIC, "C");
#endif
    }
    ~CNumericLocale()
    {
#ifdef Q_OS_UNIX
        // The old locale goes back in before ours is freed, as a locale must not be freed while
        // the thread uses it. A null m_c means the switch never happened and there is nothing to
        // undo.
        if (m_c) {
            uselocale(m_previous);
            freelocale(m_c);
        }
#else
        // The numeric locale is restored while the thread still has its own; in the other order
        // the call could reach the shared one.
        std::setlocale(LC_NUMERIC, m_previous.c_str());
        _configthreadlocale(m_mode);
#endif
    }
    // A copy would restore and free the same locale a second time.
    CNumericLocale(const CNumericLocale &) = delete;
    CNumericLocale &operator=(const CNumericLocale &) = delete;

private:
#ifdef Q_OS_UNIX
    locale_t m_c = nullptr;
    locale_t m_previous = nullptr;
#else
    int m_mode = 0;
    std::string m_previous = "C";
#endif
};

// The position here is the column number: write(), ColumnWidths and kColumns all depend on this
// order and count.
const char *const kHeaders[] = {"Sample", "Time", "A/D", "Current (mA)", "Value", "Unit"};
constexpr int kColumns = 6;
// Shown to the millisecond: at short intervals whole seconds repeat for many rows.
constexpr const char *kStampFormat = "yyyy-mm-dd hh:mm:ss.000";
constexpr double kStampWidth = 24;
// A spreadsheet shows a number in its general form in at most 11 characters.
constexpr int kGeneralChars = 11;
constexpr int kUnitCharsShown = 60;

// errno only explains the error if it was zeroed before the library was called; an older value
// would add an unrelated reason to the text.
QString describe(lxw_error error)
{
    QString text = QString::fromUtf8(lxw_strerror(error));
    if (errno != 0)
        text += QStringLiteral(" (%1)").arg(qt_error_string(errno));
    return text;
}

// The characters a number takes in its general form, as far as a column shows them.
int generalChars(double value)
{
    char text[32];
    // Fifteen significant digits, without trailing zeros: 0.1 + 0.2 counts as "0.3", 3 characters,
    // while 12.3456789012345 has 16 and is cut to 11.
    const char *end =
        std::to_chars(text, text + sizeof text, value, std::chars_format::general, 15).ptr;
    return std::min(int(end - text), kGeneralChars);
}

// The widest text of each column of one sheet, as the rows go by.
class ColumnWidths
{
public:
    ColumnWidths()
    {
        // Starting from the headers keeps a column of short values, or a sheet without samples,
        // wide enough for its title.
        for (int c = 0; c < kColumns; ++c)
            m_chars[std::size_t(c)] = int(qstrlen(kHeaders[c]));
    }
    void add(qint64 index, qint16 value, double current, double realValue, int unitChars)
    {
        widen(0, digits(index));
        widen(2, digits(value));
        // Most samples repeat the numbers of an earlier sample with their A/D value.
        Seen &seen = m_seen[quint8(value)];
        // Comparing bits lets a repeated NaN count as seen and keeps -0 apart from 0, which is a
        // character shorter. The slot is the low byte of the A/D value, so 300 and 44 share slot
        // 44; a clash only means the widths are worked out again.
        const quint64 c = std::bit_cast<quint64>(current);
        const quint64 r = std::bit_cast<quint64>(realValue);
        if (!seen.valid || seen.current != c || seen.realValue != r) {
            widen(3, generalChars(current));
            widen(4, generalChars(realValue));
            seen = {c, r, true};
        }
        widen(5, std::min(unitChars, kUnitCharsShown));
    }
    // Room for the widest text and a little more, so a bold header fits too.
    double width(int column) const
    {
        // add() never measures column 1, as the stamp format has a fixed length. "Current (mA)"
        // has 12 characters and its numbers count for at most 11, so that column is always 14
        // wide.
        return column == 1 ? kStampWidth : m_chars[std::size_t(column)] + 2;
    }

private:
    static int digits(qint64 v)
    {
        char text[24];
        return int(std::to_chars(text, text + sizeof text, v).ptr - text);
    }
    void widen(int column, int chars)
    {
        int &w = m_chars[std::size_t(column)];
        w = std::max(w, chars);
    }
    struct Seen
    {
        quint64 current = 0;
        quint64 realValue = 0;
        bool valid = false;
    };
    std::array<int, kColumns> m_chars{};
    std::array<Seen, 256> m_seen{};
};

// A date that cannot be converted gives an empty text, which the title then carries in place of
// the stamp.
QByteArray isoStamp(double oleDate)
{
    const QDateTime t = fromOleDate(oleDate);
    return t.isValid() ? t.toString(QStringLiteral("yyyy-MM-dd HH:mm:ss")).toUtf8() : QByteArray();
}

struct FreeWorkbook
{
    void operator()(lxw_workbook *w) const { lxw_workbook_free(w); }
};

// Makes one workbook, so write() is to be called once per object. The log and the info are held by
// reference and must outlive it.
class Workbook
{
public:
    Workbook(const Vantrel &log, const WorkbookInfo &info, const QString &fileName,
             qint64 samplesPerSheet)
        : m_log(log), m_info(info), m_fileName(QFile::encodeName(fileName)),
          m_folder(QFile::encodeName(QFileInfo(fileName).absolutePath())),
          m_perSheet(std::max<qint64>(1, samplesPerSheet))
    {
    }

    // A workbook given up: the library frees it but leaves its scratch files open.
    ~Workbook()
    {
        // write() releases m_book before closing it, so from then on the sheet pointers may dangle
        // and must not be followed.
        if (!m_book)
            return;
        // The sheets still exist here, because m_book is destroyed only after this body. Both
        // pointers are cleared so that nothing reaches the closed stream through them.
        for (lxw_worksheet *sheet : m_sheets) {
            if (sheet->optimize_tmpfile)
                std::fclose(sheet->optimize_tmpfile);
            sheet->optimize_tmpfile = nullptr;
            sheet->file = nullptr;
        }
    }
    Workbook(const Workbook &) = delete;
    Workbook &operator=(const Workbook &) = delete;

    WorkbookResult write(const WorkbookProgress &progress, qint64 progressStep)
    {
        WorkbookResult result;
        lxw_workbook_options options{};
        // In this mode the library keeps only the current row in memory and writes it out when a
        // later one begins, so rows must be written in ascending order.
        options.constant_memory = LXW_TRUE;
        // The scratch files go into the folder of the workbook itself, so that disk needs room for
        // them as well as for the result.
        options.tmpdir = m_folder.data();
        errno = 0;
        m_book.reset(workbook_new_opt(m_fileName.constData(), &options));
        if (!m_book)
            return failed(result, describe(LXW_ERROR_MEMORY_MALLOC_FAILED));
        m_stamp = workbook_add_format(m_book.get());
        m_header = workbook_add_format(m_book.get());
        if (!m_stamp || !m_header)
            return failed(result, describe(LXW_ERROR_MEMORY_MALLOC_FAILED));
        format_set_num_format(m_stamp, kStampFormat);
        format_set_bold(m_header);

        const qint64 n = m_log.getUBound();
        const bool reports = progress && progressStep > 0;
        Vantrel::Reader reader(m_log);
        double timeStamp = 0, current = 0, realValue = 0;
        qint16 value = 0;
        QString unit;
        qint64 index = 0;
        // The body runs at least once, so an empty log still gives a sheet with headers. With 2500
        // samples and 1000 per sheet, the sheets start at samples 0, 1000 and 2000.
        do {
            lxw_worksheet *sheet = addSheet(index);
            if (!sheet)
                return failed(result, m_error);
            ColumnWidths widths;
            const qint64 end = std::min(n, index + m_perSheet);
            // Row 0 holds the headers. An xlsx sheet has 1048576 rows, so more than 1048575
            // samples per sheet makes a write fail, and the export with it.
            for (lxw_row_t row = 1; index < end; ++index, ++row) {
                reader.getLogLine(index, timeStamp, value, current, realValue, unit);
                const QByteArray &unitText = utf8(unit);
                widths.add(index, value, current, realValue, int(unit.size()));
                // The first error is kept and skips the remaining cells of the row.
                lxw_error e = worksheet_write_number(sheet, row, 0, double(index), nullptr);
                if (!e)
                    e = worksheet_write_number(sheet, row, 1, timeStamp, m_stamp);
                if (!e)
                    e = worksheet_write_number(sheet, row, 2, value, nullptr);
                if (!e)
                    e = worksheet_write_number(sheet, row, 3, current, nullptr);
                if (!e)
                    e = worksheet_write_number(sheet, row, 4, realValue, nullptr);
                if (!e && !unitText.isEmpty())
                    e = worksheet_write_string(sheet, row, 5, unitText.constData(), nullptr);
                if (e)
                    return failed(result, describe(e));
                // Progress counts samples over all sheets and comes at multiples of the step: with
                // a step of 1000 and 2500 samples it is told 1000 and 2000, not the end. Returning
                // false cancels, and the destructor then clears up.
                if (reports && (index + 1) % progressStep == 0 && !progress(index + 1)) {
                    result.status = WorkbookStatus::Cancelled;
                    return result;
                }
            }
            // The widths are known only after the last row of the sheet; setting them this late
            // works because the library puts the sheet together at the close.
            for (int c = 0; c < kColumns; ++c)
                worksheet_set_column(sheet, lxw_col_t(c), lxw_col_t(c), widths.width(c), nullptr);
        } while (index < n);

        // The library does not check its writes of the rows: a full disk shows here or not
        // at all.
        for (lxw_worksheet *sheet : m_sheets) {
            // The flush brings out a failure of the last buffered rows, and ferror() remembers one
            // from earlier writes. That earlier failure may have left no errno, hence EIO.
            for (FILE *f : {sheet->file, sheet->optimize_tmpfile}) {
                if (f && (std::fflush(f) != 0 || std::ferror(f)))
                    return failed(result, qt_error_string(errno ? errno : EIO));
            }
        }

        // This must follow the rows, which fill m_units, and precede the close, which writes the
        // properties.
        setProperties(n);
        errno = 0;
        // workbook_close() frees the workbook even when it fails, so ownership is given up first
        // to avoid freeing it twice.
        const lxw_error closed = workbook_close(m_book.release());
        if (closed != LXW_NO_ERROR) {
            // The text is made before the file is removed, as the removal may change errno.
            const QString error = describe(closed);
            QFile::remove(QFile::decodeName(m_fileName));
            return failed(result, error);
        }
        result.sheets = int(m_sheets.size());
        return result;
    }

private:
    WorkbookResult &failed(WorkbookResult &result, const QString &error)
    {
        result.status = WorkbookStatus::Failed;
        result.error = error;
        return result;
    }

    lxw_worksheet *addSheet(qint64 firstSample)
    {
        // Each sheet starts at a different sample, so the names are unique, and even a 19-digit
        // number stays within the 31 characters a sheet name may have.
        const QByteArray name = QByteArray("Samples ") + QByteArray::number(firstSample);
        errno = 0;
        lxw_worksheet *sheet = workbook_add_worksheet(m_book.get(), name.constData());
        if (!sheet) {
            m_error = describe(LXW_ERROR_CREATING_TMPFILE);
            return nullptr;
        }
        // Noted before the headers are written, so that the destructor also closes the scratch
        // file of a sheet that fails there.
        m_sheets.push_back(sheet);
        for (int c = 0; c < kColumns; ++c) {
            if (const lxw_error e =
                    worksheet_write_string(sheet, 0, lxw_col_t(c), kHeaders[c], m_header)) {
                m_error = describe(e);
                return nullptr;
            }
        }
        worksheet_freeze_panes(sheet, 1, 0);
        return sheet;
    }

    // The log hands out one shared text per unit: its data pointer nearly always settles it.
    const QByteArray &utf8(const QString &unit)
    {
        // m_unit shares the text it was assigned, which keeps that buffer alive, so an equal
        // address and size cannot belong to another unit. Equal text in a new buffer skips the
        // conversion but is remembered for the next row. The returned reference holds the new text
        // after a later call with another unit.
        if (unit.constData() != m_unit.constData() || unit.size() != m_unit.size()) {
            if (unit != m_unit)
                m_unitText = unit.toUtf8();
            m_unit = unit;
            if (!m_units.contains(unit))
                m_units.append(unit);
        }
        return m_unitText;
    }

    void setProperties(qint64 n)
    {
        const QString program = workbookProgram();
        const QString what =
            m_info.recording.isEmpty() ? QStringLiteral("A recording") : m_info.recording;
        QString title = what;
        if (n > 0) {
            title += QStringLiteral(", recorded from ") +
                     QString::fromUtf8(isoStamp(m_log.getLogLine(0).aTimeStamp));
            if (n > 1)
                title += QStringLiteral(" to ") +
                         QString::fromUtf8(isoStamp(m_log.getLogLine(n - 1).aTimeStamp));
        } else {
            title += QStringLiteral(", no samples");
        }
        QString comments;
        QStringList named;
        for (const QString &u : std::as_const(m_units))
            if (!u.isEmpty())
                named.append(u);
        if (named.isEmpty())
            comments = QStringLiteral("No unit");
        else
            comments = (named.size() == 1 ? QStringLiteral("Unit: ") : QStringLiteral("Units: ")) +
                       named.join(QStringLiteral(", "));
        m_title = title.toUtf8();
        // The last two texts are filled in together, so a recording named "Run %3" keeps its name
        // instead of having the program put into it.
        m_subject =
            QStringLiteral("%1 samples of %2, written by %3").arg(n).arg(what, program).toUtf8();
        m_author = program.toUtf8();
        m_comments = comments.toUtf8();
        // The structure only borrows the members' buffers, which must stay unchanged until the
        // library has taken the properties.
        lxw_doc_properties properties{};
        properties.title = m_title.data();
        properties.subject = m_subject.data();
        properties.author = m_author.data();
        properties.comments = m_comments.data();
        workbook_set_properties(m_book.get(), &properties);
    }

    const Vantrel &m_log;
    const WorkbookInfo &m_info;
    QByteArray m_fileName;
    QByteArray m_folder;
    qint64 m_perSheet;
    std::unique_ptr<lxw_workbook, FreeWorkbook> m_book;
    lxw_format *m_stamp = nullptr;
    lxw_format *m_header = nullptr;
    std::vector<lxw_worksheet *> m_sheets;
    QString m_error;
    QString m_unit;
    QByteArray m_unitText;
    QStringList m_units;
    QByteArray m_title, m_subject, m_author, m_comments;
};

} // namespace

// An empty result means success; otherwise it is the reason, taken from the target device when the
// copy gives none.
QString copyWorkbookInto(const QString &made, QFileDevice &target)
{
    const std::optional<FileStamp> stamp = stampFile(made);
    if (!stamp)
        return QStringLiteral("the workbook made could not be read");
    const CopyResult copied = copyFileInto(*stamp, target);
    if (copied.status == CopyStatus::Copied)
        return {};
    return copied.error.isEmpty() ? target.errorString() : copied.error;
}

QStringList workbookColumns()
{
    QStringList names;
    for (const char *name : kHeaders)
        names << QString::fromLatin1(name);
    return names;
}

QString workbookProgram()
{
    return QStringLiteral("Vantrel " VANTREL_VERSION);
}

// Rounds up: 2500 samples at 1000 per sheet give 3499 / 1000 = 3, and no samples still give 1.
// This must stay in step with the loop in Workbook::write() and the lower limit of 1 in its
// constructor.
int workbookSheets(qint64 samples, qint64 samplesPerSheet)
{
    const qint64 perSheet = std::max<qint64>(1, samplesPerSheet);
    return int(std::max<qint64>(1, (samples + perSheet - 1) / perSheet));
}

WorkbookResult writeWorkbook(const Vantrel &log, const WorkbookInfo &info, const QString &fileName,
                             const WorkbookProgress &progress, qint64 progressStep,
                             qint64 samplesPerSheet)
{
    // Declared first so that it outlasts the temporary Workbook, whose writing and clean-up both
    // run under the C locale.
    const CNumericLocale cNumbers;
    // An existing file of this name is gone even if the export then fails or is cancelled.
    QFile::remove(fileName);
    return Workbook(log, info, fileName, samplesPerSheet).write(progress, progressStep);
}
