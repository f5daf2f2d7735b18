// Devices and ports: the OEM helper device and direct volume opens answered from the
// machine's [hardware] keys and drives, and the simulated adapter bus of the display probes.
#include "platform/devices.h"

#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cctype>
#include <cerrno>
#include <cstring>
#include <map>
#include <mutex>
#include <string_view>

#include "platform/ascii.h"
#include "platform/machine.h"

namespace kyr {

namespace {

enum class DeviceKind { OemHelper, Volume };

// What a device handle stands for. The descriptor's identity recorded at open tells a live
// device from a descriptor number that was closed (with CloseFile) and reused for a file.
struct DeviceHandle {
    DeviceKind kind;
    char driveLetter;
    dev_t device;
    ino_t inode;
};

std::mutex devicesMutex;
std::map<int, DeviceHandle> deviceHandles;   // by descriptor

constexpr uint32_t kCategoryDisk = 0x08;
constexpr uint32_t kDiskRemovable = 0x20;
constexpr uint32_t kCategoryOemHelper = 0x80;
constexpr uint32_t kOemFirmware = 0x05;
constexpr uint32_t kOemAdapterClass = 0x07;
constexpr uint32_t kOemSvga = 0x08;

// A device handle is a descriptor of an anonymous memory file of its own: a real descriptor
// that CloseFile closes like any other, with an identity no other open shares.
ApiRet OpenDeviceHandle(DeviceKind kind, char driveLetter, HFILE* handle) {
    int fd = memfd_create(kind == DeviceKind::Volume ? "kyr-volume" : "kyr-device", MFD_CLOEXEC);
    if (fd < 0) return MapHostError(errno);
    struct stat info;
    if (fstat(fd, &info) != 0) {
        int error = errno;
        close(fd);
        return MapHostError(error);
    }
    std::lock_guard lock(devicesMutex);
    deviceHandles[fd] = {kind, driveLetter, info.st_dev, info.st_ino};
    *handle = static_cast<HFILE>(fd);
    return NO_ERROR;
}

// The device behind a handle; false (with the error) for a handle that is no device.
bool FindDevice(HFILE handle, DeviceHandle& device, ApiRet& error) {
    int fd = static_cast<int>(handle);
    struct stat info;
    if (fstat(fd, &info) != 0) {
        error = ERROR_INVALID_HANDLE;
        return false;
    }
    std::lock_guard lock(devicesMutex);
    auto found = deviceHandles.find(fd);
    if (found == deviceHandles.end()) {
        error = ERROR_INVALID_FUNCTION;
        return false;
    }
    if (found->second.device != info.st_dev || found->second.inode != info.st_ino) {
        deviceHandles.erase(found);   // closed and reused for something else
        error = ERROR_INVALID_FUNCTION;
        return false;
    }
    device = found->second;
    return true;
}

void PutWord(uint8_t* data, size_t offset, uint16_t value) {
    data[offset] = static_cast<uint8_t>(value & 0xFF);
    data[offset + 1] = static_cast<uint8_t>(value >> 8);
}

ApiRet DiskRequest(const DeviceHandle& device, uint32_t function, void* data, uint32_t dataLength) {
    if (function != kDiskRemovable) return ERROR_INVALID_FUNCTION;
    if (data == nullptr || dataLength < 1) return ERROR_INVALID_PARAMETER;
    if (!EnsureMachine()) return ERROR_INVALID_FUNCTION;
    const auto& drives = CurrentMachine().drives;
    auto drive = drives.find(device.driveLetter);
    if (drive == drives.end()) return ERROR_INVALID_DRIVE;
    *static_cast<uint8_t*>(data) = drive->second.type == DriveType::Removable ? 0 : 1;
    return NO_ERROR;
}

ApiRet OemHelperRequest(uint32_t function, void* parameter, uint32_t parameterLength, void* data,
                        uint32_t dataLength) {
    if (!EnsureMachine()) return ERROR_INVALID_FUNCTION;
    const HardwareConfig& hardware = CurrentMachine().hardware;
    auto* answer = static_cast<uint8_t*>(data);
    switch (function) {
        case kOemFirmware:
            if (!hardware.firmwareWord) return ERROR_INVALID_FUNCTION;
            if (answer == nullptr || dataLength < 8) return ERROR_INVALID_PARAMETER;
            std::memset(answer, 0, 8);
            PutWord(answer, 6, *hardware.firmwareWord);
            return NO_ERROR;
        case kOemAdapterClass:
            if (!hardware.adapterBits) return ERROR_INVALID_FUNCTION;
            // The one byte is parameter and answer: callers may hand it over either way.
            if (answer == nullptr || dataLength < 1) {
                answer = static_cast<uint8_t*>(parameter);
                if (answer == nullptr || parameterLength < 1) return ERROR_INVALID_PARAMETER;
            }
            *answer = *hardware.adapterBits;
            return NO_ERROR;
        case kOemSvga:
            // The chip-maker id is the answer; chip id and memory read 0 when not given.
            if (!hardware.svgaVendor) return ERROR_INVALID_FUNCTION;
            if (answer == nullptr || dataLength < 8) return ERROR_INVALID_PARAMETER;
            PutWord(answer, 0, *hardware.svgaVendor);
            PutWord(answer, 2, hardware.svgaChip.value_or(0));
            PutWord(answer, 4, static_cast<uint16_t>(hardware.svgaMemory.value_or(0) & 0xFFFF));
            PutWord(answer, 6, static_cast<uint16_t>(hardware.svgaMemory.value_or(0) >> 16));
            return NO_ERROR;
        default:
            return ERROR_INVALID_FUNCTION;
    }
}

// The simulated adapter bus, answering from the machine's [hardware] keys. Word accesses
// are two byte accesses, low byte first, as on the bus.
class SimulatedBus final : public PortIo {
public:
    uint8_t InByte(uint16_t port) override {
        HardwareConfig hardware;
        if (EnsureMachine()) hardware = CurrentMachine().hardware;
        switch (port) {
            case kBoardSetup: return boardSetup_;
            case kAdapterSetup: return adapterSetup_;
            case kAdapterId: return static_cast<uint8_t>(UnitInSetupId(hardware) & 0xFF);
            case kAdapterId + 1: return static_cast<uint8_t>(UnitInSetupId(hardware) >> 8);
            case kAdapterInstance:
                if (UnitInSetupId(hardware) == 0xFFFF) return 0xFF;
                return static_cast<uint8_t>((hardware.xgaInstance & 0x07) << 1);
        }
        if (hardware.xgaSlot >= 0) {
            uint16_t block = RegisterBlock(hardware);
            if (port == block + kIndexRegister) return index_;
            if (port == block + kDataRegister) return index_ == kDisplayIdIndex ? hardware.xgaDisplayId : 0xFF;
        }
        if (hardware.adapter8514) {
            if (port == k8514Config) return 0;
            if (port == k8514Echo) return static_cast<uint8_t>(echo8514_ & 0xFF);
            if (port == k8514Echo + 1) return static_cast<uint8_t>(echo8514_ >> 8);
            if (port == k8514Status) return hardware.status8514;
        }
        return 0xFF;
    }

