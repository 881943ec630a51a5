#include "windows/frmAlarms.h"

#include "core/AlarmLog.h"
#include "core/Engine.h"
#include "core/WriteAll.h"
#include "model/DateForm.h"
#include "ui/ClassicFont.h"
#include "ui/FitToText.h"
#include "ui/FramePacer.h"
#include "ui/Prompter.h"
#include "windows/AlarmTableModel.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHeaderView>
#include <QItemSelectionModel>
#include <QLabel>
#include <QPalette>
#include <QPushButton>
#include <QSaveFile>
#include <QScrollBar>
#include <QStyle>
#include <QTableView>

#include <algorithm>
#include <set>

namespace {

const QString kFilter = QStringLiteral("(*.CSV Files) (*.CSV)");
const QString kInitialName = QStringLiteral("alarms.csv");
const QString kPattern = QStringLiteral("*.csv");
const QString kLogFailed = QStringLiteral("The alarm log cannot be written: %1");
const QColor kWarning(192, 0, 0);

// Some fifteen frames: a few looks a second, however often the peaks move.
constexpr int kRefreshFrames = 15;

} // namespace

frmAlarms::frmAlarms(Engine &engine, const Services &services, QMdiArea *area)
    : ChildWindow(area, QSize(twips(12600), twips(5400)), Buttons::MinimizeAndClose),
      m_monitor(engine.alarms()), m_services(services)
{
    setObjectName(QStringLiteral("frmAlarms"));
    setWindowTitle(QStringLiteral("Alarms"));
    setFont(classicControlFont());

    m_table = new AlarmTableModel(m_services, this);
    m_list = new QTableView(this);
    m_list->setObjectName(QStringLiteral("lstAlarms"));
    m_list->setGeometry(twipsRect(105, 105, 12390, 4200));
    m_list->setModel(m_table);
    m_list->setSelectionBehavior(QAbstractItemView::SelectRows);
    m_list->setSelectionMode(QAbstractItemView::ExtendedSelection);
    m_list->setEditTriggers(QAbstractItemView::NoEditTriggers);
    m_list->setWordWrap(false);
    m_list->verticalHeader()->hide();
    m_list->verticalHeader()->setMinimumSectionSize(1);
    m_list->verticalHeader()->setDefaultSectionSize(m_list->fontMetrics().height() + 6);
    m_list->horizontalHeader()->setHighlightSections(false);
    m_list->horizontalHeader()->setStretchLastSection(true);
    connect(m_list->selectionModel(), &QItemSelectionModel::selectionChanged, this,
            [this] { updateButtons(); });

    m_lblLog = new QLabel(this);
    m_lblLog->setObjectName(QStringLiteral("lblLog"));
    m_lblLog->setGeometry(twipsRect(105, 4380, 12390, 255));
    QPalette warning = m_lblLog->palette();
    warning.setColor(QPalette::WindowText, kWarning);
    m_lblLog->setPalette(warning);

    auto button = [this](const char *name, const QString &caption, int left) {
        auto *b = new QPushButton(caption, this);
        b->setObjectName(QLatin1String(name));
        b->setGeometry(twipsRect(left, 4755, 1695, 540));
        b->setAutoDefault(false);
        return b;
    };
    m_cmdAcknowledge = button("cmdAcknowledge", QStringLiteral("&Acknowledge"), 105);
    connect(m_cmdAcknowledge, &QPushButton::clicked, this, [this] { cmdAcknowledge_Click(); });
    m_cmdAcknowledgeAll = button("cmdAcknowledgeAll", QStringLiteral("Acknowledge a&ll"), 1905);
    connect(m_cmdAcknowledgeAll, &QPushButton::clicked, this,
            [this] { m_monitor.acknowledgeAll(); });
    m_cmdSilence = button("cmdSilence", QStringLiteral("&Silence"), 3705);
    connect(m_cmdSilence, &QPushButton::clicked, this, [this] { m_monitor.silence(); });
    connect(button("cmdExport", QStringLiteral("&Export..."), 5505), &QPushButton::clicked, this,
            [this] { cmdExport_Click(); });
    connect(button("cmdClose", QStringLiteral("&Close"), 10800), &QPushButton::clicked, this,
            [this] { closeChild(); });

    // The monitor tells from the sampling thread, once until it is read again. Closed, the
    // window reads nothing: loading it again reads what holds then.
    m_pacer = new FramePacer(
        [this] {
            if (isLoaded())
                showAlarms();
        },
        this);
    m_pacer->setImmediate(engine.refreshesEveryTick());
    m_pacer->setEvery(kRefreshFrames);
    connect(&m_monitor, &AlarmMonitor::changed, m_pacer, &FramePacer::request,
            Qt::QueuedConnection);
    connect(&m_monitor, &AlarmMonitor::logFailed, m_pacer, &FramePacer::request,
            Qt::QueuedConnection);
}

frmAlarms::~frmAlarms() = default;

QString frmAlarms::logPath() const
{
    return m_services.journalFolder.isEmpty()
               ? QString()
               : QDir(m_services.journalFolder).filePath(AlarmLog::kLogName);
}

