/*
 * Goes through the journals in the journal folder one by one and ends each with a question, a
 * notice or a silent removal. The run method takes the list once and passes each base path to
 * offer, which opens the journal and lets the number of salvaged samples choose the branch.
 */
#include "recorder/JournalRecovery.h"

#include "core/JournalStore.h"
#include "model/DateForm.h"
#include "recorder/DatalogSaver.h"
#include "ui/Prompter.h"

#include <QDir>

const QString JournalRecovery::kTitle = QStringLiteral("Unsaved Recording");

JournalRecovery::JournalRecovery(Services services, QWidget *parent)
    : m_services(std::move(services)), m_parent(parent)
{
}

QStringList JournalRecovery::leftBehind() const
{
    return journalsLeftBehind(m_services.journalFolder);
}

void JournalRecovery::run()
{
    for (const QString &base : leftBehind())
        offer(base);
}

void JournalRecovery::offer(const QString &base)
{
    LeftJournal journal(base);
    // Comes before each step here that removes or renames a journal, since its other holder may
    // still be using it.
    if (journal.heldElsewhere())
        return;
    const JournalSalvage &salvage = journal.salvage();
    if (salvage.samples == 0) {
        if (journal.isEmpty()) {
            journal.remove(); // a recording stopped or cut before its first sample
            return;
        }
        const QString setAside = journal.setAside();
        m_services.prompter->show(
            m_parent,
            notice(QStringLiteral("A recording journal could not be read. It was set aside "
                                  "as:\r\n") +
                       QDir::toNativeSeparators(setAside),
                   kTitle));
        return;
    }

    // Samples can survive without a readable header; the question then says "unknown" and shows
    // the first stamp as salvaged. Header channels count from 0, so 0 is shown as 1.
    const auto &header = journal.header();
    const QString channelText =
        header ? QString::number(header->channel + 1) : QStringLiteral("unknown");
    const QString startText = header ? formatGeneralDate(header->started, m_services.locale)
                                     : QString::fromLocal8Bit(salvage.firstStamp);
    QString damage;
    if (salvage.damaged > 0)
        damage =
            QStringLiteral(" %1 of its lines were damaged and are left out.").arg(salvage.damaged);
    const QString text =
        QStringLiteral("A recording of channel %1 started %2 with %3 samples was not saved.%4\r\n"
                       "Save it now? No discards it, Cancel keeps it for the next start.")
            .arg(channelText, startText, QString::number(salvage.samples), damage);
    switch (m_services.prompter->show(m_parent, question(text, kTitle, MessageIcon::Question))) {
    case MessageAnswer::Yes:
        // Removal waits for the saver's callback, so a save that never calls it keeps the journal.
        // The callback holds journal by reference and must run before offer returns.
        DatalogSaver(m_services, m_parent).saveLines(journal.lines(), [&journal] {
            journal.remove();
        });
        break;
    case MessageAnswer::No:
        journal.remove();
        break;
    default:
        break;
    }
}
