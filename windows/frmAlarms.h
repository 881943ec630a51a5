#pragma once

#include "core/Services.h"
#include "ui/ChildWindow.h"

#include <QString>

#include <optional>

class AlarmMonitor;
class AlarmTableModel;
class Engine;
class FramePacer;
class QLabel;
class QMdiArea;
class QPushButton;
class QTableView;

// The alarm list: every active alarm and the past ones the monitor keeps, newest first,
// with the operator's commands on them (acknowledge the selected or all, silence) and the
// export of the alarm log. It follows the monitor's changes a few times a second at the
// most and never waits for the engine: its commands are carried out on the engine's thread.
class frmAlarms : public ChildWindow
{
    Q_OBJECT
    Q_DISABLE_COPY(frmAlarms)

public:
    frmAlarms(Engine &engine, const Services &services, QMdiArea *area);
    ~frmAlarms() override;

    AlarmTableModel &table() { return *m_table; }
    // What the monitor holds now, into the table and the buttons (as a change brings it).
    void showAlarms();

    // The alarm log of the journal folder; empty where none is kept.
    QString logPath() const;

protected:
    void Form_Load() override;

private:
    void cmdAcknowledge_Click();
    void cmdExport_Click();
    std::optional<QString> chooseName();
    bool writeExport(const QString &name, const QByteArray &bytes);
    void showError(const QString &description);
    void updateButtons();

    AlarmMonitor &m_monitor;
    const Services &m_services;
    AlarmTableModel *m_table = nullptr;
    FramePacer *m_pacer = nullptr;
    QTableView *m_list = nullptr;
    QLabel *m_lblLog = nullptr;
    QPushButton *m_cmdAcknowledge = nullptr;
    QPushButton *m_cmdAcknowledgeAll = nullptr;
    QPushButton *m_cmdSilence = nullptr;
};
