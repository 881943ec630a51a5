#include "recorder/frmRecorder.h"

#include "core/AlarmLevelReadings.h"
#include "core/Engine.h"
#include "core/RecorderAlarmText.h"
#include "core/RecordingJournal.h"
#include "model/Module1.h"
#include "model/NumberFormat.h"
#include "model/Vantrel.h"
#include "recorder/DatalogSaver.h"
#include "recorder/GraphSurface.h"
#include "recorder/GraphViewInput.h"
#include "ui/ClassicFont.h"
#include "ui/Prompter.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QGroupBox>
#include <QLabel>
#include <QMutexLocker>
#include <QPalette>
#include <QPushButton>
#include <QRadioButton>
#include <QScrollBar>
#include <QSignalBlocker>
#include <QStatusBar>
#include <QTimer>

#include <utility>

namespace {

const QString kInitialCaption = QStringLiteral("Channel Recorder - Channel 0");
const QString kSaveDataQuestion =
    QStringLiteral("Vantrel contains some data. The data will be erased if you don't save it "
                   "first. Continue anyway?");
const QString kSaveDataTitle = QStringLiteral("Save Data?");
const QString kRecord = QStringLiteral("&Record");
const QString kStop = QStringLiteral("&Stop");
const QString kStart = QStringLiteral("&Start");
const QString kDesignViewCaption = QStringLiteral("View last 700 events");
const QString kNotSecured =
    QStringLiteral("The recording of channel %1 is not secured on disk: %2. It goes on in "
                   "memory; save it before you close the window.");
const QString kSyncsLate =
    QStringLiteral("The disk is slow: the recording of channel %1 reached it %2 s later than "
                   "the second it should. The recording goes on.");
const QString kNoLongerSecured =
    QStringLiteral("The recording of channel %1 is no longer secured on disk: %2. It goes on "
                   "in memory; save it before you close the window.");

// Red while an alarm waits for its acknowledgement, darker once every one has it.
const QColor kAlarmColour(255, 0, 0);
const QColor kAcknowledgedColour(128, 0, 0);

constexpr QSize kClientSize(797, 565);
constexpr int kStatusBarHeight = 29;
constexpr int kTimer1Interval = 1000;
// Screen refreshes between two of the graph's, and of the texts' (about 30 and 10 a second).
constexpr int kGraphFrames = 2;
constexpr int kTextFrames = 6;
// The scroll bar as it stands, disabled, beside the views that show no stretch.
constexpr int kIdleScrollMaximum = 32767;
constexpr int kIdleScrollPage = 10;

template <typename W> W *place(W *widget, const char *name, int x, int y, int width, int height)
{
    widget->setObjectName(QLatin1String(name));
    widget->setGeometry(x, y, width, height);
    return widget;
}

} // namespace

frmRecorder::frmRecorder(Engine &engine, const Services &services, QMdiArea *area)
    : ChildWindow(area, kClientSize, Buttons::MinimizeAndClose), m_engine(engine),
      m_services(services)
{
    setObjectName(QStringLiteral("frmRecorder"));
    setWindowTitle(kInitialCaption);
    createControls();
    m_graphFrame = new FramePacer([this] { refreshGraph(); }, this);
    m_graphFrame->setEvery(kGraphFrames);
    m_textFrame = new FramePacer([this] { refreshTexts(); }, this);
    m_textFrame->setEvery(kTextFrames);
    m_alarmFrame = new FramePacer([this] { showAlarms(); }, this);
    m_alarmFrame->setEvery(kTextFrames);
    for (FramePacer *pacer : {m_graphFrame, m_textFrame, m_alarmFrame})
        pacer->setImmediate(m_engine.refreshesEveryTick());
    // Queued: the monitor may tell from the sampling thread, and is never held up here.
    connect(&m_engine.alarms(), &AlarmMonitor::changed, m_alarmFrame, &FramePacer::request,
            Qt::QueuedConnection);
    m_timer1.setObjectName(QStringLiteral("Timer1"));
    m_timer1.setInterval(kTimer1Interval);
    connect(&m_timer1, &QTimer::timeout, this, [this] {
        try {
            Timer1_Timer();
        } catch (...) {
            // A tick that fails appends nothing; the next one tries again.
        }
    });
}

