// Writes the bundled example processor directory (examples/orvane): a small
// point-and-hub setup with a few readable records in every record file, which
// `make demo` exports and imports again.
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
        .uplink(1, "21:1/100", "FILEFIX", "EXAMPLE", 0x0001, "1", "FSXFILES.NA", 2)
        // Node manager defaults: new systems may take group 1, get their
        // attaches on hold with normal TIC files, ZIP, and may add areas.
        .groupSet(14895, {1})
        .u8(14885, 1)   // File attach status: Hold
        .u8(14886, 0)   // Other mail status: None
        .u8(14887, 1)   // TIC file mode: Normal TIC file
        .u8(14889, 1)   // Send notify list
        .u8(14890, 5)   // Compression type: ZIP
        .u8(14892, 1);  // Allow Auto-add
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

    // Two FileFind areas: FidoNet requests in a Squish area, fsxnet ones on
    // a Hudson board; each searches some of the BBS file areas below.
    fixture::RecordBuilder finds(fixture::kFileFindLayout, 8400);
    finds.add().set("Comment", "FidoNet file search").set("Scan Format", 4).set("Reply Format", 4);
    finds.set("Scan Name", "/srv/fido/msg/allfix").set("Scan Echo tag", "ALLFIX_FILE");
    finds.set("Reply Name", "/srv/fido/msg/allfix").set("Reply Echo tag", "ALLFIX_FILE");
    finds.set("Origin", 1).set("Use aka", 0).set("Template", "FILEFIND").set("Files", 20);
    finds.raw(fixture::kFileFindAreaSet, fixture::areaSet({1, 3}));
    finds.add().set("Comment", "fsxnet file search").set("Scan Format", 0).set("Scan Board", 12);
    finds.set("Reply Format", 0).set("Reply Board", 13).set("Origin", 2).set("Use aka", 2);
    finds.set("Template", "FSXFIND").set("Files", 10).raw(fixture::kFileFindAreaSet, fixture::areaSet({2}));
    ok = ok && save("AREAS.ORV", finds.data()) && save("AREAS.IDX", fixture::fileFindIndex(finds, {0, 1}));

    // Three node systems, in the index order of their address texts
    // ("21:1/100.0" sorts before "2:280/20.0").
    fixture::RecordBuilder nodes(fixture::kNodeLayout, 388);
    nodes.add().set("System", "21:1/100").set("Sysop", "fsxnet file hub").set("Fileecho password", "FSXPW");
    nodes.numbers("Authorized groups", {1}).set("File attach status", 1).set("TIC file mode", 2);
    nodes.set("Use Aka", 2).set("Compression type", 5).set("Forward requests", 1);
    nodes.set("AreaMgr password", "FSXAM").set("Holding directory", "/srv/fido/hold/fsx/");
    nodes.set("PKT Password", "FSX").set("Send on", 1).set("Notify new fileechos", 1);
    nodes.add().set("System", "2:280/20").set("Sysop", "Marleen de Boer").set("Fileecho password", "MARLEEN");
    nodes.numbers("Authorized groups", {1, 2}).set("File attach status", 2).set("TIC file mode", 1);
    nodes.set("Use Aka", 255).set("Compression type", 5).set("Packing mode", 1).set("Allow Auto-add", 1);
    nodes.set("Billing", 1).numbers("Bill groups", {2}).amount("Credit", 25).amount("Warn level", 5);
    nodes.set("Send bill", 0).set("Send on", 1).set("Internet Address", "marleen@example.org");
    nodes.set("Send", 2).set("Mail flags", 0x02).set("Send notify list", 1);
    nodes.add().set("System", "2:280/5").set("Sysop", "Piet Jansen").set("Fileecho password", "PIET");
    nodes.numbers("Authorized groups", {2}).set("File attach status", 1).set("TIC file mode", 1);
    nodes.set("Use Aka", 0).set("Compression type", 2).set("Remote maintenance", 1);
    nodes.set("AreaMgr password", "PIETAM").set("Route via", "2:280/1").set("Mail flags", 0x01);
    ok = ok && save("NODEFILE.ORV", nodes.data()) && save("NODEFILE.IDX", fixture::nodeIndex(nodes, {0, 1, 2}));

    // Two files hatched on set weekdays.
    fixture::RecordBuilder hatches(fixture::kHatchLayout, 242);
    hatches.add().set("Name", "FSX_NODE").set("Spec", "/srv/fido/nodelist/fsxnet.z*");
    hatches.set("Replace", "FSXNET.Z*").set("Magic", "FSXNET").set("Desc", "fsxnet nodelist, weekly");
    hatches.set("Days", 0x20);  // -----F-
    hatches.add().set("Name", "NODEDIFF").set("Spec", "/srv/fido/nodelist/nodediff.a*");
    hatches.set("Desc", "FidoNet nodediff").set("Days", 0x12).set("Always", 1);  // -M--T--
    ok = ok && save("HATCH.ORV", hatches.data()) && save("HATCH.IDX", fixture::hatchIndex(hatches, {0, 1}));

    // Magic filenames: keep five pictures, copy the fsxnet nodelist, send
    // nodediffs on to a node, and a service request for the file list.
    fixture::RecordBuilder magic(fixture::kMagicLayout, 2556);
    magic.add().set("Type", 9).set("Key", "*.JPG").set("From area", "ARTWORK").set("Keep #", 5);
    magic.add().set("Type", 8).set("Key", "FSXNET.Z*").set("From area", "FSX_NODE");
    magic.set("Directory", "/srv/fido/nodelist/");
    magic.add().set("Type", 3).set("Key", "NODEDIFF.*").set("From area", "NODEDIFF");
    magic.system(261, 0, "2:280/5", 0x20);  // routed on hold
    magic.add().set("Type", 15).set("Key", "SECRET").set("From area", "FILES");
    magic.set("Command", "/usr/local/bin/sendlist").set("Directory", "/srv/bbs/lists/");
    ok = ok && save("MGICFILE.ORV", magic.data()) && save("MGICFILE.IDX", fixture::magicIndex(magic, {0, 1, 2, 3}));

    // New file reports of the two groups.
    fixture::RecordBuilder reports(fixture::kReportLayout, 2637);
    reports.add().numbers("Groups", {1}).set("Format", 4).set("Name", "/srv/fido/msg/fsx_file");
    reports.set("Echo tag", "FSX_FILE").set("Use Aka", 2).set("Origin", 2).set("Template", "NEWFILES");
    reports.set("From", "The Example Hub").set("To", "All").set("Subject", "New files on fsxnet");
    reports.system(298, 0, "21:1/100", 0x01);
    reports.add().numbers("Groups", {2}).set("Format", 0).set("Board", 7).set("Origin", 1);
    reports.set("Template", "NEWFILES").set("From", "Jan de Vries").set("To", "All");
    reports.set("Subject", "New FidoNet files this week");
    ok = ok && save("REPORTS.ORV", reports.data()) && save("REPORTS.IDX", fixture::reportIndex(reports, {0, 1}));

    // The BBS new file report covers the three BBS file areas.
    fixture::RecordBuilder newFiles(fixture::kNewFilesLayout, 63);
    newFiles.add().set("File area", 1).set("Desc", "New uploads").set("Group", 0);
    newFiles.add().set("File area", 2).set("Desc", "fsxnet nodelists").set("Group", 1);
    newFiles.add().set("File area", 3).set("Desc", "Pictures and drawings").set("Group", 1);
    ok = ok && save("NEWFILES.ORV", newFiles.data()) &&
         save("NEWFILES.IDX", fixture::newFilesIndex(newFiles, {0, 1, 2}));

    // Two ALLFILES lists: every area, and the last 30 days of two of them.
    fixture::RecordBuilder allFiles(fixture::kAllFilesLayout, 8192);
    allFiles.add().set("Tag", "ALLFILES").set("Filename", "/srv/bbs/lists/allfiles.txt");
    allFiles.set("Template", "ALLFILES").raw(fixture::kAllFilesAreaSet, fixture::areaSet({1, 2, 3}));
    allFiles.add().set("Tag", "RECENT").set("Filename", "/srv/bbs/lists/recent.txt");
    allFiles.set("Template", "RECENT").set("Age", 30).raw(fixture::kAllFilesAreaSet, fixture::areaSet({1, 3}));
    ok = ok && save("ALLFILES.ORV", allFiles.data()) &&
         save("ALLFILES.IDX", fixture::allFilesIndex(allFiles, {0, 1}));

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
