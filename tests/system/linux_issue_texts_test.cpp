#include <gtest/gtest.h>

#include "basalt/frontend/launcher_texts.h"
#include "basalt/frontend/main_action.h"
#include "basalt/wrapper/wrapper_manager_error.h"

namespace basalt {
namespace {

SystemReport linuxReport() {
  SystemReport report;
  report.runtime = host::RuntimeProfile::linuxWine;
  report.architecture = "aarch64";
  report.wineVersion = "7.0";
  report.freeDiskSpaceGB = 30;
  report.requiredDiskSpaceGB = 50;
  return report;
}

std::string issueText(SystemIssue issue, const SystemReport& report) {
  return launcher_texts::systemIssue(MainAction{.blockedBy = issue}, report).value_or("");
}

TEST(LinuxIssueTexts, EveryIssueIsToldWithoutTheMac) {
  using Kind = WrapperManagerError::Kind;
  struct Case {
    SystemIssue issue;
    const char* text;
    Kind kind;
    const char* refusal;
  } cases[] = {
      {SystemIssue::unsupportedArchitecture, "Для игры нужен компьютер с процессором x86-64.",
       Kind::unsupportedProcessor, "Требуется компьютер с процессором x86-64 (обнаружена архитектура aarch64)."},
      {SystemIssue::wineMissing, "Для игры нужен Wine 8 или новее. Установите его из пакетов вашего дистрибутива.",
       Kind::wineMissing, "Для игры нужен Wine 8 или новее. Установите его из пакетов вашего дистрибутива."},
      {SystemIssue::wineTooOld, "Обновите Wine до версии 8 или новее (сейчас установлена 7.0).", Kind::wineTooOld,
       "Обновите Wine до версии 8 или новее (сейчас установлена 7.0)."},
      {SystemIssue::no32BitWindowsPrograms,
       "Wine не может запускать 32-битные программы Windows, а установщики игры 32-битные. Установите 32-битную "
       "часть Wine (в Debian и Ubuntu — пакет wine32) и включите в ядре поддержку 32-битных программ.",
       Kind::no32BitWindowsPrograms, nullptr},
      {SystemIssue::insufficientDiskSpace, "Для установки освободите 20 ГБ.", Kind::insufficientDiskSpace,
       "Недостаточно места на диске: свободно 30 ГБ, требуется 50 ГБ."},
  };
  SystemReport report = linuxReport();
  for (const auto& c : cases) {
    std::string text = issueText(c.issue, report);
    EXPECT_EQ(text, c.text);
    auto refusal = WrapperManagerError::forSystemIssue(c.issue, report);
    EXPECT_EQ(refusal.kind(), c.kind) << c.text;
    EXPECT_EQ(std::string(refusal.what()), c.refusal ? c.refusal : c.text);
    for (const std::string& said : {text, std::string(refusal.what())}) {
      EXPECT_EQ(said.find("Mac"), std::string::npos) << said;
    }
  }
  // The missing parts of the system are filed as such.
  EXPECT_EQ(WrapperManagerError::wineMissing().diagnosticCode(), "missing_system_component");
  EXPECT_EQ(WrapperManagerError::unsupportedProcessor("aarch64").diagnosticCode(), "runtime_installation");
}

TEST(LinuxIssueTexts, TheMacKeepsItsOwnWords) {
  SystemReport report;
  report.architecture = "x86_64";
  EXPECT_EQ(issueText(SystemIssue::unsupportedArchitecture, report), "Для игры нужен Mac с чипом Apple серии M.");
  EXPECT_EQ(std::string(WrapperManagerError::forSystemIssue(SystemIssue::unsupportedArchitecture, report).what()),
            "Требуется Mac с Apple Silicon (обнаружена архитектура x86_64).");
  EXPECT_EQ(issueText(SystemIssue::unsupportedOS, report), "Обновите macOS до версии 14.6 или новее.");
}

TEST(LinuxIssueTexts, RequireRunnableRefusesWithTheLinuxError) {
  SystemReport report = linuxReport();
  report.architecture = "x86_64";
  report.wine = "/usr/bin/wine";
  report.isRosettaInstalled = true;
  MainAction action = decideMainAction(report, {}, std::nullopt);
  EXPECT_EQ(action.kind, MainAction::Kind::install);
  ASSERT_EQ(action.blockedBy, SystemIssue::wineTooOld);
  try {
    requireRunnable(action, report);
    FAIL() << "ran with Wine 7";
  } catch (const WrapperManagerError& error) {
    EXPECT_EQ(error.kind(), WrapperManagerError::Kind::wineTooOld);
    EXPECT_EQ(std::get<std::string>(error.payload()), "7.0");
  }
}

}  // namespace
}  // namespace basalt