frmRecorder::~frmRecorder()
{
    m_scr->setPendingPicture({}); // it would draw the log that goes with this object
    m_scr->removeEventFilter(m_inspector);
}

void frmRecorder::createControls()
{
    setFont(classicControlFont());
    m_scr = place(new GraphSurface(this), "SCR", 7, 7, 785, 414);
    m_lblInfo = place(new QLabel(m_scr), "lblInfo", GraphSurface::kBorder + 427,
                      GraphSurface::kBorder + 0, 344, 22);
    m_lblInfo->setAlignment(Qt::AlignRight | Qt::AlignTop);
    m_lblInfo->setAutoFillBackground(false);
    m_lblInfo->setFont(classicInfoFont());
    QPalette info = m_lblInfo->palette();
    info.setColor(QPalette::WindowText, QColor(255, 255, 192));
    m_lblInfo->setPalette(info);
    // The pointer reads the graph below it too.
    m_lblInfo->setAttribute(Qt::WA_TransparentForMouseEvents);
    m_inspector = new GraphInspector(
        m_scr, this, m_services,
        {.shown = [this] { return m_shown; },
         .recording = [this]() -> ChannelRecording & { return recording(); },
         .channel = [this] { return m_channelIndex; },
         .channelUnit =
             [this] {
                 const channel *ch = m_engine.model().channels[std::size_t(m_channelIndex)].get();
                 return ch ? ch->getUnit() : QString();
             }});

    m_hScroll1 = place(new QScrollBar(Qt::Horizontal, this), "HScroll1", 7, 420, 785, 18);
    m_hScroll1->setRange(0, kIdleScrollMaximum);
    m_hScroll1->setPageStep(kIdleScrollPage);

    auto *options =
        place(new QGroupBox(QStringLiteral("Options"), this), "fraOptions", 7, 441, 260, 92);
    auto check = [options](const char *name, const char *caption, int x, int y, int w, int h) {
        return place(new QCheckBox(QString::fromLatin1(caption), options), name, x, y, w, h);
    };
    m_chkAutoScale = check("chkAutoScale", "Autoscale Values", 14, 21, 106, 22);
    m_chkGridLines = check("chkGridLines", "Grid Lines", 14, 42, 106, 22);
    m_chkShowData = check("chkShowData", "Show Data", 14, 63, 106, 22);
    m_chkErrors = check("chkErrors", "Errors in red", 154, 21, 85, 22);
    m_chkEnableGraph = check("chkEnableGraph", "Enable Graph", 154, 49, 92, 15);

    auto *view = place(new QGroupBox(this), "fraView", 273, 441, 169, 92);
    auto *group = new QButtonGroup(this);
    const char *captions[] = {"Full Range View", "View last 700 events", "View 100% (scrollbar)"};
    const int widths[] = {106, 127, 127};
    for (int i = 0; i < 3; ++i) {
        const QByteArray name = "rangeOptions" + QByteArray::number(i);
        m_rangeOptions[std::size_t(i)] =
            place(new QRadioButton(QString::fromLatin1(captions[i]), view), name.constData(), 14,
                  21 * (i + 1), widths[i], 22);
        group->addButton(m_rangeOptions[std::size_t(i)], i);
    }
    // Clicked, not toggled: choosing the view already chosen goes back to it.
    connect(group, &QButtonGroup::idClicked, this,
            [this](int id) { viewChosen(GraphView::Choice(id)); });
    connect(m_hScroll1, &QScrollBar::valueChanged, this, [this](int value) {
        m_view.scrollTo(value);
        viewChanged();
    });
    new GraphViewInput(m_view, m_scr, this, [this] { viewChanged(); });

    auto *buttons = place(new QGroupBox(this), "fraButtons", 448, 441, 344, 92);
    auto button = [buttons](const char *name, const char *caption, int x, int y) {
        return place(new QPushButton(QString::fromLatin1(caption), buttons), name, x, y, 120, 29);
    };
    m_cmdClearDatalog = button("cmdClearDatalog", "&Reset Datalog", 84, 14);
    m_cmdSaveDatalog = button("cmdSaveDatalog", "&Save Datalog", 84, 49);
    m_cmdStart = button("cmdStart", "&Record", 210, 14);
    m_cmdExit = button("cmdExit", "&Close Window", 210, 49);

    m_statusBar1 =
        place(new QStatusBar(this), "StatusBar1", 0, kClientSize.height() - kStatusBarHeight,
              kClientSize.width(), kStatusBarHeight);
    m_statusBar1->setSizeGripEnabled(false);
    // Its text changes at every tick and it repaints at once: opaque, it repaints alone
    // instead of the whole window frame behind it.
    m_statusBar1->setAutoFillBackground(true);
    m_lblAlarm = new QLabel(m_statusBar1);
    m_lblAlarm->setObjectName(QStringLiteral("lblAlarm"));
    QFont alarmFont = m_lblAlarm->font();
    alarmFont.setBold(true);
    m_lblAlarm->setFont(alarmFont);
    m_statusBar1->addPermanentWidget(m_lblAlarm);
    m_lblAlarm->hide();
    m_lblMissed = new QLabel(m_statusBar1);
    m_lblMissed->setObjectName(QStringLiteral("lblMissed"));
    m_statusBar1->addPermanentWidget(m_lblMissed);
    m_lblMissed->hide();

    connect(m_cmdStart, &QPushButton::clicked, this, [this] { cmdStart_Click(); });
    connect(m_cmdClearDatalog, &QPushButton::clicked, this, [this] { cmdClearDatalog_Click(); });
    connect(m_cmdExit, &QPushButton::clicked, this, [this] { cmdExit_Click(); });
    connect(m_cmdSaveDatalog, &QPushButton::clicked, this, [this] { cmdSaveDatalog_Click(); });
    connect(m_chkShowData, &QCheckBox::toggled, this, [this] { chkShowData_Click(); });
}

