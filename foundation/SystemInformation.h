// Facts about the running machine: the processor count that sizes the calculation thread pools,
// the physical memory, the operating system, and the lines the system-information dialog shows.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

// Only class operations: the class holds no state.
class TSystemInformation {
public:
  TSystemInformation() = delete;

  // The processors this process may run on (its CPU affinity), at least 1.
  static int32_t GetProcessorCount();
  // The total physical memory in kilobytes (1024 bytes).
  static uint64_t GetPhysicalMemoryKB();
  // The name of a Windows version by its major and minor number ("Windows 8.1 32bit"), or the
  // two numbers ("6.4 32bit") for a version without a name. Project files and reports written
  // on Windows name their system this way.
  static std::string GetWindowsVersionText(uint32_t major, uint32_t minor);
  // The running system: the kernel's name and release followed by the word size of this program
  // ("Linux 6.1.0-18-amd64 64bit").
  static std::string GetWindowsVersion();
  // The text of GetWindowsVersion from a kernel's name and release.
  static std::string GetOperatingSystemText(const std::string& kernelName,
                                            const std::string& kernelRelease);
  // Appends the four report lines of the running machine.
  static void AddReportLines(std::vector<std::string>& lines);
  // Appends the four report lines of a machine with these facts.
  static void AddReportLines(std::vector<std::string>& lines, const std::string& operatingSystem,
                             int32_t processorCount, uint64_t physicalMemoryKB);
};
