#pragma once

#include <QDialog>

class QFrame;
class QLabel;
class QPushButton;

// The modal notice that channels cannot be edited while one of them records. A window of
// its own, centred on the screen; "&Ok" and the close box both just close it.
class frmWarning : public QDialog
{
    Q_OBJECT
    Q_DISABLE_COPY(frmWarning)

public:
    explicit frmWarning(QWidget *parent = nullptr);

private:
    QFrame *m_frame = nullptr;
    QLabel *m_label = nullptr;
    QPushButton *m_cmdOk = nullptr;
};
