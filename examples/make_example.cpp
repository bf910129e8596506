// Writes the bundled example processor directory (examples/orvane): a small
// point-and-hub setup that `make demo` exports and imports again.
#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include "fixture.hpp"

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s <directory>\n", argv[0]);
        return 1;
    }
    std::string dir = argv[1];
    if (dir.back() != '/') dir += '/';

    fixture::SetupBuilder b;
    b.processorDefaults()
        .siteString("BBS name", "The Example Hub")
        .siteString("SysOp", "Jan de Vries")
        .siteString("Location", "Utrecht, NL")
        .siteString("Phone 1", "31-30-1234567")
        .siteString("Max baud", "33600")
        .siteString("Flags", "CM,XA,V34")
        .pathname("Inbound", "/srv/fido/in/")
        .pathname("Outbound", "/srv/fido/out/")
        .pathname("Tic path", "/srv/fido/tic/")
        .pathname("Tmp path", "/tmp/orvane/")
        .filename("Log file", "/srv/fido/log/orvane.log")
        .option("Log style", 4)
        .option("Mailer mode", 1)
        .option("Days to keep on hold", 14)
        .option("UTC offset", 1)
        .fake("2:280/9999")
        .address(0, "2:280/1")
        .address(1, "2:280/1.1")
        .address(2, "21:4/100")
        .address(3, "46:1/0")
        .akaMatch(0, 21, 4, 2)
        .akaMatch(1, 46, 1, 3)
        .akaMatch(2, 2, 280, 0)
        .domain(0, 2, "fidonet")
        .domain(1, 21, "fsxnet")
        .domain(2, 46, "agoranet")
        .origin(1, "The Example Hub * Utrecht")
        .origin(2, "Files for the fsxnet community")
        .origin(3, "Agoranet file distribution")
        .numberOfSystems(4)
        .uplink(1, "21:1/100", "FileFix", "EXAMPLE", 0x0001, "1", "FSXFILES.NA", 2);
    // The colours of the screens, as the processor's setup program stores them.
    const unsigned char colours[26] = {0,   0x1B, 0x1E, 0x1E, 0x70, 0x1F, 0x1F, 0x1F, 0x70,
                                       0x74, 0x1A, 0x1F, 0x1F, 0x1F, 0x1F, 0x1F, 0x1F, 0x1F,
                                       0x1F, 0x1F, 0x21, 0xB1, 0x17, 0x1B, 0x1E, 0x1B};
    for (int k = 0; k < 26; ++k) b.colour(k, colours[k]);

    std::ofstream setup(dir + "SETUP.ORV", std::ios::binary | std::ios::trunc);
    setup.write(reinterpret_cast<const char*>(b.bytes().data()),
                static_cast<std::streamsize>(b.bytes().size()));

    // Three fileecho areas (record size 240 + 9 x "Number of systems") and
    // two groups, with their indexes in the processor's order.
    fixture::RecordBuilder areas(fixture::kFileEchoLayout, 240 + 9 * 4);
    areas.add().set("Tag", "ARTWORK").set("Desc", "Pictures and drawings").set("Group", 1);
    areas.set("Keep #", 10).set("Max days", 90).system(240, 0, "2:280/5", 0x03);
    areas.add().set("Tag", "FSX_NODE").set("Desc", "fsxnet nodelist").set("Group", 1);
    areas.set("Sequence", 1).set("Use aka", 2).system(240, 0, "21:1/100", 0x01);
    areas.system(240, 1, "21:1/101.2", 0x80);
    areas.add().set("Tag", "NODEDIFF").set("Desc", "FidoNet nodediff").set("Group", 2);
    areas.set("Sequence", 2).set("Keep #", 255).amount("Unit cost", 1.25);
    auto save = [&](const std::string& name, const fixture::Bytes& bytes) {
        std::ofstream f(dir + name, std::ios::binary | std::ios::trunc);
        f.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
        return static_cast<bool>(f);
    };
    bool ok = save("FAREAS.ORV", areas.data()) &&
              save("FAREAS.IDX", fixture::fileEchoIndex(areas, {0, 1, 2}));
    fixture::RecordBuilder groups(fixture::kGroupLayout, 2561);
    groups.add().set("Group", 1).set("Name", "fsxnet").set("Mask", "FSX_*").set("Uplink", 1);
    groups.add().set("Group", 2).set("Name", "FidoNet").set("Mask", "NODE*");
    ok = ok && save("GRPFILE.ORV", groups.data()) &&
         save("GRPFILE.IDX", fixture::groupIndex(groups, {0, 1}));

    // FILEAREA.ORV: the BBS's area list; its first byte names the BBS type.
    fixture::FileAreaBuilder fileAreas(5);  // ProBoard
    fileAreas.add("Uploads", "/srv/bbs/files/uploads/", "", 1)
        .add("fsxnet nodelists", "/srv/bbs/files/fsxnode/", "", 2)
        .add("Pictures", "/srv/bbs/files/artwork/", "/srv/bbs/lists/artwork.lst", 3);
    std::ofstream area(dir + "FILEAREA.ORV", std::ios::binary | std::ios::trunc);
    area.write(reinterpret_cast<const char*>(fileAreas.bytes().data()),
               static_cast<std::streamsize>(fileAreas.bytes().size()));
    return setup && area && ok ? 0 : 1;
}
