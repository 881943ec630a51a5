#pragma once

#include <QRect>
#include <QString>
#include <QWidget>

#include <functional>

class QDialog;
class QLabel;
class QLineEdit;
class QPushButton;

// The parts the fixed-size setup dialogs are laid out with (placed by hand, in twips): the
// same object names and access keys in each.
namespace setupform {

// A fixed-size modal dialog with a title, a system menu and a close box alone.
constexpr Qt::WindowFlags kDialogFlags = Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint |
                                         Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                                         Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint;

QLineEdit *box(QWidget *parent, const char *name, QRect where);
// A caption whose access key moves the focus to its box, named after it ("txtHost":
// "lblHost").
QLabel *caption(QWidget *parent, const QString &text, QLineEdit *buddy, QRect where);

// A check box, option button or push button with its caption.
template <class Control>
Control *placed(QWidget *parent, const char *name, const QString &text, QRect where)
{
    auto *c = new Control(text, parent);
    c->setObjectName(QLatin1String(name));
    c->setGeometry(where);
    return c;
}

// Cancel and OK at the foot of a setup dialog, their tops at `top` twips. Neither is a
// default button: the operator leaves the dialog by choice only, never by Enter. Cancel
// rejects the dialog, OK runs `ok`.
struct FootButtons
{
    QPushButton *cancel = nullptr;
    QPushButton *ok = nullptr;
};
FootButtons footButtons(QDialog *dialog, int top, const std::function<void()> &ok);

} // namespace setupform
