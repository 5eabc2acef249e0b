// Machine facts from the Linux kernel: CPU affinity, sysconf and uname.
#include "foundation/SystemInformation.h"

#include <sched.h>
#include <sys/utsname.h>
#include <unistd.h>

#include <array>

namespace {

// Collects facts about the machine and turns them into report text. The parameterless-looking
// AddReportLines queries the kernel and passes the results to the overload that only formats, so
// the formatting can run with given facts too. Failed queries do not raise errors: each one falls
// back to a fixed value such as one processor, zero memory or an "unknown" release. The table of
// named versions serves only the lookup by version number, not the query of the running system.
struct TNamedVersion {
  uint32_t Major, Minor;
  const char* Text;
};

constexpr std::array<TNamedVersion, 8> NamedVersions = {{
    {5, 0, "Windows 2000"},
    {5, 1, "Windows XP"},
    {5, 2, "Windows XP 64-Bit Edition"},
    {6, 0, "Windows Vista"},
    {6, 1, "Windows 7"},
    {6, 2, "Windows 8"},
    {6, 3, "Windows 8.1"},
    {10, 0, "Windows 10"},
}};

// Kilobytes to megabytes, rounded to the nearest integer with ties to even.
uint64_t RoundedMegabytes(uint64_t kilobytes) {
  // 1536 KB is 1 with rest 512; 1 is odd, so it becomes 2. 2560 KB is 2 with rest 512; 2 is even
  // and stays 2.
  uint64_t megabytes = kilobytes / 1024;
  const uint64_t rest = kilobytes % 1024;
  if (rest > 512 || (rest == 512 && megabytes % 2 == 1)) ++megabytes;
  return megabytes;
}

} // namespace

int32_t TSystemInformation::GetProcessorCount() {
  // The affinity mask, not the processors installed: a process confined to some cores (a
  // container, taskset) must not start a worker for every core of the machine.
  cpu_set_t set;
  CPU_ZERO(&set);
  if (sched_getaffinity(0, sizeof(set), &set) == 0) {
    const int count = CPU_COUNT(&set);
    if (count > 0) return count;
  }
  // Reached when the affinity call fails, for example because the kernel's mask is larger than
  // cpu_set_t. A failing sysconf gives -1, which ends as 1.
  const long online = sysconf(_SC_NPROCESSORS_ONLN);
  return online > 0 ? static_cast<int32_t>(online) : 1;
}

uint64_t TSystemInformation::GetPhysicalMemoryKB() {
  const long pages = sysconf(_SC_PHYS_PAGES);
  const long pageSize = sysconf(_SC_PAGESIZE);
  if (pages <= 0 || pageSize <= 0) return 0;
  // Both factors are widened before multiplying so that the byte count is formed in 64 bits:
  // 4194304 pages of 4096 bytes give 16777216 KB.
  return (static_cast<uint64_t>(pages) * static_cast<uint64_t>(pageSize)) >> 10;
}

std::string TSystemInformation::GetWindowsVersionText(uint32_t major, uint32_t minor) {
  std::string text = std::to_string(major) + "." + std::to_string(minor);
  for (const TNamedVersion& version : NamedVersions)
    if (version.Major == major && version.Minor == minor) text = version.Text;
  return text + " 32bit";
}

std::string TSystemInformation::GetOperatingSystemText(const std::string& kernelName,
                                                       const std::string& kernelRelease) {
  // The pointer size describes this program, not the kernel: 8 bytes give "64bit" and 4 give
  // "32bit".
  return kernelName + " " + kernelRelease + " " + std::to_string(sizeof(void*) * 8) + "bit";
}

std::string TSystemInformation::GetWindowsVersion() {
  utsname names{};
  if (uname(&names) != 0) return GetOperatingSystemText("Linux", "unknown");
  return GetOperatingSystemText(names.sysname, names.release);
}

void TSystemInformation::AddReportLines(std::vector<std::string>& lines) {
  AddReportLines(lines, GetWindowsVersion(), GetProcessorCount(), GetPhysicalMemoryKB());
}

void TSystemInformation::AddReportLines(std::vector<std::string>& lines,
                                        const std::string& operatingSystem,
                                        int32_t processorCount, uint64_t physicalMemoryKB) {
  lines.push_back("Operating System: " + operatingSystem);
  lines.push_back("Cores: " + std::to_string(processorCount));
  // Memory that could not be read arrives as 0 and shows as "RAM: 0 MB".
  lines.push_back("RAM: " + std::to_string(RoundedMegabytes(physicalMemoryKB)) + " MB");
  lines.push_back("Korvane Build-Number:532");
}
