// Runs every registered suite; the exit status counts the suites that failed.

#include <QCoreApplication>
#include <QTest>

#include "app_suites.h"

namespace apptest {

std::vector<SuiteFactory>& appSuites() {
  static std::vector<SuiteFactory> suites;
  return suites;
}

}  // namespace apptest

int main(int argc, char* argv[]) {
  QCoreApplication application(argc, argv);
  int failedSuites = 0;
  for (const auto& makeSuite : apptest::appSuites()) {
    const std::unique_ptr<QObject> suite = makeSuite();
    if (QTest::qExec(suite.get(), argc, argv) != 0) ++failedSuites;
  }
  return failedSuites;
}