ChannelRecording &frmRecorder::recording() const
{
    return m_engine.recording(m_channelIndex);
}

const Vantrel &frmRecorder::sampleLog() const
{
    return recording().log();
}

const RecordingJournal *frmRecorder::journal() const
{
    return recording().journal();
}

bool frmRecorder::isRecording() const
{
    return recording().isRecording();
}

// The window follows the recording of its channel: what it appends, and when its log goes.
void frmRecorder::bind(qint16 channel)
{
    if (m_bound && channel == m_channelIndex)
        return;
    for (const QMetaObject::Connection &c : m_recordingConnections)
        disconnect(c);
    m_channelIndex = channel;
    m_bound = true;
    ChannelRecording &r = recording();
    m_graph.useSummary(&r.summary());
    m_recordingConnections = {
        connect(&r, &ChannelRecording::appended, m_graphFrame, &FramePacer::request),
        connect(&r, &ChannelRecording::logReplacing, this,
                [this] {
                    m_scr->settle(); // a picture left unmade is one of the old log
                    m_graph.forgetLog();
                    m_inspector->forgetLog();
                }),
        connect(
            &r, &ChannelRecording::journalFailed, this,
            [this](const QString &reason, bool started) {
                journalTrouble(
                    (started ? kNotSecured : kNoLongerSecured).arg(m_channelIndex + 1).arg(reason));
            }),
        connect(&r, &ChannelRecording::journalLate, this,
                [this](qint64 ms) {
                    journalTrouble(kSyncsLate.arg(m_channelIndex + 1)
                                       .arg(formatGeneral(double(ms) / 1000, m_services.locale)));
                }),
    };
}

