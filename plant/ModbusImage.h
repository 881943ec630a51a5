#pragma once

#include <QtGlobal>

#include <array>

struct Tick;

// What a Modbus client reads, worked out from one tick: the same registers on FC 03 and
// FC 04 and five discrete inputs on FC 02. The addresses are given out to PLC programs, so
// they never move; new values take new addresses.
//
// Each channel's block (channel 1 at 0, channel 2 at 100):
//   +0       A/D value 0..255
//   +1       loop current in µA (0..65535)
//   +2       engineering value x10, rounded half away from zero, signed, clamped
//   +3..+4   engineering value as IEEE 754 float32, high word first ("ABCD")
//   +5       NE 43 class code (loopClassCode)
//   +6       alarm state code (channelAlarmCode)
//   +7..+8   the tick's index, low 32 bits, high word first
//   +9       1 when the channel is present and active in the tick
//   +10..+17 the unit, ASCII, two characters a register (high byte first), NUL padded
// A channel absent or inactive reads 0 in +0..+5, +9 and its unit; its alarm state and
// the index still follow the tick. 18..99 are readable and 0, so that one request of 118
// registers takes both channels.
//
// Discrete inputs: 0 ticks flow (the card or the simulator), 1 CH1 alarm active, 2 CH1
// alarm unacknowledged, 3 CH2 alarm active, 4 CH2 alarm unacknowledged.
struct ModbusImage
{
    static constexpr int kChannelStride = 100;
    static constexpr int kBlockSize = 18;
    static constexpr int kUnitRegisters = 8;
    static constexpr int kRegisterCount = kChannelStride + kBlockSize;
    static constexpr int kInputCount = 5;

    enum Offset
    {
        AdValue = 0,
        MicroAmps = 1,
        ValueTimesTen = 2,
        ValueFloat = 3,
        LoopClassCode = 5,
        AlarmCode = 6,
        TickIndex = 7,
        Present = 9,
        Unit = 10,
    };

    // The image of a tick (before any: every register and input 0).
    static ModbusImage fromTick(const Tick &tick);

    std::array<quint16, kRegisterCount> registers{};
    std::array<quint8, kInputCount> inputs{};
};

// The engineering value x10 as a register holds it: half away from zero, clamped to
// -32768..32767 (NaN gives 0), as the bits of a signed 16-bit number.
quint16 tenthsRegister(double value);
