/*
 * Lays a tick out as the registers and discrete inputs a client reads. The image starts as zeros,
 * and fromTick() fills the alarm and the index of each channel first, then the measured values if
 * the channel is in use.
 */
#include "plant/ModbusImage.h"

#include "core/Tick.h"
#include "plant/PlantCodes.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace {

void putPair(quint16 *at, quint32 value)
{
    at[0] = quint16(value >> 16);
    at[1] = quint16(value & 0xffff);
}

void putUnit(quint16 *at, const QString &unit)
{
    constexpr qsizetype kMaxChars = ModbusImage::kUnitRegisters * 2;
    for (qsizetype i = 0; i < qMin(unit.size(), kMaxChars); ++i) {
        const char16_t c = unit[i].unicode();
        const quint16 byte = c < 0x80 ? quint16(c) : quint16('?');
        // The characters are OR-ed in, which relies on registers that start at 0. "mA" gives
        // 0x6D41; a unit longer than 16 characters is cut.
        at[i / 2] |= i % 2 == 0 ? quint16(byte << 8) : byte;
    }
}

} // namespace

quint16 tenthsRegister(double value)
{
    // NaN passes through clamp unchanged, and converting it to an integer is undefined, so it is
    // caught first.
    if (std::isnan(value))
        return 0;
    // -0.25 becomes -2.5, rounds to -3 and is held as 0xFFFD.
    const double tenths = std::round(value * 10.0); // std::round: half away from zero
    const double clamped = std::clamp(tenths, -32768.0, 32767.0);
    return quint16(qint16(clamped));
}

ModbusImage ModbusImage::fromTick(const Tick &tick)
{
    ModbusImage image;
    image.inputs[0] = 1;
    for (std::size_t c = 0; c < tick.channels.size() && c < 2; ++c) {
        const ChannelSample &sample = tick.channels[c];
        quint16 *block = image.registers.data() + c * kChannelStride;
        const quint16 alarm = channelAlarmCode(sample.alarm);
        block[AlarmCode] = alarm;
        putPair(block + TickIndex, quint32(quint64(tick.index) & 0xffffffffu));
        // Channel 1 uses inputs 1 and 2, channel 2 uses 3 and 4.
        image.inputs[1 + 2 * c] = alarm != 0 ? 1 : 0;
        image.inputs[2 + 2 * c] = sample.alarm == ChannelAlarm::Unacknowledged ? 1 : 0;
        if (!sample.present || !sample.active || !sample.forPlant)
            continue;
        block[AdValue] = quint16(std::clamp<int>(sample.ad, 0, 255));
        const double microAmps = std::round(sample.current * 1000.0);
        block[MicroAmps] = std::isnan(microAmps) ? 0 : quint16(std::clamp(microAmps, 0.0, 65535.0));
        block[ValueTimesTen] = tenthsRegister(sample.value);
        const float single = float(sample.value);
        quint32 bits = 0;
        // Copies the float's bits unchanged; a cast to an integer would convert the value instead.
        std::memcpy(&bits, &single, sizeof bits);
        putPair(block + ValueFloat, bits);
        block[LoopClassCode] = loopClassCode(sample.loopClass);
        block[Present] = 1;
        putUnit(block + Unit, sample.unit);
    }
    return image;
}
