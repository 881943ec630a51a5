#include "ui/SetupForm.h"

#include <QLabel>
#include <QLineEdit>

namespace setupform {

QLineEdit *box(QWidget *parent, const char *name, QRect where)
{
    auto *e = new QLineEdit(parent);
    e->setObjectName(QLatin1String(name));
    e->setGeometry(where);
    return e;
}

QLabel *caption(QWidget *parent, const QString &text, QLineEdit *buddy, QRect where)
{
    auto *l = new QLabel(text, parent);
    l->setObjectName(QStringLiteral("lbl") + buddy->objectName().mid(3));
    l->setGeometry(where);
    l->setBuddy(buddy);
    return l;
}

} // namespace setupform
