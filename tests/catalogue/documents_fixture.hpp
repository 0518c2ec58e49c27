#pragma once
// The documents' store tests keep their names on the one project fixture.
#include "tests/support/project_fixture.hpp"

namespace docs_test {

using testsupport::make_doc;
using testsupport::make_page;
using StoreTest = testsupport::ProjectFixture;

}  // namespace docs_test
