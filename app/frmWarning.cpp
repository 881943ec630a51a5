#include "app/frmWarning.h"

#include "ui/ChildWindow.h"
#include "ui/FitToText.h"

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
    m_frame->setGeometry(twipsRect(120, 120, 3645, 945));

    m_label = new QLabel(QStringLiteral("You cannot edit channels while recording one."), m_frame);
    m_label->setObjectName(QStringLiteral("Label1"));
    m_label->setAlignment(Qt::AlignCenter);
    m_label->setWordWrap(true);
    m_label->setGeometry(twipsRect(120, 120, 3405, 705));

    m_cmdOk = new QPushButton(QStringLiteral("&Ok"), this);
    m_cmdOk->setObjectName(QStringLiteral("cmdOk"));
    m_cmdOk->setGeometry(twipsRect(1380, 1200, 1125, 375));
    m_cmdOk->setDefault(true);
    connect(m_cmdOk, &QPushButton::clicked, this, &QDialog::accept);
    fitWindowToText(*this);
}
