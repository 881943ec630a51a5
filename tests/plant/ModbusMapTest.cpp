// The register map as a real libmodbus client (and pymodbus) reads it, against the table
// in the README; and what a read-only server answers to everything else.
#include "core/Tick.h"
#include "plant/ModbusClient.h"
#include "plant/ModbusServer.h"

#include <gtest/gtest.h>

#include <QProcess>

#include <array>
#include <functional>
#include <vector>

namespace {

// Builds a present channel and leaves the fields not named here at their defaults. The count,
// current and value are stored as given and need not agree with one another, so a case can pick
// each one for the edge it tests.
ChannelSample sample(qint16 ad, double mA, double value, const QString &unit,
                     LoopClass loopClass = LoopClass::Measuring,
                     ChannelAlarm alarm = ChannelAlarm::None)
{
    ChannelSample s;
    s.present = true;
    s.ad = ad;
    s.current = mA;
    s.value = value;
    s.unit = unit;
    s.loopClass = loopClass;
    s.alarm = alarm;
    return s;
}

// Rows may be shorter than 18: aggregate initialisation fills the rest with zeros, which are
// compared like the written words.
struct MapCase
{
    const char *name;
    Tick tick;
    // Each channel's block of 18 registers and the five discrete inputs, worked out by hand
    // from the README's table.
    std::array<std::array<quint16, 18>, 2> blocks;
    // The first input is 1 in all the cases, as a tick has been taken by then; the tests expect 0
    // before the first tick and after cardLost().
    std::array<quint8, 5> inputs;
};

std::vector<MapCase> mapCases()
{
    std::vector<MapCase> cases;
    {
        Tick t;
        t.index = 7;
        // 12.034 mA is sent as 12034. The value goes out twice: as tenths, where 837.5 rounds to
        // 838, and as a 32-bit float, high word first (0x42A7, 0x8000). The unit packs two
        // characters to a register: 0x6D62 is "mb".
        t.channels[0] = sample(128, 12.034, 83.75, QStringLiteral("mbar"));
        // -6.5 tenths round to -7, which is 0xFFF9 in two's complement. The degree sign is outside
        // ASCII and becomes "?", so the unit reads 0x3F43.
        t.channels[1] = sample(255, 20.0, -0.65, QStringLiteral("°C"), LoopClass::FailureHigh,
                               ChannelAlarm::Unacknowledged);
        cases.push_back({"half tenths away from zero, non-ASCII unit",
                         t,
                         {{{128, 12034, 838, 0x42A7, 0x8000, 0, 0, 0, 7, 1, 0x6D62, 0x6172},
                           {255, 20000, 0xFFF9, 0xBF26, 0x6666, 4, 2, 0, 7, 1, 0x3F43}}},
                         {1, 0, 0, 1, 1}});
    }
    {
        Tick t;
        // Just the low 32 bits fit: 0x23456789, sent as 0x2345 and 0x6789.
        t.index = 0x123456789;
        // 50000 tenths exceed a signed 16-bit register and stop at 32767, while the float still
        // holds 5000. The unit is cut after 16 characters, at "p".
        t.channels[0] = sample(3, 3.5, 5000, QStringLiteral("abcdefghijklmnopqrst"),
                               LoopClass::SaturatedLow, ChannelAlarm::Active);
        t.channels[1] =
            sample(9, 4.0, 1.0, QStringLiteral("bar"), LoopClass::Measuring, ChannelAlarm::Active);
        // Absence zeroes the measurement, the unit and the flag in register 9, but the alarm state
        // and the tick index stay.
        t.channels[1].present = false;
        cases.push_back({"clamped high, long unit, 32-bit index, absent channel",
                         t,
                         {{{3, 3500, 32767, 0x459C, 0x4000, 1, 1, 0x2345, 0x6789, 1, 0x6162, 0x6364,
                            0x6566, 0x6768, 0x696A, 0x6B6C, 0x6D6E, 0x6F70},
                           {0, 0, 0, 0, 0, 0, 1, 0x2345, 0x6789, 0}}},
                         {1, 1, 0, 1, 0}});
    }
    {
        Tick t;
        t.index = 65536;
        // -40000 tenths stop at -32768, which is 0x8000. The single character "K" fills the high
        // byte, with a zero below it.
        t.channels[0] = sample(0, 0.0, -4000, QStringLiteral("K"));
        t.channels[1] = sample(40, 8.0, 25.0, QStringLiteral("%"));
        // The channel is still present, yet its measurement, unit and flag read as zero, as for an
        // absent one.
        t.channels[1].active = false;
        cases.push_back(
            {"clamped low, inactive channel",
             t,
             {{{0, 0, 0x8000, 0xC57A, 0x0000, 0, 0, 1, 0, 1, 0x4B00}, {0, 0, 0, 0, 0, 0, 0, 1, 0}}},
             {1, 0, 0, 0, 0}});
    }
    return cases;
}

class ModbusMap : public ::testing::Test
{
protected:
    // Port 0 lets the system pick a free port, which the tests then ask for with port(). An empty
    // string from start() means success; on failure the assertion keeps the test body from
    // running.
    void SetUp() override { ASSERT_EQ(server.start(QStringLiteral("127.0.0.1"), 0), ""); }

