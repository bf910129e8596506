#pragma once
// The setup fields each section family's tests declare as travelling through
// an export and an import, gathered for the whole-record round trip.
#include <vector>

#include "fixture.hpp"

namespace fixture::specs {

const std::vector<FieldSpec>& areaManager();
const std::vector<FieldSpec>& fileechoOptions();
const std::vector<FieldSpec>& internet();
const std::vector<FieldSpec>& requestProcessor();
const std::vector<FieldSpec>& nodeDefaults();

// Every family's fields.
std::vector<FieldSpec> all();

}  // namespace fixture::specs