void frmRecorder::startShowing(qint16 channel)
{
    bind(channel);
    showChild();
    setWindowTitle(QStringLiteral("Vantrel for channel ") + QString::number(channel + 1));
    showAlarms();
}

void frmRecorder::Form_Load()
{
    m_timer1.stop();
    setWindowTitle(kInitialCaption);
    m_chkAutoScale->setChecked(false);
    m_chkGridLines->setChecked(true);
    m_chkShowData->setChecked(true);
    m_chkErrors->setChecked(true);
    m_chkEnableGraph->setChecked(true);
    m_rangeOptions[1]->setChecked(true);
    m_rangeOptions[1]->setText(kDesignViewCaption);
    m_cmdStart->setText(kRecord);
    m_cmdClearDatalog->setEnabled(true);
    m_cmdSaveDatalog->setEnabled(false);
    m_cmdStart->setEnabled(true);
    m_cmdExit->setEnabled(true);
    m_view = GraphView();
    showScroll();
    m_statusBar1->clearMessage();
    showMissedTicks(0);
    m_lblInfo->clear();
    m_lblInfo->hide();
    m_lblAlarm->clear();
    m_lblAlarm->hide();

    firstDraw();
    bind(m_channelIndex);
    recording().forget();
    m_inspector->forgetLog();
    chkShowData_Click();
}

bool frmRecorder::Form_QueryUnload()
{
    return !recording().isRecording();
}

void frmRecorder::Form_Unload()
{
    // The recording is lost with the window; give its memory back now. Its journal stays
    // for the next start, unless Close Window was told to give it up.
    recording().forget(!std::exchange(m_discardOnUnload, false));
}

void frmRecorder::discardJournal()
{
    recording().discardJournal();
}

// Posted, never shown inside the tick: a box opened there would hold that tick, and the
// sampling timer with it, until the operator answers.
void frmRecorder::journalTrouble(const QString &text)
{
    QTimer::singleShot(0, this, [this, text] { m_services.prompter->show(this, notice(text)); });
}

void frmRecorder::chkShowData_Click()
{
    m_lblInfo->setVisible(m_chkShowData->isChecked());
}

void frmRecorder::cmdStart_Click()
{
    ChannelRecording &r = recording();
    if (!m_engine.model().channels[std::size_t(m_channelIndex)])
        return;
    if (r.isRecording()) {
        m_cmdStart->setText(kStart);
        m_engine.stopRecording(m_channelIndex);
        m_cmdSaveDatalog->setEnabled(true);
        m_cmdExit->setEnabled(true);
        m_cmdClearDatalog->setEnabled(true);
        return;
    }
    if (r.samples() > 0 &&
        m_services.prompter->show(this, question(kSaveDataQuestion, kSaveDataTitle)) !=
            MessageAnswer::Yes)
        return;
    m_cmdClearDatalog->setEnabled(false);
    m_cmdStart->setText(kStop);
    m_engine.startRecording(m_channelIndex);
    m_cmdSaveDatalog->setEnabled(false);
    m_cmdExit->setEnabled(false);
}

void frmRecorder::cmdClearDatalog_Click()
{
    const Message ask = question(QStringLiteral("Are you sure you want to clear the vantrel?"),
                                 QStringLiteral("Clear vantrel?"));
    if (m_services.prompter->show(this, ask) != MessageAnswer::Yes)
        return;
    recording().clear();
}

void frmRecorder::cmdExit_Click()
{
    ChannelRecording &r = recording();
    if (r.samples() > 0 &&
        m_services.prompter->show(this, question(kSaveDataQuestion, kSaveDataTitle)) !=
            MessageAnswer::Yes)
        return;
    // Closing unloads the window, which keeps the journal unless told otherwise.
    m_discardOnUnload = true;
    if (!closeChild())
        m_discardOnUnload = false;
}

