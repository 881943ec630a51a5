#pragma once

#include <QLineEdit>
#include <QPixmap>

// A read-only box whose text changes at every tick. A line edit leaves the corners of its
// rounded frame to what lies under it, so each new text would repaint the group box and
// window beneath as well. This one keeps that backdrop as a picture and paints it itself,
// so a new text repaints the box alone; what is shown stays pixel for pixel the same.
class MeterBox : public QLineEdit
{
public:
    explicit MeterBox(QWidget *parent);

protected:
    void paintEvent(QPaintEvent *event) override;
    bool event(QEvent *event) override;

private:
    QPixmap m_backdrop;
};