    uint16_t InWord(uint16_t port) override {
        return static_cast<uint16_t>(InByte(port) | (InByte(static_cast<uint16_t>(port + 1)) << 8));
    }

    void OutByte(uint16_t port, uint8_t value) override {
        HardwareConfig hardware;
        if (EnsureMachine()) hardware = CurrentMachine().hardware;
        if (port == kBoardSetup) boardSetup_ = value;
        if (port == kAdapterSetup) adapterSetup_ = value;
        if (hardware.xgaSlot >= 0 && port == RegisterBlock(hardware) + kIndexRegister) index_ = value;
        if (hardware.adapter8514 && port == k8514Echo)
            echo8514_ = static_cast<uint16_t>((echo8514_ & 0xFF00) | value);
        if (hardware.adapter8514 && port == k8514Echo + 1)
            echo8514_ = static_cast<uint16_t>((echo8514_ & 0x00FF) | (value << 8));
    }

    void OutWord(uint16_t port, uint16_t value) override {
        OutByte(port, static_cast<uint8_t>(value & 0xFF));
        OutByte(static_cast<uint16_t>(port + 1), static_cast<uint8_t>(value >> 8));
    }

    void IoDelay() override {
        for (int i = 0; i < kIoDelayCount; ++i) delaySink_ = i;   // a store the compiler must keep
    }

