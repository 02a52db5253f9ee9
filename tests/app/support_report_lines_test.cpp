// The support report's lines about the machine, for each runtime profile.

#include <QTest>

#include "app_suites.h"
#include "support_report.h"

namespace apptest {
namespace {

using treadbox::app::SupportReportFacts;
using treadbox::app::supportReportText;

class SupportReportLinesTest : public QObject {
  Q_OBJECT

 private slots:
  // isRosettaInstalled and osVersionString are set but must not show. Under linuxWine the second
  // line is system= taken from systemName, and wine= and wine32= replace rosetta=, giving eleven
  // lines against the Mac's ten.
  void linuxIsNamedAsItIsWithItsWine() {
    SupportReportFacts facts;
    facts.system.runtime = basalt::host::RuntimeProfile::linuxWine;
    facts.system.systemName = "Debian GNU/Linux 12 (bookworm), Linux 6.18.44";
    facts.system.osVersionString = "6.18.44";
    facts.system.architecture = "x86_64";
    facts.system.freeDiskSpaceGB = 120;
    facts.system.isRosettaInstalled = true;
    facts.system.wineVersion = "8.0";
    facts.launcherVersion = "1.4.1 (56)";
    QCOMPARE(supportReportText(facts),
             std::string("Treadbox\nsystem=Debian GNU/Linux 12 (bookworm), Linux 6.18.44\nversion=1.4.1 (56)\n"
                         "chip=x86_64\nfreeGB=120\nwine=8.0\nwine32=false\ngameVersion=unknown\n"
                         "modPackageCount=unknown\nmost=needsGame\nevent=none"));

    // Emptied fields keep their lines: an empty systemName reads unknown and an empty wineVersion
    // reads none, while wine32 follows runs32BitWindowsPrograms.
    facts.system.systemName.clear();
    facts.system.wineVersion.clear();
    facts.system.runs32BitWindowsPrograms = true;
    const std::string unknown = supportReportText(facts);
    QVERIFY(unknown.find("\nsystem=unknown\n") != std::string::npos);
    QVERIFY(unknown.find("\nwine=none\nwine32=true\n") != std::string::npos);
    // No Mac line appears, even though isRosettaInstalled is still true.
    QVERIFY(unknown.find("macOS") == std::string::npos);
    QVERIFY(unknown.find("rosetta") == std::string::npos);
  }

  // The runtime is left at its default, which gives the Mac layout. Here macOS= comes from
  // osVersionString rather than systemName, and an unset launcherVersion reads unknown.
  void theMacKeepsItsTenLines() {
    SupportReportFacts facts;
    facts.system.osVersionString = "15.1.0";
    facts.system.systemName = "macOS 15.1.0";
    facts.system.architecture = "arm64";
    facts.system.freeDiskSpaceGB = 100;
    facts.system.isRosettaInstalled = true;
    QCOMPARE(supportReportText(facts),
             std::string("Treadbox\nmacOS=15.1.0\nversion=unknown\nchip=arm64\nfreeGB=100\nrosetta=true\n"
                         "gameVersion=unknown\nmodPackageCount=unknown\nmost=needsGame\nevent=none"));
  }
};

const RegisterSuite<SupportReportLinesTest> registered;

}  // namespace
}  // namespace apptest

#include "support_report_lines_test.moc"