void frmRecorder::cmdSaveDatalog_Click()
{
    // Stopped: nothing appends to the log while it is written. A journal level with the log
    // already holds the file's bytes and is copied. It goes as soon as the file is in place,
    // before the operator is asked anything more.
    // In the form the recording was started with, as its journal is.
    Services services = m_services;
    services.csvForm = recording().csvForm();
    DatalogSaver(services, this, QStringLiteral("Channel %1").arg(m_channelIndex + 1))
        .save(sampleLog(), recording().completeJournal(services.locale, services.csvForm),
              [this] { discardJournal(); });
}

// What new samples of the recording show: the count, the graph, the values last recorded.
void frmRecorder::Timer1_Timer()
{
    m_graphFrame->flush();
    m_textFrame->flush();
    refreshGraph();
    refreshTexts();
}

// The graph, at most every other screen refresh; the texts follow at their own pace.
void frmRecorder::refreshGraph()
{
    ChannelRecording &r = recording();
    r.seen(); // before reading: what comes after is told again
    qint64 count = 0;
    {
        QMutexLocker lock(&r.mutex());
        m_graph.takeIn(r.log());
        count = r.log().getUBound();
    }
    m_view.setCount(count);
    showScroll();
    if (count == 0)
        return;
    m_textFrame->request();
    if (pictureShown()) {
        drawGraph();
    } else {
        // Nobody sees it: it is made, with what holds now, once it is shown or read.
        m_rangeOptions[1]->setText(TrendGraph::viewCaption());
        GraphOptions options = graphOptions();
        m_levelsDrawn = options.levels;
        m_scr->setPendingPicture([this, options = std::move(options),
                                  minCurrent = m_engine.model().minCurrent,
                                  maxCurrent = m_engine.model().maxCurrent] {
            paintGraph(options, minCurrent, maxCurrent);
        });
    }
}

// The texts, at a pace that can be read: a count that changes a hundred times a second is
// a blur, and laying text out costs more than a line of the graph.
void frmRecorder::refreshTexts()
{
    ChannelRecording &r = recording();
    qint64 count = 0;
    LogLine last;
    {
        QMutexLocker lock(&r.mutex());
        count = r.log().getUBound();
        if (count > 0)
            last = r.log().getLogLine(count - 1);
    }
    if (count == 0)
        return;
    m_statusBar1->showMessage(QString::number(count) + QStringLiteral(" samples taken"));
    showMissedTicks(r.missedTicks());
    if (m_chkShowData->isChecked()) {
        const QLocale &locale = m_services.locale;
        m_lblInfo->setText(formatGeneral(last.aAnalogvalue, locale) + QStringLiteral(" mA (") +
                           formatGeneral(last.aRealValue, locale) + QLatin1Char(' ') + last.aUnit +
                           QLatin1Char(')'));
    }
}

// A minimised sub-window hides this window; a minimised main window shows no child.
bool frmRecorder::pictureShown() const
{
    return m_scr->isVisible() && !window()->isMinimized();
}

void frmRecorder::firstDraw()
{
    m_rangeOptions[1]->setText(TrendGraph::viewCaption());
    m_levelsDrawn = levelReadings();
    m_scr->setPicture(TrendGraph::firstDraw(m_chkGridLines->isChecked(), m_levelsDrawn));
    m_shown = {};
    m_inspector->pictureChanged();
}

void frmRecorder::drawGraph()
{
    m_rangeOptions[1]->setText(TrendGraph::viewCaption());
    const GraphOptions options = graphOptions();
    m_levelsDrawn = options.levels;
    paintGraph(options, m_engine.model().minCurrent, m_engine.model().maxCurrent);
}

GraphOptions frmRecorder::graphOptions() const
{
    GraphOptions options;
    options.gridLines = m_chkGridLines->isChecked();
    options.autoScale = m_chkAutoScale->isChecked();
    options.errorsInRed = m_chkErrors->isChecked();
    options.fullRange = m_view.choice() == GraphView::Choice::FullRange;
    options.levels = levelReadings();
    options.stretch = m_view.stretch();
    return options;
}