void frmAlarms::Form_Load()
{
    m_list->clearSelection();
    m_list->scrollToTop();
    m_list->horizontalScrollBar()->setValue(0);

    // Wide enough for the longest text of each column in the locale of the day; bold where
    // an alarm that stands out can have it (one that stands out is neither cleared nor
    // acknowledged).
    QFont bold = m_list->font();
    bold.setBold(true);
    const QFontMetrics plain(m_list->font());
    const QFontMetrics strong(bold);
    const QString date =
        formatGeneralDate(QDateTime(QDate(2026, 12, 28), QTime(12, 58, 58)), m_services.locale);
    const struct
    {
        QString plain;
        QString bold;
    } widest[AlarmTableModel::ColumnCount] = {
        {{}, QStringLiteral("Card")},
        {{}, QStringLiteral("Transmitter failure high")},
        {QStringLiteral("Cleared, latched, acknowledged"),
         QStringLiteral("Active, latched, silenced")},
        {{}, date},
        {date, {}},
        {date, {}},
        {{}, QStringLiteral("-100.5 %LEL")},
    };
    const int padding = 2 * m_list->style()->pixelMetric(QStyle::PM_FocusFrameHMargin) + 6;
    QHeaderView *header = m_list->horizontalHeader();
    for (int c = 0; c < AlarmTableModel::ColumnCount; ++c) {
        const int caption =
            plain.horizontalAdvance(m_table->headerData(c, Qt::Horizontal).toString());
        const int text = std::max(plain.horizontalAdvance(widest[c].plain),
                                  strong.horizontalAdvance(widest[c].bold));
        header->resizeSection(c, std::max(text, caption) + padding);
    }
    showAlarms();
}

void frmAlarms::showAlarms()
{
    m_table->setAlarms(m_monitor.alarms());
    const QString logError = m_monitor.logError();
    const QString logText = logError.isEmpty() ? QString() : kLogFailed.arg(logError);
    if (m_lblLog->text() != logText) {
        m_lblLog->setText(logText);
        fitToText(*m_lblLog);
    }
    updateButtons();
}

void frmAlarms::updateButtons()
{
    bool anyWaiting = false;
    bool sounding = false;
    for (int row = 0; row < m_table->rowCount(); ++row) {
        anyWaiting = anyWaiting || AlarmTableModel::standsOut(m_table->alarmAt(row));
        sounding = sounding || m_table->alarmAt(row).isSounding();
    }
    bool selectedWaiting = false;
    for (const QModelIndex &index : m_list->selectionModel()->selectedRows())
        selectedWaiting =
            selectedWaiting || AlarmTableModel::standsOut(m_table->alarmAt(index.row()));
    m_cmdAcknowledge->setEnabled(selectedWaiting);
    m_cmdAcknowledgeAll->setEnabled(anyWaiting);
    m_cmdSilence->setEnabled(sounding);
}

void frmAlarms::cmdAcknowledge_Click()
{
    std::set<quint64> ids;
    for (const QModelIndex &index : m_list->selectionModel()->selectedRows())
        ids.insert(m_table->alarmAt(index.row()).id);
    for (const quint64 id : ids)
        m_monitor.acknowledge(id);
}

void frmAlarms::showError(const QString &description)
{
    m_services.prompter->show(
        this, notice(QStringLiteral("Error: ") + description, QStringLiteral("Error message")));
}

// As a recording is saved: the dialog again for an existing file that is not to be replaced,
// nothing for a cancel or a bare pattern.
std::optional<QString> frmAlarms::chooseName()
{
    for (;;) {
        const std::optional<QString> name =
            m_services.prompter->getSaveFileName(this, kFilter, kInitialName);
        if (!name || name->isEmpty() ||
            QFileInfo(*name).fileName().compare(kPattern, Qt::CaseInsensitive) == 0)
            return std::nullopt;
        // Replacing the log under its writer would leave the writer on a file that is gone.
        if (QFileInfo(*name).canonicalFilePath() == QFileInfo(logPath()).canonicalFilePath()) {
            showError(QStringLiteral("This is the alarm log itself; choose another file."));
            return std::nullopt;
        }
        if (!QFileInfo(*name).isFile())
            return name;
        const MessageAnswer a = m_services.prompter->show(
            this, question(QStringLiteral("The file already exists. Overwrite?"),
                           QStringLiteral("Cancel Program")));
        if (a == MessageAnswer::Yes)
            return name;
    }
}

void frmAlarms::cmdExport_Click()
{
    const QString log = logPath();
    if (log.isEmpty() || !QFileInfo(log).isFile()) {
        m_services.prompter->show(this, notice(QStringLiteral("No alarm has been logged yet.")));
        return;
    }
    const std::optional<QString> name = chooseName();
    if (!name)
        return;
    QFile in(log);
    if (!in.open(QIODevice::ReadOnly)) {
        showError(in.errorString());
        return;
    }
    QByteArray bytes = in.readAll();
    // The log's writer may be in the middle of a line: the export ends with the last whole one.
    bytes.truncate(bytes.lastIndexOf('\n') + 1);
    if (writeExport(*name, bytes))
        m_services.prompter->show(this, notice(QStringLiteral("The alarm log was written to %1.")
                                                   .arg(QDir::toNativeSeparators(*name)),
                                               QStringLiteral("File Written")));
}

// Written beside its target, which it replaces only once complete.
bool frmAlarms::writeExport(const QString &name, const QByteArray &bytes)
{
    QSaveFile file(name);
    file.setDirectWriteFallback(true);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Unbuffered)) {
        showError(file.errorString());
        return false;
    }
    if (!writeAll(file, bytes.constData(), bytes.size())) {
        showError(file.errorString());
        file.cancelWriting();
        return false;
    }
    if (!file.commit()) {
        showError(file.errorString());
        return false;
    }
    return true;
}
