#pragma once
// Host environment detection of the DOS build. The answers of the system
// calls come through a probe, so the precedence rules can be tested with
// simulated register results.
#include <cstdint>

namespace platform {

enum class Host : std::uint8_t {
    Dos = 0,
    Os2Dos = 1,
    DesqView = 2,
    WindowsStd = 3,
    Windows386 = 4,
};

// What the host answered to the four questions the DOS build asks.
struct HostAnswers {
    std::uint8_t dosMajor;       // DOS version query, major number
    std::uint16_t ax4680;        // INT 2Fh AX=4680h: AX on return (0: Windows real/standard mode)
    std::uint8_t al1600;         // INT 2Fh AX=1600h: AL on return (Windows enhanced mode version)
    std::uint8_t al2b01;         // INT 21h AX=2B01h CX=4445h DX=5351h: AL on return (DESQview)
};

class HostProbe {
public:
    virtual ~HostProbe() = default;
    virtual HostAnswers ask() = 0;
};

// On Linux there is no multitasking DOS host: the answers of plain DOS.
class LinuxHostProbe final : public HostProbe {
public:
    HostAnswers ask() override;
};

Host detectHost(const HostAnswers& a);
const char* hostName(Host h);

}  // namespace platform
