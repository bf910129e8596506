// The record files of the processor; each is described beside the code of
// its section.
#include "records/framework.hpp"

namespace records {

namespace {
const RecordFile* const kAll[] = {&kFileEchoFile, &kGroupFile,    &kFileFindFile,
                                  &kHatchFile,    &kMagicFile,    &kReportFile,
                                  &kNewFilesFile, &kNodeFile,     &kAllFilesFile};
}

std::span<const RecordFile* const> recordFiles() { return kAll; }

}  // namespace records
