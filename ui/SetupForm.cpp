#include "ui/SetupForm.h"

#include "ui/ChildWindow.h"

#include <QDialog>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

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

FootButtons footButtons(QDialog *dialog, int top, const std::function<void()> &ok)
{
    FootButtons b;
    b.cancel = placed<QPushButton>(dialog, "cmdCancel", QStringLiteral("&Cancel"),
                                   twipsRect(3300, top, 1485, 540));
    b.ok = placed<QPushButton>(dialog, "cmdOK", QStringLiteral("&OK"),
                               twipsRect(5010, top, 1485, 540));
    for (QPushButton *button : {b.cancel, b.ok}) {
        button->setAutoDefault(false);
        button->setDefault(false);
    }
    QObject::connect(b.ok, &QPushButton::clicked, dialog, ok);
    QObject::connect(b.cancel, &QPushButton::clicked, dialog, [dialog] { dialog->reject(); });
    return b;
}

} // namespace setupform
