#pragma once

// The view model's QtTest suites run from one program: each suite's file
// registers its class here, and main runs them all in turn.

#include <QObject>

#include <functional>
#include <memory>
#include <vector>

namespace apptest {

using SuiteFactory = std::function<std::unique_ptr<QObject>()>;

std::vector<SuiteFactory>& appSuites();

template <class Suite>
struct RegisterSuite {
  RegisterSuite() {
    appSuites().push_back([] { return std::make_unique<Suite>(); });
  }
};

}  // namespace apptest
