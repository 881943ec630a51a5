// The window program as a Sparkplug B edge node: switched on in Options > Publishing..., its
// engine's samples go to a real mosquitto as NBIRTH, DBIRTH and DDATA (decoded by Google's
// protobuf runtime), and a channel's new range brings its device's birth again.
#include "MainScreenFixture.h"
#include "support/Broker.h"
#include "support/SparkplugDecoder.h"

#include "core/Engine.h"
#include "windows/frmChannels.h"
#include "windows/frmPublishing.h"

#include <QApplication>
#include <QCheckBox>
#include <QJsonObject>
#include <QLineEdit>
#include <QPushButton>
#include <QTimer>

namespace {

using sparkplugdecoder::metricOf;
using sparkplugdecoder::typeOf;

class MainScreenSparkplug : public MainScreenTest
{
protected:
    void SetUp() override
    {
        if (!Broker::available())
            GTEST_SKIP() << "no /usr/sbin/mosquitto (package mosquitto)";
        if (const QString why = sparkplugdecoder::missing(); !why.isEmpty())
            GTEST_SKIP() << qPrintable(why);
    }

    // Options > Publishing...: `enter` fills the boxes, then OK. True when the dialog ran.
    bool runDialog(const std::function<void(frmPublishing &)> &enter)
    {
        bool shown = false;
        QTimer::singleShot(0, [&] {
            auto *dialog = qobject_cast<frmPublishing *>(QApplication::activeModalWidget());
            if (!dialog)
                return;
            shown = true;
            enter(*dialog);
            dialog->findChild<QPushButton *>("cmdOK")->click();
            if (dialog->isVisible()) {
                ADD_FAILURE() << "the dialog stayed open";
                dialog->reject();
            }
        });
        trigger("mnuPublishing");
        return shown;
    }

    void ticks(int count)
    {
        for (int i = 0; i < count; ++i, ++taken) {
            driver.readings = {0, qint32(taken * 7 % 256), qint32((taken * 13 + 100) % 256)};
            window->sampleTimer_Timer();
        }
    }

    static std::size_t countOf(const std::vector<Received> &messages, const QByteArray &topic)
    {
        return std::size_t(std::count_if(messages.begin(), messages.end(),
                                         [&](const Received &r) { return r.topic == topic; }));
    }

    int taken = 1;
};

TEST_F(MainScreenSparkplug, SwitchedOnTheEngineIsBornAndPublishesAndANewRangeIsBornAgain)
{
    Broker broker(tc.dir.filePath(QStringLiteral("broker")));
    ASSERT_TRUE(broker.start()) << qPrintable(broker.log());
    Subscriber host(broker.port(), {}, {}, "spBv1.0/#");
    ASSERT_TRUE(host.waitSubscribed());
    start(0);
    channel0().setMinRange(0);
    channel0().setMaxRange(100);
    channel1().setMinRange(-50);
    channel1().setMaxRange(150);
    window->preferences()->channelChanged(0);
    // Off by default: nothing runs, nothing is sent.
    EXPECT_EQ(window->sparkplug().sparkplug(), nullptr);

    ASSERT_TRUE(runDialog([&](frmPublishing &d) {
        d.findChild<QCheckBox *>("chkEnabled")->setChecked(true);
        d.findChild<QLineEdit *>("inpHost")->setText(QStringLiteral("127.0.0.1"));
        d.findChild<QLineEdit *>("inpPort")->setText(QString::number(broker.port()));
        d.findChild<QLineEdit *>("inpStation")->setText(QStringLiteral("site-7"));
        d.findChild<QCheckBox *>("chkSparkplug")->setChecked(true);
        d.findChild<QLineEdit *>("inpSparkplugGroup")->setText(QStringLiteral("plant-a"));
    }));
    ASSERT_NE(window->sparkplug().sparkplug(), nullptr);
    const QByteArray nbirth = "spBv1.0/plant-a/NBIRTH/site-7";
    ASSERT_TRUE(host.waitFor([&](const auto &m) { return countOf(m, nbirth) == 1; }, 60000));

    ticks(3);
    const QByteArray d1 = "spBv1.0/plant-a/DDATA/site-7/ch1";
    const QByteArray d2 = "spBv1.0/plant-a/DDATA/site-7/ch2";
    ASSERT_TRUE(host.waitFor(
        [&](const auto &m) { return countOf(m, d1) == 2 && countOf(m, d2) == 2; }, 60000));

    // The operator's new range of channel 1, told as frmChannels tells it.
    channel0().setMaxRange(250);
    window->preferences()->channelChanged(0);
    ticks(1);
    const QByteArray b1 = "spBv1.0/plant-a/DBIRTH/site-7/ch1";
    ASSERT_TRUE(host.waitFor(
        [&](const auto &m) { return countOf(m, b1) == 2 && countOf(m, d2) == 3; }, 60000));

    const QJsonArray all = sparkplugdecoder::decode(tc.dir.path(), host.messages());
    QStringList order;
    for (int i = 0; i < all.size(); ++i) {
        const QJsonObject m = all.at(i).toObject();
        order << m.value(QStringLiteral("topic")).toString().section(u'/', 2);
        EXPECT_EQ(m.value(QStringLiteral("seq")).toInt(-1), i) << i;
    }
    const QStringList want{"NBIRTH/site-7",    "DBIRTH/site-7/ch1", "DBIRTH/site-7/ch2",
                           "DDATA/site-7/ch1", "DDATA/site-7/ch2",  "DDATA/site-7/ch1",
                           "DDATA/site-7/ch2", "DBIRTH/site-7/ch1", "DDATA/site-7/ch2"};
    EXPECT_EQ(order, want);
    // Each birth carries the channel's range and unit as the operator set them then.
    const struct
    {
        int at;
        double low, high;
        const channel *ch;
    } births[] = {{1, 0, 100, &channel0()}, {2, -50, 150, &channel1()}, {7, 0, 250, &channel0()}};
    for (const auto &b : births) {
        const QJsonObject props = metricOf(all.at(b.at).toObject(), QStringLiteral("value"))
                                      .value(QStringLiteral("properties"))
                                      .toObject();
        EXPECT_EQ(props.value(QStringLiteral("engLow")).toDouble(), b.low) << b.at;
        EXPECT_EQ(props.value(QStringLiteral("engHigh")).toDouble(), b.high) << b.at;
        EXPECT_EQ(props.value(QStringLiteral("engUnit")).toString(), b.ch->getUnit()) << b.at;
    }
    // The data are the engine's values: the last tick's A/D of channel 2 as the model holds it.
    EXPECT_EQ(metricOf(all.at(8).toObject(), QStringLiteral("ad"))
                  .value(QStringLiteral("value"))
                  .toInt(-1),
              channel1().getValue());
    EXPECT_EQ(typeOf(all.at(0).toObject()), QStringLiteral("NBIRTH"));
}

} // namespace