// Between the two views that show no stretch the picture changes at the next tick, as it
// always did; a stretch shown or left is drawn at once.
void frmRecorder::viewChosen(GraphView::Choice choice)
{
    const bool stretched = m_view.stretch().has_value();
    m_view.choose(choice);
    if (stretched || m_view.stretch())
        viewChanged();
}

void frmRecorder::viewChanged()
{
    showScroll();
    m_graphFrame->request();
}

void frmRecorder::showScroll()
{
    const QSignalBlocker quiet(m_hScroll1);
    if (!m_view.stretch()) {
        m_hScroll1->setRange(0, kIdleScrollMaximum);
        m_hScroll1->setPageStep(kIdleScrollPage);
        m_hScroll1->setSingleStep(1);
        m_hScroll1->setValue(0);
        m_hScroll1->setEnabled(false);
        return;
    }
    const GraphView::Scroll scroll = m_view.scroll();
    m_hScroll1->setRange(0, scroll.maximum);
    m_hScroll1->setPageStep(scroll.pageStep);
    m_hScroll1->setSingleStep(scroll.singleStep);
    m_hScroll1->setValue(scroll.value);
    m_hScroll1->setEnabled(true);
}

// Where the levels of the channel's alarm setup lie for its conversion as it is now.
std::vector<double> frmRecorder::levelReadings() const
{
    const channel *ch = m_engine.model().channels[std::size_t(m_channelIndex)].get();
    if (!ch)
        return {};
    return alarmLevelReadings(*ch, m_engine.alarmSetup(m_channelIndex));
}

void frmRecorder::showAlarms()
{
    if (!isLoaded())
        return;
    const RecorderAlarmText shown =
        recorderAlarmText(m_engine.alarms().alarms(), m_channelIndex,
                          m_engine.alarmSetup(m_channelIndex), m_services.locale);
    if (shown.text != m_lblAlarm->text()) {
        m_lblAlarm->setText(shown.text);
        m_lblAlarm->setVisible(!shown.text.isEmpty());
    }
    QPalette colours = m_lblAlarm->palette();
    const QColor colour = shown.unacknowledged ? kAlarmColour : kAcknowledgedColour;
    if (colours.color(QPalette::WindowText) != colour) {
        colours.setColor(QPalette::WindowText, colour);
        m_lblAlarm->setPalette(colours);
    }

    // A setup changed while nothing is appended shows its levels all the same.
    if (levelReadings() != m_levelsDrawn) {
        bool empty = false;
        {
            QMutexLocker lock(&recording().mutex());
            empty = sampleLog().getUBound() == 0;
        }
        if (empty)
            firstDraw();
        else
            refreshGraph();
    }
}

void frmRecorder::paintGraph(const GraphOptions &options, double minCurrent, double maxCurrent)
{
    ChannelRecording &r = recording();
    {
        QMutexLocker lock(&r.mutex());
        m_scr->setPicture(m_graph.drawGraph(r.log(), options, minCurrent, maxCurrent),
                          m_graph.backgroundSize());
        m_shown = {r.log().getUBound(),
                   TrendGraph::placing(r.log().getUBound(), options.fullRange, options.stretch)};
    }
    m_inspector->pictureChanged(); // it reads the log itself
}

// Ticks that were due but could not be taken (a slow or hung driver): said beside the count,
// and only when there are any.
void frmRecorder::showMissedTicks(qint64 missed)
{
    if (missed == m_missedShown)
        return;
    m_missedShown = missed;
    m_lblMissed->setText(missed > 0 ? QStringLiteral("%1 ticks missed").arg(missed) : QString());
    m_lblMissed->setVisible(missed > 0);
}

double frmRecorder::analyzeData() const
{
    QMutexLocker lock(&recording().mutex());
    return TrendGraph::analyzeData(sampleLog());
}
