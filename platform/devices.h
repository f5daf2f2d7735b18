// Devices and ports: device opens and device-control requests, the hardware-configuration
// flags and the port-I/O interface of the display probes.
#pragma once
#include <cstdint>

#include "platform/errors.h"
#include "platform/files.h"

namespace kyr {

// Opens a character device by name ("OEMHLP$ "); 110 when the device is absent.
// The handle is closed with CloseFile.
ApiRet OpenDevice(const char* name, HFILE* handle);

// Opens a drive ("A:") for direct volume access; 21 when the drive holds no medium,
// 15 for an unused letter.
ApiRet OpenVolume(const char* driveName, HFILE* handle);

// A device-control request. For a volume handle: category 8 function 0x20 answers one byte,
// 0 for removable media, 1 for fixed. For "OEMHLP$ ", category 0x80:
//   function 0x05: 8 answer bytes, the firmware word at offset 6;
//   function 0x07: one byte, parameter and answer: the adapter class bits;
//   function 0x08: 8 answer bytes: 16-bit chip-maker id, 16-bit chip id, 32-bit memory KiB.
// A request the device cannot answer gives 1; an unknown category 117.
ApiRet DeviceIoctl(HFILE handle, uint32_t category, uint32_t function, void* parameter,
                   uint32_t parameterLength, void* data, uint32_t dataLength);

// The system's hardware-configuration flags.
ApiRet QueryHwConfigFlags(uint32_t* flags);

// Port I/O of the privileged probe routines. The host layer's own implementation answers
// from the simulated adapter bus of the machine; tests may put a recording one in its place.
class PortIo {
public:
    virtual ~PortIo() = default;
    virtual uint8_t InByte(uint16_t port) = 0;
    virtual uint16_t InWord(uint16_t port) = 0;
    virtual void OutByte(uint16_t port, uint8_t value) = 0;
    virtual void OutWord(uint16_t port, uint16_t value) = 0;
    // One I/O delay: a busy loop of the system's I/O delay count.
    virtual void IoDelay() = 0;
    virtual void DisableInterrupts() = 0;
    virtual void EnableInterrupts() = 0;
};

// The port interface in use, and a way to put another in its place (returns the previous
// one; nullptr restores the simulated bus).
PortIo& Ports();
PortIo* SetPorts(PortIo* ports);

}  // namespace kyr