    void DisableInterrupts() override {}
    void EnableInterrupts() override {}

private:
    static constexpr uint16_t kBoardSetup = 0x94;
    static constexpr uint16_t kAdapterSetup = 0x96;
    static constexpr uint16_t kAdapterId = 0x100;
    static constexpr uint16_t kAdapterInstance = 0x102;
    static constexpr uint16_t kRegisterBlockBase = 0x2100;
    static constexpr uint16_t kIndexRegister = 0x0A;
    static constexpr uint16_t kDataRegister = 0x0B;
    static constexpr uint8_t kDisplayIdIndex = 0x52;
    static constexpr uint16_t k8514Config = 0x9AE9;
    static constexpr uint16_t k8514Echo = 0x92E8;
    static constexpr uint16_t k8514Status = 0x42E8;
    static constexpr uint8_t kBoardSetupMode = 0xDF;
    static constexpr int kSystemBoard = 8;
    static constexpr int kIoDelayCount = 64;

    // The id word of the unit now in setup mode: the system board while port 0x94 holds
    // 0xDF, else the slot that port 0x96 selects; 0xFFFF when none or it holds no adapter.
    uint16_t UnitInSetupId(const HardwareConfig& hardware) const {
        int unit = -1;
        if (boardSetup_ == kBoardSetupMode)
            unit = kSystemBoard;
        else if (adapterSetup_ >= 8 && adapterSetup_ <= 15)
            unit = adapterSetup_ - 8;
        return unit >= 0 && unit == hardware.xgaSlot ? hardware.xgaId : 0xFFFF;
    }

    static uint16_t RegisterBlock(const HardwareConfig& hardware) {
        return static_cast<uint16_t>(kRegisterBlockBase + 16 * (hardware.xgaInstance & 0x07));
    }

    uint8_t boardSetup_ = 0xFF;
    uint8_t adapterSetup_ = 0;
    uint8_t index_ = 0;
    uint16_t echo8514_ = 0;
    volatile int delaySink_ = 0;
};

SimulatedBus simulatedBus;
std::atomic<PortIo*> currentPorts{&simulatedBus};

}  // namespace

ApiRet OpenDevice(const char* name, HFILE* handle) {
    if (name == nullptr || handle == nullptr) return ERROR_INVALID_PARAMETER;
    // Device names are padded with blanks to eight characters; the padding is not part of it.
    std::string_view device(name);
    while (!device.empty() && device.back() == ' ') device.remove_suffix(1);
    if (!EqualNoCase(device, "OEMHLP$")) return ERROR_OPEN_FAILED;
    if (!EnsureMachine() || !CurrentMachine().hardware.oemhlp) return ERROR_OPEN_FAILED;
    return OpenDeviceHandle(DeviceKind::OemHelper, 0, handle);
}

ApiRet OpenVolume(const char* driveName, HFILE* handle) {
    if (driveName == nullptr || handle == nullptr) return ERROR_INVALID_PARAMETER;
    if (!std::isalpha(static_cast<unsigned char>(driveName[0])) || driveName[1] != ':' || driveName[2] != '\0')
        return ERROR_INVALID_DRIVE;
    char letter = AsciiUpper(driveName[0]);
    if (!EnsureMachine()) return ERROR_INVALID_DRIVE;
    const auto& drives = CurrentMachine().drives;
    auto drive = drives.find(letter);
    if (drive == drives.end()) return ERROR_INVALID_DRIVE;
    struct stat info;
    if (stat(drive->second.hostRoot.c_str(), &info) != 0 || !S_ISDIR(info.st_mode)) return ERROR_NOT_READY;
    return OpenDeviceHandle(DeviceKind::Volume, letter, handle);
}

ApiRet DeviceIoctl(HFILE handle, uint32_t category, uint32_t function, void* parameter,
                   uint32_t parameterLength, void* data, uint32_t dataLength) {
    DeviceHandle device;
    ApiRet error;
    if (!FindDevice(handle, device, error)) return error;
    if (device.kind == DeviceKind::Volume && category == kCategoryDisk)
        return DiskRequest(device, function, data, dataLength);
    if (device.kind == DeviceKind::OemHelper && category == kCategoryOemHelper)
        return OemHelperRequest(function, parameter, parameterLength, data, dataLength);
    return ERROR_INVALID_CATEGORY;
}

ApiRet QueryHwConfigFlags(uint32_t* flags) {
    if (flags == nullptr) return ERROR_INVALID_PARAMETER;
    if (!EnsureMachine()) return ERROR_INVALID_FUNCTION;
    *flags = CurrentMachine().hardware.hwConfigFlags;
    return NO_ERROR;
}

PortIo& Ports() {
    return *currentPorts.load();
}

PortIo* SetPorts(PortIo* ports) {
    return currentPorts.exchange(ports != nullptr ? ports : &simulatedBus);
}

}  // namespace kyr
