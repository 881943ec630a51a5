/*
 * Presents a list of alarms as a table and merges each new list into the rows already there.
 * setAlarms orders the incoming alarms by falling id, walks them alongside m_rows and announces
 * only the rows that go, come or show differently. The view then reads back through data, which
 * takes its strings from text and its colour and weight from standsOut. m_rows must stay sorted by
 * falling id, because the merge compares ids from the front of both lists.
 */
#include "windows/AlarmTableModel.h"

#include "model/DateForm.h"
#include "model/NumberFormat.h"

#include <QColor>
#include <QFont>

#include <algorithm>
#include <cmath>

namespace {

const QColor kStandOut(192, 0, 0);

QString stamp(const QDateTime &time, const QLocale &locale)
{
    return time.isValid() ? formatGeneralDate(time, locale) : QString();
}

// Two invalid times count as equal; a valid and an invalid one do not.
bool sameTime(const QDateTime &a, const QDateTime &b)
{
    return a.isValid() == b.isValid() && (!a.isValid() || a == b);
}

// Decides whether a row has to be announced as changed. NaN peaks need their own test because NaN
// never equals itself: without it a row with no peak would be announced at every update.
bool shownAlike(const Alarm &a, const Alarm &b)
{
    const bool samePeak = (std::isnan(a.peak) && std::isnan(b.peak)) || a.peak == b.peak;
    return samePeak && sameTime(a.raised, b.raised) && sameTime(a.cleared, b.cleared) &&
           sameTime(a.acknowledgedAt, b.acknowledgedAt) && a.unit == b.unit &&
           a.latched == b.latched && a.acknowledged == b.acknowledged && a.silenced == b.silenced &&
           a.kind == b.kind && a.channel == b.channel && a.level == b.level;
}

} // namespace

AlarmTableModel::AlarmTableModel(const Services &services, QObject *parent)
    : QAbstractTableModel(parent), m_services(services)
{
}

AlarmTableModel::~AlarmTableModel() = default;

void AlarmTableModel::setAlarms(const QList<Alarm> &alarms)
{
    // Reversed before the stable sort, so that of two alarms with the same id the one later in the
    // list comes first.
    QList<Alarm> next(alarms.rbegin(), alarms.rend());
    std::stable_sort(next.begin(), next.end(),
                     [](const Alarm &a, const Alarm &b) { return a.id > b.id; });

    // Both lists run from the highest id down: a row whose id the new list lacks goes, an id
    // the rows lack comes in at its place, a row in both is told when it shows otherwise.
    int row = 0;
    qsizetype i = 0;
    // With rows 5, 3, 2 and a new list 6, 5, 2, the passes insert 6 before 5, compare 5, remove 3
    // and compare 2.
    while (row < m_rows.size() || i < next.size()) {
        if (i == next.size() || (row < m_rows.size() && m_rows[row].id > next[i].id)) {
            // Neighbouring rows that go are gathered into one removal, so the view is told once
            // for the whole run.
            int last = row;
            while (last + 1 < m_rows.size() &&
                   (i == next.size() || m_rows[last + 1].id > next[i].id))
                ++last;
            beginRemoveRows({}, row, last);
            m_rows.remove(row, last - row + 1);
            endRemoveRows();
            // row stays where it is, as the rows behind the removed ones have moved up into its
            // place.
            continue;
        }
        if (row == m_rows.size() || next[i].id > m_rows[row].id) {
            qsizetype end = i + 1;
            while (end < next.size() && (row == m_rows.size() || next[end].id > m_rows[row].id))
                ++end;
            const int count = int(end - i);
            // The last row is inclusive: two alarms coming in at row 0 are announced as 0 to 1.
            // The change to m_rows has to lie between the begin and end calls, which let the view
            // carry its selection over.
            beginInsertRows({}, row, row + count - 1);
            for (qsizetype k = i; k < end; ++k)
                m_rows.insert(row + int(k - i), next[k]);
            endInsertRows();
            // Steps past the inserted rows, which already hold the new data.
            row += count;
            i = end;
            continue;
        }
        if (!shownAlike(m_rows[row], next[i])) {
            m_rows[row] = next[i];
            emit dataChanged(index(row, 0), index(row, ColumnCount - 1));
        } else {
            // Stored without a notice to the view, so that alarmAt still returns the latest alarm
            // even where the row looks the same.
            m_rows[row] = next[i];
        }
        ++row;
        ++i;
    }
}

QString AlarmTableModel::text(const Alarm &alarm, int column) const
{
    const QLocale &locale = m_services.locale;
    switch (column) {
    case Channel:
        // Channels count from 0, so channel 0 shows as CH1; a negative channel shows as the card.
        return alarm.channel >= 0 ? QStringLiteral("CH%1").arg(alarm.channel + 1)
                                  : QStringLiteral("Card");
    case Name:
        return alarm.name();
    case State: {
        QString state = alarm.isActive() ? QStringLiteral("Active") : QStringLiteral("Cleared");
        if (alarm.latched)
            state += QStringLiteral(", latched");
        // Acknowledged takes precedence: silenced is named only for an alarm that is still active
        // and not acknowledged.
        if (alarm.acknowledged)
            state += QStringLiteral(", acknowledged");
        else if (alarm.silenced && alarm.isActive())
            state += QStringLiteral(", silenced");
        return state;
    }
    case Raised:
        return stamp(alarm.raised, locale);
    case Cleared:
        return stamp(alarm.cleared, locale);
    case Acknowledged:
        return stamp(alarm.acknowledgedAt, locale);
    case Peak:
        if (std::isnan(alarm.peak))
            return {};
        return alarm.unit.isEmpty()
                   ? formatGeneral(alarm.peak, locale)
                   : formatGeneral(alarm.peak, locale) + QLatin1Char(' ') + alarm.unit;
    }
    return {};
}

int AlarmTableModel::rowCount(const QModelIndex &parent) const
{
    // Cells of a table have no children, so a valid parent has no rows.
    return parent.isValid() ? 0 : int(m_rows.size());
}

int AlarmTableModel::columnCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : ColumnCount;
}

QVariant AlarmTableModel::data(const QModelIndex &index, int role) const
{
    if (!index.isValid() || index.row() >= m_rows.size())
        return {};
    const Alarm &alarm = m_rows[index.row()];
    switch (role) {
    case Qt::DisplayRole:
        return text(alarm, index.column());
    case Qt::ForegroundRole:
        return standsOut(alarm) ? QVariant(kStandOut) : QVariant();
    case Qt::FontRole:
        if (standsOut(alarm)) {
            QFont bold;
            bold.setBold(true);
            return bold;
        }
        return {};
    default:
        return {};
    }
}

QVariant AlarmTableModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation != Qt::Horizontal || role != Qt::DisplayRole)
        return {};
    switch (section) {
    case Channel:
        return QStringLiteral("Channel");
    case Name:
        return QStringLiteral("Alarm");
    case State:
        return QStringLiteral("State");
    case Raised:
        return QStringLiteral("Raised");
    case Cleared:
        return QStringLiteral("Cleared");
    case Acknowledged:
        return QStringLiteral("Acknowledged");
    case Peak:
        return QStringLiteral("Peak");
    }
    return {};
}
