#pragma once

#include "core/Services.h"

#include <QString>
#include <QStringList>

class QWidget;

// At start-up, offers each recording whose journal a crash, a kill, a power cut or a closed
// window left behind:
//   "A recording of channel 1 started 2026-12-21 14:03:07 with 500 samples was not saved."
//   CR LF "Save it now? No discards it, Cancel keeps it for the next start."
// titled "Unsaved Recording". Yes saves the journal's lines through the export's own flow
// and removes the journal once the file is written; No removes it; Cancel keeps it. A
// journal that holds no whole sample is removed without a question when its header reads,
// and set aside as ".bad" with one notice when nothing of it reads. Journals another
// running copy of the program holds are left alone.
class JournalRecovery
{
public:
    JournalRecovery(Services services, QWidget *parent);

    // The journals in the folder, each as its path without a suffix, oldest first.
    QStringList leftBehind() const;

    void run();

    static const QString kTitle;

private:
    void offer(const QString &base);

    Services m_services;
    QWidget *m_parent;
};
