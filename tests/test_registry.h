// The registry that the settings tests run against: the real back end of this build, on a
// store of the test's own that no other test and no installed program shares.
#pragma once

#include <memory>
#include <string>

#include "platform/registry.h"

namespace tamblo {

class TestRegistry {
 public:
  /// Removes the test's store (its file, or its key and everything below it).
  virtual ~TestRegistry() = default;
  virtual Registry& registry() = 0;
  /// A second registry on the same store, as another program would have it.
  virtual std::unique_ptr<Registry> Another() = 0;
  /// A key path below Registry::kLocalMachine for the test, not yet created.
  virtual const std::string& key_path() const = 0;
};

/// One store for one test; implemented beside each host's registry.
std::unique_ptr<TestRegistry> MakeTestRegistry();

}  // namespace tamblo
