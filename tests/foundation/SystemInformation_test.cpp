/*
 * Checks the system facts that go into a report: operating system text, processor count, memory
 * and build number. Fixed inputs pin the wording and the rounding; other tests compare the live
 * values with uname, the proc files and the processor affinity of the process. Those live tests
 * need Linux.
 */
#include "foundation/SystemInformation.h"
#include "tests/common/OneProcessor.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <sys/utsname.h>

namespace {

TEST(SystemInformation, WindowsVersionTexts) {
  struct Case {
    uint32_t major, minor;
    const char* text;
  };
  // A pair without a name falls back to its plain numbers, and both numbers have to match: 10.0 is
  // Windows 10, but 10.1 stays "10.1". The 32bit suffix is added in each case, even after "64-Bit
  // Edition".
  const Case cases[] = {
      {5, 0, "Windows 2000 32bit"},
      {5, 1, "Windows XP 32bit"},
      {5, 2, "Windows XP 64-Bit Edition 32bit"},
      {6, 0, "Windows Vista 32bit"},
      {6, 1, "Windows 7 32bit"},
      {6, 2, "Windows 8 32bit"},
      {6, 3, "Windows 8.1 32bit"},
      {10, 0, "Windows 10 32bit"},
      {6, 4, "6.4 32bit"},
      {4, 0, "4.0 32bit"},
      {10, 1, "10.1 32bit"},
      {0, 5, "0.5 32bit"},
  };
  for (const Case& c : cases)
    EXPECT_EQ(TSystemInformation::GetWindowsVersionText(c.major, c.minor), c.text)
        << c.major << "." << c.minor;
}

TEST(SystemInformation, ReportLinesAreAppendedInOrder) {
  std::vector<std::string> lines = {"kept"};
  // Memory goes in as kilobytes: 8388608 / 1024 gives the 8192 MB below. The line already in the
  // list has to survive.
  TSystemInformation::AddReportLines(lines, "Linux 6.1.0 64bit", 8, 8388608);
  const std::vector<std::string> expected = {"kept", "Operating System: Linux 6.1.0 64bit",
                                             "Cores: 8", "RAM: 8192 MB",
                                             "Korvane Build-Number:532"};
  EXPECT_EQ(lines, expected);
}

TEST(SystemInformation, MemoryRoundsToNearestMegabyteTiesToEven) {
  struct Case {
    uint64_t kilobytes;
    const char* line;
  };
  // Exact halves go to the even neighbour: 512 is 0.5 and gives 0, 1536 is 1.5 and gives 2, 2560
  // is 2.5 and gives 2, 3584 is 3.5 and gives 4. The last value does not fit in 32 bits, so the
  // conversion has to stay wider.
  const Case cases[] = {
      {0, "RAM: 0 MB"},          {511, "RAM: 0 MB"},        {512, "RAM: 0 MB"},
      {513, "RAM: 1 MB"},        {1535, "RAM: 1 MB"},       {1536, "RAM: 2 MB"},
      {2559, "RAM: 2 MB"},       {2560, "RAM: 2 MB"},       {2561, "RAM: 3 MB"},
      {3584, "RAM: 4 MB"},       {8388608, "RAM: 8192 MB"}, {68719476736, "RAM: 67108864 MB"},
  };
  for (const Case& c : cases) {
    std::vector<std::string> lines;
    TSystemInformation::AddReportLines(lines, "", 1, c.kilobytes);
    // Stops before the index below could read past a shorter list.
    ASSERT_EQ(lines.size(), 4u);
    EXPECT_EQ(lines[2], c.line) << c.kilobytes;
  }
}

TEST(SystemInformation, OperatingSystemTextNamesKernelAndWordSize) {
  EXPECT_EQ(TSystemInformation::GetOperatingSystemText("Linux", "6.1.0-18-amd64"),
            "Linux 6.1.0-18-amd64 64bit");
  utsname names{};
  ASSERT_EQ(uname(&names), 0);
  EXPECT_EQ(TSystemInformation::GetWindowsVersion(),
            std::string(names.sysname) + " " + names.release + " 64bit");
}

// The facts of the running machine, read again from the kernel's own files.
TEST(SystemInformation, RunningMachineAgreesWithProc) {
  std::ifstream cpuinfo("/proc/cpuinfo");
  int processors = 0;
  for (std::string line; std::getline(cpuinfo, line);)
    if (line.rfind("processor", 0) == 0) ++processors;
  const int32_t count = TSystemInformation::GetProcessorCount();
  EXPECT_GE(count, 1);
  // Some architectures write no "processor" lines, and then there is no upper limit to compare
  // with. The count may be lower than the limit because affinity can exclude processors.
  if (processors > 0) {
    EXPECT_LE(count, processors);
  }

  std::ifstream meminfo("/proc/meminfo");
  uint64_t memTotal = 0;
  // "MemTotal:" is 9 characters long; the extraction skips the padding after it and stops before
  // the unit.
  for (std::string line; std::getline(meminfo, line);)
    if (line.rfind("MemTotal:", 0) == 0) std::istringstream(line.substr(9)) >> memTotal;
  ASSERT_GT(memTotal, 0u);
  EXPECT_EQ(TSystemInformation::GetPhysicalMemoryKB(), memTotal);

  std::vector<std::string> lines;
  TSystemInformation::AddReportLines(lines);
  ASSERT_EQ(lines.size(), 4u);
  EXPECT_EQ(lines[0], "Operating System: " + TSystemInformation::GetWindowsVersion());
  EXPECT_EQ(lines[1], "Cores: " + std::to_string(count));
}

// A process confined to some processors counts only those.
TEST(SystemInformation, ProcessorCountFollowsAffinity) {
  int32_t confined = 0;
  int processors = 0;
  {
    // The confinement lasts as long as this object, so the count is taken inside the block and the
    // comparison with the full number follows after it.
    const TOneProcessor one;
    confined = TSystemInformation::GetProcessorCount();
    processors = one.Afterwards();
  }
  EXPECT_EQ(confined, 1);
  EXPECT_EQ(TSystemInformation::GetProcessorCount(), processors);
}

} // namespace
