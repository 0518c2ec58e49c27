#pragma once
// The groups' and file operations' tests keep their names on the one project fixture.
#include "tests/support/project_fixture.hpp"

namespace groups_test {

namespace fs = std::filesystem;
using testsupport::kFixedTimeText;
using testsupport::kMaterials;
using testsupport::kSchemes;
using testsupport::ProjectSnapshot;
using GroupsTest = testsupport::ProjectFixture;
using Groups2Test = testsupport::ProjectFixture;

}  // namespace groups_test
