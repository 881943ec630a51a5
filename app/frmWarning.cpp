#include "app/frmWarning.h"

#include "app/ChildWindow.h"

#include <QFrame>
#include <QLabel>
#include <QPushButton>

frmWarning::frmWarning(QWidget *parent) : QDialog(parent)
{
    setWindowTitle(QStringLiteral("Warning"));
    setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                   Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint);
    setFixedSize(twips(3885), twips(1770));
    setModal(true);

    m_frame = new QFrame(this);
    m_frame->setObjectName(QStringLiteral("Frame1"));
    m_frame->setFrameShape(QFrame::StyledPanel);
    m_frame->setFrameShadow(QFrame::Sunken);
    m_frame->setGeometry(twips(120), twips(120), twips(3645), twips(945));

    m_label = new QLabel(QStringLiteral("You cannot edit channels while recording one."), m_frame);
    m_label->setObjectName(QStringLiteral("Label1"));
    m_label->setAlignment(Qt::AlignCenter);
    m_label->setWordWrap(true);
    m_label->setGeometry(twips(120), twips(120), twips(3405), twips(705));

    m_cmdOk = new QPushButton(QStringLiteral("&Ok"), this);
    m_cmdOk->setObjectName(QStringLiteral("cmdOk"));
    m_cmdOk->setGeometry(twips(1380), twips(1200), twips(1125), twips(375));
    m_cmdOk->setDefault(true);
    connect(m_cmdOk, &QPushButton::clicked, this, &QDialog::accept);
}
