#include "hw/opl_driver.h"

#include "hw/opl_tables.h"

namespace ktr {
namespace {

constexpr int addressDelayReads = 6;
constexpr int dataDelayReads = 35;
constexpr int timerWaitReads = 200;
constexpr std::uint8_t timerFlagsMask = 0xE0;
constexpr std::uint8_t timer1Expired = 0xC0;  // IRQ and timer 1 flag
constexpr std::uint8_t opl2StatusBits = 0x06;
constexpr int firstShadowed = 0xA1;

}  // namespace

OplDriver::OplDriver(pc::PortBus& bus, pc::InterruptLine& line) : bus_(bus), line_(line) {}

// The lock keeps the address and data writes together: a register write from an interrupt between
// them would select another register, and this value would land there. The values read in the
// loops are discarded; the reads only pass time.
void OplDriver::writeAt(std::uint16_t addressPort, int reg, std::uint8_t value) {
  pc::InterruptLock lock(line_);
  bus_.out8(addressPort, static_cast<std::uint8_t>(reg & 0xFF));
  for (int i = 0; i < addressDelayReads; ++i) bus_.in8(addressPort);
  bus_.out8(static_cast<std::uint16_t>(addressPort + 1), value);
  for (int i = 0; i < dataDelayReads; ++i) bus_.in8(addressPort);
}

void OplDriver::writeRegister(int reg, std::uint8_t value) {
  pc::InterruptLock lock(line_);
  if (reg >= firstShadowed && reg <= 0xFF) registerShadow_[static_cast<std::size_t>(reg)] = value;
  writeAt(basePort_, reg, value);
}

void OplDriver::writeSecondSet(int reg, std::uint8_t value) {
  pc::InterruptLock lock(line_);
  const auto low = static_cast<std::uint8_t>(reg & 0xFF);
  if (low >= firstShadowed) secondSetShadow_[low] = value;
  writeAt(static_cast<std::uint16_t>(basePort_ + 2), low, value);
}

std::uint8_t OplDriver::readStatus() {
  pc::InterruptLock lock(line_);
  return bus_.in8(basePort_);
}

bool OplDriver::detectChip() {
  pc::InterruptLock lock(line_);
  writeRegister(oplmap::regTimerControl, 0x60);
  writeRegister(oplmap::regTimerControl, 0x80);
  // 0x60 masked both timers and 0x80 cleared the flags, so a flag still set means no chip. A port
  // that reads 0xFF fails here.
  if ((readStatus() & timerFlagsMask) != 0) return false;
  // From 0xFF timer 1 overflows after one count, and 0x21 starts it with timer 2 masked.
  writeRegister(oplmap::regTimer1, 0xFF);
  writeRegister(oplmap::regTimerControl, 0x21);
  for (int i = 0; i < timerWaitReads; ++i) readStatus();
  return (readStatus() & timerFlagsMask) == timer1Expired;
}

bool OplDriver::findChip() {
  pc::InterruptLock lock(line_);
  for (std::uint16_t port : candidatePorts) {
    // Set before the test because detectChip works on basePort_; if no port answers, it stays at
    // the last candidate.
    basePort_ = port;
    if (detectChip()) return true;
  }
  return false;
}

void OplDriver::clearRegisters() {
  pc::InterruptLock lock(line_);
  for (int reg = 0x01; reg <= 0xF5; ++reg) writeRegister(reg, 0);
  writeRegister(oplmap::regTimerControl, 0x06);
}

void OplDriver::detectOpl3() {
  pc::InterruptLock lock(line_);
  isOpl3_ = (readStatus() & opl2StatusBits) == 0;
}

void OplDriver::setOpl3Mode(bool on) {
  // The second register set: address at base + 2, data at base + 3; not shadowed.
  writeAt(static_cast<std::uint16_t>(basePort_ + 2), oplmap::regOpl3Mode, on ? 1 : 0);
}

void OplDriver::enableWaveSelect(bool on) {
  pc::InterruptLock lock(line_);
  // Waveforms are zeroed before the enable bit changes; the last offset, 21, reaches register
  // 0xF5.
  for (std::uint8_t offset : oplmap::slotOffset) writeRegister(oplmap::regWaveSelect + offset, 0);
  writeRegister(oplmap::regTest, on ? 0x20 : 0x00);
}

}  // namespace ktr
