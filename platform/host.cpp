/*
 * Turns four raw system answers into one host kind: ask supplies them, detectHost ranks them and
 * hostName gives the text.
 */
#include "platform/host.hpp"

namespace platform {

HostAnswers LinuxHostProbe::ask() {
    // DOS 5, no Windows (AX and AL unchanged), no DESQview (AL = FFh).
    return HostAnswers{5, 0x4680, 0x00, 0xFF};
}

Host detectHost(const HostAnswers& a) {
    bool os2 = a.dosMajor >= 10;
    bool winStd = a.ax4680 == 0;
    bool winEnh = false;
    if (!winStd) {
        auto al = a.al1600;
        // These four values count as no enhanced mode; another one, such as 3, does.
        winEnh = !(al == 0x00 || al == 0x01 || al == 0x80 || al == 0xFF);
    }
    bool desq = a.al2b01 != 0xFF;
    // Several tests can hold at once, so the order decides: dosMajor 20 gives Os2Dos whatever
    // al2b01 says.
    if (os2) return Host::Os2Dos;
    if (desq) return Host::DesqView;
    if (winEnh) return Host::Windows386;
    if (winStd) return Host::WindowsStd;
    return Host::Dos;
}

const char* hostName(Host h) {
    switch (h) {
    case Host::Dos: return "DOS";
    case Host::Os2Dos: return "OS/2 DOS";
    case Host::DesqView: return "DESQview";
    case Host::WindowsStd: return "Windows Std";
    case Host::Windows386: return "Windows 386";
    }
    return "DOS";
}

}  // namespace platform
