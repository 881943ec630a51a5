// A widget that paints what lies under it from a kept picture must look exactly like the
// plain widget in the same place: for any content, and after it moves over another part of
// what lies beneath.
#include "ui/KeptBackdrop.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QGroupBox>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QStatusBar>

namespace {

QImage look(QWidget &w)
{
    return w.grab().toImage().convertToFormat(QImage::Format_RGB32);
}

// A meter: a dark read-only line edit in a group box, as the meters window has them.
struct MeterPanel
{
    explicit MeterPanel(QLineEdit *meter) : box(QStringLiteral("Meters"), &window), meter(meter)
    {
        window.setAutoFillBackground(true);
        window.resize(320, 160);
        box.setGeometry(7, 7, 300, 140);
        meter->setParent(&box);
        meter->setGeometry(60, 40, 210, 36);
        meter->setReadOnly(true);
        QPalette colours = meter->palette();
        colours.setColor(QPalette::Base, QColor(64, 64, 64));
        colours.setColor(QPalette::Text, QColor(255, 255, 0));
        meter->setPalette(colours);
        window.show();
    }
    QWidget window;
    QGroupBox box;
    QLineEdit *meter;
};

TEST(KeptBackdrop, AMeterLooksExactlyLikeAPlainLineEditOverItsGroupBox)
{
    MeterPanel ours(new KeptBackdrop<QLineEdit>());
    MeterPanel plain(new QLineEdit);
    for (const char *text : {"20 mA", "-disabled-", "12,5 %LEL", ""}) {
        ours.meter->setText(QLatin1String(text));
        plain.meter->setText(QLatin1String(text));
        EXPECT_EQ(look(ours.window), look(plain.window)) << text;
    }
    for (MeterPanel *p : {&ours, &plain})
        p->meter->move(0, 4); // the corners now lie over the frame and title of the box
    EXPECT_EQ(look(ours.window), look(plain.window)) << "after a move";
}

// A status panel: a sunken label in a status bar, as the main window's panels are.
struct StatusPanel
{
    explicit StatusPanel(QLabel *panel) : bar(&window), panel(panel)
    {
        window.resize(400, 30);
        bar.setGeometry(0, 0, 400, 30);
        panel->setFrameShape(QFrame::StyledPanel);
        panel->setFrameShadow(QFrame::Sunken);
        panel->setMinimumWidth(96);
        bar.addWidget(panel);
        window.show();
    }
    QWidget window;
    QStatusBar bar;
    QLabel *panel;
};

TEST(KeptBackdrop, AStatusPanelLooksExactlyLikeAPlainLabelInItsBar)
{
    StatusPanel ours(new KeptBackdrop<QLabel>());
    StatusPanel plain(new QLabel);
    for (const char *text : {"Card not found", "CH1=128", "CH1=-32768 and a longer text"}) {
        ours.panel->setText(QLatin1String(text));
        plain.panel->setText(QLatin1String(text));
        QCoreApplication::sendPostedEvents(); // the bar lays the panel out for its text
        EXPECT_EQ(look(ours.window), look(plain.window)) << text;
    }
}

} // namespace
