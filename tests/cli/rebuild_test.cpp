#include <gtest/gtest.h>

#include "cli_runner.h"
#include "prepared_root.h"
#include "testkit/temp_dir.h"
#include "testkit/tree_digest.h"

namespace {

namespace fs = std::filesystem;
using cli_test::cli;
using cli_test::contains;

// Without a prefix there is nothing to keep: a first installation checks the
// Mac, which a rebuild does not, so it goes through `install`.
TEST(TreadboxCliRebuild, WithoutAPrefixRefusesAndFetchesNothing) {
  testkit::TempDir root;
  auto result = cli({"rebuild", "--support-root", root.path().string()});
  EXPECT_EQ(result.status, 1);
  EXPECT_EQ(result.standardOutput, "");
  EXPECT_EQ(result.standardError,
            "Обёртка не установлена, пересобирать нечего. Сначала установите игру: treadbox-cli install.\n");
  EXPECT_TRUE(fs::is_empty(root.path()));
}

// The bundle's release configuration names placeholder addresses, so here
// the rebuild ends at its download, with the wrapper and prefix untouched.
TEST(TreadboxCliRebuild, HereEndsAtTheDownloadWithTheWrapperUntouched) {
  cli_test::PreparedRoot root;
  const std::string before = testkit::treeDigest(root.paths().wrapperApp());
  auto result = cli({"rebuild", "--support-root", root.supportRoot()});
  EXPECT_EQ(result.status, 1);
  EXPECT_TRUE(contains(result.standardOutput, "Скачиваем файлы… Компоненты запуска: 0%\n"));
  EXPECT_TRUE(contains(result.standardError, "(код: operation_failed)\nПодробности: "));
  // Whichever of the batch's sources failed last is named (the release's
  // address or its mirror's).
  EXPECT_TRUE(contains(result.standardError, "placeholder.invalid: Could not resolve host"));
  EXPECT_EQ(testkit::treeDigest(root.paths().wrapperApp()), before);
}

}  // namespace
