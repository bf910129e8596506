#pragma once
// The small, readable setup records behind the golden files of the setup
// sections (each defined beside the test of its own golden file).
#include "fixture.hpp"

namespace fixture::golden {

Bytes network();              // network.ini
Bytes siteArchiverOptions();  // setup-strings-archivers-options.ini
Bytes mainTail();             // main-tail.ini

}  // namespace fixture::golden
