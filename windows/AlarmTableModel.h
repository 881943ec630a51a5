#pragma once

#include "core/Alarm.h"
#include "core/Services.h"

#include <QAbstractTableModel>
#include <QList>

// The alarm list as the list window's table shows it: one row an alarm, newest first. A new
// list is merged into the rows (rows inserted, removed and changed, never a reset), so the
// operator's selection and the scroll position survive every update.
class AlarmTableModel : public QAbstractTableModel
{
    Q_OBJECT
    Q_DISABLE_COPY(AlarmTableModel)

public:
    enum Column
    {
        Channel,
        Name,
        State,
        Raised,
        Cleared,
        Acknowledged,
        Peak,
        ColumnCount
    };

    // Texts in `services.locale` as it is at each look.
    explicit AlarmTableModel(const Services &services, QObject *parent = nullptr);
    ~AlarmTableModel() override;

    // The monitor's list (AlarmMonitor::alarms: in the order raised).
    void setAlarms(const QList<Alarm> &alarms);
    const Alarm &alarmAt(int row) const { return m_rows.at(row); }

    // "CH1", "Level 1", "Active, latched", a general date, "45 %LEL"; empty where there
    // is nothing (no time yet, no peak).
    QString text(const Alarm &alarm, int column) const;
    // Active and nobody acknowledged it yet: shown bold and red.
    static bool standsOut(const Alarm &alarm) { return alarm.isActive() && !alarm.acknowledged; }

    int rowCount(const QModelIndex &parent = {}) const override;
    int columnCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation,
                        int role = Qt::DisplayRole) const override;

private:
    const Services &m_services;
    QList<Alarm> m_rows; // by id, highest first
};