    std::vector<quint16> expectedRegisters(const MapCase &c) const
    {
        // The second channel starts at address 100, so registers 18 to 99 are a gap that must read
        // as zero. The map ends at 117, and all 118 registers fit in one Modbus read, whose limit
        // is 125.
        std::vector<quint16> all(ModbusImage::kRegisterCount, 0);
        for (std::size_t ch = 0; ch < 2; ++ch)
            std::copy(c.blocks[ch].begin(), c.blocks[ch].end(), all.begin() + ch * 100);
        return all;
    }

    ModbusServer server;
};

TEST_F(ModbusMap, EveryRegisterAndInputIsTheTicksAsTheTableSays)
{
    // The client's calls block this thread, so the server has to answer from another one. One
    // connection serves the whole test and must see each new tick.
    ModbusClient client(server.port());
    ASSERT_TRUE(client.connected());
    // Before any tick: all zero, ticks not flowing.
    EXPECT_EQ(client.discreteInputs(0, 5), std::vector<quint8>(5, 0));
    EXPECT_EQ(client.inputRegisters(0, 118), std::vector<quint16>(118, 0));
    for (const MapCase &c : mapCases()) {
        SCOPED_TRACE(c.name);
        server.take(c.tick);
        const std::vector<quint16> expected = expectedRegisters(c);
        EXPECT_EQ(client.inputRegisters(0, 118), expected);
        EXPECT_EQ(client.holdingRegisters(0, 118), expected);
        EXPECT_EQ(client.discreteInputs(0, 5),
                  std::vector<quint8>(c.inputs.begin(), c.inputs.end()));
        // A part read alone is the same as within the whole.
        EXPECT_EQ(client.inputRegisters(103, 2),
                  std::vector<quint16>(expected.begin() + 103, expected.begin() + 105));
    }
    // A tick the plant is not given (between the logger's runs) changes nothing.
    Tick between = mapCases().front().tick;
    // The first case's tick differs from the last one taken; with equal contents this check could
    // not tell an ignored tick from an accepted one.
    between.forPlant = false;
    server.take(between);
    EXPECT_EQ(client.inputRegisters(0, 118), expectedRegisters(mapCases().back()));
    server.cardLost();
    EXPECT_EQ(client.discreteInputs(0, 1), std::vector<quint8>{0});
}

TEST_F(ModbusMap, PymodbusReadsTheFloatAndTheUnit)
{
    Tick t;
    // Both values are exact in a 32-bit float, so the script's printed text can be compared
    // without a tolerance.
    t.channels[0] = sample(128, 12.0, 83.75, QStringLiteral("mbar"));
    t.channels[1] = sample(200, 16.5, -1234.5, QStringLiteral("m3/h"));
    server.take(t);
    for (const auto &[first, expected] :
         std::vector<std::pair<int, QString>>{{0, "83.75\tmbar"}, {100, "-1234.5\tm3/h"}}) {
        QProcess script;
        script.start(QStringLiteral("/usr/bin/python3"),
                     {QStringLiteral(READ_MODBUS_SCRIPT), QString::number(server.port()),
                      QString::number(first)});
        ASSERT_TRUE(script.waitForFinished(120000));
        // Exit code 3 is tested before the demand for 0, so a missing package skips the test
        // instead of failing it.
        if (script.exitCode() == 3)
            GTEST_SKIP() << "pymodbus is missing (Debian package python3-pymodbus)";
        ASSERT_EQ(script.exitCode(), 0) << script.readAllStandardError().toStdString();
        EXPECT_EQ(QString::fromUtf8(script.readAllStandardOutput()).trimmed(), expected);
    }
}

TEST_F(ModbusMap, EveryWriteAndUnknownFunctionIsIllegalAndChangesNothing)
{
    Tick t;
    t.index = 42;
    t.channels[0] = sample(100, 10.0, 50.0, QStringLiteral("bar"));
    server.take(t);
    ModbusClient client(server.port());
    ASSERT_TRUE(client.connected());
    const std::vector<quint16> before = client.holdingRegisters(0, 118);
    // A failed read gives an empty vector. Without this check, two failed reads would compare
    // equal at the end and pass for "unchanged".
    ASSERT_EQ(before.size(), 118u);

    quint16 words[2] = {1, 2};
    quint8 bits[2] = {1, 1};
    quint16 into[2] = {};
    const std::vector<std::pair<const char *, std::function<int(modbus_t *)>>> writes{
        {"05 write coil", [](modbus_t *m) { return modbus_write_bit(m, 0, 1); }},
        {"06 write register", [](modbus_t *m) { return modbus_write_register(m, 0, 5); }},
        {"0F write coils", [&](modbus_t *m) { return modbus_write_bits(m, 0, 2, bits); }},
        {"10 write registers", [&](modbus_t *m) { return modbus_write_registers(m, 0, 2, words); }},
        {"16 mask write", [](modbus_t *m) { return modbus_mask_write_register(m, 0, 0, 7); }},
        {"17 write and read",
         [&](modbus_t *m) { return modbus_write_and_read_registers(m, 0, 2, words, 0, 2, into); }},
    };
    for (const auto &[name, write] : writes) {
        SCOPED_TRACE(name);
        // check() copies errno, so it has to wrap the call directly, before anything else can
        // overwrite it.
        EXPECT_EQ(client.check(write(client.context())), -1);
        EXPECT_EQ(client.lastError(), EMBXILFUN);
    }
    // Functions libmodbus has no call for (or that we do not serve), sent raw.
    for (const quint8 function : {0x07, 0x08, 0x11, 0x2B, 0x41, 0x7F}) {
        SCOPED_TRACE(int(function));
        // Unit, function and two data bytes; libmodbus puts the TCP header in front.
        const quint8 request[] = {0x01, function, 0x00, 0x00};
        ASSERT_GT(modbus_send_raw_request(client.context(), request, sizeof request), 0);
        quint8 answer[MODBUS_TCP_MAX_ADU_LENGTH] = {};
        // Nine bytes are the 7-byte header, the function with its top bit set and the exception
        // code; 0x2B comes back as 0xAB.
        ASSERT_EQ(modbus_receive_confirmation(client.context(), answer), 9);
        EXPECT_EQ(answer[7], function | 0x80);
        EXPECT_EQ(answer[8], MODBUS_EXCEPTION_ILLEGAL_FUNCTION);
    }
    // Reading over the same connection also shows that it survived the refused requests.
    EXPECT_EQ(client.holdingRegisters(0, 118), before);
    EXPECT_EQ(client.inputRegisters(0, 118), before);
}

TEST_F(ModbusMap, ReadsOutsideTheMapAreIllegalAddresses)
{
    ModbusClient client(server.port());
    ASSERT_TRUE(client.connected());
    std::vector<quint16> words(16);
    std::vector<quint8> bits(16);
    // The first read starts inside the map but would run to 119, and is refused whole, not
    // shortened. Reading a coil is a known function with no addresses behind it, hence an illegal
    // address and not an illegal function.
    const std::vector<std::pair<const char *, std::function<int(modbus_t *)>>> reads{
        {"input registers past the end",
         [&](modbus_t *m) { return modbus_read_input_registers(m, 110, 10, words.data()); }},
        {"holding register 118",
         [&](modbus_t *m) { return modbus_read_registers(m, 118, 1, words.data()); }},
        {"discrete input 5",
         [&](modbus_t *m) { return modbus_read_input_bits(m, 5, 1, bits.data()); }},
        {"a coil", [&](modbus_t *m) { return modbus_read_bits(m, 0, 1, bits.data()); }},
    };
    for (const auto &[name, read] : reads) {
        SCOPED_TRACE(name);
        EXPECT_EQ(client.check(read(client.context())), -1);
        EXPECT_EQ(client.lastError(), EMBXILADD);
    }
    // The last register of the map is still in it.
    EXPECT_EQ(client.inputRegisters(117, 1).size(), 1u);
}

} // namespace
