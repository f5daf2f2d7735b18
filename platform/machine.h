// The KYR machine a program runs on: machine.conf, its drives, environment and hardware keys.
#pragma once
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "platform/errors.h"

namespace kyr {

enum class DriveType { Fixed, Removable, Remote };

struct Drive {
    char letter = 'C';          // upper case
    std::string hostRoot;       // absolute host directory of the drive's root
    DriveType type = DriveType::Fixed;
    std::string label;          // the `label` key; a .label file in hostRoot wins over it
};

// The [hardware] keys: what the simulated display bus and OEM helper device answer.
struct HardwareConfig {
    int xgaSlot = -1;            // -1 none, 0..7 a slot, 8 the system board's own video
    uint16_t xgaId = 0x8FDB;
    uint8_t xgaInstance = 0;
    uint8_t xgaDisplayId = 15;
    bool adapter8514 = false;
    uint8_t status8514 = 0;
    bool oemhlp = true;
    std::optional<uint16_t> svgaVendor, svgaChip;
    std::optional<uint32_t> svgaMemory;
    std::optional<uint8_t> adapterBits;
    std::optional<uint16_t> firmwareWord;
    uint32_t hwConfigFlags = 0;
};

struct Machine {
    std::string dir;                  // absolute host directory of the machine
    char bootDrive = 'C';
    uint32_t codepage = 437;
    std::map<char, Drive> drives;     // by upper-case letter
    std::vector<std::pair<std::string, std::string>> environment;  // [environment], file order
    HardwareConfig hardware;
};

// Reads DIR/machine.conf. On failure returns false and sets `error` to a message that
// names the file and, for a bad entry, its key ("drives.C.type: ...").
bool ReadMachineConf(const std::string& dir, Machine& machine, std::string& error);

// The machine directory: $KYR_MACHINE, else $HOME/.kyr.
std::string MachineDirFromEnvironment();

// Makes `machine` the machine of this process: lays its environment over the host
// environment (plus KYR_MACHINE) and sets the current drive and directory from the host
// working directory (else the boot drive's root).
void UseMachine(const Machine& machine);

// Loads the machine named by the environment, or ends the process with a message on
// standard error and exit code 125. Every KYR program and every tool that needs an existing
// machine calls this (or StartKyrProgram) first.
void RequireMachine();

// True once a machine is in use. Library copies of the host layer load it lazily on
// first use through EnsureMachine, which returns false when there is none.
bool HaveMachine();
bool EnsureMachine();

const Machine& CurrentMachine();

// For tests of the probes: replaces the hardware answers of the machine in use.
void SetHardwareConfig(const HardwareConfig& hardware);

}  // namespace kyr
