// I/O ports, the interrupt controller and the interrupt vectors of the
// emulated PC. The only devices on the bus that the system uses are the
// MPU-401 (0x330 data, 0x331 command/status) and the interrupt controller
// (0x20 command, 0x21 mask). Any other port reads 0xFF and ignores writes.
//
// IRQ 2 arrives as vector 0x0A. It is delivered while the MPU-401 has a byte
// for the host, bit 2 of the mask register is clear, a handler is installed
// and no earlier interrupt is still in service (the handler ends it by
// writing 0x20 to port 0x20). Delivery is serialised: one handler call at a
// time, whichever thread raises the line.
#pragma once
#include <cstdint>

using InterruptHandler = void (*)();

constexpr uint16_t PicCommandPort = 0x20;
constexpr uint16_t PicMaskPort = 0x21;
constexpr uint8_t PicEndOfInterrupt = 0x20;
constexpr uint8_t Irq2MaskBit = 0x04;
constexpr uint8_t Irq2Vector = 0x0A;
constexpr uint16_t MpuDataPort = 0x330;
constexpr uint16_t MpuStatusPort = 0x331;

uint8_t PortIn(uint16_t port);
void PortOut(uint16_t port, uint8_t value);

InterruptHandler GetIntVec(uint8_t vector);
void SetIntVec(uint8_t vector, InterruptHandler handler);

// Runs the IRQ 2 handler for as long as the line is raised and the
// controller lets it through. Called by the MPU-401 model after it queued
// bytes for the host, after the mask changes, and at poll points.
void DeliverInterrupts();

// Power-on state of the interrupt controller and the vectors.
void ResetPorts();
// Interrupts delivered since the reset (for tests).
uint32_t InterruptsDelivered();
